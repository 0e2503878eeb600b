#include "TComThread.h"

#include "ConsoleText.h"
#include "NativeLine.h"
#include "ReceiveNap.h"

#include <QThread>

#include <cstring>
#include <mutex>

namespace {
constexpr qint64 kReadSize = 4096;
// What an exchange's prompt rules look back on.
constexpr qsizetype kRecentBytes = 512;

enum class Loan { Reading, LendAsked, Lent, BorrowerReading };
} // namespace

struct TComThread::Impl {
    explicit Impl(std::function<void()> n) : notify(std::move(n)) {}

    // What the thread looks at before each wait, copied under the lock.
    struct Look {
        bool stop = false;
        bool lendAsked = false; // hand the batch over and lend the line
        qint64 lentForNs = 0;   // > 0: the line is lent, look again after this
        bool lineFull = false;
        int latencyMs = 0;
        qint64 byteNs = 0;
        QByteArray awaited;
        qint64 answerDueAtNs = 0;
        QByteArray before;
        quint64 borrowedReads = 0;
    };

    void run();
    Look look();
    bool urgent(const Look& now) const;
    // arrivedSinceNs: the bytes may have come that early (0: just now);
    // readNs: the read's time.
    void append(const char* bytes, qint64 count, qint64 arrivedSinceNs, qint64 readNs);
    void handOver();
    void end(int code);
    int checkPresence();
    QByteArray keptBefore(const QByteArray& bytes) const;

    const std::function<void()> notify;
    std::unique_ptr<QThread> thread;
    NativeLine::ReadWait wait;
    NativeLine::ReadWait borrowerWait;
    // Set before the thread starts, then only read.
    qintptr handle = -1;
    qsizetype queueSize = 0;
    QString devicePath;

    mutable std::mutex mutex;
    // Under the mutex.
    QByteArray handed;
    ReadTimes handedTimes;
    bool stopRequested = false;
    bool full = false;
    // The thread waits for the line with nothing in hand: new settings can
    // wait for its next read.
    bool idle = false;
    bool ended = false;
    int endCode = 0;
    int latencyMs = 0;
    qint64 byteNs = 0;
    QByteArray awaited;
    qint64 answerDueAtNs = 0; // on the steady clock; 0: not known
    bool holding = false;     // batch is not empty
    Loan loan = Loan::Reading;
    qint64 lastBorrowedNs = 0; // the borrower's last read
    // A change tells that a borrower read since the thread looked at the line.
    quint64 borrowedReads = 0;
    // What came before the batch (a borrower's reads too): its last byte (a
    // line end at first), during an exchange up to kRecentBytes.
    QByteArray before = QByteArrayLiteral("\n");

    // The receiving thread's own.
    QByteArray batch;
    ReadTimes batchTimes;
    qint64 batchStartNs = 0;
    bool streaming = false; // the last read was a stream's, as ReceiveNap means it
    qint64 lastReadNs = 0;
    qint64 lastPresenceCheckNs = 0;
};

TComThread::TComThread(std::function<void()> notify)
    : d(std::make_unique<Impl>(std::move(notify))) {}

TComThread::~TComThread() {
    Stop();
}

bool TComThread::Start(qintptr handle, int queueSize, const QString& devicePath) {
    Stop();
    if (!d->wait.Valid() || !d->borrowerWait.Valid())
        return false;
    d->handle = handle;
    d->queueSize = queueSize;
    d->devicePath = devicePath;
    {
        std::lock_guard lock(d->mutex);
        d->handed.clear();
        d->handedTimes.clear();
        d->stopRequested = d->full = d->ended = d->holding = false;
        d->loan = Loan::Reading;
        d->endCode = 0;
        d->answerDueAtNs = 0;
        d->before = QByteArrayLiteral("\n");
    }
    d->batch.clear();
    d->batchTimes.clear();
    d->streaming = false;
    d->lastPresenceCheckNs = SteadyNowNs();
    d->thread.reset(QThread::create([this] { d->run(); }));
    d->thread->setObjectName(QStringLiteral("TComThread"));
    d->thread->start();
    return true;
}

void TComThread::Stop() {
    if (!d->thread)
        return;
    {
        std::lock_guard lock(d->mutex);
        d->stopRequested = true;
    }
    d->wait.Wake();
    d->thread->wait();
    d->thread.reset();
}

