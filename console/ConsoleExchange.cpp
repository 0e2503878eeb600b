#include "ConsoleExchange.h"

#include "AppError.h"
#include "ConsoleText.h"
#include "SerialLine.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

namespace {
// A command that awaits nothing still gives the drive this long, with events
// handled, to begin its answer before the result is taken.
constexpr int kNoWaitGraceMs = 15;
// Between command exchanges only the tail of the received text can matter.
constexpr qsizetype kRxBufferKeep = 1024 * 1024;
// An answer is a listing of under a kilobyte; a drive that floods a command's
// wait without end is no answer, and must not fill the memory either.
constexpr qsizetype kAnswerKeep = 8 * 1024 * 1024;
// Trimming in steps keeps the cost per received chunk constant.
constexpr qsizetype kRxBufferSlack = 64 * 1024;
// A drive that answers a command whole within kDirectNs is read right here
// at its next command, with no hand-over from the receiving thread; one that
// does not is waited for with events handled, and tried again kDirectRetry
// commands later.
constexpr qint64 kDirectNs = 1000000;
constexpr int kDirectRetry = 64;
// An answer due later (a listing) has its end read right here from its due
// time on, so that its prompt wakes this thread itself, as it wakes a plain
// client, instead of the receiving thread that then wakes this one: at 115200
// baud that is about 0.1 ms a block. Reads that bring nothing for kDirectNs
// this often in a row leave the rest to the receiving thread.
constexpr int kTailMisses = 2;
// An answer read whole right here is taken without a pass of the event loop
// when the last pass is this recent: a pass costs a few microseconds between
// an answer and the next command. A click or a timer still waits no longer
// than this while a fast drive answers.
constexpr qint64 kPassNs = 5000000;
// The quiet period waits this much past the slowest recent answer.
constexpr qint64 kQuietMarginMs = 100;
// An answer is taken as due this much before its command's recent answers
// took, at least kDueMarginNs: a drive a little faster this time is not
// kept waiting.
constexpr qint64 kDueMarginNs = 1000000;
constexpr int kDueMarginShare = 32;
// How far into a text the body of an answer is looked for.
constexpr qsizetype kBodyWithin = 16 * 1024;
// The commands whose answer times are kept; a console with more is forgotten.
constexpr qsizetype kAnswerSpanCommands = 32;
constexpr qsizetype kCommandLetters = 2;
} // namespace

// While an exchange runs the received text is its answer: trimmed only when a
// drive floods it, and handed over by the line as it comes.
class ExchangeScope {
public:
    explicit ExchangeScope(ConsoleExchange& exchange) : m_exchange(exchange) {
        if (m_exchange.m_depth++ == 0)
            m_exchange.m_line->SetAwaited(AwaitedPrompt());
    }
    ~ExchangeScope() {
        if (--m_exchange.m_depth == 0)
            m_exchange.m_line->SetAwaited({});
    }
    ExchangeScope(const ExchangeScope&) = delete;
    ExchangeScope& operator=(const ExchangeScope&) = delete;

private:
    ConsoleExchange& m_exchange;
};

ConsoleExchange::ConsoleExchange(SerialLine* line) : m_line(line) {
    m_promptAfterText.setSingleShot(true);
    m_promptAfterText.setInterval(kPromptAfterTextQuietMs);
    QObject::connect(&m_promptAfterText, &QTimer::timeout, [this] { PromptAfterTextQuiet(); });
}

void ConsoleExchange::Receive(const QByteArray& chunk) {
    if (m_depth == 0)
        m_answerOpen = true;
    const qsizetype chunkStart = RxBuffer.size();
    RxBuffer += chunk;
    m_answerFlag = BringsPrompt(RxBuffer, chunkStart);
    if (!m_answerFlag && EndsWithPromptAfterText(RxBuffer))
        m_promptAfterText.start();
    else
        m_promptAfterText.stop();
    NoteAnswerText(chunk);
    BoundRxBuffer();
}

void ConsoleExchange::PromptAfterTextQuiet() {
    // Only a command's wait takes it: between commands it is no answer's.
    if (m_depth > 0)
        m_answerFlag = true;
}

bool ConsoleExchange::HoldsPrompt() const {
    // A prompt after text with nothing behind it counts once its quiet passed.
    return BringsPrompt(RxBuffer, 0) ||
           (EndsWithPromptAfterText(RxBuffer) && !m_promptAfterText.isActive());
}

void ConsoleExchange::NoteAnswerText(const QByteArray& chunk) {
    // A line is answer text once it starts with the prompt or with a listing
    // line's address column and its two spaces; anything else is chatter.
    const char* const end = chunk.constEnd();
    for (const char* p = chunk.constBegin(); p != end; ++p) {
        if (m_lineKnown) {
            // The rest of a settled line is not looked at, only its end, where
            // a console may print its prompt after a status line.
            const char* const stop =
                std::find_if(p, end, [](char b) { return b == '\r' || b == '\n'; });
            if (m_lineChatter && stop != p && stop[-1] == Prompt)
                m_sinceAnswerText.start();
            p = stop;
            if (p == end)
                break;
        }
        const char c = *p;
        if (c == '\r' || c == '\n') {
            m_lineHead = 0;
            m_lineKnown = false;
            m_lineChatter = false;
            continue;
        }
        if (m_lineHead == 0 && c == Prompt) {
            // What a console prints right after its prompt begins a line of
            // its own: the next answer, or another prompt.
            m_sinceAnswerText.start();
            continue;
        }
        const int at = m_lineHead++;
        const bool fits = at < 8 ? HexDigit(c) >= 0 : c == ' ';
        if (!fits) {
            m_lineKnown = true;
            m_lineChatter = true;
            continue;
        }
        if (at == 9) {
            m_lineKnown = true;
            m_sinceAnswerText.start();
        }
    }
}

