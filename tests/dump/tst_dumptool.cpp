// marvoli-dump as a technician runs it: a real process against the simulated
// drive on a pseudo-terminal, its files read back afterwards.
#include "Application.h"
#include "BlockMap.h"
#include "DumpProcess.h"
#include "SimSupport.h"
#include "TFileStream.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <csignal>
#include <memory>

namespace {
// One state character stands for 128 (0x80) bytes of dump, so the tests divide a length by this to
// get the number of states: 0x4000 bytes give 128. It has to match the block size the tool itself
// reads with.
constexpr quint32 kBlock = 128;

QJsonObject jsonOf(const QByteArray& text) {
    return QJsonDocument::fromJson(text).object();
}

// The blocks (by address) that the state calls good or read again but the
// dump file does not hold as the drive has them.
QString claimsBeyondTheFile(const QByteArray& states, const QByteArray& file,
                            const QByteArray& memory) {
    QStringList wrong;
    for (qsizetype i = 0; i < states.size(); ++i) {
        if ((states[i] == 'G' || states[i] == 'R') &&
            file.mid(i * kBlock, kBlock) != memory.mid(i * kBlock, kBlock))
            wrong << QString::number(i * kBlock, 16);
    }
    return wrong.join(u' ');
}

#define COMPARE_DUMP(actual, expected)                                                             \
    QVERIFY2((actual) == (expected), qPrintable(firstDifference(actual, expected)))
} // namespace

// Lets the simulator's options travel through a test data column. It has to stand at global scope
// and before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(DriveSimOptions)

class TestDumpTool : public QObject {
    Q_OBJECT
private slots:
    void wholeDumpEqualsTheImage_data();
    void wholeDumpEqualsTheImage();
    void resumeAfterKillReadsOnlyTheCutBlockAgain();
    void resumeAfterTheAdapterVanished_data();
    void resumeAfterTheAdapterVanished();
    void resumeKeepsTheConsolesNumbering();
    void resumeWithAnotherDriveWritesNothing_data();
    void resumeWithAnotherDriveWritesNothing();
    void flippedBitIsReadAgainNotAnotherDrive_data();
    void flippedBitIsReadAgainNotAnotherDrive();
    void forceLeavesNoClaimOnOldBytes_data();
    void forceLeavesNoClaimOnOldBytes();
    void otherConsolesDumpWhole_data();
    void otherConsolesDumpWhole();
    void ctrlCFinishesTheBlockAndSwitchesBack_data();
    void ctrlCFinishesTheBlockAndSwitchesBack();
    void secondCtrlCExitsAtOnce();
    void verifyTakesTheValueTwoReadsAgreeOn();
    void mismatchingStateFileIsRefused_data();
    void mismatchingStateFileIsRefused();
    void exitCodesAndSummary_data();
    void exitCodesAndSummary();
    void mapShowsEachBlocksState();
    void progressRedrawsOnATerminalAndStepsInAPipe();
    void portGivenAsARelativePathIsThatPath_data();
    void portGivenAsARelativePathIsThatPath();
};

void TestDumpTool::wholeDumpEqualsTheImage_data() {
    QTest::addColumn<QString>("options");
    QTest::addColumn<bool>("echo");
    QTest::addColumn<bool>("crOnly");
    QTest::addColumn<int>("maxChunk");
    QTest::addColumn<QByteArray>("area");
    QTest::addColumn<quint32>("start");
    QTest::addColumn<quint32>("bytes"); // whole blocks

    QTest::newRow("the default range")
        << "" << true << false << 0 << QByteArray("DF") << 0u << 0x80000u;
    QTest::newRow("echo off, CR line ends")
        << "--len $4000" << false << true << 0 << QByteArray("DF") << 0u << 0x4000u;
    QTest::newRow("answers in small chunks")
        << "--len $2000" << true << false << 7 << QByteArray("DF") << 0u << 0x2000u;
    // $FF00 plus $400 ends at 0x102FF, so two blocks lie below 0x10000 and six above it. The dump
    // has to change the segment on the way.
    QTest::newRow("other area and commands across a segment")
        << "--area DM --seg-cmd BB --adr-cmd BT --start $FF00 --len $400" << true << false << 0
        << QByteArray("DM") << 0xFF00u << 0x400u;
    // A length that ends inside a block is rounded up: 0x101 bytes are two whole blocks and one
    // byte more, so three blocks, 0x180 bytes, are expected.
    QTest::newRow("len inside a block")
        << "--start 0x80 --len 0x101" << true << false << 0 << QByteArray("DF") << 0x80u << 0x180u;
    QTest::newRow("switched to 115200 and back")
        << "--len $1000 --switch 115200" << true << false << 0 << QByteArray("DF") << 0u << 0x1000u;
    QTest::newRow("opened at 19200, switched to 230400")
        << "--len $1000 --baud 19200 --switch 230400" << true << false << 0 << QByteArray("DF")
        << 0u << 0x1000u;
}

