#pragma once

#include <QList>
#include <QtGlobal>

// When received bytes were read from the line: the bytes from offset on (up
// to the next ReadTime's offset) came with a read at ns, on the steady clock
// (std::chrono::steady_clock, in nanoseconds).
struct ReadTime {
    qsizetype offset = 0;
    qint64 ns = 0;
};
using ReadTimes = QList<ReadTime>;

// The steady clock's time in ns, as ReadTime::ns counts it.
qint64 SteadyNowNs();

// Moves the times of the first count of fromSize bytes (offsets into them) to
// the end of into, where those bytes start at intoStart; the bytes that stay
// then start at offset 0, with the time they were read at.
void TakeReadTimes(ReadTimes& from, qsizetype fromSize, qsizetype count, ReadTimes& into,
                   qsizetype intoStart);
