// The simulated drive, driven from the slave side of its pty with plain termios.

#include "Application.h"
#include "ConsoleListing.h"
#include "CustomSpeed.h"
#include "DriveSim.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

// Drives the simulated drive from the far end of its pseudo-terminal and compares what arrives
// with exact expected bytes, and in places with time limits. A test starts a DriveSim with the
// options under test, opens its slave path through Slave, writes console commands and reads up to
// the prompt. Listings are checked in two ways: ParseListing turns them back into bytes to hold
// against the simulator's own memory, while PatternListing builds the expected text for a fixed
// image. Start must succeed before the slave path is opened. The simulator's records of commands,
// bytes and reads are compared after the answers have arrived, as they can lag a little behind.
Q_DECLARE_METATYPE(DriveSimOptions)
Q_DECLARE_METATYPE(QList<int>)

namespace {

// Time a busy machine may add to a paced transfer before the test thread runs.
constexpr double kSchedulingSlack = 0.05;

// The program's end of the line: the pty slave, raw.
class Slave {
public:
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_NONBLOCK lets
    // the read and write loops below keep their own time. If the open fails, m_fd stays negative
    // and IsOpen() tells the caller.
    explicit Slave(const QString& path, speed_t speed = B9600) {
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios attributes;
        if (m_fd >= 0 && tcgetattr(m_fd, &attributes) == 0) {
            // Raw mode switches off the terminal's own echo, line buffering and CR/LF translation,
            // and sets 8 data bits. Without it the exact byte comparisons would see changed line
            // ends.
            cfmakeraw(&attributes);
            // A pty does not pace bytes by this speed. It is a setting that the simulator can read
            // back at its end, which the strict-baud test relies on.
            cfsetspeed(&attributes, speed);
            tcsetattr(m_fd, TCSANOW, &attributes);
        }
    }
    ~Slave() { Close(); }
    bool IsOpen() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    // Resetting the descriptor makes a second call harmless, so the destructor may follow an
    // explicit Close().
    void Close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Changes the speed alone: the current attributes are read first, so raw mode and the other
    // settings are kept.
    void SetSpeed(speed_t speed) {
        termios attributes;
        tcgetattr(m_fd, &attributes);
        cfsetspeed(&attributes, speed);
        tcsetattr(m_fd, TCSANOW, &attributes);
    }
    void Write(const QByteArray& bytes) {
        // The descriptor does not block, so a write may take just part of the bytes, or none while
        // the pty's buffer is full. The loop goes on from what was taken and returns once the last
        // byte is accepted, so the simulator has to keep reading.
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0)
                done += n;
            else
                QTest::qSleep(1);
        }
    }
    // Reads until done(received) holds or timeoutMs passes.
    QByteArray ReadUntil(const std::function<bool(const QByteArray&)>& done, int timeoutMs) {
        // The predicate sees the whole answer so far, and is asked before the first read too, with
        // an empty array. On a timeout the bytes received until then are returned, so callers must
        // compare the result rather than assume that the condition was met.
        QByteArray received;
        QElapsedTimer timer;
        timer.start();
        while (!done(received) && timer.elapsed() < timeoutMs) {
            // The short poll lets the loop look at the clock again every 5 ms on a quiet line, so
            // a timeout is overrun by little.
            pollfd fd = {m_fd, POLLIN, 0};
            if (poll(&fd, 1, 5) <= 0)
                continue;
            char buffer[65536];
            // EAGAIN just means that nothing is there yet. End of file or another error, such as
            // the one a pty gives after its master has closed, ends the wait early instead of
            // using up the timeout.
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0)
                received.append(buffer, n);
            else if (n == 0 || errno != EAGAIN)
                break;
        }
        return received;
    }
    // Returns at least size bytes unless time runs out. It can return more, since one read takes
    // whatever is waiting, up to 64 KiB.
    QByteArray ReadSize(qsizetype size, int timeoutMs) {
        return ReadUntil([size](const QByteArray& r) { return r.size() >= size; }, timeoutMs);
    }
    // Everything that arrives within ms.
    QByteArray ReadFor(int ms) {
        // The condition is never met, so the wait lasts the full time unless the line closes.
        return ReadUntil([](const QByteArray&) { return false; }, ms);
    }
    // Sends a command and reads up to the prompt, for 3 seconds at most. The line end is part of
    // the awaited prompt because a bare '>' also occurs in a listing's text column. In that column
    // CR and LF show as dots, so data cannot imitate the full prompt.
    QByteArray Exchange(const QByteArray& command, const QByteArray& promptAfter = "\r\n>") {
        Write(command);
        return ReadUntil([&](const QByteArray& r) { return r.endsWith(promptAfter); }, 3000);
    }

private:
    int m_fd = -1;
};

// Pads with zeros to eight digits in upper case, as in the address column: 0x10080 gives 00010080.
QByteArray Hex8(quint32 value) {
    return QByteArray::number(value, 16).toUpper().rightJustified(8, '0');
}

// Reads a listing in the console's layout back into bytes; false when any line
// is not exactly: address, two spaces, 16 pairs with a space each, a space, text.
bool ParseListing(const QByteArray& listing, quint32 address, const QByteArray& lineEnd,
                  QByteArray* bytes) {
    // Splitting at the last byte of the line end works for CR, LF and CR LF. With CR LF each line
    // keeps its CR, which is checked and cut below. Eight ended lines give nine parts, the ninth
    // empty; an unfinished last line or surplus text fails here.
    const QList<QByteArray> lines = listing.split(lineEnd.back());
    if (lines.size() != 9 || !lines.last().isEmpty())
        return false;
    for (int i = 0; i < 8; ++i) {
        QByteArray line = lines[i];
        if (lineEnd.size() == 2 && !line.endsWith('\r'))
            return false;
        // Cuts the CR left over from a CR LF line end, and nothing when the line end is a single
        // byte.
        line.chop(lineEnd.size() - 1);
        // The 75 columns are 8 for the address, 2 spaces, 16 times 3 for the pairs, 1 separator
        // and 16 for the text. So the pairs begin at column 10, the separator is at 58 and the
        // text begins at 59. Addresses must rise by 16 per line.
        if (line.size() != 75 || line.left(8) != Hex8(address + 16 * i) || line.mid(8, 2) != "  " ||
            line.mid(58, 1) != " ")
            return false;
        for (int j = 0; j < 16; ++j) {
            bool ok = false;
            // Pair j stands at column 10 + 3 * j with its space right behind it: for j = 15 the
            // digits are at 55 and 56 and the space is at 57.
            const uint value = line.mid(10 + 3 * j, 2).toUInt(&ok, 16);
            // The text column must agree with the pair: 3E needs '>', and 0D needs a dot. A digit
            // changed in one column alone therefore makes the listing unreadable.
            const char text = line[59 + j];
            if (!ok || line[12 + 3 * j] != ' ' ||
                text != (value >= 0x20 && value <= 0x7E ? char(value) : '.'))
                return false;
            // Bytes are added as their pairs pass, so after a failure the output may hold the part
            // before the bad place. Use it only when the result is true.
            bytes->append(char(value));
        }
    }
    return true;
}

// The byte count a reader gets that trusts only double spaces as column separators.
int CountPairs(const QByteArray& listing, const QByteArray& lineEnd) {
    // Tells a garbled listing from a whole one without needing exact columns: 8 lines of 16 pairs
    // give 128.
    int count = 0;
    for (QByteArray line : listing.split(lineEnd.back())) {
        line = line.trimmed();
        // The first double space ends the address. Lines without one, such as an error answer,
        // count nothing.
        const qsizetype first = line.indexOf("  ");
        if (first < 0)
            continue;
        const QByteArray rest = line.mid(first + 2);
        const qsizetype second = rest.indexOf("  ");
        // The last pair's own space and the separator form the second double space. Sixteen pairs
        // put it at 47, and (47 + 1) / 3 = 16; a line one pair short gives (44 + 1) / 3 = 15. A
        // double space in the middle cuts the count there. Without a text column the trimmed line
        // is 47 long, which again gives 16.
        count += int(((second < 0 ? rest.size() : second) + 1) / 3);
    }
    return count;
}

// Puts a prompt or line-end byte at every third place, in turn: '>' at 0, CR at 3, LF at 6, '>'
// again at 9. The bytes between are i * 7 cut to eight bits, so i = 37 gives 259, stored as 3.
QByteArray HardBytes(int size) {
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(i % 3 == 0 ? ">\r\n"[i % 9 / 3] : char(i * 7));
    return bytes;
}

// The fixed seed gives the same bytes for the same size in each run, so a failure can be repeated.
// The values span 0 to 255, control characters included.
QByteArray RandomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

// A 16-byte image, so that every listing line holds the same bytes: hex
// letters, a prompt and line ends in the text column.
const QByteArray kPattern("\x00\xAB\xCD\xEF>abc\r\n\x7F xyz!", 16);
// The pairs and the text below are kPattern written out by hand, so the three must be changed
// together. The trailing space belongs to the sixteenth pair. The image's explicit length of 16 is
// needed because its first byte is zero, where a plain string would end.
const QByteArray kPatternPairs = "00 AB CD EF 3E 61 62 63 0D 0A 7F 20 78 79 7A 21 ";
const QByteArray kPatternText = "....>abc... xyz!";

