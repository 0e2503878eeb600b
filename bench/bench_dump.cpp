// The memory dump: the window's default dump against the unthrottled
// simulated drive, next to a blocking client sending the same commands to a
// second drive (the floor) and a technician's Python script doing so on a
// third, and the same range from a drive that garbles some first reads; with
// --throttled, dumps on lines paced byte by byte and through a 2 ms token
// bucket at 115200 and 921600 baud against the bound that the line's rate
// sets, and at 115200 through a simulated USB adapter (62-byte packets, 1 ms
// latency), each next to the floor and to the script on the same delivery.
#include "Application.h"
#include "BenchOptions.h"
#include "DriveSim.h"
#include "FloorDump.h"
#include "Measure.h"
#include "ProgramFolder.h"
#include "PythonClient.h"
#include "ReadInt32.h"
#include "Report.h"
#include "SimSupport.h"
#include "TComPort.h"
#include "TestSupport.h"
#include "WindowBench.h"
#include "WindowFixture.h"
#include "uMain.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <numeric>

namespace {
// The window's dump goes in blocks of this many bytes. Block counts are derived from Len with it,
// and main multiplies them back to give the other clients and the file check the same whole-block
// range.
constexpr quint32 kBlock = 128;

struct DumpRun {
    double wall = 0;
    double cpu = 0;     // the GUI thread
    double program = 0; // the GUI thread and the port's receiving thread
    double process = 0;
    quint32 blocks = 0;
    quint64 lineBytes = 0; // both directions
    Turnaround turnaround; // as FloorRun's
    // True only for a notice with exactly the plain text. A dump that had to read blocks again
    // ends with a longer text, so it leaves this false and has to be judged by notice.
    bool noticeShown = false;
    QString notice;
};

Turnaround turnaround(const DriveSim& sim) {
    QList<qint64> ns = sim.TurnaroundsNs();
    if (ns.isEmpty())
        return {};
    const double spanS = double(sim.LastSentNs() - sim.FirstReceivedNs()) * 1e-9;
    std::sort(ns.begin(), ns.end());
    const double sum = std::accumulate(ns.begin(), ns.end(), 0.0);
    return {double(ns[ns.size() / 2]) / 1000, sum / double(ns.size()) / 1000, spanS};
}

// The mean is what the wall time adds up; the median, the common case.
void reportTurnaround(Report& report, const Turnaround& turnaround) {
    report.Figure(QStringLiteral("answer's end to the next command, median"), turnaround.medianUs,
                  QStringLiteral("us"), 1);
    report.Figure(QStringLiteral("answer's end to the next command, mean"), turnaround.meanUs,
                  QStringLiteral("us"), 1);
    report.Figure(QStringLiteral("the drive's first command to its last answer"),
                  turnaround.driveSpanS, QStringLiteral("s"));
}

// How long the window is left to draw itself before Read is clicked.
constexpr int kSettleMs = 100;

// One dump through the window's Read button handler; the notice at its end is
// answered here.
DumpRun dumpWithWindow(TfmMain& fm, DriveSim& sim, const QString& len) {
    fm.edLen->setText(len);
    sim.ClearRecords();
    DumpRun run;
    // Read is clicked on a window already drawn: what opening the port or the
    // last dump changed is drawn before the dump starts, as a technician sees
    // it before the click.
    {
        QEventLoop settle;
        QTimer::singleShot(kSettleMs, &settle, &QEventLoop::quit);
        settle.exec();
    }
    {
        ModalAnswerer answerer;
        const Span span;
        fm.btReadClick(nullptr);
        run.wall = span.Wall();
        run.cpu = span.ThreadCpu();
        run.program = span.ProgramCpu();
        run.process = span.ProcessCpu();
        run.noticeShown = answerer.texts().contains(QStringLiteral("Reading is complete"));
        run.notice = answerer.texts().value(0);
    }
    run.blocks = (ReadInt32(len) + kBlock - 1) / kBlock;
    run.lineBytes = sim.BytesReceived() + sim.BytesSent();
    run.turnaround = turnaround(sim);
    return run;
}

// Compares the file that the window wrote with the simulated drive's own memory. The name is the
// same for each dump from address 0, so this has to run before the next dump that matters.
void checkDumpFile(Report& report, const DriveSim& sim, quint32 length) {
    const QByteArray dumped = readFile(ProgramFolder() + QStringLiteral("DF_00000000.bin"));
    const QByteArray memory = sim.Memory("DF", 0, length);
    qsizetype at = 0;
    // Both sizes bound the walk, so a short file ends it at its own length: 16000 matching bytes
    // of 16384 are reported as 16000 bytes with the first difference at 16000.
    while (at < dumped.size() && at < memory.size() && dumped[at] == memory[at])
        ++at;
    report.Check(
        QStringLiteral("\"DF_00000000.bin\" equals the drive's %1 bytes of flash").arg(length),
        dumped == memory,
        dumped == memory
            ? QString()
            : QStringLiteral("%1 bytes, first difference at %2").arg(dumped.size()).arg(at));
}

void reportCpu(Report& report, const DumpRun& run) {
    report.Figure(QStringLiteral("wall time"), run.wall, QStringLiteral("s"));
    report.Figure(QStringLiteral("GUI thread CPU"), run.cpu, QStringLiteral("s"));
    report.Figure(QStringLiteral("program CPU (GUI and receiving thread)"), run.program,
                  QStringLiteral("s"));
    report.Figure(QStringLiteral("process CPU (with the drive)"), run.process, QStringLiteral("s"));
    report.Figure(QStringLiteral("blocks per second"), run.blocks / run.wall, QStringLiteral("/s"),
                  1);
    reportTurnaround(report, run.turnaround);
}

// share is a fraction, printed as a percentage: 0.05 on a dump of 2 s allows 0.1 s of program CPU
// and reads as 5%.
void cpuGoal(Report& report, const DumpRun& run, double share) {
    report.Goal(QStringLiteral("program CPU at most %1% of wall time").arg(100 * share),
                run.program <= share * run.wall,
                QStringLiteral("%1%").arg(100 * run.program / run.wall, 0, 'f', 2));
}

// The window's CPU share against the floor's and the Python script's in the
// same run; against the script's a goal when ratio is above 0.
void cpuRatios(Report& report, const DumpRun& run, const FloorRun& floor, const FloorRun& script,
               double ratio) {
    // Shares of wall time are compared, not CPU seconds, because the runs last differently long:
    // 0.1 s in 2 s and 0.2 s in 4 s are both 0.05 and give a ratio of 1.
    const double share = run.program / run.wall;
    report.Figure(QStringLiteral("program CPU share / the floor's"),
                  share / (floor.cpu / floor.wall), QString());
    // The script is optional, so its absence is no failure; a note is left only where a goal was
    // due. The floor needs no such test here, as main has already returned if it did not start.
    if (!script.started) {
        if (ratio > 0)
            report.Note(QStringLiteral("Not measured: the goal against the Python script's "
                                       "CPU share"));
        return;
    }
    const double measured = share / (script.cpu / script.wall);
    if (ratio <= 0)
        report.Figure(QStringLiteral("program CPU share / the Python script's"), measured,
                      QString());
    else
        report.Goal(
            QStringLiteral("program CPU share at most %1 of the Python script's").arg(ratio),
            measured <= ratio, QStringLiteral("%1 of the script's").arg(measured, 0, 'f', 3));
}

// The dump's commands from a blocking client on a drive of its own.
FloorRun floorDump(const DriveSimOptions& options, quint32 bytes) {
    const auto sim = startSim(options);
    FloorRun run = FloorDump(sim->SlavePath(), "DF", 0, bytes);
    run.turnaround = turnaround(*sim);
    if (!run.started)
        std::fprintf(stderr, "The blocking client did not start: %s\n", qPrintable(run.error));
    return run;
}

// A client's figures for the dump's commands; who names it in the check.
void reportClient(Report& report, const QString& who, const FloorRun& client) {
    report.Figure(QStringLiteral("wall time"), client.wall, QStringLiteral("s"));
    report.Figure(QStringLiteral("CPU"), client.cpu, QStringLiteral("s"));
    report.Figure(QStringLiteral("CPU / wall"), 100 * client.cpu / client.wall, QStringLiteral("%"),
                  2);
    report.Figure(QStringLiteral("blocks per second"), client.BlocksPerSecond(client.blocks),
                  QStringLiteral("/s"), 1);
    reportTurnaround(report, client.turnaround);
    report.Check(QStringLiteral("%1 saw every prompt").arg(who), client.timeouts == 0,
                 QStringLiteral("%1 time-outs, %2 answer bytes")
                     .arg(client.timeouts)
                     .arg(client.answerBytes));
}

// Has no test for a client that did not start, unlike reportScript: main leaves before this call
// when the floor is missing.
void reportFloor(Report& report, const FloorRun& floor) {
    report.Note(QStringLiteral("The blocking client (the floor), same commands:"));
    reportClient(report, QStringLiteral("the blocking client"), floor);
}

// The dump's commands from the technician's Python script on a drive of its own.
FloorRun scriptDump(const DriveSimOptions& options, quint32 bytes, int baud) {
    const auto sim = startSim(options);
    PythonClient script;
    FloorRun run = script.Dump(sim->SlavePath(), baud, "DF", 0, bytes);
    run.turnaround = turnaround(*sim);
    return run;
}

void reportScript(Report& report, const FloorRun& script) {
    // Returning here keeps the empty figures of a script that never ran out of the divisions in
    // reportClient.
    if (!script.started) {
        report.Note(QStringLiteral("Not measured: the Python script (%1)").arg(script.error));
        return;
    }
    report.Note(QStringLiteral("The technician's Python script (pyserial, blocking reads), same "
                               "commands:"));
    reportClient(report, QStringLiteral("the Python script"), script);
}

// The dump's traffic against the time the line's rate needs for it; a goal
// when share is above 0.
void reportWire(Report& report, const DumpRun& run, int baud, double share) {
    // Counts ten bit times for a byte: 115200 baud carries 11520 bytes a second, so 23040 bytes
    // need 2 s. The directions are added together because commands and answers take turns on the
    // line.
    const double wireSeconds = double(run.lineBytes) / (baud / 10.0);
    // A fraction of the bound: with 2 s needed on the wire and a wall time of 2.02 s it is about
    // 0.990, which would just meet a goal of 0.99.
    const double efficiency = wireSeconds / run.wall;
    report.Figure(QStringLiteral("bytes on the line, both directions"), double(run.lineBytes),
                  QStringLiteral("B"), 0);
    report.Figure(QStringLiteral("wire bound (bytes / (rate / 10))"), wireSeconds,
                  QStringLiteral("s"));
    if (share <= 0)
        report.Figure(QStringLiteral("share of the line rate"), 100 * efficiency,
                      QStringLiteral("%"), 2);
    else
        report.Goal(QStringLiteral("at least %1% of the line rate").arg(100 * share),
                    efficiency >= share, QStringLiteral("%1%").arg(100 * efficiency, 0, 'f', 2));
}
} // namespace