// Runs one row's options and checks the bytes, the states and the rate at which the console is
// left.
void TestDumpTool::wholeDumpEqualsTheImage() {
    QFETCH(QString, options);
    QFETCH(bool, echo);
    QFETCH(bool, crOnly);
    QFETCH(int, maxChunk);
    QFETCH(QByteArray, area);
    QFETCH(quint32, start);
    QFETCH(quint32, bytes);
    // A drive that answers only at the rate it was told: the port follows each switch.
    auto sim = startSim({.echo = echo,
                         .crOnly = crOnly,
                         .minChunk = maxChunk ? 1 : 0,
                         .maxChunk = maxChunk,
                         .strictBaud = true});
    DumpProcess dump;
    // The tool's default file name, built here a second time: the area, an underscore and the
    // start as eight upper-case hex digits, such as DM_0000FF00.bin. The rows pass no --out, so a
    // change of the naming rule shows up here.
    const QString out = QString::fromLatin1(area) + u'_' +
                        QString::number(start, 16).toUpper().rightJustified(8, u'0') + ".bin";
    const DumpResult run =
        dump.Run(QStringList{sim->SlavePath(), "--quiet"} + QProcess::splitCommand(options));
    QCOMPARE(run.exitCode, 0);
    COMPARE_DUMP(readFile(dump.Path(out)), sim->Memory(area, start, bytes));
    // One 'G' for each block and nothing else: the default range of 0x80000 bytes gives 4096 of
    // them. A block that needed a second read would fail the row even if its bytes were right.
    QCOMPARE(statesOf(dump.Path(out + ".state")), QByteArray(bytes / kBlock, 'G'));
    const QStringList args = QProcess::splitCommand(options);
    // The console has to end at the rate the port was opened with, not the one given to --switch.
    // With "--baud 19200 --switch 230400" that is 19200; without --baud indexOf gives -1 and 9600
    // is expected.
    const qsizetype baud = args.indexOf("--baud");
    QCOMPARE(sim->ConsoleBaud(), baud < 0 ? 9600 : args[baud + 1].toInt());
}

void TestDumpTool::otherConsolesDumpWhole_data() {
    QTest::addColumn<DriveSimOptions>("console");
    QTest::addColumn<quint32>("start");
    QTest::addColumn<quint32>("bytes");
    QTest::addColumn<QByteArray>("states");
    QTest::newRow("prompt after a line end, no text column")
        << DriveSimOptions{.promptOnNewLine = true, .textColumn = TextColumn::None} << 0u << 0x2000u
        << QByteArray(0x40, 'G');
    QTest::newRow("refused segment command, numbered from the segment")
        << DriveSimOptions{.addressColumn = AddressColumn::SegmentOffset,
                           .segRefusedFirst = {{1, 1}}}
        << 0xFF80u << 0x100u << QByteArray("GR");
    QTest::newRow("ending at the top of the address space")
        << DriveSimOptions{} << 0xFFFFFF80u << 0x80u << QByteArray("G");
    QTest::newRow("no echo, refusals at an answer's first byte")
        << DriveSimOptions{.echo = false, .segRefusedFirst = {{1, 2}}, .bareAnswers = true}
        << 0xFF00u << 0x200u << QByteArray("GGRG");
    QTest::newRow("no echo, the prompt right after a status line")
        << DriveSimOptions{.echo = false,
                           .statusEveryMs = 50,
                           .statusBeforePrompt = true,
                           .bareAnswers = true}
        << 0xFF00u << 0x800u << QByteArray(16, 'G');
}

// Consoles laid out otherwise dump whole, with exit 0 only when every block is good.
void TestDumpTool::otherConsolesDumpWhole() {
    QFETCH(DriveSimOptions, console);
    QFETCH(quint32, start);
    QFETCH(quint32, bytes);
    QFETCH(QByteArray, states);
    auto sim = startSim(console);
    DumpProcess dump;
    const DumpResult run =
        dump.Run({sim->SlavePath(), "--quiet", "--out", "x.bin", "--start",
                  "0x" + QString::number(start, 16), "--len", "0x" + QString::number(bytes, 16)});
    QCOMPARE(run.exitCode, 0);
    COMPARE_DUMP(readFile(dump.Path("x.bin")), sim->Memory("DF", start, bytes));
    QCOMPARE(statesOf(dump.Path("x.bin.state")), states);
}

void TestDumpTool::resumeAfterKillReadsOnlyTheCutBlockAgain() {
    // Slow enough answers that the kill lands in the middle.
    auto sim = startSim({.answerDelayMs = 1});
    DumpProcess dump;
    const QStringList args{sim->SlavePath(), "--len", "$10000", "--quiet"};
    const QString state = dump.Path("DF_00000000.bin.state");
    const DumpResult killed = dump.RunUntil(args, [&](QProcess& p) {
        if (statesOf(state).count('G') < 100)
            return false;
        p.kill();
        return true;
    });
    QVERIFY(killed.crashed);
    const QByteArray cut = statesOf(state);
    QVERIFY2(cut.count('.') > 0, cut.constData());
    QCOMPARE(readFile(dump.Path("DF_00000000.bin")).size(), 0x10000);

    const DumpResult resumed = dump.Run(args + QStringList{"--resume"});
    QVERIFY2(resumed.exitCode == 0, resumed.err.constData());
    COMPARE_DUMP(readFile(dump.Path("DF_00000000.bin")), sim->Memory("DF", 0, 0x10000));
    QCOMPARE(statesOf(state), QByteArray(0x10000 / kBlock, 'G'));
    // Each block was read once, but the one the kill cut and the three that
    // the resume read again to show that the drive is the one dumped.
    const QMap<quint32, int> reads = sim->ReadCounts();
    QCOMPARE(reads.size(), 0x10000 / int(kBlock));
    int twice = 0;
    for (auto it = reads.begin(); it != reads.end(); ++it) {
        QVERIFY2(it.value() <= 2, qPrintable(QString::number(it.key(), 16)));
        twice += it.value() == 2;
    }
    QVERIFY2(twice <= 1 + 3, qPrintable(QString::number(twice)));
}

