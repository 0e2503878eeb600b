/*
 * Tries the lock once, without waiting, and turns a refusal into text.
 */
#include "FileLock.h"

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#include <sys/file.h>
#endif

QString LockForWriting(QFile& file) {
#ifdef Q_OS_WIN
    OVERLAPPED whole = {};
    const HANDLE handle = HANDLE(_get_osfhandle(file.handle()));
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &whole))
        return {};
    return QStringLiteral("The file is in use by another program.");
#else
    // With LOCK_NB a lock held elsewhere fails at once with EWOULDBLOCK; without it the caller
    // would block here.
    if (::flock(file.handle(), LOCK_EX | LOCK_NB) == 0)
        return {};
    return QString::fromLocal8Bit(std::strerror(errno));
#endif
}
