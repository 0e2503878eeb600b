/*
 * Builds a device tree inside one temporary folder, which the other methods fill and clear by
 * paths relative to it. AddDevice writes the node first, then its by-id link, then hands the ids
 * to writeIds, which SetIdsOfReal shares for nodes outside the tree. RemoveDevice undoes the node,
 * its links and its class entry.
 */
#include "FakeDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// Replaces earlier content; an empty text still leaves a newline.
void writeText(const QString& path, const QString& text) {
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(text.toLatin1() + '\n');
}
} // namespace

FakeDevices::FakeDevices() {
    QDir root(m_root.path());
    root.mkpath(QStringLiteral("dev/serial/by-id"));
    root.mkpath(QStringLiteral("sys/class/tty"));
}

DeviceFolders FakeDevices::Folders() const {
    return {m_root.filePath(QStringLiteral("dev")),
            m_root.filePath(QStringLiteral("dev/serial/by-id")),
            m_root.filePath(QStringLiteral("sys"))};
}

DeviceFolders FakeDevices::FoldersForRealDevices() const {
    DeviceFolders folders = Folders();
    folders.dev = QStringLiteral("/dev");
    return folders;
}

QString FakeDevices::Dev(const QString& name) const {
    return m_root.filePath(QStringLiteral("dev/") + name);
}

void FakeDevices::AddDevice(const QString& name, const UsbIds& ids, const QString& byId, bool acm) {
    writeText(Dev(name), QString());
    if (!byId.isEmpty())
        QFile::link(Dev(name), m_root.filePath(QStringLiteral("dev/serial/by-id/") + byId));
    if (!ids.vendor.isEmpty())
        writeIds(name, ids, acm);
}

void FakeDevices::SetIdsOfReal(const QString& devicePath, const UsbIds& ids) {
    // The device must exist, as canonicalFilePath() is empty otherwise.
    const QString device = QFileInfo(devicePath).canonicalFilePath();
    // Drops "/dev/" and spells slashes the sysfs way: "/dev/pts/3" becomes "pts!3".
    writeIds(device.mid(5).replace(u'/', u'!'), ids, false);
}

void FakeDevices::writeIds(const QString& sysName, const UsbIds& ids, bool acm) {
    QDir root(m_root.path());
    // A bus position of its own for each device, as each adapter has its port on the hub.
    const QString usb = QStringLiteral("sys/devices/usb1/") + QString(sysName).replace(u'!', u'-');
    // The id files are one folder above the link's target for acm, two otherwise.
    const QString device =
        acm ? usb + QStringLiteral("/1-1:1.0") : usb + QStringLiteral("/1-1:1.0/") + sysName;
    root.mkpath(device);
    writeText(root.filePath(usb + QStringLiteral("/idVendor")), ids.vendor);
    writeText(root.filePath(usb + QStringLiteral("/idProduct")), ids.product);
    // A serial from an earlier call must not outlive ids without one.
    QFile::remove(root.filePath(usb + QStringLiteral("/serial")));
    if (!ids.serial.isEmpty())
        writeText(root.filePath(usb + QStringLiteral("/serial")), ids.serial);
    const QString classEntry = QStringLiteral("sys/class/tty/") + sysName;
    root.mkpath(classEntry);
    // QFile::link does not overwrite, so an old link has to go first.
    QFile::remove(root.filePath(classEntry + QStringLiteral("/device")));
    QFile::link(root.filePath(device), root.filePath(classEntry + QStringLiteral("/device")));
}

void FakeDevices::RemoveDevice(const QString& name) {
    QFile::remove(Dev(name));
    QDir byId(m_root.filePath(QStringLiteral("dev/serial/by-id")));
    // The node is already gone, so its links dangle: System lists them, and exists() follows each
    // to its missing target.
    for (const QFileInfo& link : byId.entryInfoList(QDir::System | QDir::Files))
        if (!link.exists())
            QFile::remove(link.filePath());
    QDir(m_root.filePath(QStringLiteral("sys/class/tty/") + name)).removeRecursively();
}
