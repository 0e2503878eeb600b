/*
 * Holds the bytes behind each read command, taken from an image or generated from a seed, and
 * serves ranges of them at any address. The constructor fills the map and keeps empty areas out;
 * Bytes relies on that when it divides by the size. Nothing changes the map afterwards.
 */
#include "DriveMemory.h"

namespace {

const QByteArray kReadCommands[] = {"DB", "DM", "DF", "DT"};

// Advances state on each call, so one starting state gives one fixed sequence.
quint64 SplitMix(quint64& state) {
    quint64 z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

QByteArray Generate(quint32 seed, const QByteArray& area, quint32 size) {
    static const char kHard[] = {0x3E, 0x0D, 0x0A, 0x20};
    // The shift leaves the low 16 bits to the two letters of the area, so areas differ under one
    // seed: seed 1 with "DB" starts at 0x14442.
    quint64 state = (quint64(seed) << 16) ^ (quint8(area[0]) << 8) ^ quint8(area[1]);
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    char* out = bytes.data();
    quint32 i = 0;
    while (i < size) {
        quint64 bits = SplitMix(state);
        // Four bytes per draw, 16 bits each: 8 for the choice, 8 for the value.
        for (int k = 0; k < 4 && i < size; ++k, ++i) {
            const quint32 choice = (bits >> (k * 16)) & 0xFF;
            const quint32 value = (bits >> (k * 16 + 8)) & 0xFF;
            // 86 of 256 choices is about a third.
            out[i] = choice < 86 ? kHard[value & 3] : char(value);
        }
    }
    return bytes;
}

} // namespace

DriveMemory::DriveMemory(const QMap<QByteArray, QByteArray>& images, quint32 seed,
                         quint32 generatedSize) {
    // An area given an empty image is neither generated here nor inserted below, so it does not
    // exist for HasArea.
    for (const QByteArray& area : kReadCommands)
        if (!images.contains(area) && generatedSize > 0)
            m_areas.insert(area, Generate(seed, area, generatedSize));
    for (auto it = images.begin(); it != images.end(); ++it)
        if (!it.value().isEmpty())
            m_areas.insert(it.key(), it.value());
}

QByteArray DriveMemory::Bytes(const QByteArray& area, quint32 address, quint32 length) const {
    const auto it = m_areas.constFind(area);
    if (it == m_areas.constEnd())
        return {};
    const QByteArray& data = it.value();
    const quint32 size = quint32(data.size());
    QByteArray bytes(qsizetype(length), Qt::Uninitialized);
    // With a size of 0x100, four bytes from 0x1FE come from offsets 0xFE, 0xFF, 0 and 1.
    for (quint32 i = 0; i < length; ++i)
        bytes[i] = data[quint32(address + i) % size];
    return bytes;
}
