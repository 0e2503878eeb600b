#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace {
QString& overridden() {
    static QString folder;
    return folder;
}

#ifdef Q_OS_WIN
// Windows' permissions are access lists that QFileInfo does not read (it
// sees only the read-only flag, which a folder under Program Files lacks):
// the folder is writable when a file can be made in it.
bool writable(const QString& folder) {
    QTemporaryFile probe(folder + QStringLiteral("/marvoli-XXXXXX.tmp"));
    return QFileInfo(folder).isDir() && probe.open();
}
#else
// A folder that grants no one write access counts as closed even to the
// administrator, who could write it anyway; so does an installed program's
// folder, which the administrator can write (/usr/bin) but must not fill.
bool writable(const QString& folder) {
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable() &&
           (info.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther)) &&
           !QFileInfo::exists(folder + QStringLiteral("/" MARVOLI_INSTALLED_MARK));
}
#endif

QString withSeparator(QString folder) {
    folder = QDir::toNativeSeparators(folder);
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    return folder;
}
} // namespace

QString ProgramFolder() {
    const QString folder =
        overridden().isEmpty() ? QCoreApplication::applicationDirPath() : overridden();
    if (writable(folder))
        return withSeparator(folder);
    // An installed program: its files go to the user's data folder instead.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/marvoli-terminal");
    QDir().mkpath(data);
    return withSeparator(data);
}

void SetProgramFolder(const QString& folder) {
    overridden() = folder;
}
