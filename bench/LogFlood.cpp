/*
 * Drives a flood from a timer on the calling thread's event loop. Each look reads the log's size,
 * notes growth, reports it through onCheck, tops up the drive and then decides whether to stop.
 * The gap between bytes fed and bytes logged is what paces the feeding.
 */
#include "LogFlood.h"

#include "DriveSim.h"
#include "Measure.h"
#include "TextFlood.h"

#include <QEventLoop>
#include <QTimer>

#include <sys/stat.h>

namespace {
constexpr int kEndCheckMs = 5;

// The traffic log's size, -1 when it does not exist.
qint64 FileSize(const QString& path) {
    struct stat info {};
    return stat(path.toLocal8Bit().constData(), &info) == 0 ? qint64(info.st_size) : -1;
}
} // namespace

FloodResult RunFlood(DriveSim& sim, const TextFlood& text, const QString& logPath,
                     const FloodPlan& plan, const std::function<void(double, qint64)>& onCheck) {
    FloodResult result;
    // Text already in the log before the run is left out of the count.
    const qint64 logStart = qMax<qint64>(0, FileSize(logPath));
    qint64 lastLogged = -1;
    double lastGrowth = 0;
    const Span span;

    const auto feeding = [&](double elapsed) {
        return plan.pieces >= 0 ? result.pieces < plan.pieces : elapsed < plan.feedSeconds;
    };
    const auto feed = [&](double elapsed, qint64 logged) {
        const double cpu = ThreadCpuSeconds();
        // elapsed stays fixed within one call, so a timed run leaves this loop through the
        // aheadBytes limit; it has to be above 0 for anything to be sent.
        while (feeding(elapsed) && result.bytes - logged < plan.aheadBytes) {
            sim.SendRaw(text.Piece(result.pieces++));
            result.bytes += text.PieceSize();
        }
        sim.ClearRecords();
        result.feederCpu += ThreadCpuSeconds() - cpu;
    };

    QEventLoop loop;
    QTimer check;
    check.setInterval(plan.checkMs);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        const double elapsed = span.Wall();
        const qint64 logged = qMax<qint64>(0, FileSize(logPath)) - logStart;
        if (logged != lastLogged) {
            lastLogged = logged;
            lastGrowth = elapsed;
        }
        result.logged = logged;
        if (onCheck)
            onCheck(elapsed, logged);
        feed(elapsed, logged);
        // More logged than fed ends the run too, but not as complete.
        if (!feeding(elapsed) && logged >= result.bytes) {
            result.complete = logged == result.bytes;
            loop.quit();
        } else if (elapsed - lastGrowth > plan.stallSeconds) {
            loop.quit();
        } else if (!feeding(elapsed) && logged > 0) {
            // Looked at often once the end is near, so that the run's time
            // is the log's, not a multiple of the looks' period.
            const double restMs = 1000.0 * double(result.bytes - logged) * elapsed / double(logged);
            // With 9000 kB logged after 3 s and 30 kB to go, the rest takes about 10 ms; under a
            // 20 ms period the looks drop to 5 ms.
            if (restMs <= plan.checkMs)
                check.setInterval(qMin(plan.checkMs, kEndCheckMs));
        }
    });
    feed(0, 0);
    check.start();
    loop.exec();
    result.seconds = span.Wall();
    result.guiCpu = span.ThreadCpu() - result.feederCpu;
    result.processCpu = span.ProcessCpu();
    result.programCpu = span.ProgramCpu() - result.feederCpu;
    return result;
}
