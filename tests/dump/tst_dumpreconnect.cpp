// marvoli-dump and a port that goes away: the run ends at once, or waits for
// the same device and goes on; a later resume finds the drive at the rate it
// was left at. A real process against simulated drives on pseudo-terminals;
// the port is given as a symbolic link, as stable by-id names are, which the
// test points at the drive that is plugged in.
#include "Application.h"
#include "DumpProcess.h"
#include "SimSupport.h"
#include "StableName.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {
constexpr quint32 kBlock = 128;

QJsonObject jsonOf(const QString& path) {
    return QJsonDocument::fromJson(readFile(path)).object();
}

// A run killed once it has read this many blocks.
bool killAfter(QProcess& p, const QString& state, int blocks) {
    if (statesOf(state).count('G') < blocks)
        return false;
    p.kill();
    return true;
}

// The run ended this long after the device went. The goal is 0.5 s; the bound
// leaves room for a loaded machine and the sanitizers, and is still far below
// the 10 s of a wait that runs out.
constexpr qint64 kEndBoundMs = 3000;

} // namespace

class TestDumpReconnect : public QObject {
    Q_OBJECT
private slots:
    void resumeFindsTheDriveAtEitherRate_data();
    void resumeFindsTheDriveAtEitherRate();
    void openErrorSaysWhatToDoInOneLine();
    void lostPortEndsTheRunAtOnce_data();
    void lostPortEndsTheRunAtOnce();
    void reconnectingDumpEqualsTheMemory_data();
    void reconnectingDumpEqualsTheMemory();
};

void TestDumpReconnect::resumeFindsTheDriveAtEitherRate_data() {
    QTest::addColumn<QString>("first");              // the killed run's --switch
    QTest::addColumn<QString>("resume");             // the resume's --switch
    QTest::addColumn<bool>("oldFormat");             // the state file's header has no rate
    QTest::addColumn<int>("leftAt");                 // the drive's rate after the kill
    QTest::addColumn<QList<QByteArray>>("switches"); // the resume's rate commands
    QTest::newRow("switched, resumed with the switch")
        << "115200"
        << "115200" << false << 115200 << QList<QByteArray>{"MD0"};
    QTest::newRow("switched, resumed with another")
        << "115200"
        << "57600" << false << 115200 << QList<QByteArray>{"MD3", "MD0"};
    QTest::newRow("switched, resumed without") << "57600"
                                               << "" << false << 57600 << QList<QByteArray>{"MD0"};
    QTest::newRow("not switched, a state file of before")
        << ""
        << "115200" << true << 9600 << QList<QByteArray>{"MD4", "MD0"};
}