void TComThread::SetLatency(int milliseconds) {
    bool wake;
    {
        std::lock_guard lock(d->mutex);
        d->latencyMs = qMax(0, milliseconds);
        wake = !d->idle && d->loan == Loan::Reading;
    }
    if (wake)
        d->wait.Wake();
}

void TComThread::SetByteTime(qint64 nanoseconds) {
    std::lock_guard lock(d->mutex);
    d->byteNs = qMax<qint64>(0, nanoseconds);
}

void TComThread::SetAwaited(const QByteArray& awaited) {
    bool wake;
    {
        std::lock_guard lock(d->mutex);
        // An answer's lines start with its exchange.
        if (awaited != d->awaited)
            d->before = d->before.right(1);
        d->awaited = awaited;
        if (awaited.isEmpty())
            d->answerDueAtNs = 0;
        wake = !d->idle && d->loan == Loan::Reading;
    }
    if (wake)
        d->wait.Wake();
}

void TComThread::SetAnswerDue(qint64 inNs) {
    // No wake: a thread that waits on the line naps from the answer's first bytes.
    std::lock_guard lock(d->mutex);
    d->answerDueAtNs = inNs > 0 ? SteadyNowNs() + inNs : 0;
}

int TComThread::Take(QByteArray& into, qsizetype room, ReadTimes& times) {
    bool wake = false;
    int code = 0;
    {
        std::lock_guard lock(d->mutex);
        const qsizetype count = qMin(room, d->handed.size());
        if (count > 0) {
            TakeReadTimes(d->handedTimes, d->handed.size(), count, times, into.size());
            if (into.isEmpty() && count == d->handed.size()) {
                into.swap(d->handed);
            } else {
                into.append(d->handed.constData(), count);
                d->handed.remove(0, count);
            }
        }
        wake = d->full && d->handed.size() < d->queueSize;
        if (d->ended && d->handed.isEmpty())
            code = d->endCode;
    }
    if (wake)
        d->wait.Wake();
    return code;
}

// --- the loan ---

TComThread::Borrow::Borrow(TComThread& thread) : m_thread(thread) {
    Impl& d = *thread.d;
    bool ask = false;
    {
        std::lock_guard lock(d.mutex);
        if (!d.thread || d.ended || d.loan == Loan::LendAsked)
            return;
        if (d.loan == Loan::Reading && d.holding) {
            // The thread's batch goes first; the next borrow finds the line lent.
            d.loan = Loan::LendAsked;
            ask = true;
        } else {
            d.loan = Loan::BorrowerReading;
            m_granted = true;
        }
    }
    if (ask)
        d.wait.Wake();
}

TComThread::Borrow::~Borrow() {
    if (!m_granted)
        return;
    Impl& d = *m_thread.d;
    std::lock_guard lock(d.mutex);
    d.loan = Loan::Lent;
    d.lastBorrowedNs = SteadyNowNs();
    ++d.borrowedReads;
    // A prompt read here later must still be seen at its line start.
    if (!m_read.isEmpty())
        d.before = d.keptBefore(d.before + m_read);
}

int TComThread::Borrow::Wait(qint64 timeoutNs) {
    return m_granted ? m_thread.d->borrowerWait.Wait(m_thread.d->handle, true, timeoutNs) : 0;
}

qint64 TComThread::Borrow::Read(QByteArray& into, qsizetype room, int* code) {
    if (!m_granted || room <= 0)
        return 0;
    char buffer[kReadSize];
    const qint64 count =
        NativeLine::Read(m_thread.d->handle, buffer, qMin<qint64>(kReadSize, room), code);
    if (count > 0) {
        AppendRead(into, buffer, count);
        m_read.append(buffer, count);
    }
    return count;
}

void TComThread::Return() {
    {
        std::lock_guard lock(d->mutex);
        if (d->loan != Loan::Lent && d->loan != Loan::LendAsked)
            return;
        d->loan = Loan::Reading;
    }
    d->wait.Wake();
}

// --- the receiving thread ---

