/*
 * Picks Qt's offscreen platform when the environment names none, and reads file sizes through
 * stat().
 */
#include "BenchWindow.h"

#include <sys/stat.h>

void UseOffscreenPlatform() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

qint64 FileSize(const QString& path) {
    struct stat info {};
    return stat(path.toLocal8Bit().constData(), &info) == 0 ? qint64(info.st_size) : -1;
}
