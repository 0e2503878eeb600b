// The receive path under a flood and on a paced line (byte by byte, through a
// simulated USB adapter, and through a token bucket at 115200 and 921600 baud
// beside a blocking client and a technician's Python script on the same
// delivery): bytes per second that the window absorbs with "Log" and "Log To
// File" checked, its CPU time, peak memory, how late its timer ticks, and
// whether every byte reached "Logs.txt".
// The byte-paced line then runs again in turns without and with the session
// log, which must cost next to nothing and hold every line.
#include "Application.h"
#include "BenchOptions.h"
#include "BlockingClient.h"
#include "DriveSim.h"
#include "LogFlood.h"
#include "Measure.h"
#include "ProcessMemory.h"
#include "ProgramFolder.h"
#include "PythonClient.h"
#include "Report.h"
#include "SessionLog.h"
#include "SimSupport.h"
#include "TComPort.h"
#include "TestSupport.h"
#include "TextFlood.h"
#include "TickRecorder.h"
#include "WindowBench.h"
#include "WindowFixture.h"
#include "uMain.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QTemporaryFile>
#include <QTimer>

namespace {
// The default 20 MiB flood is 80 of these pieces; a size that is no multiple of 256 KiB is rounded
// down.
constexpr qsizetype kFloodPiece = 256 * 1024;
// One piece is about 0.36 s of line at 115200 baud (4096 of 11520 bytes a second), so a paced run
// may fall short of its nominal length by up to that much.
constexpr qsizetype kPacedPiece = 4096;
// Turns of the paced line without and with the session log, each of them.
constexpr int kPacedRounds = 4;
constexpr double kMiB = 1024.0 * 1024.0;

void checkLogBoxes(TfmMain& fm) {
    fm.cbToLog->setChecked(true);
    fm.cbToFile->setChecked(true);
    // setChecked() emits no clicked signal, so the click handler is called by hand, after both
    // boxes have their state.
    fm.cbToFileClick(nullptr);
}

// Stays all zero when the client or its file cannot be opened; the byte count then differs from
// the expected one and the check in reportCapture fails.
struct ClientRun {
    double wall = 0;
    double cpu = 0; // its thread
    qint64 bytes = 0;
};

// The same text from a drive of its own read by the blocking client, which
// writes it to a file as it comes.
ClientRun receiveWithClient(DriveSimOptions options, const TextFlood& text, qint64 pieces) {
    // options is a copy, so the caller's settings stay as they were for the next reference run.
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
    // The clock starts once port and file are open, so the setup is not counted. The pieces are
    // handed over before this thread begins to read, so SendRaw must not wait for a reader.
    const Span span;
    for (qint64 i = 0; i < pieces; ++i)
        sim->SendRaw(text.Piece(i));
    run.bytes = client.Receive(pieces * text.PieceSize(), log);
    run.wall = span.Wall();
    // Receive ran in this thread, so the thread's CPU time covers the reading and the file
    // writing, and the queueing of the pieces as well.
    run.cpu = span.ThreadCpu();
    return run;
}

// The same text from a drive of its own captured by the technician's Python
// script into a file.
CaptureRun receiveWithScript(DriveSimOptions options, const TextFlood& text, qint64 pieces,
                             int baud) {
    options.recordBytes = false;
    const auto sim = startSim(options);
    QTemporaryFile log;
    PythonClient script;
    CaptureRun run;
    // The file must be open first: a QTemporaryFile has no name to give the script until then.
    if (!log.open()) {
        run.error = log.errorString();
    } else if (!script.StartCapture(sim->SlavePath(), baud, pieces * text.PieceSize(),
                                    log.fileName())) {
        run.error = script.ErrorString();
    } else {
        // Sent only after StartCapture has succeeded, so that the script is there to take the
        // first bytes.
        for (qint64 i = 0; i < pieces; ++i)
            sim->SendRaw(text.Piece(i));
        // Replaces the whole result. The two failing branches set just the error, and the caller
        // looks at started before it uses the figures.
        run = script.FinishCapture();
    }
    return run;
}

// A reference's figures for the text it wrote to a file; who names it in the check.
void reportCapture(Report& report, const QString& who, double wall, double cpu, qint64 bytes,
                   qint64 expected) {
    report.Figure(QStringLiteral("wall time"), wall, QStringLiteral("s"));
    report.Figure(QStringLiteral("CPU"), cpu, QStringLiteral("s"));
    // The share of one core: 0.6 s of CPU in 60 s of wall time shows as 1%.
    report.Figure(QStringLiteral("CPU / wall"), 100 * cpu / wall, QStringLiteral("%"), 2);
    report.Check(QStringLiteral("%1 received every byte").arg(who), bytes == expected,
                 QStringLiteral("%1 bytes").arg(bytes));
}

// Checks the action before calling its handler, the order in which a click on a checkable action
// works; setChecked() alone does not emit triggered.
void turnSessionLog(TfmMain& fm, bool on) {
    fm.acSessionLog->setChecked(on);
    fm.acSessionLogExecute(nullptr);
}

// Removes earlier session logs; the run's own is then the only one.
void removeSessionLogs() {
    // sessionLogProblem accepts exactly one matching file in this folder, so a log left by an
    // earlier turn would fail the check.
    QDir folder(ProgramFolder());
    for (const QString& name : folder.entryList({QStringLiteral("Session-*.log")}, QDir::Files))
        folder.remove(name);
}

// Every line of the text in the session log, in order, after its time stamp;
// empty when they are, else what differs. The flood's lines end in CR LF, or
// in CR where a piece ends between the two.
QString sessionLogProblem(const TextFlood& text, const FloodResult& run) {
    // Built again from the piece numbers, which works because Piece gives the same text for the
    // same number as it did during the run.
    QByteArray sent;
    for (qint64 i = 0; i < run.pieces; ++i)
        sent += text.Piece(i);
    // CR LF has to go first. "a\r\nb\rc" becomes "a\nb\nc"; with the single CRs replaced first,
    // the CR LF would turn into two line ends and add an empty line.
    sent.replace("\r\n", "\n").replace('\r', '\n');
    QList<QByteArray> want = sent.split('\n');
    // A text that ends in a line end splits into one empty item too many: "a\nb\n" gives "a", "b"
    // and "". back() is valid here, as split() returns at least one item.
    if (want.back().isEmpty())
        want.removeLast();
    const QStringList logs =
        QDir(ProgramFolder()).entryList({QStringLiteral("Session-*.log")}, QDir::Files);
    QList<QByteArray> got;
    // With no log or several, got stays empty, no line matches, and the message below tells how
    // many files there were.
    if (logs.size() == 1)
        got = readFile(ProgramFolder() + logs.front()).split('\n');
    // The list may be empty here, unlike want, and back() on an empty list is undefined.
    if (!got.isEmpty() && got.back().isEmpty())
        got.removeLast();
    // 23 characters of date and time to the millisecond, then two spaces.
    constexpr qsizetype kStamp = 25; // "2026-12-24 14:03:07.412  "
    qsizetype same = 0;
    // Stops at the first difference, so the count is also the index of the first wrong line. mid()
    // gives an empty text for a line shorter than the stamp.
    while (same < got.size() && same < want.size() && got[same].mid(kStamp) == want[same])
        ++same;
    // Both sizes matter: with 3 lines wanted and 4 logged, same reaches 3 and only the second
    // comparison notices the extra line.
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
    // An incomplete run is told by its byte counts, without comparing the contents of a log known
    // to be short.
    if (!run.complete)
        return QStringLiteral("%1 of %2 bytes logged").arg(run.logged).arg(run.bytes);
    QString problem;
    return text.LogMatches(log, run.pieces, &problem) ? QString() : problem;
}

// One check per run. The session log's turns call logProblem themselves instead and gather their
// findings into a single check.
void verifyLog(Report& report, const TextFlood& text, const FloodResult& run, const QString& log) {
    const QString problem = logProblem(text, run, log);
    report.Check(QStringLiteral("every byte sent is in \"Logs.txt\", CR as LF"), problem.isEmpty(),
                 problem);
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
            double scriptShare; // of the Python script's CPU share, at most (0: neither it
                                // nor the blocking client)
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
        const TextFlood text(kPacedPiece);
        const qint64 turnPieces =
            qMax<qint64>(1, qint64(pacedSeconds * 11520 / kPacedRounds / kPacedPiece));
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
            FloodPlan plan;
            plan.pieces = qMax<qint64>(1, qint64(pacedSeconds * line.baud / 10 / kPacedPiece));
            plan.aheadBytes = qint64(1) << 40;
            // The feeder's looks wake the window's thread too, so they come
            // seldom, and often only near the end.
            plan.checkMs = 1000;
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
            if (line.scriptShare > 0) {
                const ClientRun client = receiveWithClient(paced, text, plan.pieces);
                report.Note(QStringLiteral("The blocking client, same text on the same delivery, "
                                           "written to a file:"));
                reportCapture(report, QStringLiteral("the blocking client"), client.wall,
                              client.cpu, client.bytes, plan.pieces * kPacedPiece);
                report.Figure(QStringLiteral("program CPU share / the blocking client's"),
                              share / (client.cpu / client.wall), QString());
                const CaptureRun script = receiveWithScript(paced, text, plan.pieces, line.baud);
                if (!script.started) {
                    report.Note(QStringLiteral("Not measured: the Python script (%1), and the "
                                               "goal against its CPU share")
                                    .arg(script.error));
                    continue;
                }
                report.Note(QStringLiteral("The technician's Python script (pyserial), same text "
                                           "on the same delivery, written to a file:"));
                reportCapture(report, QStringLiteral("the Python script"), script.wall, script.cpu,
                              script.bytes, plan.pieces * kPacedPiece);
                const double ratio = share / (script.cpu / script.wall);
                report.Goal(QStringLiteral("program CPU share at most %1 of the Python script's")
                                .arg(line.scriptShare),
                            ratio <= line.scriptShare,
                            QStringLiteral("%1 of the script's").arg(ratio, 0, 'f', 3));
            }
        }

