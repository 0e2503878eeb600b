// The soak run: a chatty drive on a 115200 baud line for a long time, with
// "Log" and "Log To File" checked. Memory must stay flat (the pane's cap and
// the bound on the received-text buffer hold) and every byte must be logged.
// Then a flood without line ends, with the session log off and then on: the
// log writes the open line as it comes, so the run with it takes little more
// memory than the one without, and the log holds every byte.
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

#include <QAction>
#include <QCheckBox>
#include <QDir>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {
constexpr qsizetype kPiece = 8192;
constexpr int kBaud = 115200;
// Memory counts as flat when the end is this close to the figure after the first tenth.
constexpr qint64 kFlatKb = 4 * 1024;
constexpr qsizetype kFloodPiece = 256 * 1024;
// The flood's rise of memory with the session log, over the rise without it.
constexpr qint64 kSessionFloodKb = 64 * 1024;

// The session log's text of the run, the time stamps and continuation marks
// taken off and its pieces joined: the one line the drive sent.
QByteArray sessionLogLine() {
    const QStringList logs =
        QDir(ProgramFolder()).entryList({QStringLiteral("Session-*.log")}, QDir::Files);
    if (logs.size() != 1)
        return {};
    QByteArray line;
    constexpr qsizetype kStamp = 25; // "2026-12-24 14:03:07.412  "
    for (const QByteArray& piece : readFile(ProgramFolder() + logs.front()).split('\n')) {
        const QByteArray text = piece.mid(kStamp);
        if (!text.startsWith("* "))
            line += text.startsWith("+ ") ? text.mid(2) : text;
    }
    return line;
}

void removeSessionLogs() {
    QDir folder(ProgramFolder());
    for (const QString& name : folder.entryList({QStringLiteral("Session-*.log")}, QDir::Files))
        folder.remove(name);
}

// A flood of mb MiB without line ends, "Log" off and "Log To File" on, with
// the session log on or off: the rise of VmRSS over the run's start in KiB,
// -1 when the drive did not start.
qint64 floodWithoutLineEnds(TfmMain& fm, Report& report, double mb, bool session) {
    const QString log = ProgramFolder() + QStringLiteral("Logs.txt");
    DriveSimOptions options;
    options.recordBytes = false;
    DriveSim sim(options);
    if (!openOn(fm, sim, TBaudRate::br3125000))
        return -1;
    fm.cbToLog->setChecked(false);
    fm.cbToFile->setChecked(true);
    fm.cbToFileClick(nullptr);
    removeSessionLogs();
    fm.acSessionLog->setChecked(session);
    fm.acSessionLogExecute(nullptr);
#ifdef __GLIBC__
    malloc_trim(0); // what the last run freed counts for neither
#endif
    const qint64 rssStart = VmRssKb();
    qint64 rssPeak = rssStart;
    const TextFlood text(kFloodPiece, TextFlood::LineEnds::None);
    FloodPlan plan;
    plan.pieces = qMax<qint64>(1, qint64(mb * 1024 * 1024 / kFloodPiece));
    plan.aheadBytes = 4 * kFloodPiece;
    const FloodResult run =
        RunFlood(sim, text, log, plan, [&](double, qint64) { rssPeak = qMax(rssPeak, VmRssKb()); });
    fm.acSessionLog->setChecked(false);
    fm.acSessionLogExecute(nullptr);
    rssPeak = qMax(rssPeak, VmRssKb());
    const QString with =
        session ? QStringLiteral(", Session Log on") : QStringLiteral(", Session Log off");
    report.Figure(QStringLiteral("absorbed rate") + with, run.logged / run.seconds / 1048576.0,
                  QStringLiteral("MiB/s"));
    report.Figure(QStringLiteral("VmRSS rise over the run's start") + with,
                  (rssPeak - rssStart) / 1024.0, QStringLiteral("MiB"), 1);
    report.Note(
        QStringLiteral("VmRSS at the start %1, highest %2").arg(MiB(rssStart), MiB(rssPeak)));
    QString problem;
    const bool logged = run.complete && text.LogMatches(log, run.pieces, &problem);
    report.Check(QStringLiteral("every byte sent is in \"Logs.txt\"") + with, logged, problem);
    if (session) {
        QByteArray sent;
        for (qint64 i = 0; i < run.pieces; ++i)
            sent += text.Piece(i);
        report.Check(QStringLiteral("every byte sent is in the session log"),
                     sessionLogLine() == sent);
        removeSessionLogs();
    }
    return rssPeak - rssStart;
}
} // namespace

int main(int argc, char** argv) {
    WindowBench bench(argc, argv,
                      {QStringLiteral("--seconds N  length of the run (default 60; the full "
                                      "soak is 3600)"),
                       QStringLiteral("--flood-mb N size of the flood without line ends in MiB "
                                      "(default 20)")});
    const BenchOptions& options = bench.Options();
    Report& report = bench.Results();
    TfmMain& fm = bench.Window();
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
    fm.cbToFileClick(nullptr);

    const qint64 rssStart = VmRssKb();
    qint64 rssTenth = -1;
    qint64 rssMaxAfterTenth = 0;
    const TextFlood text(kPiece);
    FloodPlan plan;
    plan.feedSeconds = seconds;
    plan.aheadBytes = 4 * kPiece; // about 3 s of line
    plan.checkMs = 200;
    const FloodResult run = RunFlood(sim, text, log, plan, [&](double elapsed, qint64) {
        if (elapsed < seconds / 10)
            return;
        const qint64 rss = VmRssKb();
        if (rssTenth < 0)
            rssTenth = rss;
        rssMaxAfterTenth = qMax(rssMaxAfterTenth, rss);
    });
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
    const bool same = run.complete && text.LogMatches(log, run.pieces, &problem);
    if (!run.complete)
        problem = QStringLiteral("%1 of %2 bytes logged").arg(run.logged).arg(run.bytes);
    report.Check(QStringLiteral("every byte sent is in \"Logs.txt\", CR as LF"), same, problem);
    report.Goal(QStringLiteral("memory flat: VmRSS at the end within 4 MiB of the figure after the "
                               "first 10%"),
                rssTenth >= 0 && rssEnd - rssTenth <= kFlatKb,
                QStringLiteral("%1 KiB growth").arg(rssEnd - rssTenth));

    const double floodMb = qMax(1.0, options.Number(QStringLiteral("--flood-mb"), 20));
    report.Section(QStringLiteral("Flood: %1 MiB without line ends, unthrottled, Log To File, Log "
                                  "unchecked; Session Log off, then on")
                       .arg(floodMb));
    const qint64 riseOff = floodWithoutLineEnds(fm, report, floodMb, false);
    const qint64 riseOn = floodWithoutLineEnds(fm, report, floodMb, true);
    if (riseOff < 0 || riseOn < 0)
        return 1;
    report.Goal(QStringLiteral("memory with the Session Log within 64 MiB of the run without it"),
                riseOn - riseOff <= kSessionFloodKb,
                QStringLiteral("%1 MiB more").arg((riseOn - riseOff) / 1024.0, 0, 'f', 1));
    return report.ExitCode();
}
