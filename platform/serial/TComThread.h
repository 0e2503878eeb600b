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
// - trickling: the last reads brought only a few bytes each, soon after one
//   another (a UART without a FIFO delivers a byte at a time; a USB adapter's
//   short packets come a latency apart and are no trickle). Waiting on the
//   line would wake the thread for every byte, so it naps instead: during an
//   exchange kNapBytes byte times, and never after a line end or the start of
//   the awaited text, where the answer may end with the next byte; outside an
//   exchange, whenever it holds a batch, until the batch can be full or its
//   latency ends. Then it reads what came meanwhile;
// - full: the handed-over bytes that the port has not taken reach the queue
//   size; the line is not read (the rest waits in the driver) until Take
//   makes room;
// - lent: the GUI thread reads the line itself (Lend), for answers that come
//   at once and would otherwise cost a hand-over each; the thread only waits
//   for its wake-up, and takes the line back when the borrower has not read
//   for kLendNs, so that a busy borrower never leaves the line unread;
// - ended: the line failed or hung up (a hang-up event, a read error, a line
//   that says it has bytes and gives none, or a device node that went away or
//   now names another device, looked at every kPresenceCheck). What was read
//   before is handed over, then Take reports the system's code; the thread has
//   returned.
//
// Every byte read is handed over once, in order; NUL bytes are dropped.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

class TComThread {
public:
    static constexpr int kBatchBytes = 64;
    static constexpr int kExchangeLatencyMs = 10;
    static constexpr int kTrickleBytes = 8; // a read of fewer bytes is a trickle
    static constexpr int kNapBytes = 6;
    // Slower lines wake the thread seldom enough anyway; an exchange waits no
    // longer than this for a batch's next look.
    static constexpr qint64 kLongestNapNs = 500000;
    static constexpr qint64 kLendNs = 5000000;

    // notify runs on the receiving thread each time a batch or the end is
    // handed over; it must only signal.
    explicit TComThread(std::function<void()> notify);
    ~TComThread(); // stops

    // Reads handle, opened from devicePath, until Stop; returns false when
    // the system gives no thread.
    bool Start(qintptr handle, int queueSize, const QString& devicePath);
    // Returns once the thread has ended; bytes not taken yet can still be
    // taken, until the next Start.
    void Stop();

    void SetLatency(int milliseconds);
    // The time one character takes on the line; 0 (unknown) never naps.
    void SetByteTime(qint64 nanoseconds);
    // Empty while no exchange waits.
    void SetAwaited(const QByteArray& awaited);

    // Moves up to room handed-over bytes to the end of into. Returns the
    // system's code once the line has ended and nothing is left to take, else 0.
    int Take(QByteArray& into, qsizetype room);

    // Lets the calling thread read the line. Refused (false) while bytes read
    // here are not taken yet, as the borrower's would overtake them, and once
    // the line has ended. Each read of the borrower runs between BeginRead,
    // which is false once the line has been taken back, and EndRead with the
    // bytes it read.
    bool Lend();
    bool BeginRead();
    void EndRead(const char* bytes, qint64 count);
    void TakeBack();

    // Appends bytes read from the line to into, without their NUL bytes.
    static void AppendRead(QByteArray& into, const char* bytes, qint64 count);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
