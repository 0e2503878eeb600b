#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
QString& overridden() {
    static QString folder;
    return folder;
}

// A folder that grants no one write access counts as closed even to the
// administrator, who could write it anyway; so does an installed program's
// folder, which the administrator can write (/usr/bin) but must not fill.
bool writable(const QString& folder) {
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable() &&
           (info.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther)) &&
           !QFileInfo::exists(folder + QStringLiteral("/" MARVOLI_INSTALLED_MARK));
}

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
