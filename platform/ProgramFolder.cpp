#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>

namespace {
QString& overridden() {
    static QString folder;
    return folder;
}
} // namespace

QString ProgramFolder() {
    QString folder = overridden().isEmpty() ? QCoreApplication::applicationDirPath() : overridden();
    folder = QDir::toNativeSeparators(folder);
    if (!folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    return folder;
}

void SetProgramFolder(const QString& folder) {
    overridden() = folder;
}