void TestDumpTool::resumeAfterTheAdapterVanished_data() {
    QTest::addColumn<DriveSimOptions>("console"); // of the drive when it is back
    QTest::newRow("as it was") << DriveSimOptions{};
    QTest::newRow("echo off, CR line ends") << DriveSimOptions{.echo = false, .crOnly = true};
    QTest::newRow("no text column, prompt after a line end")
        << DriveSimOptions{.promptOnNewLine = true, .textColumn = TextColumn::None};
}

// The same memory, behind consoles of several layouts: the blocks read again
// to show the drive agree with the file, and the resume goes on.
void TestDumpTool::resumeAfterTheAdapterVanished() {
    QFETCH(DriveSimOptions, console);
    DumpProcess dump;
    const QStringList options{"--len", "$4000", "--quiet", "--json", "s.json"};
    {
        // Two start commands, then three commands a block: gone inside block 40.
        auto sim = startSim({.disappearAfter = 2 + 3 * 40 + 1});
        const DumpResult gone = dump.Run(QStringList{sim->SlavePath()} + options);
        QCOMPARE(gone.exitCode, 5);
        QVERIFY2(gone.err.contains("--resume"), gone.err.constData());
        const QByteArray states = statesOf(dump.Path("DF_00000000.bin.state"));
        QCOMPARE(states.left(40), QByteArray(40, 'G'));
        QCOMPARE(states.mid(40), QByteArray(0x4000 / kBlock - 40, '.'));
        QCOMPARE(jsonOf(readFile(dump.Path("s.json")))["exit_code"].toInt(), 5);
    }
    // The adapter plugged in again: a new device for the same drive.
    auto sim = startSim(console);
    const DumpResult resumed = dump.Run(QStringList{sim->SlavePath(), "--resume"} + options);
    QVERIFY2(resumed.exitCode == 0, resumed.err.constData());
    COMPARE_DUMP(readFile(dump.Path("DF_00000000.bin")), sim->Memory("DF", 0, 0x4000));
    // It went on at block 40, after three blocks before it read again.
    const QMap<quint32, int> reads = sim->ReadCounts();
    const auto before = std::count_if(reads.keyBegin(), reads.keyEnd(),
                                      [](quint32 at) { return at < 40 * kBlock; });
    QCOMPARE(before, 3);
    QCOMPARE(reads.size(), 0x4000 / int(kBlock) - 40 + 3);
}

// Erased flash (0xFF) but for two blocks far apart, in two segments.
QByteArray erasedButTwoBlocks() {
    QByteArray image(0x14000, char(0xFF));
    for (quint32 at : {0x0800u, 0x10800u})
        for (quint32 i = 0; i < kBlock; ++i)
            image[at + i] = char(i * 7 + at / kBlock);
    return image;
}

void TestDumpTool::flippedBitIsReadAgainNotAnotherDrive_data() {
    QTest::addColumn<QStringList>("resume");
    QTest::newRow("resumed") << QStringList{"--resume"};
    QTest::newRow("resumed and verified") << QStringList{"--resume", "--verify"};
}

// A block that a flipped bit spoilt in the run that wrote it is one of the
// blocks read for the check: it reads a bit apart from the file while the
// others agree, so the drive is the one dumped and the block is read again.
void TestDumpTool::flippedBitIsReadAgainNotAnotherDrive() {
    QFETCH(QStringList, resume);
    DriveSimOptions flipped;
    flipped.flippedAt = {0x1100};
    auto sim = startSim(flipped);
    DumpProcess dump;
    const QStringList args{sim->SlavePath(), "--start", "$1080", "--len", "$180", "--quiet"};
    QCOMPARE(dump.Run(args).exitCode, 0);
    const QString out = dump.Path("DF_00001080.bin");
    QVERIFY(readFile(out) != sim->Memory("DF", 0x1080, 0x180));
    const DumpResult resumed = dump.Run(args + resume);
    QVERIFY2(resumed.exitCode == 0, resumed.err.constData());
    COMPARE_DUMP(readFile(out), sim->Memory("DF", 0x1080, 0x180));
}

void TestDumpTool::resumeWithAnotherDriveWritesNothing_data() {
    QTest::addColumn<DriveSimOptions>("first");
    QTest::addColumn<DriveSimOptions>("second");
    QTest::addColumn<int>("gone"); // the first run ends inside this block (-1: runs to its end)
    QTest::addColumn<bool>("verify");
    QTest::addColumn<quint32>("bytes");
    QTest::addColumn<QByteArray>("says");
    const QByteArray differs = "The drive answering is not the one dumped: block";
    QTest::newRow("resumed") << DriveSimOptions{} << DriveSimOptions{.seed = 2} << 40 << false
                             << 0x4000u << differs;
    QTest::newRow("resumed without echo, numbered from the segment")
        << DriveSimOptions{}
        << DriveSimOptions{.echo = false, .addressColumn = AddressColumn::SegmentOffset, .seed = 2}
        << 40 << false << 0x4000u << differs;
    QTest::newRow("a whole dump verified")
        << DriveSimOptions{} << DriveSimOptions{.seed = 2} << -1 << true << 0x4000u << differs;
    QTest::newRow("erased flash but for two blocks, verified")
        << DriveSimOptions{.images = {{"DF", erasedButTwoBlocks()}}}
        << DriveSimOptions{.images = {{"DF", QByteArray(0x14000, char(0xFF))}}} << -1 << true
        << 0x14000u << differs;
    QSet<quint32> everyBlock;
    for (quint32 at = 0; at < 0x4000; at += kBlock)
        everyBlock << at;
    QTest::newRow("a drive that reads none of them")
        << DriveSimOptions{} << DriveSimOptions{.errorAt = everyBlock} << 40 << false << 0x4000u
        << QByteArray("The drive answering is not known as the one dumped: blocks $");
}

