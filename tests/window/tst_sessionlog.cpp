// The time-stamped session log: how received bytes become lines, a recorded
// session on the simulated drive with its marks, and its setting beside the
// port's in "Terminal.ini".
#include "Application.h"
#include "DriveSim.h"
#include "ProcessMemory.h"
#include "ReadTime.h"
#include "SessionLines.h"
#include "TComPort.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "uMain.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <thread>

namespace {

constexpr int kStampLength = 23; // "2026-12-24 14:03:07.412"

QString folder() {
    return TestFolders::current().programFolder();
}

QString sessionFile() {
    const QStringList logs =
        QDir(folder()).entryList({QStringLiteral("Session-*.log")}, QDir::Files, QDir::Name);
    return logs.size() == 1 ? folder() + logs.front() : QString();
}

struct LogLine {
    qint64 ms = 0; // -1: no valid time stamp
    QByteArray text;
};

QList<LogLine> parseLog(const QByteArray& log) {
    QList<LogLine> lines;
    QList<QByteArray> raw = log.split('\n');
    if (!raw.isEmpty() && raw.back().isEmpty())
        raw.removeLast();
    for (const QByteArray& line : raw) {
        const QDateTime stamp = QDateTime::fromString(QString::fromLatin1(line.left(kStampLength)),
                                                      QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
        const bool valid = stamp.isValid() && line.mid(kStampLength, 2) == "  ";
        lines << LogLine{valid ? stamp.toMSecsSinceEpoch() : -1, line.mid(kStampLength + 2)};
    }
    return lines;
}

// The dots of the drive's text in a log, time stamps aside.
qsizetype dotsIn(const QString& path) {
    qsizetype dots = 0;
    for (const LogLine& line : parseLog(readFile(path)))
        dots += line.text.count('.');
    return dots;
}

QByteArrayList texts(const QList<LogLine>& lines) {
    QByteArrayList out;
    for (const LogLine& line : lines)
        out << line.text;
    return out;
}

// The lines so far, without their time stamps.
QByteArrayList takeTexts(SessionLines& lines) {
    return texts(parseLog(lines.Take()));
}

void turnSessionLog(TfmMain& fm, bool on) {
    if (fm.acSessionLog->isChecked() != on)
        fm.acSessionLog->trigger();
    QVERIFY(settle());
    QCOMPARE(fm.acSessionLog->isChecked(), on);
}

// The section's lines from its header, without the blank lines that part it
// from the next one.
QByteArray section(const QByteArray& ini, const QByteArray& name) {
    const qsizetype start = ini.indexOf('[' + name + ']');
    if (start < 0)
        return {};
    const qsizetype next = ini.indexOf("\n[", start);
    QByteArray text = ini.mid(start, next < 0 ? -1 : next + 1 - start);
    while (text.endsWith("\n\n") || text.endsWith("\r\n\r\n"))
        text.chop(text.endsWith("\r\n") ? 2 : 1);
    return text;
}

} // namespace

class TestSessionLog : public QObject {
    Q_OBJECT

private slots:
    void init() { TestFolders::current().clearProgramFolder(); }

    void receivedLines_data();
    void receivedLines();
    void lineFormat();
    void openLineCuts_data();
    void openLineCuts();
    void stampsNeverGoBack();
    void typedLineSentAtItsCR();
    void recordedSession();
    void lineWithoutEndReachesTheLog();
    void floodWithoutLineEndsInBoundedMemory();
    void dumpAndBaudSwitchInTheLog();
    void settingBesideThePortsSection_data();
    void settingBesideThePortsSection();
    void stampedWhenRead();
};

void TestSessionLog::receivedLines_data() {
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArrayList>("lines"); // written before the log ends
    QTest::addColumn<QByteArray>("open");      // the line still open, written at the end
    QTest::newRow("CR LF") << QByteArrayList{"one\r\ntwo\r\n"} << QByteArrayList{"one", "two"}
                           << QByteArray();
    QTest::newRow("CR alone, LF alone, LF CR")
        << QByteArrayList{"a\rb\nc\n\rd\r"} << QByteArrayList{"a", "b", "c", "d"} << QByteArray();
    QTest::newRow("CR LF cut between chunks")
        << QByteArrayList{"one\r", "\ntwo\r", "\n"} << QByteArrayList{"one", "two"} << QByteArray();
    QTest::newRow("LF CR cut between chunks")
        << QByteArrayList{"one\n", "\rtwo"} << QByteArrayList{"one"} << QByteArray("two");
    QTest::newRow("two line ends of a kind are two lines")
        << QByteArrayList{"a\r\r", "b\n", "\nc\r\n\r\n"}
        << QByteArrayList{"a", "", "b", "", "c", ""} << QByteArray();
    QTest::newRow("pair, then a third end")
        << QByteArrayList{"a\r\n\r", "x\n\r\n"} << QByteArrayList{"a", "", "x", ""} << QByteArray();
    QTest::newRow("line across chunks")
        << QByteArrayList{"00000000  3E 0D", " 0A  >..", "\r\n>"}
        << QByteArrayList{"00000000  3E 0D 0A  >.."} << QByteArray(">");
    QTest::newRow("first byte a line end")
        << QByteArrayList{"\n", "x\r\n"} << QByteArrayList{"", "x"} << QByteArray();
}

void TestSessionLog::receivedLines() {
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArray, open);
    // Whole chunks, and the same bytes a byte at a time.
    for (const bool byByte : {false, true}) {
        SessionLines lines;
        for (const QByteArray& chunk : chunks)
            for (qsizetype i = 0; i < chunk.size(); i += byByte ? 1 : chunk.size())
                lines.Received(chunk.mid(i, byByte ? 1 : -1), 1000);
        QTEST(takeTexts(lines), "lines");
        lines.Finish();
        QCOMPARE(takeTexts(lines), open.isEmpty() ? QByteArrayList() : QByteArrayList{open});
    }
}

