#pragma once

#include <QtGlobal>

// Whether the receiving thread naps instead of waiting on the line, and for
// how long. Waiting on a line that trickles a byte at a time, or that brings a
// short packet every millisecond, wakes the thread for every arrival; a nap
// lets the bytes gather in the driver and reads them at once. No nap lasts
// longer than kLongestNapNs, so a read's time is its bytes' time within that;
// a line that has been quiet is waited on, so the first bytes after a pause
// are read as they come. Outside an exchange a line that brings bytes is read
// once a nap: 320 wake-ups a second instead of 11,500 byte by byte at 115200,
// 250 instead of 1,000 through an adapter or a token bucket (bench-nap).
// During an exchange a nap would leave a prompt that came within it unread
// until its end, which the next command waits for, so the thread naps only
// while the awaited answer cannot be complete yet, as the same command's
// recent answers say, and waits on the line from then on: a block's commands
// cost 83 wake-ups instead of 630 byte by byte at 115200, 32 instead of 150
// through a 16550's FIFO, 21 instead of 55 through an adapter.
namespace ReceiveNap {

// A batch this long is handed over at once: a flood's read. Shorter ones wait
// for the latency (or an exchange's awaited text), as each hand-over wakes
// the GUI thread.
constexpr int kBatchBytes = 1024;
// A read this long is a flood's (the driver's buffer holds 4095 bytes on a
// pseudo-terminal): a line faster than its rate, which no nap may hold up.
constexpr int kFloodReadBytes = 3840;
// No nap lasts longer: what it leaves in the driver is read at most this long
// after it came.
constexpr qint64 kLongestNapNs = 4000000;
// How late a nap may end on a busy machine: reads this much late still count
// as back to back.
constexpr qint64 kWakeLateNs = 200000;

struct Situation {
    bool streaming = false;   // the last read, short of a flood's, came less than a nap ago
    bool inExchange = false;  // an exchange waits for an answer
    int latencyMs = 0;        // the hand-over latency outside an exchange; 0 hands over at once
    qint64 byteNs = 0;        // one character's time on the line; 0: unknown
    qsizetype batchBytes = 0; // read and not handed over yet
    qint64 answerDueNs = 0;   // until the awaited answer is due; 0 or less: due or unknown
};

// 0: wait on the line. Else the nap in ns, at most kLongestNapNs.
qint64 NapNs(const Situation& now);

} // namespace ReceiveNap
