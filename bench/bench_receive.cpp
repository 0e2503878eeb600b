// The receive path under a flood and on a paced line (byte by byte, and
// through a simulated USB adapter): bytes per second that the window absorbs
// with "Log" and "Log To File" checked, its CPU time, peak memory, how late
// its timer ticks, and whether every byte reached "Logs.txt". The paced line
// runs twice, without and with the session log, which must cost next to
// nothing and hold every line.
#include "Application.h"
#include "BenchOptions.h"
#include "BenchWindow.h"
#include "DriveSim.h"
#include "LogFlood.h"
#include "Measure.h"
#include "ProcessMemory.h"
#include "ProgramFolder.h"
#include "Report.h"
#include "SessionLog.h"
#include "TComPort.h"
#include "TestSupport.h"
#include "TextFlood.h"
#include "TickRecorder.h"
#include "WindowFixture.h"
#include "uMain.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QTimer>

namespace {
constexpr qsizetype kFloodPiece = 256 * 1024;
constexpr qsizetype kPacedPiece = 4096;
// Turns of the paced line without and with the session log, each of them.
constexpr int kPacedRounds = 4;
constexpr double kMiB = 1024.0 * 1024.0;

void checkLogBoxes(TfmMain& fm) {
    fm.cbToLog->setChecked(true);
    fm.cbToFile->setChecked(true);
    fm.cbToFileClick(nullptr);
}

void turnSessionLog(TfmMain& fm, bool on) {
    fm.acSessionLog->setChecked(on);
    fm.acSessionLogExecute(nullptr);
}

// Removes earlier session logs; the run's own is then the only one.
void removeSessionLogs() {
    QDir folder(ProgramFolder());
    for (const QString& name : folder.entryList({QStringLiteral("Session-*.log")}, QDir::Files))
        folder.remove(name);
}

// Every line of the text in the session log, in order, after its time stamp;
// empty when they are, else what differs. The flood's lines end in CR LF, or
// in CR where a piece ends between the two.
QString sessionLogProblem(const TextFlood& text, const FloodResult& run) {
    QByteArray sent;
    for (qint64 i = 0; i < run.pieces; ++i)
        sent += text.Piece(i);
    sent.replace("\r\n", "\n").replace('\r', '\n');
    QList<QByteArray> want = sent.split('\n');
    if (want.back().isEmpty())
        want.removeLast();
    const QStringList logs =
        QDir(ProgramFolder()).entryList({QStringLiteral("Session-*.log")}, QDir::Files);
    QList<QByteArray> got;
    if (logs.size() == 1)
        got = readFile(ProgramFolder() + logs.front()).split('\n');
    if (!got.isEmpty() && got.back().isEmpty())
        got.removeLast();
    constexpr qsizetype kStamp = 25; // "2026-12-24 14:03:07.412  "
    qsizetype same = 0;
    while (same < got.size() && same < want.size() && got[same].mid(kStamp) == want[same])
        ++same;
    if (logs.size() == 1 && same == want.size() && got.size() == want.size())
        return {};
    return QStringLiteral("%1 session logs; %2 of %3 lines match, %4 lines logged")
        .arg(logs.size())
        .arg(same)
        .arg(want.size())
        .arg(got.size());
}

// Empty when "Logs.txt" holds every byte of the run, else what is wrong.
QString logProblem(const TextFlood& text, const FloodResult& run, const QString& log) {
    if (!run.complete)
        return QStringLiteral("%1 of %2 bytes logged").arg(run.logged).arg(run.bytes);
    QString problem;
    return text.LogMatches(log, run.pieces, &problem) ? QString() : problem;
}

void verifyLog(Report& report, const TextFlood& text, const FloodResult& run, const QString& log) {
    const QString problem = logProblem(text, run, log);
    report.Check(QStringLiteral("every byte sent is in \"Logs.txt\", CR as LF"), problem.isEmpty(),
                 problem);
}
} // namespace

