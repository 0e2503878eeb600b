#pragma once

// Which device a port is, so that the same one is known again when it returns
// after a hang-up: where to look for it (the stable name under
// /dev/serial/by-id/ that pointed at the device when it was opened, else the
// port's own path) and, where the system tells them (sysfs), the USB vendor,
// product and serial number. A different adapter that takes the same name
// differs in them.

#include <QString>

// Where the system shows its devices; tests give folders of their own.
struct DeviceFolders {
    QString dev = QStringLiteral("/dev");
    QString byId = QStringLiteral("/dev/serial/by-id");
    QString sys = QStringLiteral("/sys");
};

struct PortIdentity {
    QString port;    // as the port was given
    QString path;    // its path: a bare name is a device below /dev, as the port opens it
    QString watched; // the path to look at for the device's return
    QString vendor;  // USB idVendor, idProduct and serial; empty where unknown
    QString product;
    QString serial;

    // Reads the identity of the device at port now.
    static PortIdentity Of(const QString& port, const DeviceFolders& folders = {});
    // The same device: the same USB vendor, product and serial number (all
    // unknown counts as the same).
    bool SameDevice(const PortIdentity& other) const {
        return vendor == other.vendor && product == other.product && serial == other.serial;
    }
};
