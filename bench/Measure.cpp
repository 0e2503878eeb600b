#include "Measure.h"

#include <QByteArray>
#include <QFile>
#include <ctime>

namespace {
double clockSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

qint64 statusKb(const QByteArray& key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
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

qint64 VmRssKb() {
    return statusKb("VmRSS:");
}

qint64 VmHwmKb() {
    return statusKb("VmHWM:");
}

void Span::Restart() {
    m_wall = WallSeconds();
    m_thread = ThreadCpuSeconds();
    m_process = ProcessCpuSeconds();
}
