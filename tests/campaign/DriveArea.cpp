/*
 * Copies one area of a simulated drive in the constructor and answers reads and searches from that
 * copy, taking addresses modulo its size.
 */
#include "DriveArea.h"

#include "DriveMemory.h"

namespace {
constexpr quint32 kGeneratedSize = 0x100000; // drive-sim's generated areas
constexpr int kBlock = 128;
} // namespace

DriveArea::DriveArea(const DriveSimOptions& d, const QByteArray& area) {
    const quint32 size = d.images.contains(area) ? quint32(d.images[area].size()) : kGeneratedSize;
    m_bytes = DriveMemory(d.images, d.seed, kGeneratedSize).Bytes(area, 0, size);
}

QByteArray DriveArea::Bytes(quint64 address, int length) const {
    QByteArray bytes(length, '\0');
    const quint64 size = quint64(m_bytes.size());
    for (int i = 0; i < length; ++i)
        bytes[i] = m_bytes[qsizetype((address + quint64(i)) % size)];
    return bytes;
}

qint64 DriveArea::FoundElsewhere(const QByteArray& bytes, quint32 address) const {
    const quint64 size = quint64(m_bytes.size());
    const quint64 own = address % size;
    // Looks only at places with the address's own offset within a block: 0x110 tries 0x10, 0x90,
    // passes over itself, then 0x190. The lowest match wins.
    for (quint64 p = own % kBlock; p < size; p += kBlock)
        if (p != own && Bytes(p, int(bytes.size())) == bytes)
            return qint64(p);
    return -1;
}