qint64 ConsoleExchange::MsSinceAnswerText() const {
    return m_sinceAnswerText.isValid() ? m_sinceAnswerText.elapsed()
                                       : std::numeric_limits<qint64>::max();
}

void ConsoleExchange::NoteAnswerTime(qint64 ms) {
    m_answerTimes[m_nextAnswerTime] = ms;
    m_nextAnswerTime = (m_nextAnswerTime + 1) % kAnswerTimes;
}

qint64 ConsoleExchange::AnswerDueNs(const QByteArray& command) const {
    const auto spans = m_answerSpans.value(command.left(kCommandLetters));
    const qint64 shortest = std::min(spans[0], spans[1]);
    return std::max<qint64>(0, shortest - std::max(kDueMarginNs, shortest / kDueMarginShare));
}

void ConsoleExchange::NoteAnswerSpan(const QByteArray& command, qint64 ns) {
    const QByteArray letters = command.left(kCommandLetters);
    if (!m_answerSpans.contains(letters) && m_answerSpans.size() >= kAnswerSpanCommands)
        m_answerSpans.clear();
    auto& spans = m_answerSpans[letters];
    spans = {spans[1], ns};
}

qint64 ConsoleExchange::QuietMs() const {
    const qint64 slowest = *std::max_element(std::begin(m_answerTimes), std::end(m_answerTimes));
    const qint64 limit = qMax<qint64>(kQuietFloorMs, qint64(TimeoutTicks) * kTickMs);
    return qBound(kQuietFloorMs, slowest + kQuietMarginMs, limit);
}

void ConsoleExchange::BoundRxBuffer() {
    const qsizetype keep = m_depth == 0 ? kRxBufferKeep : kAnswerKeep;
    if (RxBuffer.size() <= keep + kRxBufferSlack)
        return;
    RxBuffer.remove(0, RxBuffer.size() - keep);
    ++m_clears; // positions in it have moved
}

void ConsoleExchange::ClearRxBuffer() {
    RxBuffer.clear();
    ++m_clears;
    m_promptAfterText.stop();
}

void ConsoleExchange::CutWait() {
    m_answerFlag = true;
    m_cut = true;
}

void ConsoleExchange::ClearAnswer() {
    m_answerFlag = false;
    m_cut = false;
}

bool ConsoleExchange::LineLost(const QString& message) {
    if (m_depth == 0)
        return false;
    m_lost = message;
    CutWait();
    return true;
}

void ConsoleExchange::Settle() {
    ClearRxBuffer();
    ClearAnswer();
    m_answerOpen = false;
}

