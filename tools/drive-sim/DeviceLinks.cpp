/*
 * Points a set of symbolic links at one device path and later takes away those that still lead
 * there. Each link is built under a temporary name beside the final one, then renamed over it.
 */
#include "DeviceLinks.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

bool DeviceLinks::Point(const QString& target, QString* error) const {
    const QByteArray to = QFile::encodeName(target);
    for (const QString& path : m_paths) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QByteArray link = QFile::encodeName(path);
        const QByteArray staged = link + ".new";
        // A staged link left by an interrupted run would make symlink fail with EEXIST.
        unlink(staged.constData());
        if (symlink(to.constData(), staged.constData()) != 0 ||
            rename(staged.constData(), link.constData()) != 0) {
            *error = QStringLiteral("Cannot link %1 to %2: %3")
                         .arg(path, target, QString::fromLocal8Bit(strerror(errno)));
            // Comes after the message is built, since unlink may overwrite errno.
            unlink(staged.constData());
            return false;
        }
    }
    return true;
}

void DeviceLinks::Remove(const QString& target) const {
    for (const QString& path : m_paths) {
        if (QFileInfo(path).symLinkTarget() == QFileInfo(target).absoluteFilePath())
            unlink(QFile::encodeName(path).constData());
    }
}
