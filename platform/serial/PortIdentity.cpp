#include "PortIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A USB serial device sits a level or two below the USB device that carries
// the ids (ttyUSB0 below its interface, ttyACM0 right at it).
constexpr int kUsbLevels = 4;

QString readLine(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readLine()).trimmed();
}

} // namespace

PortIdentity PortIdentity::Of(const QString& port, const DeviceFolders& folders) {
    PortIdentity id;
    id.port = port;
    id.path = port.startsWith(u'/') ? port : folders.dev + u'/' + port;
    const QString& path = id.path;
    id.watched = path;
    const QString device = QFileInfo(path).canonicalFilePath();
    if (device.isEmpty())
        return id;

    const QDir byId(folders.byId);
    if (QFileInfo(path).absolutePath() != byId.absolutePath()) {
        for (const QString& name : byId.entryList(QDir::System | QDir::Files, QDir::Name)) {
            if (QFileInfo(byId.filePath(name)).canonicalFilePath() == device) {
                id.watched = byId.filePath(name);
                break;
            }
        }
    }

    // The kernel names a device below a folder of /dev with "!" for its slashes.
    const QString devFolder = QDir(folders.dev).canonicalPath() + u'/';
    if (!device.startsWith(devFolder))
        return id;
    const QString sysName = device.mid(devFolder.size()).replace(u'/', u'!');
    QDir dir(
        QFileInfo(folders.sys + QStringLiteral("/class/tty/") + sysName + QStringLiteral("/device"))
            .canonicalFilePath());
    if (dir.path().isEmpty() || dir.path() == QStringLiteral("."))
        return id;
    for (int level = 0; level < kUsbLevels; ++level) {
        if (dir.exists(QStringLiteral("idVendor"))) {
            id.vendor = readLine(dir.filePath(QStringLiteral("idVendor")));
            id.product = readLine(dir.filePath(QStringLiteral("idProduct")));
            id.serial = readLine(dir.filePath(QStringLiteral("serial")));
            break;
        }
        if (!dir.cdUp())
            break;
    }
    return id;
}