// The eight lines of a pattern listing: address, two spaces, the pairs, then
// each line's tail (text column, spaces, line end).
QByteArray PatternListing(quint32 firstAddress, const QByteArray& tail, bool lowerCase = false) {
    // Covers 128 bytes, as one read does: from 0x10080 the lines run from 00010080 to 000100F0.
    QByteArray out;
    for (quint32 i = 0; i < 8; ++i) {
        const QByteArray address = Hex8(firstAddress + 16 * i) + "  " + kPatternPairs;
        // The case is lowered before the tail is added, so it changes the hex digits and leaves
        // the text column as the caller gave it.
        out += (lowerCase ? address.toLower() : address) + tail;
    }
    return out;
}

// Counts the processor time of the whole process, all threads together, so work done for the
// simulator shows up even while the test thread sleeps.
qint64 ProcessCpuNs() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

} // namespace

// Qt Test finds the private slots by name and runs a test once for each row of the slot with the
// same name and _data. Each test starts simulators of its own, so rows share no drive state. The
// columns a _data slot adds must match the names and types its test fetches.
class TestDriveSim : public QObject {
    Q_OBJECT

private slots:
    void listingParsesBackToMemory_data();
    void listingParsesBackToMemory();
    void consoleAnswers_data();
    void consoleAnswers();
    void consoleLayouts_data();
    void consoleLayouts();
    void statusLinesBetweenLines_data();
    void statusLinesBetweenLines();
    void strayPromptsOnALateDrive_data();
    void strayPromptsOnALateDrive();
    void readFaultsByTry_data();
    void readFaultsByTry();
    void timedFaultsByTry_data();
    void timedFaultsByTry();
    void strictBaudAnswersOnlyAtTheAskedRate();
    void chunkedAndThrottledOutputKeepsBytes_data();
    void chunkedAndThrottledOutputKeepsBytes();
    void throttleReadsInputAtLineRate();
    void tokenBucketDelivery_data();
    void tokenBucketDelivery();
    void packetsLikeAnAdapter_data();
    void packetsLikeAnAdapter();
    void lineSettingsReadBack_data();
    void lineSettingsReadBack();
    void programClosingAndReopeningThePort();
    void driveDisappears_data();
    void driveDisappears();
    void driveReturnsUnderItsLinks_data();
    void driveReturnsUnderItsLinks();
    void anotherDriveTakesTheLink();
};

// The rows vary the memory area, the address and the line format; the garbled flag tells the test
// to expect a listing that cannot be counted to 128 bytes.
void TestDriveSim::listingParsesBackToMemory_data() {
    QTest::addColumn<DriveSimOptions>("options");
    QTest::addColumn<QByteArray>("area");
    QTest::addColumn<quint32>("address");
    QTest::addColumn<bool>("garbled");

    DriveSimOptions generated;
    QTest::newRow("generated flash at 0") << generated << QByteArray("DF") << 0u << false;
    // Segment 1, offset FF80: the last 128 bytes of that segment, as FF80 + 80 is just 10000 in
    // hex.
    QTest::newRow("generated buffer, upper segment")
        << generated << QByteArray("DB") << 0x1FF80u << false;
    DriveSimOptions image;
    // The image has 200 bytes and the read starts at 128, so 72 bytes come from its end and the
    // other 56 from its beginning again.
    image.images.insert("DT", HardBytes(200));
    QTest::newRow("image wraps at its size") << image << QByteArray("DT") << 0x80u << false;
    DriveSimOptions plain;
    // The console's line end and echo both change what frames an answer, so the test derives its
    // prompt and head from these two options.
    plain.echo = false;
    plain.crOnly = true;
    QTest::newRow("no echo, CR line ends") << plain << QByteArray("DM") << 0x12345680u << false;
    DriveSimOptions garbled;
    // One set of options serves both rows; the address read picks the kind of damage.
    garbled.garbledAt = {0x100, 0x180};
    QTest::newRow("garbled: missing pair") << garbled << QByteArray("DF") << 0x100u << true;
    QTest::newRow("garbled: double space") << garbled << QByteArray("DF") << 0x180u << true;
}

void TestDriveSim::listingParsesBackToMemory() {
    QFETCH(DriveSimOptions, options);
    QFETCH(QByteArray, area);
    QFETCH(quint32, address);
    QFETCH(bool, garbled);
    const QByteArray lineEnd = options.crOnly ? "\r" : "\r\n";

    DriveSim sim(options);
    QVERIFY2(sim.Start(), qPrintable(sim.ErrorString()));
    Slave slave(sim.SlavePath());
    QVERIFY(slave.IsOpen());
    const QByteArray prompt = lineEnd + ">";
    // The address is sent in two halves, in hex without leading zeros: 0x1FF80 becomes BS1 and
    // then STFF80, and 0x12345680 becomes BS1234 and ST5680.
    const QByteArray segment = "BS" + QByteArray::number(address >> 16, 16).toUpper() + "\r";
    // The command's CR is not echoed as such: the answer supplies the line end, so the expected
    // echo is the command without its last byte.
    QCOMPARE(slave.Exchange(segment, prompt),
             (options.echo ? segment.chopped(1) : QByteArray()) + prompt);
    slave.Exchange("ST" + QByteArray::number(address & 0xFFFF, 16).toUpper() + "\r", prompt);
    QByteArray answer = slave.Exchange(area + "\r", prompt);

    const QByteArray head = (options.echo ? area : QByteArray()) + lineEnd;
    QVERIFY(answer.startsWith(head));
    QVERIFY(answer.endsWith(prompt));
    // Cuts just the '>' and leaves the line end before it, because ParseListing wants the eighth
    // line ended too.
    const QByteArray listing = answer.mid(head.size()).chopped(1);
    const QByteArray memory = sim.Memory(area, address, 128);
    QCOMPARE(memory.size(), 128);
    // A garbled listing has no bytes to compare. It is enough that the pair count betrays it,
    // which is how a reader would notice.
    if (garbled) {
        QVERIFY(CountPairs(listing, lineEnd) != 128);
        return;
    }
    QByteArray bytes;
    QVERIFY2(ParseListing(listing, address, lineEnd, &bytes), listing.constData());
    QCOMPARE(bytes, memory);
    if (options.images.contains(area)) {
        const QByteArray image = options.images.value(area);
        // The expected byte wraps at the image's size: with 200 bytes and address 128, i = 72 is
        // image byte 0.
        for (quint32 i = 0; i < 128; ++i)
            QCOMPARE(bytes[i], image[(address + i) % image.size()]);
    } else {
        // Generated areas are meant to be hard: prompts and line ends everywhere.
        QVERIFY(bytes.count('>') + bytes.count('\r') + bytes.count('\n') >= 16);
    }
}