int main(int argc, char** argv) {
    // Built before anything else; options, report and window are all references into it, so it has
    // to live until main returns.
    WindowBench bench(
        argc, argv,
        {QStringLiteral("--throttled    also dump on paced lines and through a simulated adapter"),
         QStringLiteral("--len115 LEN   Len of the 115200 baud dumps (default $4000)"),
         QStringLiteral("--len921 LEN   Len of the 921600 baud dump (default $00080000)")});
    const BenchOptions& options = bench.Options();
    Report& report = bench.Results();
    TfmMain& fm = bench.Window();

    const QString defaultLen = QStringLiteral("$00080000");
    // $00080000 is 524288 bytes, or 4096 blocks. The text goes into the window's Len field and the
    // number to the other clients, so both cover the same range.
    const quint32 defaultBytes = ReadInt32(defaultLen);
    {
        report.Section(
            QStringLiteral("The default dump (Start $00000000, Len %1, DF - Flash, BS, ST), "
                           "unthrottled drive")
                .arg(defaultLen));
        DriveSim sim;
        // Without an open port there is nothing to measure, so the bench stops with 1 instead of
        // reporting empty figures.
        if (!openOn(fm, sim, TBaudRate::br115200))
            return 1;
        // Both run several times, in turns, first one then the other: this
        // machine's speed drifts by more between runs than the two differ.
        constexpr int kRounds = 3;
        // ours and floor keep the first round for the detailed report, while shares collects one
        // ratio per round for the goal.
        DumpRun ours;
        FloorRun floor;
        QList<double> shares;
        for (int round = 0; round < kRounds; ++round) {
            FloorRun floorNow;
            DumpRun oursNow;
            // With three rounds the order is window, floor, floor, window, window, floor, so a
            // machine that slowly speeds up or slows down does not favour the same side each time.
            if (round % 2 == 1)
                floorNow = floorDump({}, defaultBytes);
            oursNow = dumpWithWindow(fm, sim, defaultLen);
            if (round % 2 == 0)
                floorNow = floorDump({}, defaultBytes);
            // Has to come before the ratio below, which divides by the floor's rate.
            if (!floorNow.started)
                return 1;
            // Above 1 means that the window was faster in this round; both sides are measured
            // moments apart, which keeps drift between rounds out of the ratio.
            shares << (oursNow.blocks / oursNow.wall) / floorNow.BlocksPerSecond(floorNow.blocks);
            report.Figure(QStringLiteral("round %1: the window's blocks per second / the floor's")
                              .arg(round + 1),
                          shares.last(), QString());
            if (round == 0) {
                ours = oursNow;
                floor = floorNow;
            }
            // The other figures are those of round one, but the notice must have appeared in every
            // round: one miss turns this false for good.
            ours.noticeShown = ours.noticeShown && oursNow.noticeShown;
        }
        report.Note(QStringLiteral("The window, first round:"));
        reportCpu(report, ours);
        reportFloor(report, floor);
        report.Check(QStringLiteral("the notice \"Reading is complete\" was shown"),
                     ours.noticeShown);
        checkDumpFile(report, sim, defaultBytes);
        // Sorting loses the order of the rounds, which is fine only because each was reported
        // inside the loop.
        std::sort(shares.begin(), shares.end());
        // Index 3 / 2 = 1 is the middle of three: 0.98, 1.01 and 1.05 give 1.01, so a single odd
        // round cannot decide the goal. An even kRounds would pick the upper of the two middle
        // values.
        const double share = shares[kRounds / 2];
        report.Goal(QStringLiteral("no slower than the floor (its blocks per second, the median "
                                   "of %1 rounds)")
                        .arg(kRounds),
                    share >= 1, QStringLiteral("%1 of the floor").arg(share, 0, 'f', 3));
        report.Goal(QStringLiteral("the whole default dump in seconds (under 60 s)"),
                    ours.wall < 60, QStringLiteral("%1 s").arg(ours.wall, 0, 'f', 2));
        // The technician's own tool on the same drive: once, as it takes several
        // times as long as the window.
        const FloorRun script = scriptDump({}, defaultBytes, 115200);
        reportScript(report, script);
        // The goal is dropped when there is no script to compare with; reportScript has already
        // left a note of it.
        if (script.started)
            report.Goal(QStringLiteral("no slower than the Python script (wall time, the window's "
                                       "first round)"),
                        ours.wall <= script.wall,
                        QStringLiteral("%1 s against the script's %2 s")
                            .arg(ours.wall, 0, 'f', 2)
                            .arg(script.wall, 0, 'f', 2));

        // The same range from a drive that garbles some blocks' first listing:
        // each costs its own second read, nothing more.
        constexpr quint32 kGarbled = 32;
        report.Section(QStringLiteral("The default dump with %1 blocks garbled once, unthrottled")
                           .arg(kGarbled));
        DriveSimOptions failing;
        // Spreads the garbled blocks evenly: 524288 / 32 = 16384, so the addresses run 0, 16384,
        // 32768 up to 507904. The step is a multiple of 128, so each one starts a different block.
        for (quint32 i = 0; i < kGarbled; ++i)
            failing.garbledFirst.insert(i * (defaultBytes / kGarbled), 1);
        DriveSim failingSim(failing);
        if (!openOn(fm, failingSim, TBaudRate::br115200))
            return 1;
        const DumpRun reread = dumpWithWindow(fm, failingSim, defaultLen);
        reportCpu(report, reread);
        // Spreads the extra wall time over the garbled blocks: 0.064 s more than the clean dump is
        // 2 ms for each of 32. The clean time is the first round's, so noise can shift the figure,
        // even below zero.
        report.Figure(QStringLiteral("time per block read again (against the clean dump)"),
                      1000 * (reread.wall - ours.wall) / kGarbled, QStringLiteral("ms"), 1);
        // Compared as a whole, because the count is the point here: noticeShown stays false for
        // this longer text.
        const QString counted =
            QStringLiteral("Reading is complete\n\n%1 blocks read again").arg(kGarbled);
        report.Check(QStringLiteral("the notice counts %1 blocks read again").arg(kGarbled),
                     reread.notice == counted,
                     reread.notice == counted ? QString() : reread.notice);
        // Shows that the second reading replaced the garbled one: a wrong byte kept from a first
        // listing would differ from the drive's memory.
        checkDumpFile(report, failingSim, defaultBytes);
    }

    if (options.Flag(QStringLiteral("--throttled"))) {
        // The default $4000 is 16384 bytes, 128 blocks, a small part of the full range, since a
        // dump at this rate takes far longer than one at 921600 baud.
        const QString len115 = options.Text(QStringLiteral("--len115"), QStringLiteral("$4000"));
        const QString len921 = options.Text(QStringLiteral("--len921"), defaultLen);
        const struct {
            int baud;
            // The same speed as baud, in the form that opening the port takes; a new row has to
            // keep the two in step, or the window and the paced line would disagree.
            TBaudRate rate;
            QString len;
            int bucketMs;       // 0: paced byte by byte
            double lineShare;   // of the wire bound, at least
            double cpuShare;    // of wall time, at most
            double scriptShare; // of the Python script's CPU share, at most (0: no goal)
        } lines[] = {
            {115200, TBaudRate::br115200, len115, 0, 0.99, 0.05, 0},
            {921600, TBaudRate::br921600, len921, 0, 0.97, 0.30, 0},
            {115200, TBaudRate::br115200, len115, 2, 0.99, 0.04, 0.5},
            {921600, TBaudRate::br921600, len921, 2, 0.97, 0.12, 0.5},
        };
        for (const auto& line : lines) {
            report.Section(
                QStringLiteral("Dump of Len %1 on a line paced %2 at %3 baud")
                    .arg(line.len)
                    .arg(line.bucketMs > 0
                             ? QStringLiteral("through a %1 ms token bucket").arg(line.bucketMs)
                             : QStringLiteral("byte by byte"))
                    .arg(line.baud));
            // One set of options serves three drives, for the window, the floor and the script, so
            // all of them meet the same delivery.
            DriveSimOptions paced;
            paced.throttleBaud = line.baud;
            paced.bucketMs = line.bucketMs;
            DriveSim sim(paced);
            if (!openOn(fm, sim, line.rate))
                return 1;
            const DumpRun run = dumpWithWindow(fm, sim, line.len);
            // Uses whole blocks instead of Len itself: a --len115 that is no multiple of 128 is
            // rounded up, so the clients read as many blocks as the window is credited with.
            const FloorRun floor = floorDump(paced, run.blocks * kBlock);
            if (!floor.started)
                return 1;
            const FloorRun script = scriptDump(paced, run.blocks * kBlock, line.baud);
            report.Note(QStringLiteral("The window:"));
            reportCpu(report, run);
            reportFloor(report, floor);
            // Takes the byte count from the window's run, which holds because the floor sends the
            // same commands for the same range; only the wall time is the floor's own.
            report.Figure(QStringLiteral("the floor's share of the wire bound"),
                          100 * double(run.lineBytes) / (line.baud / 10.0) / floor.wall,
                          QStringLiteral("%"), 2);
            reportScript(report, script);
            if (script.started)
                report.Figure(QStringLiteral("the script's share of the wire bound"),
                              100 * double(run.lineBytes) / (line.baud / 10.0) / script.wall,
                              QStringLiteral("%"), 2);
            report.Check(QStringLiteral("the notice \"Reading is complete\" was shown"),
                         run.noticeShown);
            checkDumpFile(report, sim, run.blocks * kBlock);
            reportWire(report, run, line.baud, line.lineShare);
            cpuGoal(report, run, line.cpuShare);
            // Rows with a scriptShare of 0 print the ratio to the script as a plain figure; the
            // token bucket rows make it a goal of 0.5.
            cpuRatios(report, run, floor, script, line.scriptShare);
        }

        report.Section(QStringLiteral("Dump of Len %1 at 115200 baud through a simulated USB "
                                      "adapter (62-byte packets, 1 ms latency)")
                           .arg(len115));
        // Combines the paced line with delivery in packets, so bytes can reach the window later
        // than the baud rate alone would explain.
        DriveSimOptions adapter;
        adapter.throttleBaud = 115200;
        adapter.packetBytes = 62;
        adapter.packetLatencyMs = 1;
        DriveSim sim(adapter);
        if (!openOn(fm, sim, TBaudRate::br115200))
            return 1;
        const DumpRun run = dumpWithWindow(fm, sim, len115);
        const FloorRun floor = floorDump(adapter, run.blocks * kBlock);
        if (!floor.started)
            return 1;
        const FloorRun script = scriptDump(adapter, run.blocks * kBlock, 115200);
        report.Note(QStringLiteral("The window:"));
        reportCpu(report, run);
        reportFloor(report, floor);
        reportScript(report, script);
        report.Check(QStringLiteral("the notice \"Reading is complete\" was shown"),
                     run.noticeShown);
        checkDumpFile(report, sim, run.blocks * kBlock);
        // A share of 0 asks for the figure without a goal: the wire bound has no term for the
        // adapter's latency, so speed is judged against the floor on an equal adapter below.
        reportWire(report, run, 115200, 0);
        cpuGoal(report, run, 0.02);
        cpuRatios(report, run, floor, script, 0);
        // Both sides cover the same number of blocks, so this is in effect the floor's wall time
        // over the window's: 2.1 s against 2.0 s gives 1.05.
        const double share = (run.blocks / run.wall) / floor.BlocksPerSecond(floor.blocks);
        report.Goal(QStringLiteral("no slower than the floor on the same adapter"), share >= 1,
                    QStringLiteral("%1 of the floor's blocks per second").arg(share, 0, 'f', 3));
    }
    // The early returns above give 1 when a drive or the floor could not be used; a run that gets
    // this far leaves the result to the report.
    return report.ExitCode();
}