// A resume, or a verify of a whole dump, with another drive on the port: the
// blocks already good read otherwise, and the run stops before it writes.
void TestDumpTool::resumeWithAnotherDriveWritesNothing() {
    QFETCH(DriveSimOptions, first);
    QFETCH(DriveSimOptions, second);
    QFETCH(int, gone);
    QFETCH(bool, verify);
    QFETCH(quint32, bytes);
    QFETCH(QByteArray, says);
    DumpProcess dump;
    const QStringList options{"--len", "0x" + QString::number(bytes, 16), "--quiet"};
    {
        first.disappearAfter = gone < 0 ? -1 : 2 + 3 * gone + 1;
        auto sim = startSim(first);
        QCOMPARE(dump.Run(QStringList{sim->SlavePath()} + options).exitCode, gone < 0 ? 0 : 5);
    }
    const QString out = dump.Path("DF_00000000.bin");
    const QByteArray before = readFile(out);
    const QByteArray stateBefore = readFile(out + ".state");
    auto sim = startSim(second);
    QStringList resume = QStringList{sim->SlavePath(), "--resume"} + options;
    if (verify)
        resume << "--verify";
    const DumpResult run = dump.Run(resume);
    QCOMPARE(run.exitCode, 5);
    QVERIFY2(run.err.count('\n') == 1, run.err.constData());
    QVERIFY2(run.err.startsWith(says), run.err.constData());
    QVERIFY(readFile(out) == before);
    QCOMPARE(readFile(out + ".state"), stateBefore);
    QVERIFY(sim->ReadCounts().size() <= 3);
}

// What the first run learnt of a console that numbers from 0 is saved with
// its blocks: the resumed run checks by it without learning it again, and its
// summary says from which block of the file on addresses were not checked.
void TestDumpTool::resumeKeepsTheConsolesNumbering() {
    DumpProcess dump;
    const QStringList options{"--start", "$80", "--len", "$1000", "--quiet", "--json", "s.json"};
    const DriveSimOptions console{.addressColumn = AddressColumn::FromZero};
    {
        DriveSimOptions vanishing = console;
        vanishing.disappearAfter = 2 + 3 * 12 + 1;
        auto sim = startSim(vanishing);
        QCOMPARE(dump.Run(QStringList{sim->SlavePath()} + options).exitCode, 5);
    }
    const QByteArray state = readFile(dump.Path("DF_00000080.bin.state"));
    const QByteArray states = statesOf(dump.Path("DF_00000080.bin.state"));
    const quint32 good = quint32(states.size() - states.count('.'));
    QVERIFY(good > 1);
    QVERIFY2(state.contains("\nnumbering zero zero:00000080\n"), state.constData());
    auto sim = startSim(console);
    const DumpResult resumed = dump.Run(QStringList{sim->SlavePath(), "--resume"} + options);
    QCOMPARE(resumed.exitCode, 0);
    COMPARE_DUMP(readFile(dump.Path("DF_00000080.bin")), sim->Memory("DF", 0x80, 0x1000));
    // Three blocks of the file read again to show the drive, then the rest:
    // each once, the numbering known.
    const QMap<quint32, int> reads = sim->ReadCounts();
    const auto proof = std::count_if(reads.keyBegin(), reads.keyEnd(),
                                     [good](quint32 at) { return at < 0x80u + good * kBlock; });
    QCOMPARE(proof, qMin(good, 3u));
    QCOMPARE(quint32(reads.size()), proof + 0x1000 / kBlock - good);
    for (const int count : reads)
        QCOMPARE(count, 1);
    const QJsonObject summary = jsonOf(readFile(dump.Path("s.json")));
    QCOMPARE(summary["addresses_checked"].toBool(true), false);
    QCOMPARE(summary["addresses_checked_as"].toString(), QStringLiteral("none"));
    QCOMPARE(summary["addresses_weak_from"].toString(), QStringLiteral("00000080"));
    QVERIFY2(resumed.err.contains("From block 00000080 on, addresses were not checked"),
             resumed.err.constData());
}

void TestDumpTool::forceLeavesNoClaimOnOldBytes_data() {
    QTest::addColumn<int>(
        "limit"); // the largest file the run may make, beyond the state file's size
    QTest::newRow("killed while the new state is written") << -1;
    QTest::newRow("killed while the dump is sized") << 0;
}