void TestSessionLog::lineFormat() {
    const qint64 at = QDateTime(QDate(2026, 12, 24), QTime(14, 3, 7, 412)).toMSecsSinceEpoch();
    SessionLines lines;
    lines.Mark(QStringLiteral("Port opened"), at);
    lines.Received("BS1\r\n", at + 5);
    lines.Sent("BS1\r", at + 1000);
    lines.Received(">", at + 1020);
    lines.Finish();
    QCOMPARE(lines.Take(), QByteArray("2026-12-24 14:03:07.412  * Port opened\n"
                                      "2026-12-24 14:03:07.417  BS1\n"
                                      "2026-12-24 14:03:08.412  > BS1\n"
                                      "2026-12-24 14:03:08.432  >\n"));
}

using Events = QList<QPair<qint64, QByteArray>>; // bytes at a time; "@": Idle() then

void TestSessionLog::openLineCuts_data() {
    QTest::addColumn<Events>("events");
    QTest::addColumn<QByteArrayList>("lines"); // "ms text", ms after the first event
    const QByteArray x4k(SessionLines::kOpenCutBytes, 'x');
    QTest::newRow("left alone for a second: written, what follows is a new line")
        << Events{{0, "Spin"}, {999, "@"}, {1000, "@"}, {1500, "x\r\n"}}
        << QByteArrayList{"0 Spin", "1500 x"};
    QTest::newRow("still coming after a second: out as it stands, the rest continued")
        << Events{{0, "aa"},    {600, "bb"}, {999, "@"},       {1000, "@"},
                  {1100, "cc"}, {1250, "@"}, {1300, "dd\r\n"}, {1400, "ee\r\n"}}
        << QByteArrayList{"0 aabb", "1100 + ccdd", "1400 ee"};
    QTest::newRow("a continued line that ends where it was cut adds no line")
        << Events{{0, "aa"}, {500, "bb"}, {1000, "@"}, {1100, "\r\n"}, {1200, "next\r\n"}}
        << QByteArrayList{"0 aabb", "1200 next"};
    QTest::newRow("silence after a cut: what follows is a new line")
        << Events{{0, "aa"}, {500, "bb"}, {1000, "@"}, {2000, "@"}, {2100, "cc\r\n"}}
        << QByteArrayList{"0 aabb", "2100 cc"};
    QTest::newRow("4 KiB at once: out in 4 KiB pieces as it comes")
        << Events{{0, "yy" + x4k + x4k}, {10, "z\r\n"}}
        << QByteArrayList{"0 yy" + x4k.chopped(2), "0 + " + x4k, "0 + xxz"};
    QTest::newRow("exactly 4 KiB, then its line end: one line")
        << Events{{0, x4k}, {5, "\r\n"}, {6, "y\r\n"}} << QByteArrayList{"0 " + x4k, "6 y"};
}

// A line that goes on without a line end reaches the log a second after its
// start, or at 4 KiB, and its rest follows marked as continued; a line left
// alone for a second ends there.
void TestSessionLog::openLineCuts() {
    QFETCH(Events, events);
    const qint64 t0 = QDateTime(QDate(2026, 12, 24), QTime(14, 0)).toMSecsSinceEpoch();
    SessionLines lines;
    QByteArray log;
    for (const auto& [ms, bytes] : events) {
        if (bytes == "@")
            lines.Idle(t0 + ms);
        else
            lines.Received(bytes, t0 + ms);
        log += lines.Take();
    }
    QByteArrayList got;
    for (const LogLine& line : parseLog(log))
        got << QByteArray::number(line.ms - t0) + ' ' + line.text;
    QTEST(got, "lines");
}

