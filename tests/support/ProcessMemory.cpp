/*
 * Reads single fields of Linux's process status by scanning its lines for a key.
 */
#include "ProcessMemory.h"

#include <QByteArray>
#include <QFile>

namespace {
qint64 statusKb(const QByteArray& key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // For "VmRSS:", a line "VmRSS:   1234 kB" is cut to "1234 kB", giving 1234.
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
} // namespace

qint64 VmRssKb() {
    return statusKb("VmRSS:");
}

qint64 VmHwmKb() {
    return statusKb("VmHWM:");
}