// --force over a whole dump, killed on the way: whatever moment the kill
// comes, the state claims only blocks that the dump file holds.
void TestDumpTool::forceLeavesNoClaimOnOldBytes() {
    QFETCH(int, limit);
    auto sim = startSim();
    DumpProcess dump;
    const QStringList args{sim->SlavePath(), "--len", "$4000", "--quiet"};
    QCOMPARE(dump.Run(args).exitCode, 0);
    const QString out = dump.Path("DF_00000000.bin");
    const QString state = out + ".state";
    // The system kills the run at its first write past the limit: the new
    // state file is as large as the old one, the dump far larger.
    dump.LimitFileSize(QFileInfo(state).size() + limit);
    const DumpResult killed = dump.Run(args + QStringList{"--force"});
    QVERIFY2(killed.crashed, killed.err.constData());
    dump.LimitFileSize(0);
    const QByteArray memory = sim->Memory("DF", 0, 0x4000);
    QCOMPARE(claimsBeyondTheFile(statesOf(state), readFile(out), memory), QString());
    // A resume goes on with what is there, or refuses.
    const DumpResult resumed = dump.Run(args + QStringList{"--resume"});
    if (resumed.exitCode == 0)
        COMPARE_DUMP(readFile(out), memory);
    else
        QCOMPARE(resumed.exitCode, 2);
}

void TestDumpTool::ctrlCFinishesTheBlockAndSwitchesBack_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("switchTo");
    QTest::newRow("Ctrl-C") << SIGINT << "115200";
    QTest::newRow("SIGTERM") << SIGTERM << "115200";
    QTest::newRow("Ctrl-C without a switch") << SIGINT << "";
}

// One signal lets the tool end in order: the block in hand is completed, the console is put back
// to its first rate and the map is drawn. A later run can then go on from the state file.
void TestDumpTool::ctrlCFinishesTheBlockAndSwitchesBack() {
    QFETCH(int, signal);
    QFETCH(QString, switchTo);
    auto sim = startSim({.answerDelayMs = 1});
    DumpProcess dump;
    QStringList args{sim->SlavePath(), "--len", "$10000", "--quiet", "--map", "m.png"};
    if (!switchTo.isEmpty())
        args << "--switch" << switchTo;
    const QString state = dump.Path("DF_00000000.bin.state");
    bool sent = false;
    const DumpResult stopped = dump.RunUntil(args, [&](QProcess& p) {
        // The callback is called repeatedly, so the flag keeps it to one signal. A second one
        // would make the tool exit at once, which is the case of secondCtrlCExitsAtOnce.
        if (!sent && statesOf(state).count('G') >= 50) {
            ::kill(pid_t(p.processId()), signal);
            sent = true;
        }
        return false;
    });
    // SIGTERM gives 130 as well, the code usual for SIGINT (128 + 2).
    QCOMPARE(stopped.exitCode, 130);
    QCOMPARE(sim->ConsoleBaud(), 9600);
    if (!switchTo.isEmpty())
        QCOMPARE(sim->Commands().last(2), (QList<QByteArray>{"MD0", ""}));
    // The state holds every block that was read, and the map was drawn.
    const QByteArray states = statesOf(state);
    const int good = int(states.count('G'));
    // Fewer than 512 good blocks shows that the signal really cut the run short.
    QVERIFY(good >= 50 && good < 0x10000 / int(kBlock));
    QCOMPARE(states, QByteArray(good, 'G') + QByteArray(states.size() - good, '.'));
    // As many addresses were read as blocks are good, so no block was asked for and then dropped.
    QCOMPARE(sim->ReadCounts().size(), good);
    QVERIFY(QFile::exists(dump.Path("m.png")));

    // Resumes without --switch although two of the rows began with it: the transfer rate is not
    // among the things a resumed run has to repeat.
    const DumpResult resumed =
        dump.Run(QStringList{sim->SlavePath(), "--len", "$10000", "--quiet", "--resume"});
    QCOMPARE(resumed.exitCode, 0);
    COMPARE_DUMP(readFile(dump.Path("DF_00000000.bin")), sim->Memory("DF", 0, 0x10000));
}

void TestDumpTool::secondCtrlCExitsAtOnce() {
    // Block 20's answer comes late: the first Ctrl-C would wait for it.
    auto sim = startSim({.lateAt = {{20 * kBlock, {.ms = 4000}}}});
    DumpProcess dump;
    const QString state = dump.Path("DF_00000000.bin.state");
    int sent = 0;
    const DumpResult stopped = dump.RunUntil(
        {sim->SlavePath(), "--len", "$1000", "--quiet", "--json", "s.json"}, [&](QProcess& p) {
            // The second once the first has been taken (signals pending together merge).
            p.setReadChannel(QProcess::StandardError);
            // Twenty good states mean blocks 0 to 19 are stored and the tool has come to block 20,
            // whose answer is 4 seconds late. The second signal waits for the "Stopping" message
            // and for command 65, that is 2 at the start and 3 for each of 21 blocks. peek leaves
            // the error text in the buffer, so it can be searched again on the next call.
            if (sent == 0 && statesOf(state).count('G') == 20) {
                ::kill(pid_t(p.processId()), SIGINT);
                sent = 1;
            } else if (sent == 1 && p.peek(4096).contains("Stopping") &&
                       sim->Commands().size() == 2 + 3 * 21) {
                // Block 20's read command is out: its answer is what the second waits for.
                ::kill(pid_t(p.processId()), SIGINT);
                sent = 2;
            }
            return false;
        });
    QCOMPARE(stopped.exitCode, 130);
    // Nothing of block 20 was written, and nothing was sent after it.
    QCOMPARE(statesOf(state), QByteArray(20, 'G') + QByteArray(12, '.'));
    // The last command is still block 20's read, so the immediate exit sends the console nothing
    // more.
    QCOMPARE(sim->Commands().last(), QByteArray("DF"));
    QCOMPARE(jsonOf(readFile(dump.Path("s.json")))["exit_code"].toInt(), 130);
}

