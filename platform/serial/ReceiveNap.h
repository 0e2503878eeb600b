#pragma once

#include <QtGlobal>

// Whether the receiving thread naps instead of waiting on the line, and for
// how long. Waiting on a line that trickles a byte at a time wakes the thread
// for every byte; a nap lets the bytes gather in the driver and reads them at
// once. It costs latency only where the next byte may end what an exchange
// waits for, so it is never taken there.
namespace ReceiveNap {

constexpr int kBatchBytes = 64;  // a batch this long is handed over at once
constexpr int kTrickleBytes = 8; // a read of fewer bytes is a trickle
constexpr int kNapBytes = 6;     // an exchange's nap, in byte times
// Slower lines wake the thread seldom enough anyway; an exchange waits no
// longer than this for a batch's next look.
constexpr qint64 kLongestNapNs = 500000;

struct Situation {
    bool trickling = false;   // the last reads brought a few bytes each, back to back
    bool inExchange = false;  // an exchange waits for an answer
    bool mayEndNext = false;  // the next byte may complete what the exchange waits for
    int latencyMs = 0;        // the hand-over latency outside an exchange; 0 hands over at once
    qint64 byteNs = 0;        // one character's time on the line; 0: unknown
    qsizetype batchBytes = 0; // read and not handed over yet
};

// 0: wait on the line. Else the nap in ns: during an exchange a few byte
// times of a trickle; outside one, while a batch is gathered or the line
// trickles, until the batch can be full.
qint64 NapNs(const Situation& now);

} // namespace ReceiveNap