        // The byte-paced line in turns off, on, on, off, ...: a machine that
        // grows busier or quieter meanwhile weighs on both sides alike.
        {
            report.Section(QStringLiteral("%1 s of text at 115200 baud, paced byte by byte, Log "
                                          "and Log To File, as much again with the Session Log "
                                          "too, in %2 turns")
                               .arg(pacedSeconds)
                               .arg(2 * kPacedRounds));
            FloodResult sum[2];
            QStringList problems;
            for (int turn = 0; turn < 2 * kPacedRounds; ++turn) {
                const bool session = turn % 4 == 1 || turn % 4 == 2;
                DriveSimOptions paced;
                paced.throttleBaud = 115200;
                DriveSim sim(paced);
                if (!openOn(fm, sim, TBaudRate::br115200))
                    return 1;
                checkLogBoxes(fm);
                removeSessionLogs();
                turnSessionLog(fm, session);
                FloodPlan plan;
                plan.pieces = turnPieces;
                plan.aheadBytes = qint64(1) << 40;
                plan.checkMs = 1000;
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
                report.Figure(QStringLiteral("program CPU (GUI and receiving thread)") + with,
                              total.programCpu, QStringLiteral("s"));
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
                    session.Received(chunk.sliced(i, 1), {{0, SteadyNowNs()}});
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
