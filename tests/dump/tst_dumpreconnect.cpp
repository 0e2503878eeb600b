// marvoli-dump and a port that goes away: the run ends at once, or waits for
// the same device and goes on; a later resume finds the drive at the rate it
// was left at. A real process against simulated drives on pseudo-terminals;
// the port is given as a symbolic link, as stable by-id names are, which the
// test points at the drive that is plugged in.
#include "Application.h"
#include "DumpProcess.h"
#include "SimSupport.h"
#include "TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {
constexpr quint32 kBlock = 128;

// A run killed once it has read this many blocks.
bool killAfter(QProcess& p, const QString& state, int blocks) {
    if (statesOf(state).count('G') < blocks)
        return false;
    p.kill();
    return true;
}

} // namespace

class TestDumpReconnect : public QObject {
    Q_OBJECT
private slots:
    void resumeFindsTheDriveAtEitherRate_data();
    void resumeFindsTheDriveAtEitherRate();
    void openErrorSaysWhatToDoInOneLine();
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

MARVOLI_TEST_MAIN(TestDumpReconnect)
#include "tst_dumpreconnect.moc"