void TestDumpTool::verifyTakesTheValueTwoReadsAgreeOn() {
    auto sim = startSim({.flippedAt = {5 * kBlock}});
    DumpProcess dump;
    const DumpResult run =
        dump.Run({sim->SlavePath(), "--len", "$1000", "--verify", "--quiet", "--json", "-"});
    QCOMPARE(run.exitCode, 0);
    COMPARE_DUMP(readFile(dump.Path("DF_00000000.bin")), sim->Memory("DF", 0, 0x1000));
    QByteArray expected(0x1000 / kBlock, 'G');
    expected[5] = 'R';
    QCOMPARE(statesOf(dump.Path("DF_00000000.bin.state")), expected);
    // Block 5's first two reads differ, so a third decides; block 6 needs only the two that
    // --verify makes of every block.
    QCOMPARE(sim->ReadCounts().value(5 * kBlock), 3);
    QCOMPARE(sim->ReadCounts().value(6 * kBlock), 2);
    const QJsonObject summary = jsonOf(run.out);
    QCOMPARE(summary["counts"].toObject()["read_again"].toInt(), 1);
    QCOMPARE(summary["unstable_ranges"].toArray().size(), 0);

    // A block left unstable by an earlier run: two reads that agree settle it.
    QFile state(dump.Path("DF_00000000.bin.state"));
    QVERIFY(state.open(QIODevice::ReadWrite));
    // The marker "\nstates\n" is 8 bytes long, so 8 past its start is block 0's character and 9
    // further is block 9's. Only that one byte is overwritten, and the file keeps its length.
    QVERIFY(state.seek(state.readAll().indexOf("\nstates\n") + 8 + 9) && state.write("U") == 1);
    state.close();
    const DumpResult settled =
        dump.Run({sim->SlavePath(), "--len", "$1000", "--verify", "--quiet", "--resume"});
    QCOMPARE(settled.exitCode, 0);
    // A block that was unstable becomes 'R', not 'G', once its reads agree, and block 5 keeps its
    // 'R' from the first run.
    expected[9] = 'R';
    QCOMPARE(statesOf(dump.Path("DF_00000000.bin.state")), expected);
    COMPARE_DUMP(readFile(dump.Path("DF_00000000.bin")), sim->Memory("DF", 0, 0x1000));
}

void TestDumpTool::mismatchingStateFileIsRefused_data() {
    QTest::addColumn<QStringList>("resume");
    QTest::addColumn<QString>("names");
    QTest::newRow("another length") << QStringList{"--len", "$2000"} << "$00002000";
    // Area and start are part of the default file name, so these rows name the first dump with
    // --out. Otherwise the tool would look for another state file and never get to compare this
    // one.
    QTest::newRow("another area") << QStringList{"--area", "DM", "--out", "DF_00000000.bin"}
                                  << "DM";
    QTest::newRow("another segment command") << QStringList{"--seg-cmd", "BB"} << "BB";
    QTest::newRow("another address command") << QStringList{"--adr-cmd", "BT"} << "BT";
    QTest::newRow("another start")
        << QStringList{"--start", "$80", "--out", "DF_00000000.bin"} << "$00000080";
}

void TestDumpTool::mismatchingStateFileIsRefused() {
    QFETCH(QStringList, resume);
    QFETCH(QString, names);
    auto sim = startSim();
    DumpProcess dump;
    QCOMPARE(dump.Run({sim->SlavePath(), "--len", "$1000", "--quiet"}).exitCode, 0);
    const QByteArray before = readFile(dump.Path("DF_00000000.bin"));
    const QByteArray stateBefore = readFile(dump.Path("DF_00000000.bin.state"));
    // Forgets the first run's traffic, so that the check of Received() below proves the refusal
    // came before a single byte was sent.
    sim->ClearRecords();

    // The row's options come last. In the row with another length --len is given twice, and the
    // later value is the one that counts.
    const DumpResult refused = dump.Run(
        QStringList{sim->SlavePath(), "--len", "$1000", "--resume", "--map", "m.png"} + resume);
    QCOMPARE(refused.exitCode, 2);
    QVERIFY2(refused.err.contains(names.toLatin1()), refused.err.constData());
    QCOMPARE(refused.err.count('\n'), 1);
    QCOMPARE(readFile(dump.Path("DF_00000000.bin")), before);
    QCOMPARE(readFile(dump.Path("DF_00000000.bin.state")), stateBefore);
    QVERIFY(sim->Received().isEmpty());
    // No picture of states that belong to another range.
    QVERIFY(!QFile::exists(dump.Path("m.png")));
}