void TestDumpReconnect::resumeFindsTheDriveAtEitherRate() {
    QFETCH(QString, first);
    QFETCH(QString, resume);
    QFETCH(bool, oldFormat);
    QFETCH(int, leftAt);
    QFETCH(QList<QByteArray>, switches);
    // A drive that answers only at the rate it was told, slow enough that the kill lands inside.
    auto sim = startSim({.answerDelayMs = 1, .strictBaud = true});
    DumpProcess dump;
    const QStringList args{sim->SlavePath(), "--len", "$8000", "--quiet"};
    const QString state = dump.Path("DF_00000000.bin.state");
    const auto withSwitch = [](QStringList list, const QString& rate) {
        return rate.isEmpty() ? list : list << "--switch" << rate;
    };
    const DumpResult killed = dump.RunUntil(withSwitch(args, first),
                                            [&](QProcess& p) { return killAfter(p, state, 50); });
    QVERIFY(killed.crashed);
    QCOMPARE(sim->ConsoleBaud(), leftAt);
    QVERIFY(readFile(state).contains("\nrate " + QByteArray::number(leftAt) + "\n"));
    if (oldFormat) {
        QByteArray bytes = readFile(state);
        bytes.replace("\nrate 9600\n", "\n");
        QFile file(state);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    sim->ClearRecords();
    const DumpResult resumed = dump.Run(withSwitch(args, resume) << "--resume"
                                                                 << "--json"
                                                                 << "s.json");
    QVERIFY2(resumed.exitCode == 0, resumed.err.constData());
    QVERIFY2(readFile(dump.Path("DF_00000000.bin")) == sim->Memory("DF", 0, 0x8000),
             "the resumed dump differs from the drive's memory");
    QCOMPARE(statesOf(state), QByteArray(0x8000 / kBlock, 'G'));
    // Found where it was: no switch sent at a rate it did not hear; back at
    // the opening rate at the end.
    QList<QByteArray> sent;
    for (const QByteArray& command : sim->Commands())
        if (command.startsWith("MD"))
            sent << command;
    QCOMPARE(sent, switches);
    QCOMPARE(sim->ConsoleBaud(), 9600);
}

void TestDumpReconnect::openErrorSaysWhatToDoInOneLine() {
    DumpProcess dump;
    const DumpResult run = dump.Run({"/dev/pts/987654", "--quiet"});
    QCOMPARE(run.exitCode, 3);
    const QByteArray err = run.err.trimmed();
    QVERIFY2(!err.contains('\n'), err.constData());
    QVERIFY2(err.startsWith("marvoli-dump: Cannot open the port \"/dev/pts/987654\": Unable to "
                            "open com port (Error: 2). There is no /dev/pts/987654"),
             err.constData());
}

void TestDumpReconnect::lostPortEndsTheRunAtOnce_data() {
    QTest::addColumn<int>("retries");
    QTest::addColumn<int>("block"); // the loss comes while this block is read
    constexpr int last = 0x1000 / kBlock - 1;
    QTest::newRow("no retries, a block inside") << 0 << 10;
    QTest::newRow("retries, a block inside") << 3 << 10;
    QTest::newRow("no retries, the last block") << 0 << last;
    QTest::newRow("retries, the last block") << 3 << last;
}

void TestDumpReconnect::lostPortEndsTheRunAtOnce() {
    QFETCH(int, retries);
    QFETCH(int, block);
    // Answers slow enough that the loss lands inside the block.
    auto sim = startSim({.answerDelayMs = 20});
    DumpProcess dump;
    const QString state = dump.Path("DF_00000000.bin.state");
    QElapsedTimer sinceGone;
    const DumpResult run =
        dump.RunUntil({sim->SlavePath(), "--len", "$1000", "--retries", QString::number(retries),
                       "--quiet", "--json", "s.json"},
                      [&](QProcess&) {
                          if (!sinceGone.isValid() && statesOf(state).count('G') >= block) {
                              sim->Disappear();
                              sinceGone.start();
                          }
                          return false;
                      });
    const qint64 ended = sinceGone.elapsed();
    qInfo("The run ended %lld ms after the device went", ended);
    QCOMPARE(run.exitCode, 5);
    QVERIFY2(ended < kEndBoundMs, qPrintable(QString::number(ended)));
    QVERIFY2(run.err.contains("Port " + sim->SlavePath().toLatin1() + " was lost"),
             run.err.constData());
    QVERIFY2(!run.err.contains("WriteFile"), run.err.constData());
    // Every block before is good, none after was filled.
    const QByteArray states = statesOf(state);
    QCOMPARE(states.left(block), QByteArray(block, 'G'));
    QCOMPARE(states.mid(block), QByteArray(states.size() - block, '.'));
    QCOMPARE(jsonOf(dump.Path("s.json"))["exit_code"].toInt(), 5);
}

void TestDumpReconnect::reconnectingDumpEqualsTheMemory_data() {
    QTest::addColumn<QString>("switchTo");
    QTest::newRow("at the opening rate") << "";
    QTest::newRow("switched") << "115200";
}

void TestDumpReconnect::reconnectingDumpEqualsTheMemory() {
    QFETCH(QString, switchTo);
    const DriveSimOptions options{.answerDelayMs = 1, .strictBaud = true};
    DumpProcess dump;
    StableName name(dump.Path("drive"));
    auto sim = startSim(options);
    name.PointAt(*sim);
    QStringList args{name.Path(), "--len", "$8000", "--reconnect", "30", "--json", "s.json"};
    if (!switchTo.isEmpty())
        args << "--switch" << switchTo;
    const QString state = dump.Path("DF_00000000.bin.state");
    std::unique_ptr<DriveSim> back;
    QElapsedTimer sinceGone;
    int goodAtLoss = 0;
    const DumpResult run = dump.RunUntil(args, [&](QProcess&) {
        if (!sinceGone.isValid() && statesOf(state).count('G') >= 60) {
            sim->Disappear();
            name.Remove();
            sinceGone.start();
            goodAtLoss = int(statesOf(state).count('G'));
        } else if (!back && sinceGone.isValid() && sinceGone.elapsed() > 1000) {
            // Plugged in again, a second later: the same drive behind a new node.
            back = startSim(options);
            name.PointAt(*back);
        }
        return false;
    });
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(back);
    QVERIFY2(readFile(dump.Path("DF_00000000.bin")) == sim->Memory("DF", 0, 0x8000),
             "the dump differs from the drive's memory");
    QCOMPARE(statesOf(state), QByteArray(0x8000 / kBlock, 'G'));
    QCOMPARE(jsonOf(dump.Path("s.json"))["reconnects"].toInt(), 1);
    QVERIFY2(run.err.contains(" was lost (Error: ") &&
                 run.err.contains("waiting up to 30 s for it to return") &&
                 run.err.contains("is back"),
             run.err.constData());
    // Went on from the first block not yet good: the blocks read before are
    // not read again.
    QVERIFY(back->ReadCounts().firstKey() >= quint32(goodAtLoss - 1) * kBlock);
    // Woken again, at the switched rate again when asked.
    const QList<QByteArray> commands = back->Commands();
    QCOMPARE(commands.mid(0, 1), QList<QByteArray>{""});
    QCOMPARE(commands.contains("MD4"), !switchTo.isEmpty());
    QVERIFY(commands.contains("BK7F"));
    QCOMPARE(back->ConsoleBaud(), 9600);
}

MARVOLI_TEST_MAIN(TestDumpReconnect)
#include "tst_dumpreconnect.moc"
