#pragma once

// The port's receiving thread. It reads the line and hands what it read to the
// port in batches, so that the GUI thread wakes for a batch, not for a byte.
//
// What the thread does:
// - stopped: no thread (before Start, after Stop);
// - waiting: nothing read since the last hand-over; the thread sleeps until
//   the line has bytes or the port wakes it;
// - gathering: bytes read that are not handed over yet. The batch goes at once
//   when it holds what a waiting exchange awaits (its text, or a prompt ">" at
//   a line start), when it reaches ReceiveNap::kBatchBytes (a flood's read,
//   as each hand-over wakes the GUI thread), or when the latency has passed
//   since its first byte (kExchangeLatencyMs during an exchange, for chatter
//   and slow answers, as the exchange needs only its answer's end; the port's
//   read latency otherwise; 0 hands over every read). Outside an exchange it
//   also goes once the line has brought nothing for kPauseNs: a line that
//   paused has its text shown at once, and only a stream waits the latency;
// - napping: instead of waiting on the line, while it brings bytes, as
//   ReceiveNap decides (at most ReceiveNap::kLongestNapNs); what a nap leaves
//   in the driver counts as come at its start for the latency;
// - full: the handed-over bytes that the port has not taken reach the queue
//   size; the line is not read (the rest waits in the driver) until Take
//   makes room;
// - ended: the line failed or hung up (a hang-up event, a read error, a line
//   that says it has bytes and gives none, or a device node that went away or
//   now names another device, looked at kPresenceCheckNs after the last look
//   or the last bytes). What was read before is handed over, then Take
//   reports the system's code; the thread has returned, and what the driver
//   still holds is the port's to read.
//
// Who reads the line. One loan state under the thread's lock says it:
// Reading, the receiving thread reads; LendAsked, the thread hands over the
// batch it holds and then lends the line; Lent, nobody reads and the thread
// only waits to take the line back; BorrowerReading, the GUI thread reads. A
// Borrow moves Reading or Lent to BorrowerReading for one read, and its end
// moves it to Lent; a Borrow that finds the thread holding a batch is refused
// and moves Reading to LendAsked, as the borrower's bytes must not overtake
// the batch. Lent and LendAsked go back to Reading when the borrower returns
// the line (its event loop is about to sleep), and Lent also when the
// borrower has not read for kLendNs. The thread reads only in Reading and
// under the lock, so the two never read at once; the loan lasts between reads
// so that a borrower's reads in a row, for answers that come at once, do not
// wake the thread each time. Bytes handed over before a loan are the port's
// to take before what the borrower reads.
//
// Every byte read is handed over or borrowed once, in order; NUL bytes are
// dropped. Each read's bytes go with the time of the read (ReadTime); a nap
// lasts at most ReceiveNap::kLongestNapNs, so bytes are read that soon after
// they came.

#include "ReadTime.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>

class TComThread {
public:
    static constexpr int kExchangeLatencyMs = 100;
    static constexpr qint64 kLendNs = 5000000;
    // Outside an exchange, a line that brought nothing for this long has
    // paused: longer than the gaps in a stream (a USB adapter's 62-byte
    // packet takes 5.4 ms at 115200 baud), short enough for an echo.
    static constexpr qint64 kPauseNs = 10000000;
    static constexpr qint64 kPresenceCheckNs = 100000000;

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
    // The awaited answer cannot be complete within inNs from now (0: no such
    // knowledge); until then the thread naps between its reads. Ends with the
    // exchange.
    void SetAnswerDue(qint64 inNs);

    // Moves up to room handed-over bytes to the end of into, and the times
    // they were read at to the end of times. Returns the system's code once
    // the line has ended and nothing is left to take, else 0.
    int Take(QByteArray& into, qsizetype room, ReadTimes& times);

    // One read of the line by the calling thread, while it holds the borrow.
    class Borrow {
    public:
        explicit Borrow(TComThread& thread);
        ~Borrow(); // the line stays lent until Return or kLendNs without a read
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;
        // False: refused (the thread holds a batch, the line ended, no thread).
        explicit operator bool() const { return m_granted; }
        // Waits until the line has bytes, at most timeoutNs; the code of a
        // line that hung up, else 0.
        int Wait(qint64 timeoutNs);
        // Appends what is there, at most room bytes, to into (NUL bytes
        // dropped): the count read, -1 with *code set when the line failed.
        qint64 Read(QByteArray& into, qsizetype room, int* code);

    private:
        TComThread& m_thread;
        bool m_granted = false;
        QByteArray m_read;
    };
    // The borrower gives the line back to the thread at once.
    void Return();

    // Appends bytes read from the line to into, without their NUL bytes.
    static void AppendRead(QByteArray& into, const char* bytes, qint64 count);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
