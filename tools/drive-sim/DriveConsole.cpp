/*
 * Plays the drive's side of the conversation: received bytes are gathered into a command at each
 * CR, answered from simulated memory and printed on the line. Echo and prompt answers collect in
 * m_pending and go out together at the end of Receive, while late answers are printed separately
 * with a gap. Positioning commands set m_address, which later reads list from. Faults come from
 * the options, from per-value counters and from a plan fetched for each read.
 */
#include "DriveConsole.h"

#include "ConsoleLine.h"
#include "DriveSim.h"

namespace {

constexpr int kConsoleRates[] = {9600, 19200, 38400, 57600, 115200, 230400};
constexpr quint32 kBlockSize = 128;

QByteArray LineEndBytes(const DriveSimOptions& options) {
    if (options.crOnly)
        return "\r";
    switch (options.lineEnd) {
    case LineEnd::CrLf:
        return "\r\n";
    case LineEnd::Cr:
        return "\r";
    case LineEnd::Lf:
        return "\n";
    case LineEnd::LfCr:
        return "\n\r";
    }
    return "\r\n";
}

// 1 to 4 hexadecimal digits of either case.
bool ParseHex16(const QByteArray& text, quint32* value) {
    // Four digits at most keep the value within 16 bits, so it fits either half of the address.
    if (text.isEmpty() || text.size() > 4)
        return false;
    quint32 result = 0;
    for (const char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return false;
        result = result << 4 | quint32(digit);
    }
    *value = result;
    return true;
}

} // namespace

// Members are initialised in declaration order, so m_lineEnd has to be declared before m_layout,
// which copies it. The closing CountCommand lets a disappearAfter of 0 finish the console before
// any command arrives.
DriveConsole::DriveConsole(const DriveSimOptions& options, ConsoleLine& line)
    : m_options(options), m_out(line),
      m_memory(options.images, options.seed, options.generatedSize), m_faults(options),
      m_lineEnd(LineEndBytes(options)), m_layout{.lineEnd = m_lineEnd,
                                                 .textColumn = options.textColumn,
                                                 .addressColumn = options.addressColumn,
                                                 .lowerCase = options.lowerCaseHex,
                                                 .trailingSpaces = options.trailingSpaces},
      m_finishesLeft(options.disappearances) {
    CountCommand();
}

// Only the partial line and the command count start afresh. The address, the asked rate, a lost
// place and the refusal counters carry over, and CountCommand may finish the console again at
// once.
void DriveConsole::Returned() {
    m_line.clear();
    m_commandCount = 0;
    m_finished = false;
    CountCommand();
}

// The console finishes once the commands since the start or the last return
// reach disappearAfter, as often as the drive is to disappear.
void DriveConsole::CountCommand() {
    if (m_options.disappearAfter >= 0 && m_finishesLeft > 0 &&
        m_commandCount >= m_options.disappearAfter) {
        m_finished = true;
        --m_finishesLeft;
    }
}

// Bytes are gathered and commands counted even while deaf; only echo and answers are withheld.
// Whatever follows the command that finishes the console is dropped.
void DriveConsole::Receive(const char* bytes, qint64 count) {
    m_deaf = Deaf();
    for (qint64 i = 0; i < count && !m_finished; ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            EndLine();
            continue;
        }
        if (m_options.echo && !m_deaf)
            m_pending.append(c);
        // Dropping a leading LF lets a program end its commands with CR LF without the LF spoiling
        // the next one.
        if (c != '\n' || !m_line.isEmpty())
            m_line.append(c);
    }
    FlushPending();
}

// Silent, or talking at another rate than the program's port.
bool DriveConsole::Deaf() const {
    return m_options.silent ||
           (m_options.strictBaud && m_askedRate > 0 && m_out.LineSpeed() != m_askedRate);
}

void DriveConsole::EndLine() {
    QByteArray command;
    command.swap(m_line);
    m_out.CommandReceived(command);
    ++m_commandCount;
    // With losePlaceAfter 2 the third command loses the place before it is answered, so a read
    // there already lists from address 0. From then on Carried keeps the address where it is.
    if (m_options.losePlaceAfter >= 0 && !m_placeLost &&
        m_commandCount > m_options.losePlaceAfter) {
        m_placeLost = true;
        m_address = 0;
    }
    if (!m_deaf)
        Answer(command);
    // Counting after the answer lets the last command before a disappearance still be answered.
    CountCommand();
}