// Pairs raw input with the exact output and the commands the console should record. minMs is the
// least time the answer may take, and 0 sets no demand.
void TestDriveSim::consoleAnswers_data() {
    QTest::addColumn<DriveSimOptions>("options");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("byteByByte");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QByteArrayList>("commands");
    QTest::addColumn<int>("minMs");

    const DriveSimOptions plain;
    QTest::newRow("lone CR") << plain << QByteArray("\r") << false << QByteArray("\r\n>")
                             << QByteArrayList{""} << 0;
    QTest::newRow("BK7F") << plain << QByteArray("BK7F\r") << false << QByteArray("BK7F\r\n>")
                          << QByteArrayList{"BK7F"} << 0;
    QTest::newRow("segment and address commands")
        << plain << QByteArray("BS1F\rBT1F80\rBBFFFF\rST0\r") << false
        << QByteArray("BS1F\r\n>BT1F80\r\n>BBFFFF\r\n>ST0\r\n>")
        << QByteArrayList{"BS1F", "BT1F80", "BBFFFF", "ST0"} << 0;
    QTest::newRow("one byte at a time")
        << plain << QByteArray("BS0\rXY\r") << true << QByteArray("BS0\r\n>XY\r\nCode - 05\r\n>")
        << QByteArrayList{"BS0", "XY"} << 0;
    // The refused forms include a digit that is not hex, an address of five digits, MD numbers
    // outside the range and letters after a known command. Each is answered with Code - 05 and a
    // prompt, and the console goes on with the next.
    QTest::newRow("unknown commands")
        << plain << QByteArray("XY\rSTG1\rST12345\rMD6\rMD-1\rDFX\r") << false
        << QByteArray("XY\r\nCode - 05\r\n>STG1\r\nCode - 05\r\n>"
                      "ST12345\r\nCode - 05\r\n>MD6\r\nCode - 05\r\n>"
                      "MD-1\r\nCode - 05\r\n>DFX\r\nCode - 05\r\n>")
        << QByteArrayList{"XY", "STG1", "ST12345", "MD6", "MD-1", "DFX"} << 0;
    // The line feed is echoed like other input but is not recorded as part of the command.
    QTest::newRow("leading LF ignored") << plain << QByteArray("\nBK7F\r") << false
                                        << QByteArray("\nBK7F\r\n>") << QByteArrayList{"BK7F"} << 0;
    // MD4 gives its echo and a line end but no prompt. The prompt in the expected output belongs
    // to the empty command after it.
    QTest::newRow("MD switches without an answer")
        << plain << QByteArray("MD4\r\r") << false << QByteArray("MD4\r\n\r\n>")
        << QByteArrayList{"MD4", ""} << 0;

    DriveSimOptions error;
    // The fault is matched on the full address: BS1 and ST80 together make 0x10080. The answer is
    // Code - 0B in place of the listing, unlike the Code - 05 of a refused command.
    error.errorAt = {0x10080};
    QTest::newRow("error answer at its address")
        << error << QByteArray("BS1\rST80\rDF\r") << false
        << QByteArray("BS1\r\n>ST80\r\n>DF\r\nCode - 0B\r\n>")
        << QByteArrayList{"BS1", "ST80", "DF"} << 0;

    DriveSimOptions noEcho;
    // With the echo off, MD1 sends nothing at all, so the output ends with the prompt of the empty
    // command before it.
    noEcho.echo = false;
    QTest::newRow("no echo") << noEcho << QByteArray("XY\r\rMD1\r") << false
                             << QByteArray("\r\nCode - 05\r\n>\r\n>")
                             << QByteArrayList{"XY", "", "MD1"} << 0;
    // Bare answers leave out the line end that otherwise comes first. XY gives its code line and a
    // prompt, then BS1 and the empty command give one '>' each, hence three in a row.
    QTest::newRow("no echo, bare answers")
        << DriveSimOptions{.echo = false, .bareAnswers = true} << QByteArray("XY\rBS1\r\r") << false
        << QByteArray("Code - 05\r\n>>>") << QByteArrayList{"XY", "BS1", ""} << 0;
    // The status line has no line end of its own here, so the prompt does not stand at the start
    // of a line.
    QTest::newRow("the prompt right after a status line")
        << DriveSimOptions{.statusBeforePrompt = true} << QByteArray("BS1\rXY\r") << false
        << QByteArray("BS1\r\nStatus: spin 5400 rpm>XY\r\nCode - 05\r\nStatus: spin 5400 rpm>")
        << QByteArrayList{"BS1", "XY"} << 0;
    DriveSimOptions crOnly;
    crOnly.crOnly = true;
    QTest::newRow("CR line ends") << crOnly << QByteArray("XY\r") << false
                                  << QByteArray("XY\rCode - 05\r>") << QByteArrayList{"XY"} << 0;
    DriveSimOptions silent;
    silent.silent = true;
    QTest::newRow("silent") << silent << QByteArray("\rDF\r") << false << QByteArray()
                            << QByteArrayList{"", "DF"} << 0;
    DriveSimOptions slow;
    // The delay must show in the time until the answer is complete, so the row's last column
    // repeats it.
    slow.answerDelayMs = 150;
    QTest::newRow("slow drive") << slow << QByteArray("XY\r") << false
                                << QByteArray("XY\r\nCode - 05\r\n>") << QByteArrayList{"XY"}
                                << 150;
}

// Checks the answer as the program's end receives it, and then the simulator's own records of the
// same exchange.
void TestDriveSim::consoleAnswers() {
    QFETCH(DriveSimOptions, options);
    QFETCH(QByteArray, input);
    QFETCH(bool, byteByByte);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArrayList, commands);
    QFETCH(int, minMs);

    DriveSim sim(options);
    QVERIFY(sim.Start());
    Slave slave(sim.SlavePath());
    QElapsedTimer timer;
    timer.start();
    if (byteByByte) {
        // The pause between single bytes makes the console put a command together from several
        // reads, rather than find it whole.
        for (const char c : input) {
            slave.Write(QByteArray(1, c));
            QTest::qSleep(2);
        }
    } else {
        slave.Write(input);
    }
    // Returns as soon as the expected length is there, so the time taken next leaves out the
    // listening that follows.
    QByteArray answer = slave.ReadSize(expected.size(), 3000);
    const qint64 elapsed = timer.elapsed();
    // Listens on for surplus bytes. When no answer is expected the read above returns at once, so
    // a longer wait gives a wrong answer time to appear.
    answer += slave.ReadFor(expected.isEmpty() ? 300 : 50);
    QCOMPARE(answer, expected);
    QVERIFY(elapsed >= minMs);
    // The command record is polled, as it may be filled in after the answer could already be read.
    QTRY_COMPARE(sim.Commands(), commands);
    QCOMPARE(sim.Received(), input);
    QCOMPARE(sim.Sent(), expected);
    QCOMPARE(sim.BytesSent(), quint64(expected.size()));
}

// One image stands behind the listings, so the rows differ in layout and in the address the
// console shows. That address is also how the rows for refused and ignored commands tell where the
// console really stands.
void TestDriveSim::consoleLayouts_data() {
    QTest::addColumn<DriveSimOptions>("options");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    const QMap<QByteArray, QByteArray> image{{"DF", kPattern}};
    // Reads at 0x10080 and then sends an unknown command, which shows that the console goes on
    // normally after the listing.
    const QByteArray read = "BS1\rST80\rDF\rXY\r";
    const QByteArray text = " " + kPatternText;
    QTest::newRow("this console's own")
        << DriveSimOptions{.images = image} << read
        << "BS1\r\n>ST80\r\n>DF\r\n" + PatternListing(0x10080, text + "\r\n") +
               ">XY\r\nCode - 05\r\n>";
    // The option puts an empty line before each prompt. The lone CR in front covers the shortest
    // answer, which then has two line ends and the prompt.
    QTest::newRow("prompt after a line end")
        << DriveSimOptions{.promptOnNewLine = true, .images = image} << "\r" + read
        << "\r\n\r\n>BS1\r\n\r\n>ST80\r\n\r\n>DF\r\n" + PatternListing(0x10080, text + "\r\n") +
               "\r\n>XY\r\nCode - 05\r\n\r\n>";
    QTest::newRow("no text column")
        << DriveSimOptions{.textColumn = TextColumn::None, .images = image} << QByteArray("DF\r")
        << "DF\r\n" + PatternListing(0x0, "\r\n") + ">";
    QTest::newRow("text column without its separator")
        << DriveSimOptions{.textColumn = TextColumn::Joined, .images = image} << QByteArray("DF\r")
        << "DF\r\n" + PatternListing(0x0, kPatternText + "\r\n") + ">";
    // Address and pairs come in lower case, while the echo keeps the case in which the command was
    // sent.
    QTest::newRow("lower-case hex")
        << DriveSimOptions{.lowerCaseHex = true, .images = image}
        << QByteArray("BSAB\rSTCDE0\rDF\r")
        << "BSAB\r\n>STCDE0\r\n>DF\r\n" + PatternListing(0xABCDE0, text + "\r\n", true) + ">";
    QTest::newRow("trailing spaces")
        << DriveSimOptions{.trailingSpaces = 2, .images = image} << QByteArray("DF\r")
        << "DF\r\n" + PatternListing(0x0, text + "  \r\n") + ">";
    QTest::newRow("no text column, trailing spaces, lower case")
        << DriveSimOptions{.textColumn = TextColumn::None,
                           .lowerCaseHex = true,
                           .trailingSpaces = 3,
                           .images = image}
        << QByteArray("DF\r") << "DF\r\n" + PatternListing(0x0, "   \r\n", true) + ">";
    QTest::newRow("LF line ends") << DriveSimOptions{.lineEnd = LineEnd::Lf, .images = image}
                                  << read
                                  << "BS1\n>ST80\n>DF\n" + PatternListing(0x10080, text + "\n") +
                                         ">XY\nCode - 05\n>";
    QTest::newRow("LF CR line ends")
        << DriveSimOptions{.lineEnd = LineEnd::LfCr, .images = image} << read
        << "BS1\n\r>ST80\n\r>DF\n\r" + PatternListing(0x10080, text + "\n\r") +
               ">XY\n\rCode - 05\n\r>";
    QTest::newRow("LF, prompt after a line end, no echo")
        << DriveSimOptions{.echo = false,
                           .lineEnd = LineEnd::Lf,
                           .promptOnNewLine = true,
                           .images = image}
        << QByteArray("DF\r") << "\n" + PatternListing(0x0, text + "\n") + "\n>";
    // The two lines of three spaces come between the listing and its prompt; the error answer that
    // follows has none.
    QTest::newRow("lines of spaces before the prompt")
        << DriveSimOptions{.spaceLines = 2, .images = image} << QByteArray("DF\rXY\r")
        << "DF\r\n" + PatternListing(0x0, text + "\r\n") + "   \r\n   \r\n>XY\r\nCode - 05\r\n>";
    QTest::newRow("a header line before the listing")
        << DriveSimOptions{.listingHeader = "FLASH 0000:0000", .images = image}
        << QByteArray("DF\r")
        << "DF\r\nFLASH 0000:0000\r\n" + PatternListing(0x0, text + "\r\n") + ">";
    // The column shows 00000080 for the block at 0x10080: the segment is left out.
    QTest::newRow("address column: offset in the segment")
        << DriveSimOptions{.addressColumn = AddressColumn::SegmentOffset, .images = image} << read
        << "BS1\r\n>ST80\r\n>DF\r\n" + PatternListing(0x80, text + "\r\n") +
               ">XY\r\nCode - 05\r\n>";
    // The column starts at 0 whatever block is read, so here it cannot tell a reader where the
    // console stands.
    QTest::newRow("address column: every listing from 0")
        << DriveSimOptions{.addressColumn = AddressColumn::FromZero, .images = image} << read
        << "BS1\r\n>ST80\r\n>DF\r\n" + PatternListing(0x0, text + "\r\n") + ">XY\r\nCode - 05\r\n>";

    // Refused commands keep the old value, which the address column shows.
    DriveSimOptions segRefused{.images = image};
    // The key is the segment and the value is how many times to refuse it. BS1 is refused, so the
    // first listing is at 0x80 in segment 0; BB1 then asks for the same segment, is accepted, and
    // the second listing is at 0x10080.
    segRefused.segRefusedFirst = {{1, 1}};
    QTest::newRow("segment command refused once")
        << segRefused << QByteArray("BS1\rST80\rDF\rBB1\rDF\r")
        << "BS1\r\nCode - 05\r\n>ST80\r\n>DF\r\n" + PatternListing(0x80, text + "\r\n") +
               ">BB1\r\n>DF\r\n" + PatternListing(0x10080, text + "\r\n") + ">";
    DriveSimOptions adrRefused{.images = image};
    // ST and BT count towards the same limit: ST80 and BT80 use up the two refusals, the listing
    // stays at 0x10100, and the third try moves it to 0x10080.
    adrRefused.adrRefusedFirst = {{0x80, 2}};
    QTest::newRow("address command refused twice")
        << adrRefused << QByteArray("BS1\rST100\rST80\rBT80\rDF\rST80\rDF\r")
        << "BS1\r\n>ST100\r\n>ST80\r\nCode - 05\r\n>BT80\r\nCode - 05\r\n>DF\r\n" +
               PatternListing(0x10100, text + "\r\n") + ">ST80\r\n>DF\r\n" +
               PatternListing(0x10080, text + "\r\n") + ">";
    DriveSimOptions bothRefused{.promptOnNewLine = true, .images = image};
    // Here the refusals themselves are under test: the empty line before the prompt must follow an
    // error code as well.
    bothRefused.segRefusedFirst = {{2, 1}};
    bothRefused.adrRefusedFirst = {{0x80, 1}};
    QTest::newRow("refused, prompt after a line end")
        << bothRefused << QByteArray("BS2\rST80\r")
        << QByteArray("BS2\r\nCode - 05\r\n\r\n>ST80\r\nCode - 05\r\n\r\n>");

    // Ignored commands are answered like carried ones; only the listing shows
    // where the console stayed.
    DriveSimOptions ignored{.images = image};
    // The first BS1 is ignored, so the listing is at 0x100, and the second one works. A count of 0
    // means without limit: ST80 is never carried out, and the last listing stays at offset 0x100,
    // now in segment 1.
    ignored.segIgnoredFirst = {{1, 1}};
    ignored.adrIgnoredFirst = {{0x80, 0}};
    QTest::newRow("segment command ignored once, address command always")
        << ignored << QByteArray("BS1\rST100\rDF\rBS1\rST80\rDF\r")
        << "BS1\r\n>ST100\r\n>DF\r\n" + PatternListing(0x100, text + "\r\n") +
               ">BS1\r\n>ST80\r\n>DF\r\n" + PatternListing(0x10100, text + "\r\n") + ">";
    DriveSimOptions lost{.images = image};
    // The first three commands read 0x10080 as asked. After that BS1 and ST100 are still answered
    // as usual, yet the listing comes from address 0.
    lost.losePlaceAfter = 3;
    QTest::newRow("place lost after three commands")
        << lost << QByteArray("BS1\rST80\rDF\rBS1\rST100\rDF\r")
        << "BS1\r\n>ST80\r\n>DF\r\n" + PatternListing(0x10080, text + "\r\n") +
               ">BS1\r\n>ST100\r\n>DF\r\n" + PatternListing(0x0, text + "\r\n") + ">";
}