int main(int argc, char** argv) {
    UseOffscreenPlatform();
    TestFolders folders;
    Application app(argc, argv);
    const BenchOptions options(
        app.arguments(), {QStringLiteral("--mb N       size of the flood in MiB (default 20)"),
                          QStringLiteral("--paced S    seconds of the 115200 baud case, 0 to "
                                         "skip (default 60)")});
    const double floodMiB = options.Number(QStringLiteral("--mb"), 20);
    const double pacedSeconds = options.Number(QStringLiteral("--paced"), 60);
    const QString log = ProgramFolder() + QStringLiteral("Logs.txt");
    Report report;

    TfmMain fm;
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
            int packetBytes;
        } lines[] = {
            {QStringLiteral("paced byte by byte"), 0},
            {QStringLiteral("through a simulated USB adapter (62-byte packets, 1 ms latency)"), 62},
        };
        const TextFlood text(kPacedPiece);
        const qint64 turnPieces =
            qMax<qint64>(1, qint64(pacedSeconds * 11520 / kPacedRounds / kPacedPiece));
        for (const auto& line : lines) {
            report.Section(QStringLiteral("%1 s of text at 115200 baud, %2, Log and Log To File, "
                                          "as much again with the Session Log too, in %3 turns")
                               .arg(pacedSeconds)
                               .arg(line.title)
                               .arg(2 * kPacedRounds));
            FloodResult sum[2];
            QStringList problems;
            // Off, on, on, off, ...: a machine that grows busier or quieter
            // meanwhile weighs on both sides alike.
            for (int turn = 0; turn < 2 * kPacedRounds; ++turn) {
                const bool session = turn % 4 == 1 || turn % 4 == 2;
                DriveSimOptions paced;
                paced.throttleBaud = 115200;
                paced.packetBytes = line.packetBytes;
                paced.packetLatencyMs = 1;
                DriveSim sim(paced);
                if (!openOn(fm, sim, TBaudRate::br115200))
                    return 1;
                checkLogBoxes(fm);
                removeSessionLogs();
                turnSessionLog(fm, session);
                FloodPlan plan;
                plan.pieces = turnPieces;
                plan.aheadBytes = qint64(1) << 40;
                plan.checkMs = 250;
                const FloodResult run = RunFlood(sim, text, log, plan);
                turnSessionLog(fm, false);
                problems << logProblem(text, run, log);
                if (session)
                    problems << sessionLogProblem(text, run);
                FloodResult& total = sum[session];
                total.logged += run.logged;
                total.seconds += run.seconds;
                total.guiCpu += run.guiCpu;
                total.programCpu += run.programCpu;
                total.processCpu += run.processCpu;
            }
            double share[2];
            for (const bool session : {false, true}) {
                const FloodResult& total = sum[session];
                const QString with = session ? QStringLiteral(", Session Log on")
                                             : QStringLiteral(", Session Log off");
                share[session] = total.programCpu / total.seconds;
                report.Figure(QStringLiteral("bytes") + with, double(total.logged),
                              QStringLiteral("B"), 0);
                report.Figure(QStringLiteral("line rate reached") + with,
                              total.logged / total.seconds, QStringLiteral("B/s"), 0);
                report.Figure(QStringLiteral("GUI thread CPU") + with, total.guiCpu,
                              QStringLiteral("s"));
                report.Figure(QStringLiteral("program CPU (GUI and receiving thread)") + with,
                              total.programCpu, QStringLiteral("s"));
                report.Figure(QStringLiteral("process CPU (with the simulated drive)") + with,
                              total.processCpu, QStringLiteral("s"));
                report.Goal(QStringLiteral("program CPU at most 3% of wall time") + with,
                            share[session] <= 0.03,
                            QStringLiteral("%1%").arg(100 * share[session], 0, 'f', 2));
            }
            const double cost = share[1] - share[0];
            report.Goal(QStringLiteral("Session Log within 0.5% of a core of the turns without it"),
                        cost <= 0.005,
                        QStringLiteral("%1% of a core, on - off").arg(100 * cost, 0, 'f', 2));
            problems.removeAll(QString());
            report.Check(QStringLiteral("every byte sent is in \"Logs.txt\", CR as LF, and every "
                                        "line in the session log, time-stamped"),
                         problems.isEmpty(), problems.join(QStringLiteral("; ")));
        }

        // The session log's own work, apart from the noise of whole runs: the
        // same text a byte a chunk, as the paced line hands it over.
        report.Section(
            QStringLiteral("The session log's own work for %1 s of text at 115200 baud, a byte "
                           "a chunk")
                .arg(pacedSeconds));
        removeSessionLogs();
        const qint64 bytes = qint64(pacedSeconds * 11520);
        double cpu = 0;
        {
            SessionLog session(ProgramFolder(), QDateTime::currentDateTime());
            const Span span;
            for (qint64 piece = 0, done = 0; done < bytes; ++piece) {
                const QByteArray chunk = text.Piece(piece);
                for (qsizetype i = 0; i < chunk.size() && done < bytes; ++i, ++done) {
                    session.Received(chunk.sliced(i, 1));
                    // Written four times a second of line, as the window does.
                    if (done % 2880 == 2879)
                        session.Write();
                }
            }
            session.Write();
            cpu = span.ThreadCpu();
        }
        removeSessionLogs();
        report.Figure(QStringLiteral("bytes"), double(bytes), QStringLiteral("B"), 0);
        report.Figure(QStringLiteral("CPU"), cpu, QStringLiteral("s"));
        report.Goal(QStringLiteral("at most 0.5% of a core"), cpu / pacedSeconds <= 0.005,
                    QStringLiteral("%1% of a core").arg(100 * cpu / pacedSeconds, 0, 'f', 3));
    }
    return report.ExitCode();
}
