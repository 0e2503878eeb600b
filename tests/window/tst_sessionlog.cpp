// The time-stamped session log: how received bytes become lines, a recorded
// session on the simulated drive with its marks, and its setting beside the
// port's in "Terminal.ini".
#include "Application.h"
#include "DriveSim.h"
#include "SessionLines.h"
#include "TComPort.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "uMain.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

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
    void openLineCutAfterASecond();
    void stampsNeverGoBack();
    void typedLineSentAtItsCR();
    void recordedSession();
    void dumpAndBaudSwitchInTheLog();
    void settingBesideThePortsSection_data();
    void settingBesideThePortsSection();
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

// A line open for a second with nothing more is written as it stands; what
// follows is a new line, and a line end after the silence is one of its own.
void TestSessionLog::openLineCutAfterASecond() {
    SessionLines lines;
    lines.Received("Spin", 10'000);
    lines.Idle(10'999);
    QCOMPARE(takeTexts(lines), QByteArrayList());
    lines.Received("ning", 10'500);
    lines.Idle(11'499);
    QCOMPARE(takeTexts(lines), QByteArrayList());
    lines.Idle(11'500);
    const QList<LogLine> cut = parseLog(lines.Take());
    QCOMPARE(texts(cut), QByteArrayList{"Spinning"});
    QCOMPARE(cut.front().ms % 100'000, 10'000); // the time of its first byte
    lines.Received(" up\r", 12'000);
    lines.Idle(13'000);
    lines.Received("\nok\r\n", 13'100);
    QCOMPARE(takeTexts(lines), (QByteArrayList{" up", "", "ok"}));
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

MARVOLI_TEST_MAIN(TestSessionLog)
#include "tst_sessionlog.moc"