// The input goes out in one piece, so the console must also keep commands that arrive while it is
// still answering. The short wait at the end catches bytes beyond the expected ones.
void TestDriveSim::consoleLayouts() {
    QFETCH(DriveSimOptions, options);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);

    DriveSim sim(options);
    QVERIFY(sim.Start());
    Slave slave(sim.SlavePath());
    slave.Write(input);
    const QByteArray answer = slave.ReadSize(expected.size(), 3000) + slave.ReadFor(50);
    QCOMPARE(answer, expected);
}

// The rows differ in where the timer has room to fire, and the second column names the place where
// a status line must be seen at least once.
void TestDriveSim::statusLinesBetweenLines_data() {
    QTest::addColumn<DriveSimOptions>("options");
    QTest::addColumn<QString>("where"); // where else at least one status line must show

    const QMap<QByteArray, QByteArray> image{{"DF", kPattern}};
    QTest::newRow("unthrottled, between answers")
        << DriveSimOptions{.images = image, .statusEveryMs = 30} << "anywhere";
    // A listing line of 77 bytes takes about 80 ms at 9600 baud, twice the status interval, so
    // status lines fall due while the listing is still being sent.
    QTest::newRow("9600 baud, inside the listing")
        << DriveSimOptions{.images = image, .throttleBaud = 9600, .statusEveryMs = 40} << "listing";
    QTest::newRow("chunked 1..5 at 9600, LF, inside the listing")
        << DriveSimOptions{.lineEnd = LineEnd::Lf,
                           .images = image,
                           .minChunk = 1,
                           .maxChunk = 5,
                           .throttleBaud = 9600,
                           .statusEveryMs = 40}
        << "listing";
    // The answer is held back for 400 ms, several status intervals, so the gap after the echo must
    // show one.
    QTest::newRow("late answers, between the echo and the listing")
        << DriveSimOptions{.images = image, .answerDelayMs = 400, .statusEveryMs = 60} << "echo";
}

// The status lines come between the console's lines, never within one: taken
// out, the answers are exact.
void TestDriveSim::statusLinesBetweenLines() {
    QFETCH(DriveSimOptions, options);
    QFETCH(QString, where);
    const QByteArray lineEnd = options.lineEnd == LineEnd::Lf ? "\n" : "\r\n";
    const QByteArray status = options.statusLine + lineEnd;

    DriveSim sim(options);
    QVERIFY(sim.Start());
    Slave slave(sim.SlavePath());
    const QByteArray listing = PatternListing(0x0, " " + kPatternText + lineEnd);
    const QByteArray expected = "DF" + lineEnd + listing + ">" + "DF" + lineEnd + listing + ">";
    // Takes out whole status lines only. One that has arrived in part stays in, so the read below
    // goes on until it is complete or the time is up.
    const auto withoutStatus = [&](QByteArray bytes) { return bytes.replace(status, ""); };
    slave.Write("DF\rDF\r");
    QByteArray answer =
        slave.ReadUntil([&](const QByteArray& r) { return withoutStatus(r) == expected; }, 10000);
    // Listens beyond the last prompt, so that status lines sent while the console is idle are
    // checked as well.
    answer += slave.ReadFor(150);
    QVERIFY(answer.count(status) >= 1);
    // What may follow the last prompt is a status line, or the start of one.
    const qsizetype end = answer.lastIndexOf('>') + 1;
    // After the whole status lines are taken out, what is left must be the beginning of another
    // one, or nothing. Finding the last prompt by its '>' needs a status line without that
    // character.
    QVERIFY(status.startsWith(withoutStatus(answer.mid(end))));
    answer.truncate(end);
    QCOMPARE(withoutStatus(answer), expected);

    int inListing = 0;
    int afterEcho = 0;
    for (qsizetype at = answer.indexOf(status); at >= 0; at = answer.indexOf(status, at + 1)) {
        // The places allowed are the very beginning, after a line end, and right after a prompt.
        // Anywhere else the status line would have split one of the console's lines.
        QVERIFY2(at == 0 || answer.mid(0, at).endsWith(lineEnd) || answer[at - 1] == '>',
                 answer.constData());
        // Other status lines are removed first, so that two in a row are both judged by the
        // console line before them.
        const QByteArray before = withoutStatus(answer.left(at));
        const QByteArray prior = before.chopped(qMin(before.size(), lineEnd.size()));
        // With CR LF the cut starts at the LF, one byte early. That does no harm, as the line is
        // only searched for the pattern's text.
        const QByteArray lastLine = prior.mid(prior.lastIndexOf(lineEnd) + 1);
        // A status line counts as inside the listing when a pattern line stands before it and no
        // prompt right behind it; with the prompt there it has come after the eighth line.
        if (before.endsWith("DF" + lineEnd))
            ++afterEcho;
        else if (lastLine.contains(kPatternText) && !answer.mid(at + status.size()).startsWith(">"))
            ++inListing;
    }
    if (where == "listing")
        QVERIFY2(inListing >= 1, answer.constData());
    if (where == "echo")
        QVERIFY2(afterEcho >= 1, answer.constData());
}

