#pragma once

#include <QByteArray>
#include <QMap>

// The memory areas the console lists, by read command. Areas without an image
// are generated from a seed, a third of their bytes taken from 0x3E, 0x0D, 0x0A
// and 0x20, so that listings are full of prompts and line ends in their text
// columns. Addresses wrap at an area's size.
class DriveMemory {
public:
    DriveMemory(const QMap<QByteArray, QByteArray>& images, quint32 seed, quint32 generatedSize);

    // Empty for an unknown area.
    QByteArray Bytes(const QByteArray& area, quint32 address, quint32 length) const;
    bool HasArea(const QByteArray& area) const { return m_areas.contains(area); }

private:
    QMap<QByteArray, QByteArray> m_areas;
};