// The rows expect 0 when every block was read, also after retries, 1 when blocks had to be filled,
// 2 for options or files the tool refuses, 3 for a port it cannot use and 4 for a drive that does
// not answer.
void TestDumpTool::exitCodesAndSummary_data() {
    QTest::addColumn<QStringList>("args"); // PORT stands for the drive's device
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");   // in standard error
    QTest::addColumn<QString>("badRanges"); // "start-end ..." from the JSON summary

    QTest::newRow("all good") << QStringList{"PORT", "--len", "$800"} << false << 0 << "16 good"
                              << "";
    // The drive garbles the first two answers for 0x4100, so the third read succeeds and the block
    // counts as read again.
    QTest::newRow("a block read again")
        << QStringList{"PORT", "--len", "$100", "--start", "$4100"} << false << 0 << "1 read again"
        << "";
    // One retry makes two reads, and both are garbled for 0x4100. That block is therefore filled
    // too, beside 0x4000 and 0x4200, which always fail. The ends of the ranges are inclusive.
    QTest::newRow("fewer retries")
        << QStringList{"PORT", "--len", "$800", "--start", "$3F00", "--retries", "1"} << false << 1
        << "3 filled"
        << "00004000-0000407F 00004100-0000417F 00004200-0000427F";
    // An earlier dump stays as it was, even with --force, until the drive has answered.
    QTest::newRow("drive does not answer")
        << QStringList{"PORT", "--len", "$800", "--out", "old.bin", "--force"} << true << 4
        << "does not answer"
        << "";
    QTest::newRow("blocks filled")
        << QStringList{"PORT", "--len", "$800", "--start", "$3F00"} << false << 1 << "2 filled"
        << "00004000-0000407F 00004200-0000427F";
    QTest::newRow("port absent") << QStringList{"/dev/no-such-port", "--out", "old.bin", "--force"}
                                 << false << 3 << "/dev/no-such-port"
                                 << "";
    QTest::newRow("port a plain file") << QStringList{"plain.txt"} << false << 3 << "plain.txt"
                                       << "";
    QTest::newRow("folder absent")
        << QStringList{"PORT", "--out", "none/x.bin"} << false << 2 << "does not exist"
        << "";
    QTest::newRow("folder is a file")
        << QStringList{"PORT", "--out", "plain.txt/x.bin"} << false << 2 << "plain.txt"
        << "";
    QTest::newRow("state file cannot be written")
        << QStringList{"PORT", "--out", "blocked.bin", "--len", "$100"} << false << 2
        << "blocked.bin.state"
        << "";
    QTest::newRow("dump written by the window")
        << QStringList{"PORT", "--out", "locked.bin", "--force"} << false << 2
        << "Another program is writing"
        << "";
    QTest::newRow("existing dump")
        << QStringList{"PORT", "--out", "old.bin"} << false << 2 << "--force"
        << "";
    QTest::newRow("resume without a state")
        << QStringList{"PORT", "--out", "old.bin", "--resume"} << false << 2 << "old.bin.state"
        << "";
    QTest::newRow("bad number") << QStringList{"PORT", "--len", "12k"} << false << 2 << "12k"
                                << "";
    // The misspelt option is the input under test, so leave the spelling as it is.
    QTest::newRow("unknown option")
        << QStringList{"PORT", "--lenght", "1"} << false << 2 << "lenght"
        << "";
}

void TestDumpTool::exitCodesAndSummary() {
    QFETCH(QStringList, args);
    QFETCH(bool, silent);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(QString, badRanges);
    auto sim =
        startSim({.silent = silent, .errorAt = {0x4000, 0x4200}, .garbledFirst = {{0x4100, 2}}});
    DumpProcess dump;
    for (const char* name : {"plain.txt", "old.bin"}) {
        QFile file(dump.Path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("an earlier file");
    }
    // A folder in the place of the state file makes it impossible to open that file for writing,
    // whatever the user's rights.
    QVERIFY(QDir(dump.Folder()).mkdir("blocked.bin.state"));
    // The window writes its dumps through the same lock.
    TFileStream otherRun(dump.Path("locked.bin"));
    otherRun.Write("the window's dump");
    // Replaces the text wherever it occurs in an argument, but with regard to case, so
    // "/dev/no-such-port" is left alone.
    args.replaceInStrings(QStringLiteral("PORT"), sim->SlavePath());
    const DumpResult run = dump.Run(args + QStringList{"--quiet", "--json", "-"}, 120000);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(message.toLatin1()), run.err.constData());
    QCOMPARE(readFile(dump.Path("old.bin")), QByteArray("an earlier file"));
    QCOMPARE(readFile(dump.Path("plain.txt")), QByteArray("an earlier file"));
    QCOMPARE(readFile(dump.Path("locked.bin")), QByteArray("the window's dump"));
    if (exitCode > 1 && run.err.startsWith("marvoli-dump: ")) {
        QCOMPARE(run.err.count('\n'), 1);
        return; // refused before the summary
    }
    const QJsonObject summary = jsonOf(run.out);
    QCOMPARE(summary["exit_code"].toInt(), exitCode);
    QStringList ranges;
    for (const QJsonValue& range : summary["bad_ranges"].toArray())
        ranges << range["start"].toString() + u'-' + range["end"].toString();
    QCOMPARE(ranges.join(u' '), badRanges);
    const QJsonObject counts = summary["counts"].toObject();
    // The four counts have to cover every block exactly once. The row "blocks filled" has 16
    // blocks: 13 good, 1 read again, 2 filled and none unread.
    QCOMPARE(counts["good"].toInt() + counts["read_again"].toInt() + counts["filled"].toInt() +
                 counts["unread"].toInt(),
             summary["blocks"].toInt());
    QCOMPARE(summary["options"].toObject()["port"].toString(), sim->SlavePath());
    QVERIFY(summary["duration_seconds"].toDouble() > 0);
    // True when at least one block was tried. The rate and the byte count have to be above zero in
    // just that case.
    const bool read = counts["unread"].toInt() < summary["blocks"].toInt();
    QCOMPARE(summary["bytes_per_second"].toDouble() > 0, read);
    QCOMPARE(summary["bytes_read"].toInt() > 0, read);
}

