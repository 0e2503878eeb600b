// The soak run: a chatty drive on a 115200 baud line for a long time, with
// "Log" and "Log To File" checked. Memory must stay flat (the pane's cap and
// the bound on the received-text buffer hold) and every byte must be logged.
#include "Application.h"
#include "BenchOptions.h"
#include "DriveSim.h"
#include "LogFlood.h"
#include "Measure.h"
#include "ProcessMemory.h"
#include "ProgramFolder.h"
#include "Report.h"
#include "TComPort.h"
#include "TestSupport.h"
#include "TextFlood.h"
#include "WindowBench.h"
#include "WindowFixture.h"
#include "uMain.h"

#include <QCheckBox>

namespace {
// About 0.7 s of line at 115200 baud.
constexpr qsizetype kPiece = 8192;
constexpr int kBaud = 115200;
// Memory counts as flat when the end is this close to the figure after the first tenth.
constexpr qint64 kFlatKb = 4 * 1024;
} // namespace

int main(int argc, char** argv) {
    WindowBench bench(argc, argv,
                      {QStringLiteral("--seconds N  length of the run (default 60; the full "
                                      "soak is 3600)")});
    const BenchOptions& options = bench.Options();
    Report& report = bench.Results();
    TfmMain& fm = bench.Window();
    // At least one second, so that a zero or negative option still gives a run with a first tenth
    // to measure.
    const double seconds = qMax(1.0, options.Number(QStringLiteral("--seconds"), 60));
    const QString log = ProgramFolder() + QStringLiteral("Logs.txt");
    report.Section(QStringLiteral("Soak: %1 s of chatty drive at %2 baud, Log and Log To File")
                       .arg(seconds)
                       .arg(kBaud));

    DriveSimOptions chatty;
    chatty.throttleBaud = kBaud;
    DriveSim sim(chatty);
    if (!openOn(fm, sim, TBaudRate::br115200))
        return 1;
    fm.cbToLog->setChecked(true);
    fm.cbToFile->setChecked(true);
    // The handler is called directly because setChecked() emits no clicked signal.
    fm.cbToFileClick(nullptr);

    const qint64 rssStart = VmRssKb();
    // -1 means that no figure has been taken yet; the goal at the end fails if it is still so.
    qint64 rssTenth = -1;
    qint64 rssMaxAfterTenth = 0;
    const TextFlood text(kPiece);
    FloodPlan plan;
    // The run is bounded by time instead of a number of pieces; how many were sent comes back in
    // run.pieces, which the log comparison needs.
    plan.feedSeconds = seconds;
    plan.aheadBytes = 4 * kPiece; // about 3 s of line
    plan.checkMs = 200;
    // Called during the run. Looks in the first tenth are passed over, while buffers and the pane
    // still fill: 6 s of the default 60. The first look after that gives the baseline, and later
    // ones can only raise the maximum.
    const FloodResult run = RunFlood(sim, text, log, plan, [&](double elapsed, qint64) {
        if (elapsed < seconds / 10)
            return;
        const qint64 rss = VmRssKb();
        if (rssTenth < 0)
            rssTenth = rss;
        rssMaxAfterTenth = qMax(rssMaxAfterTenth, rss);
    });
    // Both figures are read before the log is compared, so that the comparison's memory stays out
    // of them.
    const qint64 rssEnd = VmRssKb();
    const qint64 hwm = VmHwmKb();

    report.Figure(QStringLiteral("bytes sent and logged"), double(run.logged), QStringLiteral("B"),
                  0);
    report.Figure(QStringLiteral("wall time"), run.seconds, QStringLiteral("s"));
    report.Figure(QStringLiteral("line rate reached"), run.logged / run.seconds,
                  QStringLiteral("B/s"), 0);
    report.Figure(QStringLiteral("GUI thread CPU / wall"), 100 * run.guiCpu / run.seconds,
                  QStringLiteral("%"), 1);
    report.Note(QStringLiteral("VmRSS at start %1, after the first 10% %2, highest after that %3, "
                               "at the end %4")
                    .arg(MiB(rssStart), MiB(rssTenth), MiB(rssMaxAfterTenth), MiB(rssEnd)));
    report.Note(QStringLiteral("VmHWM (peak) at the end %1").arg(MiB(hwm)));
    QString problem;
    // The contents are compared only for a complete run; otherwise the byte counts below become
    // the message.
    const bool same = run.complete && text.LogMatches(log, run.pieces, &problem);
    if (!run.complete)
        problem = QStringLiteral("%1 of %2 bytes logged").arg(run.logged).arg(run.bytes);
    report.Check(QStringLiteral("every byte sent is in \"Logs.txt\", CR as LF"), same, problem);
    // One-sided: 4096 KiB of growth over the baseline still passes, and so does a shrinking
    // process. A peak in between shows in the note above but does not fail the goal.
    report.Goal(QStringLiteral("memory flat: VmRSS at the end within 4 MiB of the figure after the "
                               "first 10%"),
                rssTenth >= 0 && rssEnd - rssTenth <= kFlatKb,
                QStringLiteral("%1 KiB growth").arg(rssEnd - rssTenth));
    return report.ExitCode();
}
