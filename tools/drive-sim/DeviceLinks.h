#pragma once

#include <QString>
#include <QStringList>

// Symbolic links at a device, as udev keeps /dev/serial/by-id names: pointed
// at the device when it appears, removed when it goes. A link that another
// device has taken meanwhile is left to it.
class DeviceLinks {
public:
    explicit DeviceLinks(QStringList paths) : m_paths(std::move(paths)) {}

    // Every link points at target (replaced at once, never missing meanwhile);
    // folders are made as needed. False with the system's reason in error.
    bool Point(const QString& target, QString* error) const;
    // The links that point at target go.
    void Remove(const QString& target) const;

private:
    QStringList m_paths;
};