void DriveConsole::Answer(const QByteArray& command) {
    if (command.size() == 3 && command.startsWith("MD") && command[2] >= '0' && command[2] <= '5') {
        // Nothing is answered at the old rate.
        if (m_options.echo)
            m_pending.append(m_lineEnd);
        SwitchRate(kConsoleRates[command[2] - '0']);
        return;
    }
    // Only reads ask for a plan, so other commands do not advance the sequence of read faults.
    const ReadPlan plan = IsRead(command) ? m_faults.NextRead(m_address) : ReadPlan();
    // The cast comes before the multiplication because 3000 ms is already 3,000,000,000 ns, too
    // much for a 32-bit int.
    const qint64 delayNs = qint64(m_options.answerDelayMs) * 1'000'000 + plan.delayNs;
    const bool stray = plan.strayPromptNs >= 0;
    // The line end after a command is the echo of its CR, or with echo off the
    // start of the answer (none for bare answers).
    const bool answerLineEnd = m_options.echo || !m_options.bareAnswers;
    if (delayNs <= 0 && !stray) {
        if (answerLineEnd)
            m_pending.append(m_lineEnd);
        AppendAnswerBody(m_pending, command, plan);
    } else {
        QByteArray answer;
        if (m_options.echo)
            m_pending.append(m_lineEnd);
        else if (answerLineEnd)
            answer.append(m_lineEnd);
        // The echo has to be queued first, since a gap counts from the bytes queued before it.
        FlushPending();
        AppendAnswerBody(answer, command, plan);
        if (stray) {
            // The stray keeps its own time; the answer keeps its lateness.
            m_out.Print(m_lineEnd + '>', plan.strayPromptNs);
            // This gap starts at the stray prompt: an answer due after 50 ms with a stray at 20 ms
            // waits 30 ms more. A stray later than the answer's delay leaves a gap of 0.
            m_out.Print(answer, qMax<qint64>(0, delayNs - plan.strayPromptNs));
        } else {
            m_out.Print(answer, delayNs);
        }
    }
    if (plan.unaskedPromptNs >= 0) {
        FlushPending();
        m_out.Print(m_lineEnd + '>', plan.unaskedPromptNs);
    }
}

bool DriveConsole::IsRead(const QByteArray& command) const {
    return command.size() == 2 && m_memory.HasArea(command);
}

// Reading does not move m_address, so repeating the command lists the same block again.
void DriveConsole::AppendRead(QByteArray& out, const QByteArray& area, const ReadPlan& plan) const {
    if (plan.error) {
        out.append("Code - 0B").append(m_lineEnd);
        return;
    }
    QByteArray bytes = m_memory.Bytes(area, m_address, kBlockSize);
    // Flipping the lowest bit turns 0x41 into 0x40. The listing stays well formed, so its shape
    // does not reveal the wrong byte.
    if (plan.flipped)
        bytes[0] = char(bytes[0] ^ 1);
    if (!m_options.listingHeader.isEmpty())
        out.append(m_options.listingHeader).append(m_lineEnd);
    if (plan.garbled)
        AppendGarbledListing(out, m_address, bytes, m_layout, m_options.garble);
    else
        AppendListing(out, m_address, bytes, m_layout);
    for (int i = 0; i < m_options.spaceLines; ++i)
        out.append("   ").append(m_lineEnd);
}

void DriveConsole::AppendAnswerBody(QByteArray& out, const QByteArray& command,
                                    const ReadPlan& plan) {
    const QByteArray letters = command.left(2);
    const QByteArray digits = command.mid(2);
    quint32 value = 0;
    if (command.isEmpty() || command == "BK7F") {
        AppendPrompt(out, false);
        return;
    }
    bool refused = false;
    if ((letters == "BS" || letters == "BB") && ParseHex16(digits, &value)) {
        refused = Counted(m_segRefusals, m_options.segRefusedFirst, value);
        // From address 0x00345678, BS12 gives 0x00125678 and then ST9ABC gives 0x00129ABC. A
        // refused command does not use up one of the ignored ones, and an ignored command is
        // answered just like one that moved the address.
        if (!refused && Carried(m_segIgnored, m_options.segIgnoredFirst, value))
            m_address = (value << 16) | (m_address & 0xFFFF);
    } else if ((letters == "ST" || letters == "BT") && ParseHex16(digits, &value)) {
        refused = Counted(m_adrRefusals, m_options.adrRefusedFirst, value);
        if (!refused && Carried(m_adrIgnored, m_options.adrIgnoredFirst, value))
            m_address = (m_address & 0xFFFF0000) | value;
    } else if (IsRead(command)) {
        AppendRead(out, command, plan);
    } else {
        refused = true;
    }
    if (refused)
        out.append("Code - 05").append(m_lineEnd);
    AppendPrompt(out, IsRead(command) && !plan.error);
}

void DriveConsole::AppendPrompt(QByteArray& out, bool listed) const {
    if (m_options.promptOnNewLine)
        out.append(m_lineEnd);
    if (m_options.statusBeforePrompt && !listed)
        out.append(m_options.statusLine);
    out.append('>');
}

// Counts a command asking for value; true while it is among the first ones
// that limits names.
bool DriveConsole::Counted(QMap<quint32, int>& counts, const QMap<quint32, int>& limits,
                           quint32 value) {
    const auto limit = limits.constFind(value);
    // A value without a limit is never counted. With a limit of 2 the first two calls return true
    // and later ones false.
    return limit != limits.constEnd() && ++counts[value] <= *limit;
}

// True when a positioning command the console accepted also moves it: not
// once it has lost its place, nor while it ignores commands for value (a
// limit of 0 ignores every one).
bool DriveConsole::Carried(QMap<quint32, int>& ignored, const QMap<quint32, int>& limits,
                           quint32 value) {
    if (m_placeLost)
        return false;
    const auto limit = limits.constFind(value);
    // Counted would return false for a limit of 0 and so let the command move the address; this
    // case has to be caught before it.
    if (limit != limits.constEnd() && *limit == 0)
        return false;
    return !Counted(ignored, limits, value);
}

void DriveConsole::SwitchRate(int rate) {
    m_askedRate = rate;
    m_out.RateSwitched(rate);
    // Deafness is judged again here because Receive checks it only once per batch, and further
    // bytes of the same batch may follow the switch.
    m_deaf = Deaf();
}

void DriveConsole::FlushPending() {
    if (m_pending.isEmpty())
        return;
    m_out.Print(m_pending, 0);
    m_pending = QByteArray();
}