void TestDriveSim::strayPromptsOnALateDrive_data() {
    // Each piece of what the drive sends, and how soon after the commands
    // (at the least; at the most, -1: no limit) it is complete.
    QTest::addColumn<DriveSimOptions>("options");
    // The pieces joined together are the whole expected output, so their order is checked along
    // with their times.
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QList<int>>("minMs");
    QTest::addColumn<QList<int>>("maxMs");

    const QMap<QByteArray, QByteArray> image{{"DF", kPattern}};
    const QByteArray listing = PatternListing(0x0, " " + kPatternText + "\r\n") + ">";
    DriveSimOptions after{.images = image, .answerDelayMs = 800};
    // The key is the block address and the value is a delay in ms and a number of times. Here the
    // prompt follows the listing at once, one time. The listing is due at 800 ms, and the answer
    // to BK7F another 800 ms later, at 1600.
    after.unaskedPromptAfter = {{0x0, {0, 1}}};
    QTest::newRow("stray after the late answer")
        << after << QByteArrayList{"DF\r\n", listing, "\r\n>", "BK7F\r\n", ">"}
        << QList<int>{0, 800, 800, 800, 1600} << QList<int>{400, -1, 1200, 1200, -1};
    DriveSimOptions ahead{.images = image, .answerDelayMs = 800};
    // The stray prompt comes before the listing and does not wait for the answer's delay: it must
    // be there within 400 ms, while the listing still takes its 800.
    ahead.strayPromptBefore = {{0x0, {0, 1}}};
    QTest::newRow("stray ahead of the late answer")
        << ahead << QByteArrayList{"DF\r\n", "\r\n>", listing, "BK7F\r\n", ">"}
        << QList<int>{0, 0, 800, 800, 1600} << QList<int>{400, 400, -1, 1200, -1};
    DriveSimOptions aheadLater{.images = image, .answerDelayMs = 300};
    // The stray is due at 600 ms and the listing at 300. The listing waits, as the stray has to
    // stand ahead of it, and the next answer then comes 300 ms later, at 900.
    aheadLater.strayPromptBefore = {{0x0, {600, 1}}};
    QTest::newRow("stray later than the answer would be")
        << aheadLater << QByteArrayList{"DF\r\n", "\r\n>", listing, "BK7F\r\n", ">"}
        << QList<int>{0, 600, 600, 600, 900} << QList<int>{400, -1, -1, -1, -1};
}

// A read at block 0 and a prompt command sent at once; a stray prompt keeps
// its own time however late the drive's answers are.
void TestDriveSim::strayPromptsOnALateDrive() {
    QFETCH(DriveSimOptions, options);
    QFETCH(QByteArrayList, pieces);
    QFETCH(QList<int>, minMs);
    QFETCH(QList<int>, maxMs);

    DriveSim sim(options);
    QVERIFY(sim.Start());
    Slave slave(sim.SlavePath());
    QElapsedTimer timer;
    timer.start();
    // Both commands go out in one write, so the second is already waiting while the first answer
    // is held back.
    slave.Write("DF\rBK7F\r");
    const QByteArray expected = pieces.join();
    QList<qint64> doneMs;
    const QByteArray answer = slave.ReadUntil(
        [&](const QByteArray& r) {
            // Notes the time at which the answer first reaches the end of each piece. Comparing i
            // with the list's size keeps the pieces in order and lets one read complete several,
            // which then get nearly the same time.
            qsizetype end = 0;
            for (qsizetype i = 0; i < pieces.size(); ++i) {
                end += pieces[i].size();
                if (i == doneMs.size() && r.size() >= end)
                    doneMs.append(timer.elapsed());
            }
            return r.size() >= expected.size();
        },
        5000);
    // Has to come before the loop: a full answer means that there is a time for each piece, so
    // indexing doneMs is valid.
    QCOMPARE(answer, expected);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString when = QStringLiteral("piece %1 after %2 ms").arg(i).arg(doneMs[i]);
        QVERIFY2(doneMs[i] >= minMs[i], qPrintable(when));
        QVERIFY2(maxMs[i] < 0 || doneMs[i] <= maxMs[i], qPrintable(when));
    }
}

// Each row lists what successive reads of one block should give, so faults that last can be told
// from those that wear off after a number of reads.
void TestDriveSim::readFaultsByTry_data() {
    QTest::addColumn<DriveSimOptions>("options");
    QTest::addColumn<QStringList>("tries"); // what each read at 0x10200 gives

    DriveSimOptions error;
    error.errorAt = {0x10200};
    QTest::newRow("error every time") << error << QStringList{"error", "error", "error"};
    DriveSimOptions errorTwice;
    errorTwice.errorFirst = {{0x10200, 2}};
    QTest::newRow("error the first two times")
        << errorTwice << QStringList{"error", "error", "right", "right"};
    DriveSimOptions garbled;
    garbled.garbledAt = {0x10200};
    QTest::newRow("garbled every time") << garbled << QStringList{"garbled", "garbled", "garbled"};
    DriveSimOptions garbledOnce;
    garbledOnce.garbledFirst = {{0x10200, 1}};
    QTest::newRow("garbled the first time") << garbledOnce << QStringList{"garbled", "right"};
    DriveSimOptions flipped;
    // Spoils the first read of the block alone. The listing stays well formed with the lowest bit
    // of its first byte changed, so only a comparison with the memory shows it.
    flipped.flippedAt = {0x10200};
    flipped.crOnly = true;
    flipped.echo = false;
    QTest::newRow("flipped the first time, CR, no echo")
        << flipped << QStringList{"flipped", "right", "right"};
    DriveSimOptions elsewhere;
    // These are the same offset in segment 0 and the block right after the one read. Neither may
    // touch 0x10200, so faults must be matched on the full address.
    elsewhere.errorAt = {0x200, 0x10280};
    elsewhere.garbledFirst = {{0x200, 5}};
    QTest::newRow("faults at other blocks") << elsewhere << QStringList{"right", "right"};
}

// Reads one block again and again (segment and address once, as the console
// keeps them) and tells each answer apart.
void TestDriveSim::readFaultsByTry() {
    QFETCH(DriveSimOptions, options);
    QFETCH(QStringList, tries);
    constexpr quint32 address = 0x10200;
    const QByteArray lineEnd = options.crOnly ? "\r" : "\r\n";
    const QByteArray prompt = lineEnd + ">";
    const QByteArray head = (options.echo ? QByteArray("DF") : QByteArray()) + lineEnd;

    DriveSim sim(options);
    QVERIFY(sim.Start());
    Slave slave(sim.SlavePath());
    slave.Exchange("BS1\r", prompt);
    slave.Exchange("ST200\r", prompt);
    const QByteArray memory = sim.Memory("DF", address, 128);
    QStringList seen;
    for (int i = 0; i < tries.size(); ++i) {
        const QByteArray answer = slave.Exchange("DF\r", prompt);
        QVERIFY2(answer.startsWith(head) && answer.endsWith(prompt), answer.constData());
        const QByteArray body = answer.mid(head.size()).chopped(1);
        QByteArray bytes;
        // The order of the checks matters: an error answer would not parse either, and would
        // otherwise count as garbled. Unreadable means that 128 pairs were counted but the layout
        // or text is wrong. Flipped needs the first byte to differ in its lowest bit, such as 3E
        // for 3F, and the other 127 to be right.
        if (body == "Code - 0B" + lineEnd)
            seen << "error";
        else if (!ParseListing(body, address, lineEnd, &bytes))
            seen << (CountPairs(body, lineEnd) != 128 ? "garbled" : "unreadable");
        else if (bytes == memory)
            seen << "right";
        else if (bytes.mid(1) == memory.mid(1) && (bytes[0] ^ memory[0]) == 1)
            seen << "flipped";
        else
            seen << "wrong bytes";
    }
    QCOMPARE(seen, tries);
    // Reads that ended in an error or a damaged listing count as well.
    QCOMPARE(sim.ReadCounts(), (QMap<quint32, int>{{address, int(tries.size())}}));
    // Clearing the records must leave the read counts as they are.
    sim.ClearRecords();
    QCOMPARE(sim.ReadCounts().value(address), tries.size());
}

// The time faults take a delay in ms and a number of reads, where 0 means every read. The other
// columns give the lateness that each read should show.
void TestDriveSim::timedFaultsByTry_data() {
    QTest::addColumn<DriveSimOptions>("options");
    QTest::addColumn<QList<int>>("lateMs");   // per read: how late its listing is
    QTest::addColumn<QList<int>>("promptMs"); // per read: the unasked prompt's delay, -1 none

    DriveSimOptions late;
    late.lateAt = {{0x80, {400, 1}}};
    QTest::newRow("late the first time") << late << QList<int>{400, 0, 0} << QList<int>{-1, -1, -1};
    DriveSimOptions alwaysLate;
    // Small chunks are combined with the delay here, to show that a listing sent in pieces is held
    // back as a whole and stays in order.
    alwaysLate.lateAt = {{0x80, {300, 0}}};
    alwaysLate.maxChunk = 7;
    QTest::newRow("late every time, chunked")
        << alwaysLate << QList<int>{300, 300} << QList<int>{-1, -1};
    DriveSimOptions prompt;
    prompt.unaskedPromptAfter = {{0x80, {300, 2}}};
    QTest::newRow("unasked prompt after the first two")
        << prompt << QList<int>{0, 0, 0} << QList<int>{300, 300, -1};
    // The block's 300 ms add to the drive's usual 20, so the first read is due at 320 ms. The
    // second has only the usual 20, and the prompt follows both without a delay of its own.
    DriveSimOptions both;
    both.lateAt = {{0x80, {300, 1}}};
    both.unaskedPromptAfter = {{0x80, {0, 0}}};
    both.answerDelayMs = 20;
    QTest::newRow("late, then a prompt right after, slow drive")
        << both << QList<int>{320, 20} << QList<int>{0, 0};
}