// The clock set back, and a received line begun before a sent line is
// written after it: the log's times still only go forward.
void TestSessionLog::stampsNeverGoBack() {
    const qint64 t = QDateTime(QDate(2026, 12, 24), QTime(14, 0)).toMSecsSinceEpoch();
    SessionLines lines;
    lines.Received("ech", t + 100);
    lines.Sent("ech\r", t + 200);
    lines.Received("o\r\n", t + 210);
    lines.Received("later\r\n", t - 60'000);
    lines.Mark(QStringLiteral("mark"), t + 300);
    const QList<LogLine> log = parseLog(lines.Take());
    QCOMPARE(texts(log), (QByteArrayList{"> ech", "echo", "later", "* mark"}));
    QList<qint64> stamps;
    for (const LogLine& line : log)
        stamps << line.ms;
    QCOMPARE(stamps, (QList<qint64>{t + 200, t + 200, t + 200, t + 300}));
}

void TestSessionLog::typedLineSentAtItsCR() {
    SessionLines lines;
    for (const char key : QByteArray("BSx\b1\r\r\x7f"))
        lines.Typed(key, 1000);
    lines.Typed('D', 1000);
    lines.Typed('F', 1000);
    QCOMPARE(takeTexts(lines), (QByteArrayList{"> BS1", "> "}));
    lines.Typed('\r', 1000);
    QCOMPARE(takeTexts(lines), QByteArrayList{"> DF"});
}

// A session on the simulated drive, its answers cut into chunks of one to
// three bytes: typed lines, a command of the program, the drive's lines (the
// last ones cut inside their line ends) and the port's marks, with times
// that never go back.
void TestSessionLog::recordedSession() {
    DriveSim sim({.minChunk = 1, .maxChunk = 3});
    QVERIFY(sim.Start());
    TfmMain fm;
    fm.show();
    turnSessionLog(fm, true);
    const QString path = sessionFile();
    QVERIFY(!path.isEmpty());
    QVERIFY(QFileInfo(path).fileName().contains(
        QRegularExpression(QStringLiteral("^Session-\\d{8}-\\d{6}\\.log$"))));
    QVERIFY(openOn(fm, sim));
    // The drive's prompt, cut from the line it began once a second has passed.
    const auto promptCut = [&](int prompts) {
        return waitFor([&] { return readFile(path).count("  >\n") == prompts; });
    };
    QTest::keyClicks(fm.reTerm, QStringLiteral("BS1\r"));
    QVERIFY(promptCut(1));
    QVERIFY(fm.SendCommand("BK7F\r", "\r>"));
    QVERIFY(promptCut(2));
    // Each chunk taken in by the window before the next is sent, so that the
    // window's chunks are cut inside CR LF and LF CR.
    for (const QByteArray chunk : {"one\r", "\ntwo\n", "\rthree\r", "\rfour\r", "\n"}) {
        sim.SendRaw(chunk);
        QVERIFY(waitFor([&] { return fm.RxBuffer.endsWith(chunk); }));
    }
    QVERIFY(waitFor([&] { return readFile(path).endsWith("  four\n"); }));
    fm.Button_OpenClick(nullptr);
    turnSessionLog(fm, false);

    const QList<LogLine> log = parseLog(readFile(path));
    const QByteArray opened = "* Port " + sim.SlavePath().toLatin1() + " opened at 9600 baud";
    QCOMPARE(texts(log), (QByteArrayList{opened, "> BS1", "BS1", ">", "> BK7F", "BK7F", ">", "one",
                                         "two", "three", "", "four", "* Port closed"}));
    for (qsizetype i = 0; i < log.size(); ++i) {
        QVERIFY2(log[i].ms >= 0, qPrintable(QString::number(i)));
        QVERIFY2(i == 0 || log[i].ms >= log[i - 1].ms, qPrintable(QString::number(i)));
    }
}

// A drive that sends dots and no line end: the log has them a second or so
// after they came, while the line is still open, and a crash then would lose
// no more; the pieces join up to the line.
void TestSessionLog::lineWithoutEndReachesTheLog() {
    DriveSim sim;
    TfmMain fm;
    QVERIFY(openOn(fm, sim));
    turnSessionLog(fm, true);
    const QString path = sessionFile();
    QTimer dots;
    int sent = 0;
    connect(&dots, &QTimer::timeout, &fm, [&] {
        sim.SendRaw(".");
        ++sent;
    });
    QElapsedTimer clock;
    clock.start();
    dots.start(20);
    // The dots of the first half second are in the file while dots still come.
    QVERIFY(waitFor([&] { return dotsIn(path) >= 25; }, 3000));
    qInfo("The first 25 dots were in the file after %lld ms", clock.elapsed());
    QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    QTest::qWait(1500);
    dots.stop();
    sim.SendRaw("\r\n");
    QVERIFY(waitFor([&] { return dotsIn(path) == sent; }, 3000));
    QByteArray joined;
    const QList<LogLine> log = parseLog(readFile(path));
    for (const LogLine& line : log) {
        if (line.text.startsWith('.'))
            QVERIFY(joined.isEmpty());
        else if (line.text.startsWith("+ "))
            QVERIFY(!joined.isEmpty());
        else
            continue;
        joined += line.text.mid(line.text.startsWith('+') ? 2 : 0);
    }
    QCOMPARE(joined, QByteArray(sent, '.'));
}

// 20 MiB without a line end, as fast as the line takes it: the session log
// writes it as it comes, in pieces of at most 4 KiB, and holds next to
// nothing of it in memory.
void TestSessionLog::floodWithoutLineEndsInBoundedMemory() {
    DriveSim sim({.recordBytes = false});
    TfmMain fm;
    QVERIFY(openOn(fm, sim, TBaudRate::br3125000));
    turnSessionLog(fm, true);
    fm.cbToFile->setChecked(true);
    fm.cbToFileClick(fm.cbToFile);
    const QString traffic = folder() + QStringLiteral("Logs.txt");
    const QByteArray dots(64 * 1024, '.');
    constexpr qint64 kTotal = 20 << 20;
    qint64 fed = 0;
    const qint64 before = VmRssKb();
    qint64 peak = before;
    QVERIFY(waitFor(
        [&] {
            while (fed < kTotal && fed - qint64(sim.BytesSent()) < (1 << 20)) {
                sim.SendRaw(dots);
                fed += dots.size();
            }
            peak = qMax(peak, VmRssKb());
            return QFileInfo(traffic).size() == kTotal;
        },
        60000));
    qInfo("VmRSS %lld KiB before the flood, %lld KiB at most during it", before, peak);
#ifndef __SANITIZE_ADDRESS__ // its quarantine keeps freed memory resident
    QVERIFY2(peak - before < 64 * 1024,
             qPrintable(QStringLiteral("%1 KiB more").arg(peak - before)));
#endif
    // The line's last piece goes out once it is a second old.
    QTest::qWait(int(SessionLines::kOpenCutMs) + 500);
    QCOMPARE(dotsIn(sessionFile()), kTotal);
    qint64 pieces = 0;
    for (const LogLine& line : parseLog(readFile(sessionFile()))) {
        if (line.text.startsWith("* "))
            continue;
        QVERIFY(line.ms >= 0);
        QCOMPARE(line.text.startsWith("+ "), pieces > 0);
        QVERIFY(line.text.size() <= SessionLines::kOpenCutBytes + 2);
        ++pieces;
    }
    QVERIFY(pieces >= kTotal / SessionLines::kOpenCutBytes);
}

// What the program sends on its own goes into the log as sent lines, and a
// dump is framed by marks, the end with its notice.
void TestSessionLog::dumpAndBaudSwitchInTheLog() {
    DriveSim sim;
    TfmMain fm;
    QVERIFY(openOn(fm, sim));
    turnSessionLog(fm, true);
    fm.edLen->setText(QStringLiteral("$100"));
    {
        ModalAnswerer boxes;
        click(fm.btRead);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Reading is complete")});
    }
    fm.SetDriveBaud(0);
    turnSessionLog(fm, false);
    QByteArrayList marksAndSent;
    for (const QByteArray& line : texts(parseLog(readFile(sessionFile()))))
        if (line.startsWith("* ") || line.startsWith("> "))
            marksAndSent << line;
    QCOMPARE(marksAndSent,
             (QByteArrayList{"* Dump started: DF from $00000000, 256 bytes", "> ", "> BK7F",
                             "> BS0", "> ST0", "> DF", "> BS0", "> ST80", "> DF",
                             "* Dump ended: Reading is complete", "> ", "> MD0", "> "}));
}

void TestSessionLog::settingBesideThePortsSection_data() {
    QTest::addColumn<QByteArray>("before"); // "Terminal.ini" before the run; "-": none
    QTest::addColumn<bool>("on");
    QTest::newRow("no file, log on") << QByteArray("-") << true;
    QTest::newRow("no file, log off") << QByteArray("-") << false;
    QTest::newRow("hand-written file, log turned on")
        << QByteArray(
               "; bench 3\r\n[ComPort]\r\nport = /dev/ttyUSB7\r\nParity=odd\r\nExtra=kept\r\n"
               "\r\n[Other]\r\nKey=1\r\n")
        << true;
    QTest::newRow("log was on, turned off")
        << QByteArray("[ComPort]\nPort=COM3\nBaudRate=115200\n\n[Session]\nLog=1\n") << false;
}

// The window's "Terminal.ini" holds [ComPort] byte for byte as the port
// alone writes it, then [Session]; the next run starts with the log as kept.
void TestSessionLog::settingBesideThePortsSection() {
    QFETCH(QByteArray, before);
    QFETCH(bool, on);
    const QString ini = folder() + QStringLiteral("Terminal.ini");
    const QString portOnly = folder() + QStringLiteral("PortOnly.ini");
    for (const QString& file : {ini, portOnly}) {
        if (before == "-")
            continue;
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(before);
    }
    {
        TfmMain fm;
        fm.show();
        QCOMPARE(fm.acSessionLog->isChecked(), before.contains("Log=1"));
        turnSessionLog(fm, on);
        fm.FormClose(&fm); // what closing the window stores
        fm.ComPort->StoreSettings(portOnly);
    }
    const QByteArray written = readFile(ini);
    QVERIFY(!section(readFile(portOnly), "ComPort").isEmpty());
    QCOMPARE(section(written, "ComPort"), section(readFile(portOnly), "ComPort"));
    QVERIFY(written.indexOf("[Session]") > written.indexOf("[ComPort]"));
    const QByteArray end = before.contains("\r\n") ? "\r\n" : "\n";
    QCOMPARE(section(written, "Session"), "[Session]" + end + (on ? "Log=1" : "Log=0") + end);
    if (before.contains("[Other]"))
        QCOMPARE(section(written, "Other"), QByteArray("[Other]\r\nKey=1\r\n"));

    TfmMain next;
    next.show();
    QCOMPARE(next.acSessionLog->isChecked(), on);
}

// Lines that the drive writes at known times, a few after pauses and then a
// stream, are stamped with the time they came, not when the window took them.
void TestSessionLog::stampedWhenRead() {
    DriveSim sim({.echo = false, .silent = true});
    QVERIFY(sim.Start());
    TfmMain fm;
    fm.show();
    QVERIFY(openOn(fm, sim, TBaudRate::br115200));
    turnSessionLog(fm, true);
    constexpr int kPaused = 5;
    constexpr int kLines = 150;
    QList<qint64> writtenNs(kLines);
    std::thread drive([&] {
        quint64 sent = 0;
        for (int i = 0; i < kLines; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(i < kPaused ? 150000 : 3000));
            const QByteArray line = "Line " + QByteArray::number(i) + "\r\n";
            sim.SendRaw(line);
            sent += line.size();
            while (sim.BytesSent() < sent)
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            writtenNs[i] = sim.LastSentNs();
        }
    });
    const QString path = sessionFile();
    const bool all = waitFor([&] { return readFile(path).contains("  Line 149\n"); }, 10000);
    drive.join();
    QVERIFY(all);
    // The drive's clock is the steady one; the log's the wall clock.
    const qint64 wallMs = QDateTime::currentMSecsSinceEpoch();
    const qint64 steadyNs = SteadyNowNs();
    QList<qint64> lateMs;
    for (const LogLine& line : parseLog(readFile(path))) {
        if (!line.text.startsWith("Line "))
            continue;
        const int i = line.text.mid(5).toInt();
        lateMs << line.ms - (wallMs - (steadyNs - writtenNs[i]) / 1000000);
    }
    QCOMPARE(lateMs.size(), kLines);
    const QList<qint64> paused = lateMs.mid(0, kPaused);
    QList<qint64> stream = lateMs.mid(kPaused);
    std::sort(stream.begin(), stream.end());
    // Times to the millisecond: each side may round a millisecond off.
    for (const qint64 late : paused)
        QVERIFY2(late >= -2 && late <= 6, qPrintable(QString::number(late)));
    QVERIFY2(stream.front() >= -2, qPrintable(QString::number(stream.front())));
    QVERIFY2(stream[stream.size() * 95 / 100] <= 6, qPrintable(QString::number(stream.back())));
}

MARVOLI_TEST_MAIN(TestSessionLog)
#include "tst_sessionlog.moc"
