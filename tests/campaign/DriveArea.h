#pragma once

// What a simulated drive holds in the dumped area, whole, as its console
// lists it; addresses wrap at the area's size, so that high segments mirror
// low ones as a small memory mapped into a large space does.

#include "DriveSim.h"

#include <QByteArray>

class DriveArea {
public:
    DriveArea(const DriveSimOptions& drive, const QByteArray& area);
    QByteArray Bytes(quint64 address, int length) const;
    // The offset (another than the address's own) whose bytes these are; -1 if none.
    qint64 FoundElsewhere(const QByteArray& bytes, quint32 address) const;

private:
    QByteArray m_bytes;
};