// Each read is followed at once by another command: its answer must come
// after the late listing and after the unasked prompt.
void TestDriveSim::timedFaultsByTry() {
    QFETCH(DriveSimOptions, options);
    QFETCH(QList<int>, lateMs);
    QFETCH(QList<int>, promptMs);
    constexpr quint32 address = 0x80;

    DriveSim sim(options);
    QVERIFY(sim.Start());
    Slave slave(sim.SlavePath());
    slave.Exchange("BS0\r");
    slave.Exchange("ST80\r");
    QByteArray listing;
    // Builds the expected listing from the simulator's memory once; it is the same for each read,
    // as the address does not change.
    AppendListing(listing, address, sim.Memory("DF", address, 128), "\r\n");
    for (int i = 0; i < lateMs.size(); ++i) {
        const QByteArray expected = "DF\r\n" + listing + ">" +
                                    (promptMs[i] >= 0 ? QByteArray("\r\n>") : QByteArray()) +
                                    "BK7F\r\n>";
        QElapsedTimer timer;
        timer.start();
        slave.Write("DF\rBK7F\r");
        qint64 echoMs = -1;
        const QByteArray answer = slave.ReadUntil(
            [&](const QByteArray& r) {
                // Four bytes are the whole echo, DF and its line end, so this is the moment when
                // the echo is complete.
                if (echoMs < 0 && r.size() >= 4)
                    echoMs = timer.elapsed();
                return r.endsWith("BK7F\r\n>");
            },
            3000);
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(answer, expected);
        // The time at which the second command's answer may come at the earliest. A prompt delay
        // of -1 stands for no prompt and adds nothing.
        const int due = lateMs[i] + qMax(0, promptMs[i]);
        QVERIFY2(elapsed >= due,
                 qPrintable(QStringLiteral("read %1 after %2 ms").arg(i).arg(elapsed)));
        // The echo comes at once, however late the answer.
        QVERIFY2(echoMs < qMax(due, 200),
                 qPrintable(QStringLiteral("echo after %1 ms").arg(echoMs)));
        // With no fault left, the read must also be quick. Without this upper limit a delay that
        // goes on after its number of reads would pass unnoticed.
        if (due == 0)
            QVERIFY2(elapsed < 200,
                     qPrintable(QStringLiteral("read %1 after %2 ms").arg(i).arg(elapsed)));
    }
    // Nothing may follow the last answer: a leftover prompt would be taken for the answer to the
    // next command.
    QCOMPARE(slave.ReadFor(100), QByteArray());
    QCOMPARE(sim.ReadCounts(), (QMap<quint32, int>{{address, int(lateMs.size())}}));
}

// Follows the console through two changes of rate. MD4 and MD0 are still answered at the old rate,
// with the echo and no prompt; after that the console is silent until the slave's speed matches.
void TestDriveSim::strictBaudAnswersOnlyAtTheAskedRate() {
    DriveSimOptions options;
    options.strictBaud = true;
    DriveSim sim(options);
    QVERIFY(sim.Start());
    QCOMPARE(sim.ConsoleBaud(), 9600);
    Slave slave(sim.SlavePath(), B9600);
    QCOMPARE(slave.Exchange("\r"), QByteArray("\r\n>"));

    slave.Write("MD4\r");
    QCOMPARE(slave.ReadFor(200), QByteArray("MD4\r\n"));
    QCOMPARE(sim.ConsoleBaud(), 115200);
    // The slave is still at 9600 here and the console already at 115200, so this CR must stay
    // without an answer.
    slave.Write("\r");
    QCOMPARE(slave.ReadFor(200), QByteArray());
    slave.SetSpeed(B115200);
    QCOMPARE(slave.Exchange("\r"), QByteArray("\r\n>"));

    slave.Write("MD0\r");
    QCOMPARE(slave.ReadFor(200), QByteArray("MD0\r\n"));
    QCOMPARE(sim.ConsoleBaud(), 9600);
    slave.Write("DF\r");
    QCOMPARE(slave.ReadFor(200), QByteArray());
    slave.SetSpeed(B9600);
    QCOMPARE(slave.Exchange("BK7F\r"), QByteArray("BK7F\r\n>"));
    // Commands sent at the wrong rate are recorded although they got no answer: the first empty
    // one after MD4, and DF.
    QCOMPARE(sim.Commands(), (QByteArrayList{"", "MD4", "", "", "MD0", "DF", "BK7F"}));
}

// A zero switches that limit off. The throttled sizes make short, round wire times at ten bits a
// byte: 1 s for 11520 bytes at 115200 and for 960 at 9600, and half a second for 11520 at 230400.
void TestDriveSim::chunkedAndThrottledOutputKeepsBytes_data() {
    QTest::addColumn<int>("minChunk");
    QTest::addColumn<int>("maxChunk");
    QTest::addColumn<int>("maxGapMicros");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("size");

    QTest::newRow("chunks of 1..7 with gaps") << 1 << 7 << 300 << 0 << 4000;
    // Far more than a pty buffers, so the simulator has to wait for the reader many times without
    // losing its place.
    QTest::newRow("unthrottled flood") << 0 << 0 << 0 << 0 << 8 * 1024 * 1024;
    QTest::newRow("throttled 115200") << 0 << 0 << 0 << 115200 << 11520;
    QTest::newRow("throttled 230400 in chunks") << 1 << 16 << 0 << 230400 << 11520;
    QTest::newRow("throttled 9600") << 0 << 0 << 0 << 9600 << 960;
}

void TestDriveSim::chunkedAndThrottledOutputKeepsBytes() {
    QFETCH(int, minChunk);
    QFETCH(int, maxChunk);
    QFETCH(int, maxGapMicros);
    QFETCH(int, baud);
    QFETCH(int, size);

    DriveSimOptions options;
    options.minChunk = minChunk;
    options.maxChunk = maxChunk;
    options.maxGapMicros = maxGapMicros;
    options.throttleBaud = baud;
    DriveSim sim(options);
    QVERIFY(sim.Start());
    Slave slave(sim.SlavePath());

    const QByteArray raw = RandomBytes(size);
    QElapsedTimer timer;
    timer.start();
    sim.SendRaw(raw);
    const QByteArray received = slave.ReadSize(raw.size(), 60000);
    const double seconds = timer.nsecsElapsed() / 1e9;
    QVERIFY(received == raw);
    if (baud > 0) {
        // A byte takes ten bit times on the line: a start bit, eight data bits and a stop bit.
        const double wire = size * 10.0 / baud;
        // For a wire time of 1 s this allows 0.98 to 1.08 s. The fixed slack matters most for the
        // shortest transfers, where a percentage alone would be too strict.
        QVERIFY2(seconds >= wire * 0.98 && seconds <= wire * 1.03 + kSchedulingSlack,
                 qPrintable(QStringLiteral("%1 s for a wire time of %2 s").arg(seconds).arg(wire)));
    }

    // An ordinary exchange must work right after the raw bytes. Anything left of them would stand
    // in front of these echoes and fail the comparison.
    QByteArray answer = slave.Exchange("BS0\r");
    answer += slave.Exchange("ST80\r");
    QCOMPARE(answer, QByteArray("BS0\r\n>ST80\r\n>"));
    answer += slave.Exchange("DF\r");
    const QByteArray head = "BS0\r\n>ST80\r\n>DF\r\n";
    QVERIFY(answer.startsWith(head));
    QByteArray bytes;
    QVERIFY(ParseListing(answer.mid(head.size()).chopped(1), 0x80, "\r\n", &bytes));
    QCOMPARE(bytes, sim.Memory("DF", 0x80, 128));
    // The records follow each write a moment after its bytes are readable.
    QVERIFY(waitFor([&] { return sim.BytesSent() == quint64(raw.size() + answer.size()); }, 2000));
    // The record must hold the raw bytes and the console's answers in the order in which they went
    // out.
    QVERIFY(sim.Sent() == raw + answer);
}

// Writing to a pty takes no line time, so the pace of the input has to come from the simulator.
// Without it the 14 bytes of the answer would need about 7 ms; with the 191 bytes of the command
// the total is 205 * 10 / 19200, about 107 ms.
void TestDriveSim::throttleReadsInputAtLineRate() {
    DriveSimOptions options;
    options.throttleBaud = 19200;
    // With the echo on, output would overlap the input in time, and the simple sum of both lengths
    // would no longer be the wire time.
    options.echo = false;
    DriveSim sim(options);
    QVERIFY(sim.Start());
    Slave slave(sim.SlavePath());
    const QByteArray command = QByteArray(190, 'X') + "\r";
    const QByteArray expected = "\r\nCode - 05\r\n>";

    QElapsedTimer timer;
    timer.start();
    slave.Write(command);
    QCOMPARE(slave.ReadSize(expected.size(), 3000), expected);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double wire = (command.size() + expected.size()) * 10.0 / 19200;
    // Late is only the scheduler's doing on a busy machine; early would be a fault.
    QVERIFY2(seconds >= wire * 0.97 && seconds <= wire * 1.05 + kSchedulingSlack,
             qPrintable(QStringLiteral("%1 s for a wire time of %2 s").arg(seconds).arg(wire)));
}

