// marvoli-dump and a port that goes away: the run ends at once, or waits for
// the same device and goes on; a later resume finds the drive at the rate it
// was left at. A real process against simulated drives on pseudo-terminals;
// a drive that returns is given by a symbolic link, as stable by-id names
// are, that it keeps at its node of the moment.
#include "Application.h"
#include "DumpProcess.h"
#include "SimSupport.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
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
    void anotherDriveAtTheLinkIsNotDumped_data();
    void anotherDriveAtTheLinkIsNotDumped();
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
    // A name of this process's own: another suite trying an absent port at
    // the same time takes its lock file for a while.
    const QByteArray absent = "/dev/pts/9" + QByteArray::number(QCoreApplication::applicationPid());
    DumpProcess dump;
    const DumpResult run = dump.Run({QString::fromLatin1(absent), "--quiet"});
    QCOMPARE(run.exitCode, 3);
    const QByteArray err = run.err.trimmed();
    QVERIFY2(!err.contains('\n'), err.constData());
    QVERIFY2(err.startsWith("marvoli-dump: Cannot open the port \"" + absent +
                            "\": Unable to open com port (Error: 2). There is no " + absent),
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
    QTest::addColumn<int>("losses");
    QTest::newRow("at the opening rate") << "" << 1;
    QTest::newRow("switched: the drive stays at its rate") << "115200" << 1;
    QTest::newRow("twice") << "115200" << 2;
}

void TestDumpReconnect::reconnectingDumpEqualsTheMemory() {
    QFETCH(QString, switchTo);
    QFETCH(int, losses);
    DumpProcess dump;
    const QString name = dump.Path("drive");
    // Unplugged after 60 blocks' commands (and again 60 blocks after its
    // return), back a second later on a new node behind the same name, its
    // console at the rate it had.
    auto sim = startSim({.answerDelayMs = 1,
                         .disappearAfter = 2 + 3 * 60 + 1,
                         .strictBaud = true,
                         .returnAfterMs = 1000,
                         .disappearances = losses,
                         .links = {name}});
    QStringList args{name, "--len", "$8000", "--reconnect", "30", "--json", "s.json"};
    if (!switchTo.isEmpty())
        args << "--switch" << switchTo;
    const DumpResult run = dump.Run(args);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(readFile(dump.Path("DF_00000000.bin")) == sim->Memory("DF", 0, 0x8000),
             "the dump differs from the drive's memory");
    const QString state = dump.Path("DF_00000000.bin.state");
    QCOMPARE(statesOf(state), QByteArray(0x8000 / kBlock, 'G'));
    QCOMPARE(jsonOf(dump.Path("s.json"))["reconnects"].toInt(), losses);
    QCOMPARE(run.err.count("was lost (Error: "), losses);
    QVERIFY2(run.err.contains("waiting up to 30 s for it to return") &&
                 run.err.count("is back; going on") == losses,
             run.err.constData());
    // Went on from the first block not yet good: each loss cost at most the
    // block it cut and three blocks read again to show the drive.
    int again = 0;
    const QMap<quint32, int> reads = sim->ReadCounts();
    QCOMPARE(reads.size(), 0x8000 / int(kBlock));
    for (int count : reads)
        again += count - 1;
    QVERIFY2(again <= losses * (1 + 3), qPrintable(QString::number(again)));
    // Found again at the rate it was left at: switched once there, once back.
    QList<QByteArray> switches;
    for (const QByteArray& command : sim->Commands())
        if (command.startsWith("MD"))
            switches << command;
    const QList<QByteArray> expected =
        switchTo.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{"MD4", "MD0"};
    QCOMPARE(switches, expected);
    QCOMPARE(sim->ConsoleBaud(), 9600);
}

Q_DECLARE_METATYPE(DriveSimOptions)

void TestDumpReconnect::anotherDriveAtTheLinkIsNotDumped_data() {
    QTest::addColumn<DriveSimOptions>("second"); // the drive that takes the link
    QTest::addColumn<bool>("same");              // its memory is the first drive's
    QTest::newRow("another drive") << DriveSimOptions{.seed = 2} << false;
    QTest::newRow("another drive without echo")
        << DriveSimOptions{.echo = false, .seed = 3} << false;
    QTest::newRow("another adapter, the same memory") << DriveSimOptions{} << true;
}

// A drive vanishes and, while the tool waits for it, a second one takes its
// link. A pty has no identity to tell them apart: the content of blocks
// already dumped, read again, does.
void TestDumpReconnect::anotherDriveAtTheLinkIsNotDumped() {
    QFETCH(DriveSimOptions, second);
    QFETCH(bool, same);
    DumpProcess dump;
    const QString name = dump.Path("drive");
    // Gone inside block 12, for good.
    auto first = startSim({.disappearAfter = 2 + 3 * 12 + 1, .links = {name}});
    second.links = {name};
    std::unique_ptr<DriveSim> other;
    const DumpResult run =
        dump.RunUntil({name, "--len", "$4000", "--reconnect", "30", "--quiet"}, [&](QProcess&) {
            if (!other && !QFileInfo(name).isSymLink())
                other = startSim(second);
            return false;
        });
    QVERIFY(other);
    const QString out = dump.Path("DF_00000000.bin");
    const QByteArray states = statesOf(out + ".state");
    if (same) {
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY2(readFile(out) == first->Memory("DF", 0, 0x4000),
                 "the dump differs from the drive's memory");
        return;
    }
    QCOMPARE(run.exitCode, 5);
    const QList<QByteArray> lines = run.err.trimmed().split('\n');
    QVERIFY2(lines.last().startsWith("The drive answering is not the one dumped: block"),
             run.err.constData());
    // Nothing of the second drive was written, and at most three of its blocks were read.
    QCOMPARE(states, QByteArray(12, 'G') + QByteArray(0x4000 / kBlock - 12, '.'));
    QCOMPARE(readFile(out),
             first->Memory("DF", 0, 12 * kBlock) + QByteArray(0x4000 - 12 * kBlock, '\0'));
    int reads = 0;
    for (int count : other->ReadCounts())
        reads += count;
    QVERIFY2(reads <= 3, qPrintable(QString::number(reads)));
}

MARVOLI_TEST_MAIN(TestDumpReconnect)
#include "tst_dumpreconnect.moc"
