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

double NamedThreadsCpuSeconds(const QByteArray& name) {
    const QString tasks = QStringLiteral("/proc/self/task/");
    qint64 ns = 0;
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + task + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        // Its first field is the time on a CPU in nanoseconds.
        QFile schedstat(tasks + task + QStringLiteral("/schedstat"));
        if (schedstat.open(QIODevice::ReadOnly))
            ns += schedstat.readAll().split(' ').value(0).toLongLong();
    }
    return double(ns) * 1e-9;
}

void Span::Restart() {
    m_drive = DriveCpuSeconds();
    m_wall = WallSeconds();
    m_thread = ThreadCpuSeconds();
    m_process = ProcessCpuSeconds();
}