void TestDriveSim::tokenBucketDelivery_data() {
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("minMedianRead"); // bytes: the drive writes bursts, not single bytes
    // At 115200 baud about 11.5 bytes fall due in a millisecond, and at 921600 about 92. The
    // limits lie well below that, but above what a drive writing byte by byte would give.
    QTest::newRow("115200") << 115200 << 4;
    QTest::newRow("921600") << 921600 << 30;
}

// A second of line time through a 2 ms bucket: the bytes intact, at the line's
// rate, in the writes of a loop that wakes every millisecond; then an exchange
// in the same delivery.
void TestDriveSim::tokenBucketDelivery() {
    QFETCH(int, baud);
    QFETCH(int, minMedianRead);
    DriveSim sim({.throttleBaud = baud, .bucketMs = 2});
    QVERIFY(sim.Start());
    Slave slave(sim.SlavePath());

    // A tenth of the baud rate in bytes is one second on the line at ten bits a byte.
    const QByteArray raw = RandomBytes(baud / 10);
    QList<qsizetype> reads;
    QElapsedTimer timer;
    timer.start();
    sim.SendRaw(raw);
    const QByteArray received = slave.ReadUntil(
        [&](const QByteArray& r) {
            // The predicate runs after empty polls too, so a size is noted only when it has grown.
            // The list holds running totals, not the sizes of single reads.
            const qsizetype before = reads.isEmpty() ? 0 : reads.back();
            if (r.size() > before)
                reads.append(r.size());
            return r.size() >= raw.size();
        },
        10000);
    const double seconds = timer.nsecsElapsed() / 1e9;
    QVERIFY(received == raw);
    QVERIFY2(seconds >= 0.97 && seconds <= 1.05 + kSchedulingSlack,
             qPrintable(QStringLiteral("%1 s for a wire time of 1 s").arg(seconds)));
    QList<qsizetype> sizes;
    // Turns the running totals into single reads: 12, 23 and 35 become 12, 11 and 12.
    for (qsizetype i = 0; i < reads.size(); ++i)
        sizes.append(reads[i] - (i > 0 ? reads[i - 1] : 0));
    std::sort(sizes.begin(), sizes.end());
    // The median is used because a few large reads, after the test thread was held up, would raise
    // an average and hide many tiny ones.
    QVERIFY2(sizes[sizes.size() / 2] >= minMedianRead,
             qPrintable(QStringLiteral("median read %1 bytes").arg(sizes[sizes.size() / 2])));

    QCOMPARE(slave.Exchange("BS0\r"), QByteArray("BS0\r\n>"));
    const QByteArray answer = slave.Exchange("DF\r");
    QByteArray bytes;
    QVERIFY(answer.startsWith("DF\r\n"));
    QVERIFY(ParseListing(answer.mid(4).chopped(1), 0, "\r\n", &bytes));
    QCOMPARE(bytes, sim.Memory("DF", 0, 128));
}

void TestDriveSim::packetsLikeAnAdapter_data() {
    QTest::addColumn<int>("baud");
    QTest::newRow("unthrottled") << 0;
    QTest::newRow("throttled 115200") << 115200;
}

// A full packet goes as soon as its bytes have crossed the line, the short
// rest at the adapter's next tick, one latency after that packet.
void TestDriveSim::packetsLikeAnAdapter() {
    QFETCH(int, baud);
    DriveSimOptions options;
    options.throttleBaud = baud;
    // Of the 100 bytes sent below, 62 fill one packet and the other 38 have to wait for the tick.
    options.packetBytes = 62;
    options.packetLatencyMs = 16;
    DriveSim sim(options);
    QVERIFY(sim.Start());
    Slave slave(sim.SlavePath());
    QTest::qWait(40); // past the first tick

    const QByteArray raw = RandomBytes(100);
    QElapsedTimer timer;
    timer.start();
    sim.SendRaw(raw);
    QList<qsizetype> sizes;
    QList<double> times;
    const QByteArray received = slave.ReadUntil(
        [&](const QByteArray& r) {
            // The first call sees an empty answer and notes size 0, so the packets are entries 1
            // and 2 of both lists.
            if (sizes.isEmpty() || r.size() > sizes.back()) {
                sizes.append(r.size());
                times.append(timer.nsecsElapsed() / 1e6);
            }
            return r.size() >= raw.size();
        },
        2000);
    QVERIFY(received == raw);
    // Shows that the bytes came in just two steps, and makes sure that times[1] and times[2] exist
    // before they are used.
    QCOMPARE(sizes, (QList<qsizetype>{0, 62, 100}));
    // The time in ms for 62 bytes on the line: about 5.4 at 115200, and 0 without a throttle.
    const double fullMs = baud > 0 ? 62 * 10000.0 / baud : 0;
    const QString timing = QStringLiteral("packets at %1 and %2 ms").arg(times[1]).arg(times[2]);
    QVERIFY2(times[1] >= fullMs * 0.97 && times[1] <= fullMs + kSchedulingSlack * 1000,
             qPrintable(timing));
    // The 38 bytes left need about 3.3 ms at 115200, less than the 16 ms latency, so in both rows
    // the gap shows the latency and not the line rate.
    const double gap = times[2] - times[1];
    QVERIFY2(gap >= 16 * 0.95 && gap <= 16 + kSchedulingSlack * 1000, qPrintable(timing));
}

// The rows mix settings so that each flag is seen both on and off, with start and stop characters
// that differ between the rows.
void TestDriveSim::lineSettingsReadBack_data() {
    QTest::addColumn<int>("speed");
    QTest::addColumn<bool>("custom");
    QTest::addColumn<uint>("cflag");
    QTest::addColumn<uint>("iflag");
    QTest::addColumn<int>("vstart");
    QTest::addColumn<int>("vstop");

    QTest::newRow("115200, two stop bits, RTS/CTS")
        << 115200 << false << uint(CSTOPB | CRTSCTS) << 0u << 0x11 << 0x13;
    QTest::newRow("custom 100000, XON/XOFF with own characters, odd")
        << 100000 << true << uint(PARODD) << uint(IXON | IXOFF | IXANY) << 0x01 << 0x02;
    QTest::newRow("9600, XON only") << 9600 << false << 0u << uint(IXON) << 0x05 << 0x06;
}

// Sets the line from the slave's side, as a program would, and checks what the simulator reads at
// its end.
void TestDriveSim::lineSettingsReadBack() {
    QFETCH(int, speed);
    QFETCH(bool, custom);
    QFETCH(uint, cflag);
    QFETCH(uint, iflag);
    QFETCH(int, vstart);
    QFETCH(int, vstop);

    DriveSim sim;
    QVERIFY(sim.Start());
    Slave slave(sim.SlavePath());
    termios attributes;
    QCOMPARE(tcgetattr(slave.Fd(), &attributes), 0);
    // The flags are added to the raw settings that Slave made, which is where the 8 data bits
    // expected below come from.
    attributes.c_cflag |= cflag;
    attributes.c_iflag |= iflag;
    attributes.c_cc[VSTART] = cc_t(vstart);
    attributes.c_cc[VSTOP] = cc_t(vstop);
    if (!custom)
        cfsetspeed(&attributes, speed == 115200 ? B115200 : B9600);
    // Has to come before the custom speed: these attributes still carry the standard rate and
    // would replace it. For standard rows the choice above knows 115200 and takes B9600 for the
    // rest, so a row with another standard speed needs its own constant there.
    QCOMPARE(tcsetattr(slave.Fd(), TCSANOW, &attributes), 0);
    if (custom)
        QVERIFY(SetCustomSpeed(slave.Fd(), speed));

    const LineSettings settings = sim.ReadLineSettings();
    QCOMPARE(settings.speed, speed);
    QCOMPARE(settings.dataBits, 8);
    // CSTOPB is the flag for two stop bits; without it the line has one.
    QCOMPARE(settings.stopBits, cflag & CSTOPB ? 2 : 1);
    // A pty keeps PARODD but not PARENB.
    QCOMPARE(settings.parityEnabled, false);
    QCOMPARE(settings.parity, 'N');
    // Odd parity is read from its own flag, so it shows although parity as a whole counts as off.
    QCOMPARE(settings.oddParity, bool(cflag & PARODD));
    QCOMPARE(settings.rtsCts, bool(cflag & CRTSCTS));
    QCOMPARE(settings.ixon, bool(iflag & IXON));
    QCOMPARE(settings.ixoff, bool(iflag & IXOFF));
    QCOMPARE(settings.ixany, bool(iflag & IXANY));
    QCOMPARE(int(settings.vstart), vstart);
    QCOMPARE(int(settings.vstop), vstop);
}

