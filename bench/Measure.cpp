/*
 * Reads wall and CPU time through clock_gettime, and per-thread figures from /proc/self/task,
 * where threads are picked by name. The named-thread sums cover just the threads found at the
 * moment of the call, so a thread that ends takes its whole time out of the next sum. Span keeps a
 * starting value of each clock, and its getters subtract these from fresh readings.
 */
#include "Measure.h"

#include <QDir>
#include <QFile>

#include <ctime>

namespace {
double clockSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
} // namespace

double WallSeconds() {
    return clockSeconds(CLOCK_MONOTONIC);
}

double ThreadCpuSeconds() {
    return clockSeconds(CLOCK_THREAD_CPUTIME_ID);
}

double ProcessCpuSeconds() {
    return clockSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

double DriveCpuSeconds() {
    return NamedThreadsCpuSeconds("drive-sim");
}

namespace {
// The contents of file (a name in /proc/self/task/N/) for each running thread
// of that name.
QList<QByteArray> namedThreadsFiles(const QByteArray& name, const QString& file) {
    const QString tasks = QStringLiteral("/proc/self/task/");
    QList<QByteArray> contents;
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The name in comm ends in a newline, hence the trim; Linux cuts it to 15 bytes, so a
        // longer name matches nothing.
        QFile comm(tasks + task + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        QFile wanted(tasks + task + u'/' + file);
        if (wanted.open(QIODevice::ReadOnly))
            contents << wanted.readAll();
    }
    return contents;
}
} // namespace

double NamedThreadsCpuSeconds(const QByteArray& name) {
    qint64 ns = 0;
    // Its first field is the time on a CPU in nanoseconds.
    for (const QByteArray& schedstat : namedThreadsFiles(name, QStringLiteral("schedstat")))
        ns += schedstat.split(' ').value(0).toLongLong();
    return double(ns) * 1e-9;
}

qint64 NamedThreadsSleeps(const QByteArray& name) {
    qint64 switches = 0;
    // The test on the line's start keeps nonvoluntary_ctxt_switches out of the sum.
    for (const QByteArray& status : namedThreadsFiles(name, QStringLiteral("status")))
        for (const QByteArray& line : status.split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    return switches;
}

void Span::Restart() {
    // Walking /proc costs this thread CPU time, so it comes before the thread and process
    // baselines.
    m_drive = DriveCpuSeconds();
    m_wall = WallSeconds();
    m_thread = ThreadCpuSeconds();
    m_process = ProcessCpuSeconds();
}
