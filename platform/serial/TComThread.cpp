#include "TComThread.h"

#include "NativeLine.h"

#include <QThread>

#include <chrono>
#include <mutex>

namespace {
constexpr qint64 kReadSize = 4096;
// How late a nap may end on a busy machine and still count as back to back.
constexpr qint64 kLateNs = 200000;
// How often the device node is looked at: a node that went away or now names
// another device means the device is gone, though the line may not say so.
constexpr qint64 kPresenceCheckNs = 100000000;

qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

struct TComThread::Impl {
    explicit Impl(std::function<void()> n) : notify(std::move(n)) {}

    void run();
    bool urgent(const QByteArray& awaited) const;
    bool mayEndNext(const QByteArray& awaited, const QByteArray& before) const;
    void append(const char* bytes, qint64 count);
    void handOver();
    void end(int code);
    int checkPresence();

    const std::function<void()> notify;
    std::unique_ptr<QThread> thread;
    NativeLine::ReadWait wait;
    qintptr handle = -1;
    qsizetype queueSize = 0;
    QString devicePath;
    qint64 lastPresenceCheckNs = 0;

    mutable std::mutex mutex;
    // Under the mutex.
    QByteArray handed;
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
    bool holding = false; // batch is not empty
    bool lent = false;
    quint64 borrowedReads = 0; // a change tells that a borrower read since a look at the line
    bool borrowerReading = false;
    qint64 lastBorrowedNs = 0; // the borrower's last read

    // The receiving thread's own.
    QByteArray batch;
    qint64 batchStartNs = 0;
    bool trickling = false;
    qint64 lastReadNs = 0;
    // What came before the batch (a borrower's reads too, handed in by
    // EndRead while the line is lent): its last byte (a line end at first) and as
    // many bytes as an awaited text may reach back.
    QByteArray before = QByteArrayLiteral("\n");
};

TComThread::TComThread(std::function<void()> notify)
    : d(std::make_unique<Impl>(std::move(notify))) {}

TComThread::~TComThread() {
    Stop();
}

bool TComThread::Start(qintptr handle, int queueSize, const QString& devicePath) {
    Stop();
    if (!d->wait.Valid())
        return false;
    d->handle = handle;
    d->queueSize = queueSize;
    d->devicePath = devicePath;
    d->lastPresenceCheckNs = nowNs();
    {
        std::lock_guard lock(d->mutex);
        d->handed.clear();
        d->stopRequested = d->full = d->ended = false;
        d->holding = d->lent = d->borrowerReading = false;
        d->endCode = 0;
    }
    d->batch.clear();
    d->trickling = false;
    d->before = QByteArrayLiteral("\n");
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
        wake = !d->idle && !d->lent;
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
        d->awaited = awaited;
        wake = !d->idle && !d->lent;
    }
    if (wake)
        d->wait.Wake();
}