void ConsoleExchange::Pause(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void ConsoleExchange::WaitQuiet(qint64 quietMs, qint64 limitMs, const std::function<bool()>& goOn) {
    // Quiet is judged by when text comes: the line hands it over as it comes,
    // as during an exchange, not once a stream's period.
    if (m_depth == 0)
        m_line->SetAwaited(AwaitedPrompt());
    const auto back = qScopeGuard([this] {
        if (m_depth == 0)
            m_line->SetAwaited({});
    });
    QElapsedTimer waited;
    waited.start();
    for (qint64 idle;
         (!goOn || goOn()) && (idle = MsSinceAnswerText()) < quietMs && waited.elapsed() < limitMs;)
        Pause(int(qMin(quietMs - idle, limitMs - waited.elapsed())) + 1);
}

ConsoleExchange::Answer ConsoleExchange::Command(const QByteArray& command,
                                                 const QByteArray& awaited) {
    return Exchange(command, awaited, false);
}

ConsoleExchange::Answer ConsoleExchange::CommandWithBody(const QByteArray& command,
                                                         const QByteArray& awaited) {
    return Exchange(command, awaited, true);
}

ConsoleExchange::Answer ConsoleExchange::Exchange(const QByteArray& command,
                                                  const QByteArray& awaited, bool withBody) {
    if (OnPriority)
        OnPriority(true);
    auto restore = qScopeGuard([this] {
        m_answerDueNs = 0;
        if (OnPriority)
            OnPriority(false);
    });
    ExchangeScope scope(*this);
    ClearRxBuffer();
    m_answerDueNs = awaited.isEmpty() ? 0 : AnswerDueNs(command);
    m_line->SetAnswerDue(m_answerDueNs);
    QElapsedTimer sinceSent;
    sinceSent.start();
    m_line->Send(command);
    if (OnSent)
        OnSent(command);
    if (awaited.isEmpty())
        Pause(kNoWaitGraceMs);
    Answer answer;
    answer.cut = m_cut;
    answer.complete = WaitAnswer(awaited) || awaited.isEmpty();
    if (withBody && !awaited.isEmpty() && answer.complete && !m_cut)
        answer.complete = AwaitBody();
    answer.cut = answer.cut || m_cut;
    if (!m_lost.isEmpty()) {
        const QString lost = std::exchange(m_lost, QString());
        ClearAnswer();
        // Whatever the line brings once it is back may answer this command.
        m_answerOpen = true;
        throw AppError(lost);
    }
    if (answer.complete && !answer.cut && !awaited.isEmpty()) {
        NoteAnswerTime(sinceSent.elapsed());
        NoteAnswerSpan(command, sinceSent.nsecsElapsed());
    }
    m_answerOpen = m_answerOpen || !answer.complete || answer.cut;
    m_cut = false;
    const QByteArray errorLine = ConsoleErrorLine(RxBuffer, &answer.consoleError);
    if (answer.consoleError && OnPaneLine)
        OnPaneLine(QString::fromLatin1(errorLine));
    m_answerFlag = false;
    return answer;
}

bool ConsoleExchange::WaitAnswer(const QByteArray& awaited) {
    if (!awaited.isEmpty()) {
        WaitText = awaited;
        Ticks = 0;
        // Only text that arrived since the last look is searched again.
        qsizetype searchFrom = 0;
        quint64 clears = m_clears;
        QElapsedTimer sinceSent;
        sinceSent.start();
        // An answer not due for a while is not worth reading here.
        bool direct = m_directSkip == 0 && m_answerDueNs < kDirectNs;
        m_directSkip = qMax(0, m_directSkip - 1);
        int tailMisses = m_answerDueNs >= kDirectNs ? 0 : kTailMisses;
        QTimer due;
        due.setSingleShot(true);
        due.setTimerType(Qt::PreciseTimer);
        if (tailMisses < kTailMisses)
            due.start(int(m_answerDueNs / 1000000));
        while (!m_answerFlag && !m_cut && Ticks < TimeoutTicks) {
            if (clears != m_clears) {
                clears = m_clears;
                searchFrom = 0;
            }
            m_answerFlag = RxBuffer.indexOf(WaitText, searchFrom) >= 0;
            searchFrom = qMax<qsizetype>(0, RxBuffer.size() - WaitText.size() + 1);
            if (!m_answerFlag && direct) {
                const qint64 left = kDirectNs - sinceSent.nsecsElapsed();
                if (left > 0 && m_line->ReceiveNow(left)) {
                    if (!m_answerFlag)
                        continue;
                } else {
                    direct = false;
                    m_directSkip = kDirectRetry;
                }
            }
            if (!m_answerFlag && tailMisses < kTailMisses &&
                sinceSent.nsecsElapsed() >= m_answerDueNs) {
                if (m_line->ReceiveNow(kDirectNs)) {
                    tailMisses = 0;
                    // Events still get a pass every kPassNs on a slow line.
                    if (!m_answerFlag && m_sincePass.isValid() &&
                        m_sincePass.nsecsElapsed() < kPassNs)
                        continue;
                } else {
                    ++tailMisses;
                }
            }
            if (m_answerFlag && m_sincePass.isValid() && m_sincePass.nsecsElapsed() < kPassNs)
                break;
            // Sleeps until something happens (data, a timer tick, user input);
            // the 200 ms tick bounds every sleep.
            QCoreApplication::processEvents(m_answerFlag || m_cut ? QEventLoop::AllEvents
                                                                  : QEventLoop::WaitForMoreEvents);
            m_sincePass.start();
        }
    }
    // A cut ends the wait whatever arrived after it; the answer is taken as
    // far as it came.
    if (m_answerFlag || m_cut) {
        m_answerFlag = false;
        return true;
    }
    return false;
}

bool ConsoleExchange::AwaitBody() {
    // The prompt that ended the wait follows the body: the common case.
    if (OwnAnswerStart(RxBuffer) == 0)
        return true;
    Ticks = 0;
    QTimer quietCheck;
    quietCheck.setSingleShot(true);
    for (;;) {
        const qsizetype own = OwnAnswerStart(RxBuffer);
        // The prompt that ended the last wait follows the body.
        if (own == 0)
            return true;
        if (own > 0) {
            RxBuffer.remove(0, own);
            ++m_clears;
            if (HoldsPrompt())
                return true;
        }
        // A read's answer is under a kilobyte, its stray prompts a few bytes:
        // a text this long with no body is no read's answer.
        if (own < 0 && RxBuffer.size() > kBodyWithin)
            return true;
        m_answerFlag = false;
        while (!m_answerFlag && !m_cut && Ticks < TimeoutTicks) {
            if (own < 0) {
                // No body has begun: the answer was a prompt alone, once the
                // line has gone quiet.
                const qint64 idle = MsSinceAnswerText();
                if (idle >= QuietMs())
                    return true;
                quietCheck.start(int(QuietMs() - idle) + 1);
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        if (m_cut)
            return true;
        if (!m_answerFlag)
            return false;
    }
}
