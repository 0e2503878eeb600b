#pragma once

// Watches for a lost port's device to return. Remember() reads the identity
// of the port just opened; after a hang-up, WatchForReturn() looks at the
// device's stable name (or path) every 250 ms, a check of a path and a few
// small sysfs files, and calls OnBack once the same device is there again.
// A different device that takes the name is not taken for it: the watch goes
// on. Windows sees removal and return as device-change notifications of COM
// names (RegisterDeviceNotification with the serial-port interface class);
// the port's name there is already stable, and this watch looks at it the
// same way.

#include "PortIdentity.h"

#include <QObject>
#include <QTimer>
#include <functional>

class PortWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 250;

    explicit PortWatch(QObject* parent = nullptr);

    // Where the system shows its devices.
    DeviceFolders Folders;

    // The port as it was opened; also ends a watch.
    void Remember(const QString& port);
    const PortIdentity& Identity() const { return m_identity; }
    // Starts looking for the remembered device.
    void WatchForReturn();
    void Stop() { m_timer.stop(); }
    bool Watching() const { return m_timer.isActive(); }

    // The remembered device is back, at path: the port as given where that
    // leads to it, else its stable name. The watch has stopped.
    std::function<void(const QString& path)> OnBack;

private:
    void look();

    PortIdentity m_identity;
    QTimer m_timer;
};
