// The command exchange: CR awaiting CR ">" against the unthrottled simulated
// drive (or one behind a simulated USB adapter), next to a blocking client
// doing the same on a second drive, and one wait on a silent drive for its
// whole time-out.
#include "Application.h"
#include "BenchOptions.h"
#include "BlockingClient.h"
#include "DriveSim.h"
#include "Measure.h"
#include "Report.h"
#include "SimSupport.h"
#include "TComPort.h"
#include "TestSupport.h"
#include "WindowBench.h"
#include "WindowFixture.h"
#include "uMain.h"

#include <QCheckBox>
#include <algorithm>
#include <vector>

namespace {
// Exchanges made before each timed stretch, by the window and the client alike, so first-use costs
// do not count against either.
constexpr int kWarmUp = 200;

// Takes a copy, so sorting leaves the caller's values in the order of the exchanges. An even count
// gives the upper middle value: 1, 2, 3, 4 yields 3. No values yield 0.
double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // 10000 values at 0.99 give index 9900 of the sorted list. The cap keeps p = 1 on the last
    // element; the early return above matters too, as size() - 1 would wrap around for an empty
    // list.
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}
} // namespace

int main(int argc, char** argv) {
    WindowBench bench(
        argc, argv,
        {QStringLiteral("--count N    exchanges for each client (default 10000)"),
         QStringLiteral("--no-silent  skip the wait on a silent drive (about 10 s)"),
         QStringLiteral("--packets N:MS  both drives deliver as a USB adapter (N-byte packets, "
                        "MS ms latency)")});
    const BenchOptions& options = bench.Options();
    Report& report = bench.Results();
    TfmMain& fm = bench.Window();
    // At least 1, because the count divides most of the figures below; --count 0 runs a single
    // exchange.
    const int count = qMax(1, int(options.Number(QStringLiteral("--count"), 10000)));
    DriveSimOptions drive;
    const QStringList packets = options.Text(QStringLiteral("--packets"), {}).split(':');
    // Takes effect only with exactly one colon: 62:1 means 62-byte packets and 1 ms. Any other
    // form is ignored and leaves the drive with its plain delivery, as the section's title then
    // shows.
    if (packets.size() == 2) {
        drive.packetBytes = packets[0].toInt();
        drive.packetLatencyMs = packets[1].toInt();
    }
    const QByteArray cr("\r");
    const QByteArray prompt("\r>");

    report.Section(QStringLiteral("%1 exchanges, CR awaiting CR \">\", unthrottled drive%2, echo "
                                  "on, CR LF")
                       .arg(count)
                       .arg(drive.packetBytes > 0
                                ? QStringLiteral(" in %1-byte packets, %2 ms latency")
                                      .arg(drive.packetBytes)
                                      .arg(drive.packetLatencyMs)
                                : QString()));
    DriveSim sim(drive);
    if (!openOn(fm, sim, TBaudRate::br115200))
        return 1;

    // The window's exchanges: the time, and how long after the drive wrote
    // the prompt's last byte SendCommand returned.
    struct WindowRun {
        double wall = 0, cpu = 0, program = 0, process = 0;
        // Seconds for each exchange, kept one by one because the median and the 99th percentile
        // cannot be had from a total.
        std::vector<double> promptToReturn;
        int falseResults = 0;
        qsizetype answered = 0;
    };
    // Runs twice on the same window and drive, so it warms up and clears the records anew each
    // time.
    const auto runWindow = [&] {
        WindowRun run;
        for (int i = 0; i < kWarmUp; ++i)
            fm.SendCommand(cr, prompt);
        // Must follow the warm-up: the drive's command list is later compared with count, and 200
        // warm-up commands left in it would fail that check.
        sim.ClearRecords();
        // Room for all values is made before the span starts, so the vector never has to grow
        // inside the timed loop.
        run.promptToReturn.reserve(size_t(count));
        const Span span;
        for (int i = 0; i < count; ++i) {
            if (!fm.SendCommand(cr, prompt))
                ++run.falseResults;
            // Read straight after SendCommand returns, before the value is stored. The subtraction
            // relies on the drive's stamp coming from the same clock: 12.00004 s against
            // 12000000000 ns is 0.04 ms.
            const double returned = WallSeconds();
            run.promptToReturn.push_back(returned - double(sim.LastSentNs()) * 1e-9);
        }
        run.wall = span.Wall();
        run.cpu = span.ThreadCpu();
        run.program = span.ProgramCpu();
        run.process = span.ProcessCpu();
        run.answered = sim.Commands().size();
        return run;
    };
    const WindowRun logged = runWindow();
    // The second run differs from the first only in this box. It is checked again afterwards, so
    // the later wait on a silent drive runs with the window's default.
    fm.cbToLog->setChecked(false);
    const WindowRun unlogged = runWindow();
    fm.cbToLog->setChecked(true);

    // A drive of its own with the same options as the window's, kept until the end of main, since
    // the client talks to it by its path.
    const auto floorSim = startSim(drive);
    BlockingClient client;
    if (!client.Open(floorSim->SlavePath())) {
        std::fprintf(stderr, "The blocking client did not start: %s\n",
                     qPrintable(client.ErrorString()));
        return 1;
    }
    for (int i = 0; i < kWarmUp; ++i)
        client.Exchange(cr);
    int clientTimeouts = 0;
    // Begins only after the warm-up, as in the window's run.
    Span floor;
    for (int i = 0; i < count; ++i) {
        client.Exchange(cr);
        // Asked after each exchange and summed up here, since the client's answer is about the
        // exchange just made.
        clientTimeouts += client.TimedOut() ? 1 : 0;
    }
    const double floorWall = floor.Wall();
    const double floorCpu = floor.ThreadCpu();

    // Seconds per exchange for the floor. Every own-time figure of the window is its own average
    // less this one, so it has to be known before reportWindow is called.
    const double floorPer = floorWall / count;
    report.Figure(QStringLiteral("blocking client: exchanges per second"), count / floorWall,
                  QStringLiteral("/s"), 0);
    report.Figure(QStringLiteral("blocking client: wall time per exchange"), floorPer * 1e3,
                  QStringLiteral("ms"), 4);
    report.Figure(QStringLiteral("blocking client: CPU per exchange"), floorCpu / count * 1e3,
                  QStringLiteral("ms"), 4);
    report.Check(QStringLiteral("the blocking client saw every prompt"), clientTimeouts == 0,
                 QStringLiteral("%1 time-outs").arg(clientTimeouts));
    const auto reportWindow = [&](const QString& label, const WindowRun& run) {
        const double per = run.wall / count;
        report.Note(label);
        report.Figure(QStringLiteral("window: exchanges per second"), count / run.wall,
                      QStringLiteral("/s"), 0);
        report.Figure(QStringLiteral("window: wall time per exchange"), per * 1e3,
                      QStringLiteral("ms"), 4);
        report.Figure(QStringLiteral("window: GUI thread CPU per exchange"), run.cpu / count * 1e3,
                      QStringLiteral("ms"), 4);
        report.Figure(QStringLiteral("window: program CPU per exchange (GUI and receiving thread)"),
                      run.program / count * 1e3, QStringLiteral("ms"), 4);
        report.Figure(QStringLiteral("window: process CPU per exchange (with the drive)"),
                      run.process / count * 1e3, QStringLiteral("ms"), 4);
        // The cost that the window adds to the bare exchange: 0.15 ms against the client's 0.05 ms
        // leaves 0.10 ms. It can come out negative if the window was the faster one.
        report.Figure(QStringLiteral("own time per exchange (window - blocking client)"),
                      (per - floorPer) * 1e3, QStringLiteral("ms"), 4);
        report.Figure(QStringLiteral("prompt's last byte written by the drive to SendCommand's "
                                     "return, median"),
                      median(run.promptToReturn) * 1e3, QStringLiteral("ms"), 4);
        report.Figure(QStringLiteral("the same, 99th percentile"),
                      percentile(run.promptToReturn, 0.99) * 1e3, QStringLiteral("ms"), 4);
        // Two conditions, as they cover different ends: the drive must have seen exactly as many
        // commands as were timed, and none of the calls may have returned false.
        report.Check(QStringLiteral("every exchange reached the drive and returned true"),
                     run.answered == count && run.falseResults == 0,
                     QStringLiteral("%1 commands seen, %2 false results")
                         .arg(run.answered)
                         .arg(run.falseResults));
    };
    reportWindow(QStringLiteral("With \"Log\" checked (the window's default): the goals are judged "
                                "here"),
                 logged);
    const double oursPer = logged.wall / count;
    const double ownByDifference = oursPer - floorPer;
    report.Goal(QStringLiteral("own time under 0.2 ms per exchange"), ownByDifference < 0.2e-3,
                QStringLiteral("%1 ms").arg(ownByDifference * 1e3, 0, 'f', 4));
    // Half the rate is the same as at most twice the time per exchange: a client at 0.05 ms allows
    // the window 0.10 ms.
    report.Goal(QStringLiteral("at least half the blocking client's exchanges per second"),
                oursPer <= 2 * floorPer,
                QStringLiteral("%1 of the client's rate").arg(floorPer / oursPer, 0, 'f', 3));
    const double promptMedian = median(logged.promptToReturn);
    const double promptP99 = percentile(logged.promptToReturn, 0.99);
    report.Goal(QStringLiteral("prompt to return: median at most 0.05 ms"), promptMedian <= 0.05e-3,
                QStringLiteral("%1 ms").arg(promptMedian * 1e3, 0, 'f', 4));
    report.Goal(QStringLiteral("prompt to return: 99th percentile at most 1 ms"), promptP99 <= 1e-3,
                QStringLiteral("%1 ms").arg(promptP99 * 1e3, 0, 'f', 4));

    // Reported for comparison only; no goal is judged on this run.
    reportWindow(QStringLiteral("With \"Log\" unchecked: the same without the pane"), unlogged);

    if (!options.Flag(QStringLiteral("--no-silent"))) {
        report.Section(QStringLiteral("A wait on a silent drive for its time-out (TimeoutTicks %1)")
                           .arg(fm.TimeoutTicks));
        DriveSimOptions quiet;
        quiet.silent = true;
        DriveSim silent(quiet);
        // Moves the window from the answering drive to the silent one, so the next command can end
        // only by its time-out.
        if (!openOn(fm, silent, TBaudRate::br115200))
            return 1;
        Span wait;
        const bool result = fm.SendCommand(cr, prompt);
        // Wall and CPU time are taken right after the call, before anything is printed, so
        // reporting does not count as part of the wait.
        const double wall = wait.Wall();
        const double cpu = wait.ThreadCpu();
        report.Figure(QStringLiteral("wall time"), wall, QStringLiteral("s"));
        report.Figure(QStringLiteral("GUI thread CPU"), cpu * 1e3, QStringLiteral("ms"));
        report.Figure(QStringLiteral("process CPU (with the drive)"), wait.ProcessCpu() * 1e3,
                      QStringLiteral("ms"));
        // True is the expected result even though no prompt came, so the return value alone does
        // not tell an answer from a time-out. The bounds of 9 and 12 s leave room around the
        // nominal 10 s.
        report.Check(QStringLiteral("the wait ran its time-out (about 10 s) and returned true"),
                     result && wall > 9 && wall < 12, QStringLiteral("%1 s").arg(wall, 0, 'f', 2));
        // Shows that the wait sleeps instead of polling busily: over 10 s of wall time the GUI
        // thread may use less than 0.1 s.
        report.Goal(QStringLiteral("under 1% of one core"), cpu / wall < 0.01,
                    QStringLiteral("%1%").arg(100 * cpu / wall, 0, 'f', 3));
    }
    return report.ExitCode();
}
