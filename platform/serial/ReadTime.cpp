/*
 * Stamps reads with the steady clock and splits a list of read times when only part of the bytes
 * is taken.
 */
#include "ReadTime.h"

#include <chrono>

qint64 SteadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TakeReadTimes(ReadTimes& from, qsizetype fromSize, qsizetype count, ReadTimes& into,
                   qsizetype intoStart) {
    // With reads at 0 and 5 and 6 of 8 bytes taken, both entries move, and the second's time
    // returns at offset 0.
    qsizetype moved = 0;
    while (moved < from.size() && from[moved].offset < count) {
        into.append({from[moved].offset + intoStart, from[moved].ns});
        ++moved;
    }
    // A read that the count cuts keeps its time for its rest.
    const bool cut =
        moved > 0 && count < fromSize && (moved == from.size() || from[moved].offset > count);
    const qint64 cutNs = cut ? from[moved - 1].ns : 0;
    from.remove(0, moved);
    for (ReadTime& t : from)
        t.offset -= count;
    if (cut)
        from.prepend({0, cutNs});
}
