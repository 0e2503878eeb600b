#pragma once

// The port's receiving thread. It reads the line and hands what it read to the
// port in batches, so that the GUI thread wakes for a batch, not for a byte.
//
// States:
// - stopped: no thread (before Start, after Stop);
// - waiting: nothing read since the last hand-over; the thread sleeps until
//   the line has bytes or the port wakes it;
// - gathering: bytes read that are not handed over yet. The batch goes at once
//   when it holds what a waiting exchange awaits (its text, or a prompt ">" at
//   a line start), when it reaches kBatchBytes, or when the latency has passed
//   since its first byte (kExchangeLatencyMs during an exchange, the port's
//   read latency otherwise; 0 hands over every read);
// - full: the handed-over bytes that the port has not taken reach the queue
//   size; the line is not read (the rest waits in the driver) until Take
//   makes room;
// - ended: the line failed or hung up. What was read before is handed over,
//   then Take reports the system's code; the thread has returned.
//
// Every byte read is handed over once, in order; NUL bytes are dropped.

#include <QByteArray>
#include <QtGlobal>
#include <functional>
#include <memory>

class TComThread {
public:
    static constexpr int kBatchBytes = 64;
    static constexpr int kExchangeLatencyMs = 10;

    // notify runs on the receiving thread each time a batch or the end is
    // handed over; it must only signal.
    explicit TComThread(std::function<void()> notify);
    ~TComThread(); // stops

    // Reads handle until Stop; returns false when the system gives no thread.
    bool Start(qintptr handle, int queueSize);
    // Returns once the thread has ended; bytes not taken are dropped.
    void Stop();
    bool Running() const;

    void SetLatency(int milliseconds);
    // Empty while no exchange waits.
    void SetAwaited(const QByteArray& awaited);

    // Moves up to room handed-over bytes to the end of into. Returns the
    // system's code once the line has ended and nothing is left to take, else 0.
    int Take(QByteArray& into, qsizetype room);
    bool HasBytes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
