// marvoli-dump as a process: the default dump against the unthrottled
// simulated drive, next to the blocking client on a second drive (the floor);
// then a dump on a line paced at 115200 baud against the bound that the
// line's rate sets, with the tool's CPU time (the drive runs in this process,
// so the children's CPU time is the tool's alone).
#include "BenchOptions.h"
#include "DriveSim.h"
#include "FloorDump.h"
#include "Measure.h"
#include "ReadInt32.h"
#include "Report.h"
#include "SimSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace {
// Bytes in a block; lengths are turned into block counts with it, for the rates and the rounding.
constexpr quint32 kBlock = 128;
constexpr int kRounds = 3;

// User plus system time of children that have ended and been waited for. A running child does not
// show yet, so the difference around a run is taken after the wait.
double childrenCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One run of the tool, kept whole so that its times and its dumped bytes belong together.
struct ToolRun {
    double wall = 0;
    double reading = 0; // the tool's own clock: from the drive's answer to the start
    double cpu = 0;
    int exitCode = -1;
    QByteArray dumped;
    QByteArray err;
};

// Runs the tool to its end in a temporary folder, where its dump file lands and is read back
// before the folder goes. The JSON on standard output supplies the tool's own time.
ToolRun runTool(const QString& device, const QStringList& options) {
    QTemporaryDir folder;
    QProcess process;
    process.setWorkingDirectory(folder.path());
    ToolRun run;
    const double cpuBefore = childrenCpuSeconds();
    const Span span;
    process.start(QStringLiteral(MARVOLI_DUMP_PATH),
                  QStringList{device, "--quiet", "--json", "-"} + options);
    // No time limit. The wait blocks this thread, so the simulated drive has to answer without
    // this thread's event loop.
    process.waitForFinished(-1);
    // Read before the output is parsed, to keep that work out of the figure.
    run.wall = span.Wall();
    run.cpu = childrenCpuSeconds() - cpuBefore;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.err = process.readAllStandardError();
    run.reading = QJsonDocument::fromJson(process.readAllStandardOutput())
                      .object()[QStringLiteral("reading_seconds")]
                      .toDouble();
    QFile file(folder.filePath(QStringLiteral("DF_00000000.bin")));
    // Without the file dumped stays empty, and reportRun() shows that as a failed comparison.
    if (file.open(QIODevice::ReadOnly))
        run.dumped = file.readAll();
    return run;
}

