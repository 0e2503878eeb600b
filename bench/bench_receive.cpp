// The receive path under a flood and on a paced line (byte by byte, through a
// simulated USB adapter, and through a token bucket at 115200 and 921600 baud
// beside a blocking client on the same delivery): bytes per second that the
// window absorbs with "Log" and "Log To File" checked, its CPU time, peak
// memory, how late its timer ticks, and whether every byte reached "Logs.txt".
#include "Application.h"
#include "BenchOptions.h"
#include "BlockingClient.h"
#include "DriveSim.h"
#include "LogFlood.h"
#include "Measure.h"
#include "ProcessMemory.h"
#include "ProgramFolder.h"
#include "Report.h"
#include "SimSupport.h"
#include "TComPort.h"
#include "TestSupport.h"
#include "TextFlood.h"
#include "TickRecorder.h"
#include "WindowBench.h"
#include "WindowFixture.h"
#include "uMain.h"

#include <QCheckBox>
#include <QTemporaryFile>
#include <QTimer>

namespace {
constexpr qsizetype kFloodPiece = 256 * 1024;
constexpr qsizetype kPacedPiece = 4096;
constexpr double kMiB = 1024.0 * 1024.0;

void checkLogBoxes(TfmMain& fm) {
    fm.cbToLog->setChecked(true);
    fm.cbToFile->setChecked(true);
    fm.cbToFileClick(nullptr);
}

struct ClientRun {
    double wall = 0;
    double cpu = 0; // its thread
    qint64 bytes = 0;
};

// The same text from a drive of its own read by the blocking client, which
// writes it to a file as it comes.
ClientRun receiveWithClient(DriveSimOptions options, const TextFlood& text, qint64 pieces) {
    options.recordBytes = false;
    const auto sim = startSim(options);
    BlockingClient client;
    QTemporaryFile log;
    ClientRun run;
    if (!client.Open(sim->SlavePath()) || !log.open()) {
        std::fprintf(stderr, "The blocking client did not start: %s\n",
                     qPrintable(client.ErrorString()));
        return run;
    }
    const Span span;
    for (qint64 i = 0; i < pieces; ++i)
        sim->SendRaw(text.Piece(i));
    run.bytes = client.Receive(pieces * text.PieceSize(), log);
    run.wall = span.Wall();
    run.cpu = span.ThreadCpu();
    return run;
}

void verifyLog(Report& report, const TextFlood& text, const FloodResult& run, const QString& log) {
    QString problem;
    const bool same = run.complete && text.LogMatches(log, run.pieces, &problem);
    if (!run.complete)
        problem = QStringLiteral("%1 of %2 bytes logged").arg(run.logged).arg(run.bytes);
    report.Check(QStringLiteral("every byte sent is in \"Logs.txt\", CR as LF"), same, problem);
}
} // namespace

