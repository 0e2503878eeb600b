#pragma once

// A system's device folders in a temporary folder, for the port's identity and
// its watch: device nodes (plain files, or links to real pseudo-terminals),
// stable by-id links, and the sysfs files that give a USB adapter's ids.

#include "PortIdentity.h"

#include <QString>
#include <QTemporaryDir>

struct UsbIds {
    QString vendor;
    QString product;
    QString serial;
};

class FakeDevices {
public:
    FakeDevices();
    // /dev, /dev/serial/by-id and /sys of their own.
    DeviceFolders Folders() const;
    // Real devices (pseudo-terminals) below the system's /dev, the rest here.
    DeviceFolders FoldersForRealDevices() const;
    QString Dev(const QString& name) const; // the node's path here

    // A device node named name (e.g. "ttyUSB0"), with a by-id link when byId
    // is not empty; ids in sysfs when vendor is not empty. acm: the ids sit
    // right above the device, as for ttyACM; else one level higher, as for ttyUSB.
    void AddDevice(const QString& name, const UsbIds& ids, const QString& byId = {},
                   bool acm = false);
    // The ids of the system's device at devicePath (a real pseudo-terminal),
    // as sysfs would name it.
    void SetIdsOfReal(const QString& devicePath, const UsbIds& ids);
    // The node, its by-id links and its sysfs entries go.
    void RemoveDevice(const QString& name);

private:
    void writeIds(const QString& sysName, const UsbIds& ids, bool acm);
    QTemporaryDir m_root;
};