// Prints a run's figures and checks it. blocks is the count expected from the length, not one the
// tool reports, so the rates mean something when the comparison with memory passes.
void reportRun(Report& report, const ToolRun& run, quint32 blocks, const QByteArray& memory) {
    report.Figure(QStringLiteral("wall time (process start to end)"), run.wall,
                  QStringLiteral("s"));
    report.Figure(QStringLiteral("tool CPU"), run.cpu, QStringLiteral("s"));
    report.Figure(QStringLiteral("blocks per second"), blocks / run.wall, QStringLiteral("/s"), 1);
    report.Figure(QStringLiteral("reading time (the tool's own clock, from the drive's answer to "
                                 "the start commands to the end)"),
                  run.reading, QStringLiteral("s"));
    report.Figure(QStringLiteral("blocks per second while reading"), blocks / run.reading,
                  QStringLiteral("/s"), 1);
    report.Check(QStringLiteral("exit code 0"), run.exitCode == 0, QString::fromLocal8Bit(run.err));
    report.Check(QStringLiteral("the dump file equals the drive's memory"), run.dumped == memory,
                 QStringLiteral("%1 bytes").arg(run.dumped.size()));
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const BenchOptions options(
        app.arguments(),
        {QStringLiteral("--len115 LEN   Len of the 115200 baud dump (default $10000)")});
    Report report;

    // The tool is not given this length: it has to equal the tool's own default, or the memory
    // check fails and the floor dumps a different amount.
    const QString defaultLen = QStringLiteral("$00080000");
    const quint32 defaultBytes = ReadInt32(defaultLen);
    const quint32 defaultBlocks = defaultBytes / kBlock;
    {
        report.Section(QStringLiteral("The default dump (DF, Start 0, Len %1), unthrottled drive")
                           .arg(defaultLen));
        const auto sim = startSim();
        const auto floorSim = startSim();
        // Taken in turns, the best of each: the machine's other work hits both alike.
        ToolRun ours;
        FloorRun floor;
        for (int round = 0; round < kRounds; ++round) {
            const ToolRun tool = runTool(sim->SlavePath(), {"--force"});
            const FloorRun client = FloorDump(floorSim->SlavePath(), "DF", 0, defaultBytes);
            if (!client.started) {
                std::fprintf(stderr, "The blocking client did not start: %s\n",
                             qPrintable(client.error));
                return 1;
            }
            // The first round is taken as it is: ours.wall starts at 0, and no run would beat
            // that.
            if (round == 0 || tool.wall < ours.wall)
                ours = tool;
            if (round == 0 || client.wall < floor.wall)
                floor = client;
        }
        report.Note(QStringLiteral("Best of %1 runs each, taken in turns.").arg(kRounds));
        report.Note(QStringLiteral("marvoli-dump:"));
        reportRun(report, ours, defaultBlocks, sim->Memory("DF", 0, defaultBytes));
        report.Note(QStringLiteral("The blocking client (the floor), same commands:"));
        report.Figure(QStringLiteral("wall time"), floor.wall, QStringLiteral("s"));
        report.Figure(QStringLiteral("blocks per second"), floor.BlocksPerSecond(defaultBlocks),
                      QStringLiteral("/s"), 1);
        // A time-out would lengthen the floor's run and make the goals below too easy.
        report.Check(QStringLiteral("the blocking client saw every prompt"), floor.timeouts == 0,
                     QStringLiteral("%1 time-outs, %2 answer bytes")
                         .arg(floor.timeouts)
                         .arg(floor.answerBytes));
        // The block count cancels out, leaving floor.wall / ours.wall: 1.9 s against 2.0 s is a
        // share of 0.95.
        const double share = (defaultBlocks / ours.wall) / floor.BlocksPerSecond(defaultBlocks);
        // The same ratio on the tool's own clock, which leaves process start out.
        const double readingShare =
            (defaultBlocks / ours.reading) / floor.BlocksPerSecond(defaultBlocks);
        report.Goal(QStringLiteral("at least 0.9 of the floor's blocks per second, the whole "
                                   "process"),
                    share >= 0.9, QStringLiteral("%1 of the floor").arg(share, 0, 'f', 3));
        report.Goal(QStringLiteral("at least 0.9 of the floor's blocks per second while reading"),
                    readingShare >= 0.9,
                    QStringLiteral("%1 of the floor").arg(readingShare, 0, 'f', 3));
    }
    {
        const QString len = options.Text(QStringLiteral("--len115"), QStringLiteral("$10000"));
        // Rounded up to whole blocks, as 300 becomes 384 or 3 blocks; the comparison expects the
        // tool to dump that much.
        const quint32 bytes = (ReadInt32(len) + kBlock - 1) / kBlock * kBlock;
        report.Section(QStringLiteral("Dump of Len %1 on a line paced at 115200 baud").arg(len));
        DriveSimOptions paced;
        paced.throttleBaud = 115200;
        const auto sim = startSim(paced);
        const ToolRun run = runTool(sim->SlavePath(), {"--baud", "115200", "--len", len});
        // Both directions are added up, so the bound treats the line as carrying one at a time.
        const quint64 lineBytes = sim->BytesReceived() + sim->BytesSent();
        // Ten bits on the wire for each byte: at 11520 bytes a second, 1152000 bytes need 100 s.
        const double wireSeconds = double(lineBytes) / (115200 / 10.0);
        reportRun(report, run, bytes / kBlock, sim->Memory("DF", 0, bytes));
        report.Figure(QStringLiteral("bytes on the line, both directions"), double(lineBytes),
                      QStringLiteral("B"), 0);
        report.Figure(QStringLiteral("wire bound (bytes / (rate / 10))"), wireSeconds,
                      QStringLiteral("s"));
        // The ratio nears 1 as the line's idle time shrinks: a bound of 99 s in a run of 100 s
        // just meets the goal.
        report.Goal(QStringLiteral("at least 99% of the line rate, the whole process"),
                    wireSeconds / run.wall >= 0.99,
                    QStringLiteral("%1%").arg(100 * wireSeconds / run.wall, 0, 'f', 2));
        report.Goal(QStringLiteral("at least 99% of the line rate while reading"),
                    wireSeconds / run.reading >= 0.99,
                    QStringLiteral("%1%").arg(100 * wireSeconds / run.reading, 0, 'f', 2));
        report.Goal(QStringLiteral("tool CPU under 5% of wall time"), run.cpu / run.wall < 0.05,
                    QStringLiteral("%1%").arg(100 * run.cpu / run.wall, 0, 'f', 2));
    }
    return report.ExitCode();
}