void TestDriveSim::programClosingAndReopeningThePort() {
    DriveSim sim;
    QVERIFY(sim.Start());
    {
        // The inner block closes the slave at its end, which leaves the pty without a reader for
        // the next checks.
        Slave slave(sim.SlavePath());
        QCOMPARE(slave.Exchange("\r"), QByteArray("\r\n>"));
    }
    // No one holds the slave now: the console must wait, not spin.
    const qint64 cpuBefore = ProcessCpuNs();
    QTest::qSleep(300);
    // Bytes sent while no one listens are to be dropped. If they were kept, they would come out
    // ahead of the BK7F echo below and fail that comparison.
    sim.SendRaw("lost on a line without a listener");
    QTest::qSleep(100);
    // The drive is left alone for about 400 ms. A loop that spins on the hang-up would use most of
    // that as processor time; one that waits stays far below the 40 ms allowed.
    QVERIFY2(ProcessCpuNs() - cpuBefore < 40'000'000,
             qPrintable(QStringLiteral("%1 ms of CPU").arg((ProcessCpuNs() - cpuBefore) / 1e6)));

    Slave slave(sim.SlavePath());
    QCOMPARE(slave.Exchange("BK7F\r"), QByteArray("BK7F\r\n>"));
    QCOMPARE(sim.Commands(), (QByteArrayList{"", "BK7F"}));
}

void TestDriveSim::driveDisappears_data() {
    QTest::addColumn<int>("disappearAfter");
    QTest::newRow("after two commands") << 2;
    QTest::newRow("on request") << -1;
}

// After the drive has gone, the slave must see a hang-up and the simulator must still take calls
// without harm.
void TestDriveSim::driveDisappears() {
    QFETCH(int, disappearAfter);
    DriveSimOptions options;
    options.disappearAfter = disappearAfter;
    DriveSim sim(options);
    QVERIFY(sim.Start());
    Slave slave(sim.SlavePath());
    QCOMPARE(slave.Exchange("\r"), QByteArray("\r\n>"));
    QCOMPARE(slave.Exchange("ST0\r"), QByteArray("ST0\r\n>"));
    if (disappearAfter < 0)
        sim.Disappear();

    // The system reports POLLHUP without being asked for it. Both answers have been read in full
    // by now, so no waiting bytes can wake the poll instead.
    pollfd fd = {slave.Fd(), POLLIN, 0};
    QCOMPARE(poll(&fd, 1, 2000), 1);
    QVERIFY(fd.revents & POLLHUP);
    // A speed of 0 is how the settings show that there is no line.
    QCOMPARE(sim.ReadLineSettings().speed, 0);
    sim.SendRaw("nowhere");
    QCOMPARE(sim.Commands().size(), 2);
}

// The slave hangs up within a generous limit.
bool HangsUp(const Slave& slave) {
    pollfd fd = {slave.Fd(), POLLIN, 0};
    // Unread bytes would wake the poll without a hang-up and give false, so read the answers to
    // the end before calling this.
    return poll(&fd, 1, 3000) == 1 && (fd.revents & POLLHUP);
}

QString LinkTarget(const QString& link) {
    // Gives an empty string when the path is not a link, so comparing it with a slave path also
    // proves that the link exists.
    return QFileInfo(link).symLinkTarget();
}

// A returnAfterMs of -1 means that the drive stays away, and the test then makes a single round.
void TestDriveSim::driveReturnsUnderItsLinks_data() {
    QTest::addColumn<int>("disappearAfter"); // -1: on request, after the round's commands
    QTest::addColumn<int>("disappearances");
    QTest::addColumn<int>("returnAfterMs");

    QTest::newRow("after two commands, back once") << 2 << 1 << 300;
    QTest::newRow("after two commands each time, back twice") << 2 << 2 << 200;
    QTest::newRow("on request, back soon") << -1 << 1 << 100;
    QTest::newRow("after two commands, never back") << 2 << 1 << -1;
}

// Each round talks through the path link: two commands, then the hang-up;
// the links go and come back at a new slave, where the console goes on with
// the address that it had.
void TestDriveSim::driveReturnsUnderItsLinks() {
    QFETCH(int, disappearAfter);
    QFETCH(int, disappearances);
    QFETCH(int, returnAfterMs);
    QTemporaryDir dir;
    const QString path = dir.filePath("ttyUSB0");
    // The test does not create the by-id folder, so the simulator has to make it along with the
    // link.
    const QString byId = dir.filePath("by-id/usb-Marvoli_Sim_0001-if00-port0");
    const QMap<QByteArray, QByteArray> image{{"DF", kPattern}};
    DriveSim sim({.images = image,
                  .disappearAfter = disappearAfter,
                  .returnAfterMs = returnAfterMs,
                  .disappearances = disappearances,
                  .links = {path, byId}});
    QVERIFY(sim.Start());
    QCOMPARE(LinkTarget(path), sim.SlavePath());
    QCOMPARE(LinkTarget(byId), sim.SlavePath());

    const QByteArray listing = PatternListing(0x80, " " + kPatternText + "\r\n") + ">";
    // One round more than there are disappearances, the last to show that the drive stays: two
    // disappearances make three rounds.
    const int rounds = returnAfterMs < 0 ? 1 : disappearances + 1;
    for (int round = 0; round < rounds; ++round) {
        // Kept to show after the return that the drive is at a new slave, not at the old one
        // again.
        const QString slavePath = sim.SlavePath();
        Slave slave(path);
        QVERIFY(slave.IsOpen());
        // The address is set in the first round only. Later rounds read at once, so a listing from
        // 0x80 proves that the console kept it over the return.
        if (round == 0)
            QCOMPARE(slave.Exchange("ST80\r"), QByteArray("ST80\r\n>"));
        else
            QCOMPARE(slave.Exchange("DF\r"), "DF\r\n" + listing);
        // The second command of the round. With disappearAfter at 2 it is the one that sends the
        // drive away, and its answer must still arrive in full.
        QCOMPARE(slave.Exchange("\r"), QByteArray("\r\n>"));
        if (round == disappearances) {
            // Back for good.
            QCOMPARE(slave.Exchange("BK7F\r"), QByteArray("BK7F\r\n>"));
            pollfd fd = {slave.Fd(), POLLIN, 0};
            // A result of 0 means no bytes and no hang-up in 300 ms, although this round has gone
            // past the two commands that ended the earlier ones.
            QCOMPARE(poll(&fd, 1, 300), 0);
            break;
        }
        if (disappearAfter < 0)
            sim.Disappear();
        QVERIFY(HangsUp(slave));
        QTRY_VERIFY(!QFileInfo(path).isSymLink() && !QFileInfo(byId).isSymLink());
        if (returnAfterMs < 0) {
            // Waits well beyond the delays of the other rows before deciding that the links do not
            // come back.
            QTest::qWait(500);
            QVERIFY(!QFileInfo(path).isSymLink());
            QCOMPARE(sim.ReadLineSettings().speed, 0);
            break;
        }
        // The old slave is still open here, so the new one has another node.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).isSymLink(), returnAfterMs + 3000);
        QVERIFY(sim.SlavePath() != slavePath);
        QCOMPARE(LinkTarget(path), sim.SlavePath());
        QCOMPARE(LinkTarget(byId), sim.SlavePath());
    }
}

// Another drive started with the same path link takes it, as another adapter
// plugged in at the same name; its own by-id link tells it apart, and the
// first drive leaves the link alone when it goes.
void TestDriveSim::anotherDriveTakesTheLink() {
    QTemporaryDir dir;
    const QString path = dir.filePath("ttyUSB0");
    const QString firstId = dir.filePath("by-id/usb-Marvoli_Sim_0001-if00-port0");
    const QString secondId = dir.filePath("by-id/usb-Marvoli_Sim_0002-if00-port0");
    // Held by pointer so that it can be destroyed in the middle of the test while the second drive
    // goes on.
    auto first = std::make_unique<DriveSim>(DriveSimOptions{.links = {path, firstId}});
    QVERIFY(first->Start());
    // The other seed gives this drive different generated memory, which the last checks use to
    // tell whose bytes came through the link.
    DriveSim second({.seed = 2, .links = {path, secondId}});
    QVERIFY(second.Start());
    QCOMPARE(LinkTarget(path), second.SlavePath());
    QVERIFY(second.SlavePath() != first->SlavePath());
    QCOMPARE(LinkTarget(firstId), first->SlavePath());
    QCOMPARE(LinkTarget(secondId), second.SlavePath());

    // The path link now leads to the second drive, so the first may remove just its own by-id
    // link.
    first.reset();
    QCOMPARE(LinkTarget(path), second.SlavePath());
    QVERIFY(!QFileInfo(firstId).isSymLink());
    Slave slave(path);
    slave.Exchange("BS0\r");
    const QByteArray answer = slave.Exchange("DF\r");
    QByteArray bytes;
    QVERIFY(ParseListing(answer.mid(4).chopped(1), 0, "\r\n", &bytes));
    QCOMPARE(bytes, second.Memory("DF", 0, 128));
    // A drive with default options has the memory of the first one, whose options set nothing but
    // links. Memory can be asked for without starting the drive.
    QVERIFY(bytes != DriveSim().Memory("DF", 0, 128));
}

MARVOLI_TEST_MAIN(TestDriveSim)

#include "tst_drivesim.moc"
