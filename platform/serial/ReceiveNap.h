#pragma once

#include <QByteArray>
#include <QtGlobal>

// Whether the receiving thread naps instead of waiting on the line, and for
// how long. Waiting on a line that trickles a byte at a time, or that brings a
// short packet every millisecond, wakes the thread for every arrival; a nap
// lets the bytes gather in the driver and reads them at once. It costs
// latency only where the next byte may end what an exchange waits for, so it
// is never taken there; in the middle of a line of an answer whose lines so
// far were as long as the one before (a listing), it lasts until shortly
// before that length is reached. An answer that the same command's recent
// answers say cannot be complete yet is left in the driver until it is due,
// whatever its bytes: one read takes most of a listing. Outside an exchange a
// line that goes on sending at its rate is read once per stream latency.
namespace ReceiveNap {

// A batch this long is handed over at once: a flood's read. Shorter ones wait
// for the latency (or an exchange's awaited text), as each hand-over wakes
// the GUI thread.
constexpr int kBatchBytes = 1024;
// A stream's nap ends before the driver can hold this much, and a read of
// kFloodReadBytes or more is a flood's, which no nap may hold up: a line
// faster than its rate (a pseudo-terminal, an adapter that ignores it) fills
// the driver's buffer (4095 bytes on a pseudo-terminal) during such a nap.
constexpr int kStreamBytes = 3072;
constexpr int kFloodReadBytes = kStreamBytes + kStreamBytes / 4;
// A stream's batch held for the stream's latency goes at this size anyway.
constexpr int kStreamBatchBytes = 32768;
constexpr int kTrickleBytes = 8; // a read of fewer bytes is a trickle
constexpr int kNapBytes = 6;     // an exchange's nap, in byte times
// Slower lines wake the thread seldom enough anyway; an exchange waits no
// longer than this for a batch's next look, where it cannot tell how far off
// the line's end is.
constexpr qint64 kLongestNapNs = 500000;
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
    bool streaming = false;   // the last read kept to the rate, short of a flood's, lately
    bool inExchange = false;  // an exchange waits for an answer
    bool mayEndNext = false;  // the next byte may complete what the exchange waits for
    int latencyMs = 0;        // the hand-over latency outside an exchange; 0 hands over at once
    int streamLatencyMs = 0;  // outside an exchange, a stream's when longer than latencyMs
    qint64 byteNs = 0;        // one character's time on the line; 0: unknown
    qsizetype batchBytes = 0; // read and not handed over yet
    qsizetype lineRest = -1;  // LineRest of what came; -1: unknown
    qint64 answerDueNs = 0;   // until the awaited answer is due; 0 or less: due or unknown
    bool streamBatch = false; // the batch began with a stream's nap
};

// Whether the batch is a stream's, held until the stream's latency has passed
// since its first byte or it holds kStreamBatchBytes: outside an exchange, it
// began with a stream's nap, the line goes on streaming, and the stream's
// latency is the longer. A fast stream then wakes the GUI thread once a
// period, not once a nap.
bool HoldsStream(const Situation& now);

// The bytes still to come before the current line of an answer ends, if it is
// as long as the line before: both lines after the answer's start (the last
// prompt ">" at a line start in recent), line ends (runs of CR and LF) not
// counted. -1 when there is no such line before, or the current one is
// already as long.
qsizetype LineRest(const QByteArray& recent);

// 0: wait on the line. Else the nap in ns: during an exchange, until its
// answer is due; else, on a line that keeps to its rate, until one byte
// before the line's predicted end; else a few byte times of a trickle;
// outside one, while a batch is gathered or the line trickles, until the
// batch can be full, at most the latency; after a hand-over while the line
// streams, and while a stream's batch is held, until kStreamBytes can have
// come, at most the stream's latency.
qint64 NapNs(const Situation& now);

} // namespace ReceiveNap