int TComThread::Take(QByteArray& into, qsizetype room) {
    bool wake = false;
    int code = 0;
    {
        std::lock_guard lock(d->mutex);
        const qsizetype count = qMin(room, d->handed.size());
        if (count > 0) {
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

bool TComThread::Lend() {
    std::lock_guard lock(d->mutex);
    if (d->ended || !d->thread || d->holding || !d->handed.isEmpty())
        return false;
    d->lent = true;
    d->lastBorrowedNs = nowNs();
    return true;
}

bool TComThread::BeginRead() {
    std::lock_guard lock(d->mutex);
    d->borrowerReading = d->lent;
    return d->lent;
}

void TComThread::EndRead(const char* bytes, qint64 count) {
    std::lock_guard lock(d->mutex);
    d->borrowerReading = false;
    ++d->borrowedReads;
    d->lastBorrowedNs = nowNs();
    // A prompt read here later must still be seen at its line start.
    if (count > 0)
        d->before =
            (d->before + QByteArray(bytes, count)).right(qMax<qsizetype>(1, d->awaited.size()));
}

void TComThread::TakeBack() {
    {
        std::lock_guard lock(d->mutex);
        if (!d->lent)
            return;
        d->lent = false;
    }
    d->wait.Wake();
}

void TComThread::Impl::run() {
    NativeLine::UsePreciseTimers();
    char buffer[kReadSize];
    for (;;) {
        bool lineFull;
        quint64 readsBefore;
        int latency;
        qint64 byteTime;
        QByteArray awaitedNow;
        QByteArray beforeNow;
        qint64 lentForNs = -1;
        {
            std::lock_guard lock(mutex);
            if (stopRequested)
                return;
            if (lent && !borrowerReading && nowNs() - lastBorrowedNs >= kLendNs)
                lent = false;
            // A borrower in the middle of a read keeps the line until it ends.
            if (lent)
                lentForNs =
                    borrowerReading ? kLendNs : qMax<qint64>(1, lastBorrowedNs + kLendNs - nowNs());
            full = handed.size() + batch.size() >= queueSize;
            lineFull = full;
            latency = awaited.isEmpty() ? latencyMs : kExchangeLatencyMs;
            byteTime = byteNs;
            awaitedNow = awaited;
            // A borrower's EndRead may change it once the lock is let go.
            beforeNow = before;
        }
        if (lentForNs > 0) {
            if (const int ended = wait.Wait(handle, false, lentForNs)) {
                end(ended);
                return;
            }
            if (const int gone = checkPresence()) {
                end(gone);
                return;
            }
            continue;
        }
        if (!batch.isEmpty() && urgent(awaitedNow)) {
            // The answer is complete: what comes next starts another one.
            trickling = false;
            handOver();
            continue;
        }
        qint64 timeoutNs = -1;
        if (!batch.isEmpty()) {
            timeoutNs = batchStartNs + qint64(latency) * 1000000 - nowNs();
            if (timeoutNs <= 0 || latency == 0) {
                handOver();
                continue;
            }
        }
        bool watchLine = !lineFull;
        // Outside an exchange nothing is urgent: a batch just waits to be full.
        const bool gathering = awaitedNow.isEmpty() && latency > 0 && !batch.isEmpty();
        if ((trickling || gathering) && watchLine && byteTime > 0 &&
            (latency > 0 || !awaitedNow.isEmpty()) && !mayEndNext(awaitedNow, beforeNow)) {
            const qint64 napNs = awaitedNow.isEmpty()
                                     ? qMax<qsizetype>(1, kBatchBytes - batch.size()) * byteTime
                                     : qMin(kNapBytes * byteTime, kLongestNapNs);
            timeoutNs = timeoutNs < 0 ? napNs : qMin(timeoutNs, napNs);
            watchLine = false;
        }
        {
            std::lock_guard lock(mutex);
            // A change that came after the look above is taken now.
            if (awaited != awaitedNow)
                continue;
            idle = watchLine && batch.isEmpty();
            readsBefore = borrowedReads;
        }
        if (timeoutNs < 0 || timeoutNs > kPresenceCheckNs)
            timeoutNs = kPresenceCheckNs;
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
        if (lineFull)
            continue;
        int code = 0;
        const qint64 room = qMin<qint64>(kReadSize, queueSize - batch.size());
        qint64 count;
        {
            // Under the lock, so that a borrower never reads at the same time.
            std::lock_guard lock(mutex);
            if (lent)
                continue;
            count = NativeLine::Read(handle, buffer, room, &code);
            append(buffer, count);
            holding = !batch.isEmpty();
            // Nobody else read since the line said it has bytes.
            lineReady = lineReady && borrowedReads == readsBefore;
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
            // A few bytes soon after the last ones: a trickle, not a packet.
            const qint64 now = nowNs();
            trickling = count < kTrickleBytes &&
                        now - lastReadNs <= qMin(kNapBytes * byteTime, kLongestNapNs) + kLateNs;
            lastReadNs = now;
        } else {
            trickling = false;
        }
    }
}

// The code of a device that is gone, once a look at its node finds so; else 0.
int TComThread::Impl::checkPresence() {
    const qint64 now = nowNs();
    if (now - lastPresenceCheckNs < kPresenceCheckNs)
        return 0;
    lastPresenceCheckNs = now;
    return NativeLine::SameDevice(handle, devicePath) ? 0 : NativeLine::DeviceGoneCode();
}

// True when the next byte may complete what the exchange waits for: after a
// line end (a prompt may follow), or after the start of the awaited text.
bool TComThread::Impl::mayEndNext(const QByteArray& awaitedNow, const QByteArray& beforeNow) const {
    if (awaitedNow.isEmpty())
        return false;
    const char last = batch.isEmpty() ? beforeNow.back() : batch.back();
    if (last == '\r' || last == '\n' || awaitedNow.size() == 1)
        return true;
    const QByteArray tail = (beforeNow + batch).right(awaitedNow.size() - 1);
    for (qsizetype k = 1; k < awaitedNow.size(); ++k)
        if (tail.endsWith(awaitedNow.left(k)))
            return true;
    return false;
}

bool TComThread::Impl::urgent(const QByteArray& awaitedNow) const {
    if (batch.size() >= kBatchBytes)
        return true;
    if (awaitedNow.isEmpty())
        return false;
    for (qsizetype i = 0; i < batch.size(); ++i) {
        const char previous = i > 0 ? batch[i - 1] : before.back();
        if (batch[i] == '>' && (previous == '\r' || previous == '\n'))
            return true;
    }
    return (before + batch).contains(awaitedNow);
}

void TComThread::Impl::append(const char* bytes, qint64 count) {
    if (count <= 0)
        return;
    if (batch.isEmpty())
        batchStartNs = nowNs();
    AppendRead(batch, bytes, count);
}

void TComThread::AppendRead(QByteArray& into, const char* bytes, qint64 count) {
    for (qint64 i = 0; i < count; ++i)
        if (bytes[i] != '\0')
            into.append(bytes[i]);
}

void TComThread::Impl::handOver() {
    if (batch.isEmpty())
        return;
    {
        std::lock_guard lock(mutex);
        before = (before + batch).right(qMax<qsizetype>(1, awaited.size()));
        if (handed.isEmpty())
            handed.swap(batch);
        else
            handed += batch;
        holding = false;
    }
    batch.clear();
    notify();
}

void TComThread::Impl::end(int code) {
    // What the driver still holds came before the end.
    char buffer[kReadSize];
    int ignored = 0;
    qint64 count;
    {
        // A borrower reads the rest itself.
        std::lock_guard lock(mutex);
        while (!lent && batch.size() < queueSize &&
               (count = NativeLine::Read(handle, buffer, kReadSize, &ignored)) > 0)
            append(buffer, count);
    }
    handOver();
    {
        std::lock_guard lock(mutex);
        ended = true;
        endCode = code;
    }
    notify();
}
