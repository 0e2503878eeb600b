#include "FillRule.h"

namespace {

// Tries that a fault of the first N spoils (N == 0: every try, -1).
int Spoiled(const QMap<quint32, int>& faults, quint32 key) {
    const auto it = faults.constFind(key);
    if (it == faults.constEnd())
        return 0;
    return it.value() == 0 ? -1 : it.value();
}

// Whether the block is the first of the range to ask for this value.
bool FirstToAsk(const Scenario& s, int block, quint32 mask) {
    const quint32 value = s.BlockAddress(block) & mask;
    for (int i = 0; i < block; ++i)
        if ((s.BlockAddress(i) & mask) == value)
            return false;
    return true;
}

// Whether the block holds the bytes of a place where a console that ignored
// one of its positioning commands would have stayed.
bool MirrorsAStay(const Scenario& s, int block, const DriveArea& area) {
    const quint32 address = s.BlockAddress(block);
    const QByteArray bytes = area.Bytes(address, 128);
    const quint32 before = block > 0 ? s.BlockAddress(block - 1) : 0;
    for (const quint32 stay : {before, address & 0xFFFF, address & 0xFFFF0000}) {
        const quint32 places[] = {stay, (stay & 0xFFFF0000) | (address & 0xFFFF),
                                  (address & 0xFFFF0000) | (stay & 0xFFFF)};
        for (const quint32 place : places)
            if (place != address && area.Bytes(place, 128) == bytes)
                return true;
    }
    return false;
}

} // namespace

bool FillAllowed(const Scenario& s, int block, const DriveArea& area) {
    const DriveSimOptions& d = s.drive;
    if (d.losePlaceAfter >= 0)
        return true;
    if (d.addressColumn != AddressColumn::Whole && MirrorsAStay(s, block, area))
        return true;
    const quint32 address = s.BlockAddress(block);
    const quint32 segment = address >> 16;
    const quint32 low = address & 0xFFFF;
    if (d.errorAt.contains(address) || d.garbledAt.contains(address))
        return true;
    const int segIgnored = Spoiled(d.segIgnoredFirst, segment);
    const int adrIgnored = Spoiled(d.adrIgnoredFirst, low);
    if (segIgnored < 0 || adrIgnored < 0)
        return true;
    // An error and a garbled listing of the first reads spoil the same tries.
    int spoiled = qMax(d.errorFirst.value(address), d.garbledFirst.value(address));
    const bool anyOrder = s.RestartsDrive();
    if (anyOrder || FirstToAsk(s, block, 0xFFFF0000))
        spoiled += d.segRefusedFirst.value(segment) + segIgnored;
    if (anyOrder || FirstToAsk(s, block, 0xFFFF))
        spoiled += d.adrRefusedFirst.value(low) + adrIgnored;
    return spoiled >= 1 + s.retries;
}
