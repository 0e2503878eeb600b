#pragma once

#include <QByteArray>
#include <QtGlobal>

// Whether the receiving thread naps instead of waiting on the line, and for
// how long. Waiting on a line that trickles a byte at a time, or that brings a
// short packet every millisecond, wakes the thread for every arrival; a nap
// lets the bytes gather in the driver and reads them at once. No nap lasts
// longer than kLongestNapNs, so a read's time is its bytes' time within that;
// a line that has been quiet is waited on, so the first bytes after a pause
// are read as they come. During an exchange a nap costs the exchange's end
// where the next byte may complete the awaited answer, so none is taken there;
// in the middle of a listing line it lasts until one byte before the line can
// be as long as the one before, else a few byte times of a trickle; while the
// awaited answer cannot be complete yet (as the same command's recent answers
// say) it lasts until then. Outside an exchange a line that brings bytes is
// read once a nap.
namespace ReceiveNap {

// A batch this long is handed over at once: a flood's read. Shorter ones wait
// for the latency (or an exchange's awaited text), as each hand-over wakes
// the GUI thread.
constexpr int kBatchBytes = 1024;
// A read this long is a flood's (the driver's buffer holds 4095 bytes on a
// pseudo-terminal): a line faster than its rate, which no nap may hold up.
constexpr int kFloodReadBytes = 3840;
constexpr int kTrickleBytes = 8; // a read of fewer bytes is a trickle
constexpr int kNapBytes = 6;     // a trickle's nap in an exchange, in byte times
// No nap lasts longer: what it leaves in the driver is read at most this long
// after it came.
constexpr qint64 kLongestNapNs = 4000000;
// A trickle's nap in an exchange lasts no longer than this, where the thread
// cannot tell how far off the line's end is.
constexpr qint64 kTrickleNapNs = 500000;
// How late a nap may end on a busy machine: a predicted nap ends this much
// early, and reads this much late still count as back to back.
constexpr qint64 kWakeLateNs = 200000;
// A nap until an answer is due shorter than this saves no wake-up.
constexpr qint64 kShortestDueNapNs = 1000000;
// What LineRest looks back on.
constexpr qsizetype kRecentBytes = 512;

struct Situation {
    bool trickling = false;   // the last reads brought a few bytes each, back to back
    bool paced = false;       // the last read was short and no more than the line's rate allows
    bool streaming = false;   // the last read, short of a flood's, came less than a nap ago
    bool inExchange = false;  // an exchange waits for an answer
    bool mayEndNext = false;  // the next byte may complete what the exchange waits for
    int latencyMs = 0;        // the hand-over latency outside an exchange; 0 hands over at once
    qint64 byteNs = 0;        // one character's time on the line; 0: unknown
    qsizetype batchBytes = 0; // read and not handed over yet
    qsizetype lineRest = -1;  // LineRest of what came; -1: unknown
    qint64 answerDueNs = 0;   // until the awaited answer is due; 0 or less: due or unknown
};

// The bytes still to come before the current line of an answer ends, if it is
// as long as the line before: both lines after the answer's start (the last
// prompt ">" at a line start in recent), line ends (runs of CR and LF) not
// counted. -1 when there is no such line before, or the current one is
// already as long.
qsizetype LineRest(const QByteArray& recent);

// 0: wait on the line. Else the nap in ns, at most kLongestNapNs.
qint64 NapNs(const Situation& now);

} // namespace ReceiveNap