int main(int argc, char** argv) {
    WindowBench bench(argc, argv,
                      {QStringLiteral("--mb N       size of the flood in MiB (default 20)"),
                       QStringLiteral("--paced S    seconds of the 115200 baud case, 0 to "
                                      "skip (default 60)")});
    const BenchOptions& options = bench.Options();
    Report& report = bench.Results();
    TfmMain& fm = bench.Window();
    const double floodMiB = options.Number(QStringLiteral("--mb"), 20);
    const double pacedSeconds = options.Number(QStringLiteral("--paced"), 60);
    const QString log = ProgramFolder() + QStringLiteral("Logs.txt");

    TickRecorder ticks(fm.Timer1);
    const qint64 rssStart = VmRssKb();

    {
        report.Section(QStringLiteral("Flood: %1 MiB of text, unthrottled, Log and Log To File")
                           .arg(floodMiB));
        DriveSim sim;
        if (!openOn(fm, sim, TBaudRate::br3125000))
            return 1;
        checkLogBoxes(fm);
        const TextFlood text(kFloodPiece);
        FloodPlan plan;
        plan.pieces = qMax<qint64>(1, qint64(floodMiB * kMiB / kFloodPiece));
        plan.aheadBytes = 4 * kFloodPiece;
        plan.checkMs = 20;
        ticks.Arm();
        const FloodResult run = RunFlood(sim, text, log, plan);
        ticks.Disarm();
        const qint64 hwm = VmHwmKb();
        const qint64 rssEnd = VmRssKb();
        const double rate = double(run.logged) / run.seconds;
        const double lateMs = ticks.MaxGapMs() - fm.Timer1->interval();

        report.Figure(QStringLiteral("bytes absorbed"), double(run.logged), QStringLiteral("B"), 0);
        report.Figure(QStringLiteral("wall time"), run.seconds, QStringLiteral("s"));
        report.Figure(QStringLiteral("absorbed rate"), rate / kMiB, QStringLiteral("MiB/s"));
        report.Figure(QStringLiteral("GUI thread CPU"), run.guiCpu, QStringLiteral("s"));
        report.Figure(QStringLiteral("GUI thread CPU / wall"), 100 * run.guiCpu / run.seconds,
                      QStringLiteral("%"), 1);
        report.Figure(QStringLiteral("program CPU (GUI and receiving thread)"), run.programCpu,
                      QStringLiteral("s"));
        report.Figure(QStringLiteral("process CPU (with the simulated drive)"), run.processCpu,
                      QStringLiteral("s"));
        report.Figure(QStringLiteral("feeder's own GUI thread CPU (taken out above)"),
                      run.feederCpu, QStringLiteral("s"));
        report.Figure(QStringLiteral("Timer1 ticks during the flood"), ticks.Ticks(),
                      QStringLiteral(""), 0);
        report.Figure(QStringLiteral("longest gap between Timer1 ticks"), ticks.MaxGapMs(),
                      QStringLiteral("ms"), 1);
        report.Figure(QStringLiteral("longest tick lateness (gap - 200 ms interval)"), lateMs,
                      QStringLiteral("ms"), 1);
        report.Note(QStringLiteral("VmRSS at start %1, at end %2, VmHWM %3")
                        .arg(MiB(rssStart), MiB(rssEnd), MiB(hwm)));
        report.Goal(QStringLiteral("at least 1 MB/s absorbed"), rate >= 1e6,
                    QStringLiteral("%1 MB/s").arg(rate / 1e6, 0, 'f', 2));
        report.Goal(QStringLiteral("no tick later than 100 ms (gap at most 300 ms)"), lateMs <= 100,
                    QStringLiteral("%1 ms gap").arg(ticks.MaxGapMs(), 0, 'f', 1));
        report.Goal(QStringLiteral("peak memory under 150 MB"), hwm * 1024.0 < 150e6,
                    QStringLiteral("%1 MB VmHWM").arg(hwm * 1024.0 / 1e6, 0, 'f', 1));
        verifyLog(report, text, run, log);
    }

    if (pacedSeconds > 0) {
        const struct {
            QString title;
            int baud;
            TBaudRate rate;
            int packetBytes;
            int bucketMs;
            double cpuShare;    // of wall time, at most
            double clientShare; // of the blocking client's CPU share, at most (0: no client)
            double lineShare;   // of the line's rate, at least (0: no goal)
        } lines[] = {
            {QStringLiteral("paced byte by byte"), 115200, TBaudRate::br115200, 0, 0, 0.03, 0, 0},
            {QStringLiteral("through a simulated USB adapter (62-byte packets, 1 ms latency)"),
             115200, TBaudRate::br115200, 62, 0, 0.02, 0, 0},
            {QStringLiteral("through a 2 ms token bucket"), 115200, TBaudRate::br115200, 0, 2, 0.04,
             0.5, 0.99},
            {QStringLiteral("through a 2 ms token bucket"), 921600, TBaudRate::br921600, 0, 2, 0.12,
             0.5, 0.97},
        };
        for (const auto& line : lines) {
            report.Section(QStringLiteral("%1 s of text at %2 baud, %3, Log and Log To File")
                               .arg(pacedSeconds)
                               .arg(line.baud)
                               .arg(line.title));
            DriveSimOptions paced;
            paced.throttleBaud = line.baud;
            paced.packetBytes = line.packetBytes;
            paced.packetLatencyMs = 1;
            paced.bucketMs = line.bucketMs;
            DriveSim sim(paced);
            if (!openOn(fm, sim, line.rate))
                return 1;
            checkLogBoxes(fm);
            const TextFlood text(kPacedPiece);
            FloodPlan plan;
            plan.pieces = qMax<qint64>(1, qint64(pacedSeconds * line.baud / 10 / kPacedPiece));
            plan.aheadBytes = qint64(1) << 40;
            plan.checkMs = 250;
            const FloodResult run = RunFlood(sim, text, log, plan);
            const double share = run.programCpu / run.seconds;
            const double lineRate = run.logged / run.seconds;
            report.Figure(QStringLiteral("bytes"), double(run.logged), QStringLiteral("B"), 0);
            report.Figure(QStringLiteral("wall time"), run.seconds, QStringLiteral("s"));
            report.Figure(QStringLiteral("line rate reached"), lineRate, QStringLiteral("B/s"), 0);
            report.Figure(QStringLiteral("GUI thread CPU"), run.guiCpu, QStringLiteral("s"));
            report.Figure(QStringLiteral("program CPU (GUI and receiving thread)"), run.programCpu,
                          QStringLiteral("s"));
            report.Figure(QStringLiteral("process CPU (with the simulated drive)"), run.processCpu,
                          QStringLiteral("s"));
            report.Goal(
                QStringLiteral("program CPU at most %1% of wall time").arg(100 * line.cpuShare),
                share <= line.cpuShare, QStringLiteral("%1%").arg(100 * share, 0, 'f', 2));
            if (line.lineShare > 0) {
                const double reached = lineRate / (line.baud / 10.0);
                report.Goal(
                    QStringLiteral("at least %1% of the line rate").arg(100 * line.lineShare),
                    reached >= line.lineShare, QStringLiteral("%1%").arg(100 * reached, 0, 'f', 2));
            }
            verifyLog(report, text, run, log);
            if (line.clientShare > 0) {
                const ClientRun client = receiveWithClient(paced, text, plan.pieces);
                report.Note(QStringLiteral("The blocking client, same text on the same delivery, "
                                           "written to a file:"));
                report.Figure(QStringLiteral("wall time"), client.wall, QStringLiteral("s"));
                report.Figure(QStringLiteral("CPU"), client.cpu, QStringLiteral("s"));
                report.Figure(QStringLiteral("CPU / wall"), 100 * client.cpu / client.wall,
                              QStringLiteral("%"), 2);
                report.Check(QStringLiteral("the blocking client received every byte"),
                             client.bytes == plan.pieces * kPacedPiece,
                             QStringLiteral("%1 bytes").arg(client.bytes));
                const double ratio = share / (client.cpu / client.wall);
                report.Goal(QStringLiteral("program CPU share at most %1 of the client's")
                                .arg(line.clientShare),
                            ratio <= line.clientShare,
                            QStringLiteral("%1 of the client's").arg(ratio, 0, 'f', 3));
            }
        }
    }
    return report.ExitCode();
}