TComThread::Impl::Look TComThread::Impl::look() {
    std::lock_guard lock(mutex);
    Look now;
    now.stop = stopRequested;
    now.lendAsked = loan == Loan::LendAsked;
    const qint64 t = SteadyNowNs();
    if (loan == Loan::Lent && t - lastBorrowedNs >= kLendNs)
        loan = Loan::Reading;
    // A borrower in the middle of a read keeps the line until it ends.
    if (loan == Loan::BorrowerReading)
        now.lentForNs = kLendNs;
    else if (loan == Loan::Lent)
        now.lentForNs = qMax<qint64>(1, lastBorrowedNs + kLendNs - t);
    full = handed.size() + batch.size() >= queueSize;
    now.lineFull = full;
    now.latencyMs = awaited.isEmpty() ? latencyMs : kExchangeLatencyMs;
    now.byteNs = byteNs;
    now.awaited = awaited;
    now.answerDueAtNs = answerDueAtNs;
    now.before = before;
    now.borrowedReads = borrowedReads;
    return now;
}

void TComThread::Impl::run() {
    NativeLine::UsePreciseTimers();
    char buffer[kReadSize];
    for (;;) {
        const Look now = look();
        if (now.stop)
            return;
        if (now.lendAsked) {
            handOver();
            std::lock_guard lock(mutex);
            if (loan == Loan::LendAsked) {
                loan = Loan::Lent;
                lastBorrowedNs = SteadyNowNs();
            }
            continue;
        }
        if (now.lentForNs > 0) {
            const int ended = wait.Wait(handle, false, now.lentForNs);
            if (const int gone = ended ? ended : checkPresence()) {
                end(gone);
                return;
            }
            continue;
        }
        const qint64 lookNs = SteadyNowNs();
        ReceiveNap::Situation situation;
        situation.streaming =
            streaming && lookNs - lastReadNs < ReceiveNap::kLongestNapNs + ReceiveNap::kWakeLateNs;
        situation.inExchange = !now.awaited.isEmpty();
        situation.latencyMs = now.latencyMs;
        situation.byteNs = now.byteNs;
        situation.batchBytes = batch.size();
        if (!batch.isEmpty() && urgent(now)) {
            handOver();
            continue;
        }
        qint64 timeoutNs = -1;
        if (!batch.isEmpty()) {
            timeoutNs = batchStartNs + qint64(now.latencyMs) * 1000000 - lookNs;
            if (timeoutNs <= 0 || now.latencyMs == 0) {
                handOver();
                continue;
            }
            // A line that paused has what it brought shown now, not at the
            // latency, which only a stream waits for.
            if (!situation.inExchange) {
                const qint64 pauseNs = lastReadNs + kPauseNs - lookNs;
                if (pauseNs <= 0) {
                    handOver();
                    continue;
                }
                timeoutNs = qMin(timeoutNs, pauseNs);
            }
        }
        if (situation.inExchange && now.answerDueAtNs > 0)
            situation.answerDueNs = now.answerDueAtNs - lookNs;
        bool watchLine = !now.lineFull;
        if (const qint64 napNs = watchLine ? ReceiveNap::NapNs(situation) : 0) {
            timeoutNs = timeoutNs < 0 ? napNs : qMin(timeoutNs, napNs);
            watchLine = false;
        }
        if (timeoutNs < 0 || timeoutNs > kPresenceCheckNs)
            timeoutNs = kPresenceCheckNs;
        {
            std::lock_guard lock(mutex);
            // A change that came after the look above is taken now.
            if (awaited != now.awaited || loan != Loan::Reading)
                continue;
            idle = watchLine && batch.isEmpty();
        }
        // What a nap leaves in the driver may have come at any time during it.
        const qint64 arrivedSinceNs = watchLine ? 0 : SteadyNowNs();
        bool lineReady = false;
        const int ended = wait.Wait(handle, watchLine, timeoutNs, &lineReady);
        {
            std::lock_guard lock(mutex);
            idle = false;
        }
        if (const int gone = ended ? ended : checkPresence()) {
            end(gone);
            return;
        }
        if (now.lineFull)
            continue;
        int code = 0;
        const qint64 room = qMin<qint64>(kReadSize, queueSize - batch.size());
        qint64 count;
        {
            // Under the lock and while not lent, so that a borrower never
            // reads at the same time.
            std::lock_guard lock(mutex);
            if (loan != Loan::Reading)
                continue;
            count = NativeLine::Read(handle, buffer, room, &code);
            append(buffer, count, arrivedSinceNs, SteadyNowNs());
            holding = !batch.isEmpty();
            // Nobody else read since the line said it has bytes.
            lineReady = lineReady && borrowedReads == now.borrowedReads;
        }
        if (count < 0) {
            end(code);
            return;
        }
        // A tty that said it has bytes and then gives none has hung up.
        if (count == 0 && lineReady) {
            end(NativeLine::DeviceGoneCode());
            return;
        }
        if (count > 0) {
            const qint64 t = SteadyNowNs();
            // No nap may hold up a flood.
            streaming = count < ReceiveNap::kFloodReadBytes;
            lastReadNs = t;
            // A line that brings bytes is there: no look at its node is due.
            lastPresenceCheckNs = t;
        } else {
            streaming = false;
        }
    }
}