void TestDumpTool::mapShowsEachBlocksState() {
    auto sim = startSim({.errorAt = {3 * kBlock}, .flippedAt = {70 * kBlock}});
    DumpProcess dump;
    const DumpResult run =
        dump.Run({sim->SlavePath(), "--len", "$4000", "--verify", "--quiet", "--map", "m.png"});
    QCOMPARE(run.exitCode, 1);
    // The expected picture: 128 good blocks, except block 3, which always fails and makes the exit
    // code 1, and block 70, which --verify reads again.
    QList<BlockState> states(0x4000 / kBlock, BlockState::Good);
    states[3] = BlockState::Filled;
    states[70] = BlockState::ReadAgain;
    // Built with the same range as the dump, so its CellRect tells where the tool drew each block.
    // The centre of a cell is sampled, clear of its edges.
    const BlockMap layout({"DF", "BS", "ST", 0, 0x4000, kBlock}, states);
    const QImage picture(dump.Path("m.png"));
    QCOMPARE(picture.size(), layout.Draw().size());
    for (int block : {0, 3, 63, 64, 70, 127})
        QCOMPARE(QColor(picture.pixel(layout.CellRect(block).center())),
                 BlockMap::Colour(states[block]));

    // From the state file alone, with blocks not yet read.
    QFile state(dump.Path("DF_00000000.bin.state"));
    QVERIFY(state.open(QIODevice::ReadWrite));
    const qint64 firstState = state.readAll().indexOf("\nstates\n") + 8;
    // Marks blocks 100 to 103 as unread. The loop below also samples 99 and 104, so a map shifted
    // by one block would fail.
    QVERIFY(state.seek(firstState + 100) && state.write("....") == 4);
    state.close();
    // No port is given: the state file alone is enough to draw the map.
    QCOMPARE(dump.Run({"--map", "from.png", "--from", "DF_00000000.bin.state"}).exitCode, 0);
    const QImage drawn(dump.Path("from.png"));
    for (int block : {3, 70, 99, 100, 103, 104})
        QCOMPARE(
            QColor(drawn.pixel(layout.CellRect(block).center())),
            BlockMap::Colour(block >= 100 && block < 104 ? BlockState::Unread : states[block]));
}

void TestDumpTool::progressRedrawsOnATerminalAndStepsInAPipe() {
    auto sim = startSim({.answerDelayMs = 1});
    const QStringList args{sim->SlavePath(), "--len", "$8000"};

    DumpProcess piped;
    const DumpResult pipe = piped.Run(args);
    QCOMPARE(pipe.exitCode, 0);
    QVERIFY(!pipe.err.contains('\r'));
    const QList<QByteArray> lines = pipe.err.trimmed().split('\n');
    // A line at 0, 5, ..., 100 %, then the summary.
    QCOMPARE(lines.size(), 22);
    // 5 % of 256 blocks is 12.8, so the step is first reached at block 13, which is 5.08 % and
    // prints as 5.1%.
    QVERIFY2(lines[1].contains("5.1%  13/256 blocks"), lines[1].constData());
    QVERIFY2(lines[20].contains("100.0%  256/256 blocks"), lines[20].constData());
    QVERIFY(lines[21].contains("256 good"));

    DumpProcess onTerminal;
    QElapsedTimer clock;
    clock.start();
    const DumpResult shown = onTerminal.RunOnTerminal(args);
    QCOMPARE(shown.exitCode, 0);
    // Redrawn in place, at most 10 times a second (and once at the start and end).
    const qsizetype redraws = shown.err.count("\x1b[K");
    QVERIFY2(redraws >= 3, shown.err.constData());
    const double seconds = clock.elapsed() / 1000.0;
    // The clock also covers starting the process, which only loosens the limit: a run of 2 seconds
    // may redraw 23 times.
    QVERIFY2(redraws <= 10 * seconds + 3, qPrintable(QString::number(redraws)));
    QVERIFY(shown.err.contains("\r reading 100.0%") || shown.err.contains("\rreading 100.0%"));
    QVERIFY(shown.err.contains("256 good"));

    DumpProcess quiet;
    const DumpResult silent = quiet.Run(args + QStringList{"--quiet"});
    // With --quiet a successful run still writes one line to standard error.
    QCOMPARE(silent.err.count('\n'), 1);
}

void TestDumpTool::portGivenAsARelativePathIsThatPath_data() {
    QTest::addColumn<QString>("port");
    QTest::newRow("below the current folder") << "rel/port";
    QTest::newRow("from the current folder") << "./rel/port";
    QTest::newRow("through a parent") << "rel/../rel/port";
}

void TestDumpTool::portGivenAsARelativePathIsThatPath() {
    QFETCH(QString, port);
    auto sim = startSim();
    DumpProcess dump;
    QVERIFY(QDir(dump.Folder()).mkdir("rel"));
    QVERIFY(QFile::link(sim->SlavePath(), dump.Path("rel/port")));
    const DumpResult run = dump.Run({port, "--len", "$800", "--quiet", "--json", "-"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    COMPARE_DUMP(readFile(dump.Path("DF_00000000.bin")), sim->Memory("DF", 0, 0x800));
    QCOMPARE(jsonOf(run.out)["options"].toObject()["port"].toString(), dump.Path("rel/port"));
}

MARVOLI_TEST_MAIN(TestDumpTool)
#include "tst_dumptool.moc"
