#include "FillRule.h"

namespace {

// Tries that a fault of the first N spoils (N == 0: every try, -1).
int Spoiled(const QMap<quint32, int>& faults, quint32 key) {
    const auto it = faults.constFind(key);
    if (it == faults.constEnd())
        return 0;
    return it.value() == 0 ? -1 : it.value();
}

// The value that a block's segment or address command asks for.
quint32 Asked(quint32 address, bool segment) {
    return segment ? address >> 16 : address & 0xFFFF;
}

// Tries that a positioning fault of N commands for the block's value leaves
// to the block: each block before it that asks for the value took up to all
// of its tries; -1 for every try.
int Spoiled(const Scenario& s, const QMap<quint32, int>& faults, int block, bool segment) {
    const quint32 value = Asked(s.BlockAddress(block), segment);
    const int n = Spoiled(faults, value);
    if (n <= 0 || s.RestartsDrive())
        return n;
    int before = 0;
    for (int i = 0; i < block; ++i)
        before += Asked(s.BlockAddress(i), segment) == value;
    return qMax(0, n - before * (1 + s.retries));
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
    if (d.errorAt.contains(address) || d.garbledAt.contains(address))
        return true;
    const int segIgnored = Spoiled(s, d.segIgnoredFirst, block, true);
    const int adrIgnored = Spoiled(s, d.adrIgnoredFirst, block, false);
    if (segIgnored < 0 || adrIgnored < 0)
        return true;
    // An error and a garbled listing of the first reads spoil the same tries;
    // a try may be spoiled by more than one fault, so the sum is the most.
    return qMax(d.errorFirst.value(address), d.garbledFirst.value(address)) + segIgnored +
               adrIgnored + Spoiled(s, d.segRefusedFirst, block, true) +
               Spoiled(s, d.adrRefusedFirst, block, false) >=
           1 + s.retries;
}