// The code of a device that is gone, once a look at its node finds so; else 0.
int TComThread::Impl::checkPresence() {
    const qint64 t = SteadyNowNs();
    if (t - lastPresenceCheckNs < kPresenceCheckNs)
        return 0;
    lastPresenceCheckNs = t;
    return NativeLine::SameDevice(handle, devicePath) ? 0 : NativeLine::DeviceGoneCode();
}

bool TComThread::Impl::urgent(const Look& now) const {
    if (batch.size() >= ReceiveNap::kBatchBytes)
        return true;
    if (now.awaited.isEmpty())
        return false;
    // Where a ">" follows a ">" (a console that starts no line after its
    // prompt) or ends a line of other text (a console that prints its prompt
    // after a status line), the rules of BringsPrompt tell. A prompt that ends
    // a line without a line end counts once the line has gone quiet after it
    // (ConsoleExchange): it goes at once, and so does what follows it, so that
    // the exchange sees whether the line goes on.
    bool lookCloser = batch.back() == '>';
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const char previous = i > 0 ? batch[i - 1] : now.before.back();
        if (batch[i] == '>' && (previous == '\r' || previous == '\n'))
            return true;
        lookCloser = lookCloser ||
                     (previous == '>' && (batch[i] == '>' || batch[i] == '\r' || batch[i] == '\n'));
    }
    if (EndsWithPromptAfterText(now.before))
        return true;
    if (lookCloser) {
        const QByteArray recent = now.before + batch;
        if (BringsPrompt(recent, now.before.size()) || EndsWithPromptAfterText(recent))
            return true;
    }
    return (now.before.right(now.awaited.size() - 1) + batch).contains(now.awaited);
}

void TComThread::Impl::append(const char* bytes, qint64 count, qint64 arrivedSinceNs,
                              qint64 readNs) {
    if (count <= 0)
        return;
    if (batch.isEmpty())
        batchStartNs = arrivedSinceNs > 0 ? arrivedSinceNs : readNs;
    const qsizetype start = batch.size();
    AppendRead(batch, bytes, count);
    if (batch.size() > start)
        batchTimes.append({start, readNs});
}

void TComThread::AppendRead(QByteArray& into, const char* bytes, qint64 count) {
    // In runs between the NUL bytes: a read is one copy, not one append a byte.
    const char* const end = bytes + qMax<qint64>(0, count);
    for (const char* run = bytes; run < end;) {
        const auto* nul = static_cast<const char*>(std::memchr(run, '\0', size_t(end - run)));
        const char* const runEnd = nul ? nul : end;
        into.append(run, runEnd - run);
        run = runEnd + 1;
    }
}

void TComThread::Impl::handOver() {
    if (batch.isEmpty())
        return;
    {
        std::lock_guard lock(mutex);
        before = keptBefore(before + batch);
        TakeReadTimes(batchTimes, batch.size(), batch.size(), handedTimes, handed.size());
        if (handed.isEmpty())
            handed.swap(batch);
        else
            handed += batch;
        holding = false;
    }
    batch.clear();
    notify();
}

// Under the mutex.
QByteArray TComThread::Impl::keptBefore(const QByteArray& bytes) const {
    return bytes.right(awaited.isEmpty() ? 1 : kRecentBytes);
}

void TComThread::Impl::end(int code) {
    handOver();
    {
        std::lock_guard lock(mutex);
        ended = true;
        endCode = code;
    }
    notify();
}
