#include "DriveSim.h"

#include "AdapterPacer.h"
#include "ConsoleLine.h"
#include "DeviceLinks.h"
#include "DriveConsole.h"
#include "LinePacer.h"
#include "LineSpeed.h"
#include "TerminalSettings.h"
#include "TokenBucket.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kStartBaud = 9600;
constexpr qint64 kReadSize = 65536;
constexpr qint64 kMaxWrite = 65536;
// While no one has the slave open, poll reports a hang-up at once: look again this late.
constexpr qint64 kNoPeerRetryNs = 10'000'000;
// Closing the master discards what the slave has not read yet: the last answer
// gets this long to be read before the drive disappears.
constexpr qint64 kLingerNs = 100'000'000;
// A pty that could not be opened on a return is tried again this much later.
constexpr qint64 kReturnRetryNs = 100'000'000;
// How long the loop of a drive with a token bucket sleeps after a write.
constexpr qint64 kBucketWakeNs = 1'000'000;
// Waits shorter than this sleep on the clock instead of polling, for paced bytes.
constexpr qint64 kShortWaitNs = 200'000;
// A 16550 hands over what its FIFO holds below the trigger level after this
// many character times without a byte.
constexpr qint64 kFifoTimeoutBytes = 4;

qint64 NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

timespec ToTimespec(qint64 ns) {
    return {time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
}

QString SystemError(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(strerror(errno)));
}

} // namespace

struct DriveSim::Impl : ConsoleLine {
    explicit Impl(DriveSimOptions o)
        : options(std::move(o)), console(options, *this), links(options.links),
          random(options.seed),
          consoleBaud(options.throttleBaud > 0 ? options.throttleBaud : kStartBaud) {}

    struct Segment {
        QByteArray data; // shared by the chunks of one answer
        qsizetype pos = 0;
        qsizetype end = 0;
        qint64 gapNs = 0;           // wait before the first byte, from when the segment is next
        qint64 readyAtNs = -1;      // set once the segment is next
        bool boundaryAfter = false; // a status line may follow it (it ends a line or an answer)
    };

    void Run();
    bool TakeRequests();
    bool OpenPty();
    void CloseMaster();
    void Vanish();
    void Return();
    void NoPeer();
    void WaitForWake(qint64 timeoutNs);
    bool ReadInput(qint64 allowed);
    void Print(const QByteArray& bytes, qint64 gapNs) override;
    int LineSpeed() const override;
    void RateSwitched(int rate) override;
    void CommandReceived(const QByteArray& command) override;
    void Enqueue(const QByteArray& data, qint64 extraGapNs);
    void EnqueuePiece(const QByteArray& data, qsizetype from, qsizetype to, qint64 gapNs,
                      bool boundaryAfter);
    void InsertStatus(qint64 nowNs);
    qint64 RandomGapNs();
    void WriteOutput(qint64 nowNs);
    bool PacketDue(qint64 nowNs, const std::function<void(qint64)>& waitUntil);
    qint64 QueuedBytes() const;
    qint64 FirstArrivalNs() const;

    const DriveSimOptions options;
    DriveConsole console; // on the console thread, but for its thread-safe queries

    const DeviceLinks links;
    QString errorString;
    std::thread thread;

    // The master is used by the console thread; it and the slave's path are
    // changed by that thread (closed, opened anew on a return) and read by
    // other threads only under fdMutex.
    mutable std::mutex fdMutex;
    int master = -1;
    QString slavePath; // of the current pty; kept after it went, for the links
    int wake = -1;     // eventfd that interrupts the console thread's poll

    std::mutex requestMutex;
    std::condition_variable requestDone;
    std::deque<QByteArray> rawQueue;
    bool stopRequested = false;
    bool disappearRequested = false;

    mutable std::mutex recordMutex;
    QList<QByteArray> commands;
    QByteArray received;
    QByteArray sent;
    quint64 bytesReceived = 0;
    quint64 bytesSent = 0;
    qint64 lastSentNs = 0;
    QList<qint64> turnarounds;
    qint64 firstReceivedNs = 0;

    // Console thread only.
    qint64 answeredAtNs = -1; // the output ran dry: the program's turn
    std::mt19937 random;
    std::deque<Segment> output;
    bool closeWhenSent = false;
    qint64 closeAtNs = -1;
    qint64 returnAtNs = -1; // while the drive is away and is to return
    qint64 nextStatusNs = -1;
    bool atBoundary = true; // what was written last ends a line or an answer
    LinePacer outPacer;
    LinePacer inPacer;
    AdapterPacer packets;
    TokenBucket bucket;
    qint64 bucketWakeNs = 0; // when the loop wakes to write again

    std::atomic<int> consoleBaud;
};

void DriveSim::Impl::Run() {
    // Paced bytes are due every few tens of microseconds; the default timer
    // slack of 50 us would bunch them.
    prctl(PR_SET_TIMERSLACK, 1UL);
    // So that a benchmark can tell the drive's CPU time from the program's.
    prctl(PR_SET_NAME, "drive-sim");
    const qint64 start = NowNs();
    if (options.throttleBaud > 0) {
        if (options.bucketMs > 0)
            bucket.Set(options.throttleBaud, qint64(options.bucketMs) * 1'000'000, start);
        else
            outPacer.SetBaud(options.throttleBaud, start);
        inPacer.SetBaud(options.throttleBaud, start);
    }
    closeWhenSent = console.Finished();
    if (options.fifoBytes > 0 && options.throttleBaud > 0)
        packets.Set(options.fifoBytes, kFifoTimeoutBytes * 10'000'000'000 / options.throttleBaud,
                    start);
    else
        packets.Set(options.packetBytes, qint64(options.packetLatencyMs) * 1'000'000, start);
    const qint64 statusPeriodNs = qint64(options.statusEveryMs) * 1'000'000;
    if (statusPeriodNs > 0)
        nextStatusNs = start + statusPeriodNs;

    while (TakeRequests()) {
        if (master < 0) {
            const qint64 away = returnAtNs < 0 ? -1 : qMax<qint64>(0, returnAtNs - NowNs());
            if (away == 0)
                Return();
            else
                WaitForWake(away);
            continue;
        }
        const qint64 now = NowNs();
        qint64 deadline = -1;
        const auto waitUntil = [&deadline](qint64 t) {
            deadline = deadline < 0 ? t : qMin(deadline, t);
        };
        if (nextStatusNs >= 0) {
            InsertStatus(now);
            // A status line held back by an unfinished line goes once the line ends.
            if (nextStatusNs > now)
                waitUntil(nextStatusNs);
        }
        short events = 0;
        qint64 readAllowed = 0;
        if (!closeWhenSent) {
            readAllowed = inPacer.Paced() ? qMin(inPacer.Allowed(now), kReadSize) : kReadSize;
            if (readAllowed > 0)
                events |= POLLIN;
            else
                waitUntil(inPacer.NextDueNs());
        }
        if (!output.empty()) {
            Segment& head = output.front();
            if (head.readyAtNs < 0)
                head.readyAtNs = now + head.gapNs;
            if (now < head.readyAtNs) {
                outPacer.Idle();
                waitUntil(head.readyAtNs);
            } else if (packets.Active()) {
                if (PacketDue(now, waitUntil))
                    events |= POLLOUT;
            } else if (bucket.Active()) {
                const qint64 due = qMax(bucketWakeNs, bucket.DueNs(now));
                if (due <= now)
                    events |= POLLOUT;
                else
                    waitUntil(due);
            } else if (outPacer.Paced() && outPacer.Allowed(now) <= 0) {
                waitUntil(outPacer.NextDueNs());
            } else {
                events |= POLLOUT;
            }
        } else if (closeWhenSent) {
            if (closeAtNs < 0)
                closeAtNs = now + kLingerNs;
            if (now >= closeAtNs) {
                Vanish();
                continue;
            }
            waitUntil(closeAtNs);
        }
        if (!(events & POLLOUT) && deadline >= 0 && deadline - now < kShortWaitNs) {
            const timespec due = ToTimespec(deadline);
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
            continue;
        }

        pollfd fds[2] = {{wake, POLLIN, 0}, {master, events, 0}};
        const timespec timeout = ToTimespec(qMax<qint64>(0, deadline - now));
        if (ppoll(fds, 2, deadline < 0 ? nullptr : &timeout, nullptr) < 0)
            continue; // EINTR
        if (fds[0].revents & POLLIN) {
            eventfd_t count;
            eventfd_read(wake, &count);
        }
        const short revents = fds[1].revents;
        if (revents & POLLIN) {
            if (!ReadInput(readAllowed) || master < 0)
                continue;
        } else if (events & POLLIN) {
            inPacer.Idle();
        }
        if ((revents & (POLLHUP | POLLERR)) && !(revents & POLLIN)) {
            NoPeer();
            continue;
        }
        if (revents & POLLOUT)
            WriteOutput(NowNs());
    }
}

// Hands over what other threads asked for; false once the console is to stop.
bool DriveSim::Impl::TakeRequests() {
    std::lock_guard lock(requestMutex);
    if (stopRequested)
        return false;
    if (disappearRequested) {
        if (master >= 0)
            Vanish();
        disappearRequested = false;
        requestDone.notify_all();
    }
    while (!rawQueue.empty()) {
        if (master >= 0)
            Enqueue(rawQueue.front(), 0);
        rawQueue.pop_front();
    }
    return true;
}

// A new pty pair, the links at its slave; false with errorString on failure.
bool DriveSim::Impl::OpenPty() {
    int newMaster = -1;
    int slave = -1;
    char name[128] = {};
    if (openpty(&newMaster, &slave, name, nullptr, nullptr) != 0) {
        errorString = SystemError("Cannot open a pseudo-terminal");
        return false;
    }
    // The attributes are shared with the slave: raw, so that the slave neither
    // echoes nor translates line ends before the program has set up its port.
    termios attributes;
    tcgetattr(newMaster, &attributes);
    cfmakeraw(&attributes);
    tcsetattr(newMaster, TCSANOW, &attributes);
    fcntl(newMaster, F_SETFL, fcntl(newMaster, F_GETFL) | O_NONBLOCK);
    fcntl(newMaster, F_SETFD, FD_CLOEXEC);
    // Only the program holds the slave, so that its closing the port is seen here.
    close(slave);
    const QString path = QString::fromLocal8Bit(name);
    if (!links.Point(path, &errorString)) {
        close(newMaster);
        return false;
    }
    std::lock_guard lock(fdMutex);
    master = newMaster;
    slavePath = path;
    return true;
}

// The adapter is unplugged: the slave sees a hang-up, its names go.
void DriveSim::Impl::Vanish() {
    CloseMaster();
    links.Remove(slavePath);
    closeWhenSent = false;
    closeAtNs = -1;
    if (options.returnAfterMs >= 0)
        returnAtNs = NowNs() + qint64(options.returnAfterMs) * 1'000'000;
}

// Plugged back: a new pty under the same names, the console as it was.
void DriveSim::Impl::Return() {
    if (!OpenPty()) {
        returnAtNs = NowNs() + kReturnRetryNs;
        return;
    }
    returnAtNs = -1;
    atBoundary = true;
    outPacer.Idle();
    inPacer.Idle();
    console.Returned();
    closeWhenSent = console.Finished();
}

void DriveSim::Impl::CloseMaster() {
    std::lock_guard lock(fdMutex);
    if (master >= 0)
        close(master);
    master = -1;
    output.clear();
}

// No one has the slave open (the program closed its port): what the drive says
// now is lost, as on a line without a listener.
void DriveSim::Impl::NoPeer() {
    output.clear();
    atBoundary = true;
    console.DropLine();
    outPacer.Idle();
    inPacer.Idle();
    WaitForWake(kNoPeerRetryNs);
}

void DriveSim::Impl::WaitForWake(qint64 timeoutNs) {
    pollfd fd = {wake, POLLIN, 0};
    const timespec timeout = ToTimespec(timeoutNs);
    if (ppoll(&fd, 1, timeoutNs < 0 ? nullptr : &timeout, nullptr) > 0) {
        eventfd_t count;
        eventfd_read(wake, &count);
    }
}

// False when the slave turned out to be closed.
bool DriveSim::Impl::ReadInput(qint64 allowed) {
    char buffer[kReadSize];
    const ssize_t count = read(master, buffer, size_t(allowed));
    if (count <= 0) {
        inPacer.Idle();
        if (count < 0 && errno == EIO) {
            NoPeer();
            return false;
        }
        return true;
    }
    if (count < allowed)
        inPacer.Idle();
    inPacer.Consume(count);
    {
        std::lock_guard lock(recordMutex);
        if (options.recordBytes)
            received.append(buffer, count);
        if (bytesReceived == 0)
            firstReceivedNs = NowNs();
        bytesReceived += quint64(count);
        if (answeredAtNs >= 0 && output.empty())
            turnarounds.append(NowNs() - answeredAtNs);
    }
    answeredAtNs = -1;
    console.Receive(buffer, count);
    closeWhenSent = console.Finished();
    // The input woke the drive's loop: it writes what its bucket holds now.
    bucketWakeNs = 0;
    return true;
}

void DriveSim::Impl::Print(const QByteArray& bytes, qint64 gapNs) {
    Enqueue(bytes, gapNs);
}

int DriveSim::Impl::LineSpeed() const {
    return ReadLineSpeed(master);
}

void DriveSim::Impl::RateSwitched(int rate) {
    consoleBaud = rate;
    if (options.throttleBaud > 0) {
        const qint64 now = NowNs();
        if (bucket.Active())
            bucket.SetBaud(rate, now);
        else
            outPacer.SetBaud(rate, now);
        inPacer.SetBaud(rate, now);
    }
}

void DriveSim::Impl::CommandReceived(const QByteArray& command) {
    std::lock_guard lock(recordMutex);
    commands.append(command);
}

qint64 DriveSim::Impl::RandomGapNs() {
    if (options.maxGapMicros <= 0)
        return 0;
    return qint64(std::uniform_int_distribution<int>(0, options.maxGapMicros)(random)) * 1000;
}

void DriveSim::Impl::Enqueue(const QByteArray& data, qint64 extraGapNs) {
    if (data.isEmpty())
        return;
    if (nextStatusNs < 0) {
        EnqueuePiece(data, 0, data.size(), extraGapNs, false);
        return;
    }
    // A status line may go after every line end and after a prompt that ends
    // the data: the data is queued in pieces that end there.
    qsizetype from = 0;
    const QByteArray& lineEnd = console.LineEnd();
    for (qsizetype end = data.indexOf(lineEnd); end >= 0; end = data.indexOf(lineEnd, from)) {
        const qsizetype to = end + lineEnd.size();
        EnqueuePiece(data, from, to, from == 0 ? extraGapNs : 0, true);
        from = to;
    }
    // A prompt right after a status line leaves that line open.
    const bool joined = options.statusBeforePrompt && data.endsWith(options.statusLine + '>');
    if (from < data.size())
        EnqueuePiece(data, from, data.size(), from == 0 ? extraGapNs : 0,
                     data.endsWith('>') && !joined);
}

void DriveSim::Impl::EnqueuePiece(const QByteArray& data, qsizetype from, qsizetype to,
                                  qint64 gapNs, bool boundaryAfter) {
    if (options.maxChunk <= 0) {
        output.push_back({data, from, to, gapNs + RandomGapNs(), -1, boundaryAfter});
        return;
    }
    const int minChunk = qMax(1, options.minChunk);
    std::uniform_int_distribution<int> chunkSize(minChunk, qMax(minChunk, options.maxChunk));
    for (qsizetype pos = from; pos < to;) {
        const qsizetype end = qMin(to, pos + chunkSize(random));
        output.push_back({data, pos, end, (pos == from ? gapNs : 0) + RandomGapNs(), -1,
                          boundaryAfter && end == to});
        pos = end;
    }
}

// The status line goes first once it is due and the last write ended a line
// or an answer; later writes wait behind it.
void DriveSim::Impl::InsertStatus(qint64 nowNs) {
    if (nowNs < nextStatusNs || !atBoundary)
        return;
    const QByteArray status = options.statusLine + console.LineEnd();
    output.push_front({status, 0, status.size(), 0, -1, true});
    nextStatusNs = nowNs + qint64(options.statusEveryMs) * 1'000'000;
}

// True when the adapter has a packet to hand over now; else the time it may
// have one is passed to waitUntil.
bool DriveSim::Impl::PacketDue(qint64 nowNs, const std::function<void(qint64)>& waitUntil) {
    const qint64 crossed = outPacer.Paced() ? outPacer.Allowed(nowNs) : kMaxWrite;
    const qint64 waiting = qMin(crossed, QueuedBytes());
    const qint64 first = FirstArrivalNs();
    if (packets.Allowed(nowNs, waiting, first) > 0)
        return true;
    waitUntil(packets.TickAfter(first));
    if (outPacer.Paced())
        waitUntil(outPacer.DueNs(packets.PacketBytes()));
    return false;
}

qint64 DriveSim::Impl::QueuedBytes() const {
    qint64 bytes = 0;
    for (const Segment& segment : output)
        bytes += segment.end - segment.pos;
    return bytes;
}

// When the first byte that waits in the adapter reached it.
qint64 DriveSim::Impl::FirstArrivalNs() const {
    const qint64 ready = output.empty() ? 0 : output.front().readyAtNs;
    return outPacer.Paced() ? qMax(ready, outPacer.NextDueNs()) : ready;
}

void DriveSim::Impl::WriteOutput(qint64 nowNs) {
    // A packet is one write: the adapter hands it over whole.
    qint64 packetLeft = -1;
    if (packets.Active()) {
        const qint64 crossed = outPacer.Paced() ? outPacer.Allowed(nowNs) : kMaxWrite;
        packetLeft = packets.Allowed(nowNs, qMin(crossed, QueuedBytes()), FirstArrivalNs());
        if (packetLeft <= 0)
            return;
        packets.Sent(nowNs);
    }
    if (bucket.Active())
        bucketWakeNs = nowNs + kBucketWakeNs;
    while (!output.empty()) {
        if (nextStatusNs >= 0)
            InsertStatus(nowNs);
        Segment& head = output.front();
        if (head.readyAtNs < 0)
            head.readyAtNs = nowNs + head.gapNs;
        if (nowNs < head.readyAtNs)
            return;
        qint64 count = qMin(head.end - head.pos, kMaxWrite);
        if (outPacer.Paced())
            count = qMin(count, outPacer.Allowed(nowNs));
        if (bucket.Active())
            count = qMin(count, bucket.Allowed(nowNs));
        if (packetLeft >= 0)
            count = qMin(count, packetLeft);
        if (count <= 0)
            return;
        const ssize_t written = write(master, head.data.constData() + head.pos, size_t(count));
        if (written <= 0) {
            // A full pty: the line starts over once the program reads again.
            outPacer.Idle();
            if (written < 0 && errno == EIO)
                NoPeer();
            return;
        }
        {
            std::lock_guard lock(recordMutex);
            if (options.recordBytes)
                sent.append(head.data.constData() + head.pos, written);
            bytesSent += quint64(written);
            lastSentNs = NowNs();
        }
        outPacer.Consume(written);
        if (bucket.Active())
            bucket.Consume(written);
        if (packetLeft >= 0)
            packetLeft -= written;
        head.pos += written;
        atBoundary = head.pos == head.end && head.boundaryAfter;
        if (head.pos == head.end) {
            output.pop_front();
            if (output.empty()) {
                outPacer.Idle();
                answeredAtNs = NowNs();
            }
        }
        if (written < count)
            return;
    }
}

DriveSim::DriveSim(DriveSimOptions options) : d(std::make_unique<Impl>(std::move(options))) {}

DriveSim::~DriveSim() {
    {
        std::lock_guard lock(d->requestMutex);
        d->stopRequested = true;
    }
    if (d->thread.joinable()) {
        eventfd_write(d->wake, 1);
        d->thread.join();
    }
    d->CloseMaster();
    d->links.Remove(d->slavePath);
    if (d->wake >= 0)
        close(d->wake);
}

bool DriveSim::Start() {
    if (d->thread.joinable()) {
        d->errorString = QStringLiteral("The simulated drive is already running");
        return false;
    }
    if (d->wake < 0)
        d->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (d->wake < 0) {
        d->errorString = SystemError("Cannot create an event descriptor");
        return false;
    }
    if (!d->OpenPty())
        return false;
    d->thread = std::thread([this] { d->Run(); });
    return true;
}

QString DriveSim::SlavePath() const {
    std::lock_guard lock(d->fdMutex);
    return d->slavePath;
}

QString DriveSim::ErrorString() const {
    return d->errorString;
}

LineSettings DriveSim::ReadLineSettings() const {
    std::lock_guard lock(d->fdMutex);
    return d->master >= 0 ? ReadTerminalSettings(d->master) : LineSettings();
}

QList<QByteArray> DriveSim::Commands() const {
    std::lock_guard lock(d->recordMutex);
    return d->commands;
}

QByteArray DriveSim::Received() const {
    std::lock_guard lock(d->recordMutex);
    return d->received;
}

QByteArray DriveSim::Sent() const {
    std::lock_guard lock(d->recordMutex);
    return d->sent;
}

quint64 DriveSim::BytesReceived() const {
    std::lock_guard lock(d->recordMutex);
    return d->bytesReceived;
}

quint64 DriveSim::BytesSent() const {
    std::lock_guard lock(d->recordMutex);
    return d->bytesSent;
}

qint64 DriveSim::FirstReceivedNs() const {
    std::lock_guard lock(d->recordMutex);
    return d->firstReceivedNs;
}

QList<qint64> DriveSim::TurnaroundsNs() const {
    std::lock_guard lock(d->recordMutex);
    return d->turnarounds;
}

qint64 DriveSim::LastSentNs() const {
    std::lock_guard lock(d->recordMutex);
    return d->lastSentNs;
}

void DriveSim::ClearRecords() {
    std::lock_guard lock(d->recordMutex);
    d->commands.clear();
    d->received.clear();
    d->sent.clear();
    d->bytesReceived = 0;
    d->bytesSent = 0;
    d->turnarounds.clear();
    d->firstReceivedNs = 0;
}

void DriveSim::SendRaw(const QByteArray& bytes) {
    if (bytes.isEmpty() || !d->thread.joinable())
        return;
    {
        std::lock_guard lock(d->requestMutex);
        d->rawQueue.push_back(bytes);
    }
    eventfd_write(d->wake, 1);
}

void DriveSim::Disappear() {
    if (!d->thread.joinable()) {
        d->CloseMaster();
        return;
    }
    std::unique_lock lock(d->requestMutex);
    d->disappearRequested = true;
    eventfd_write(d->wake, 1);
    d->requestDone.wait(lock, [this] { return !d->disappearRequested || d->stopRequested; });
}

QMap<quint32, int> DriveSim::ReadCounts() const {
    return d->console.ReadCounts();
}

int DriveSim::ConsoleBaud() const {
    return d->consoleBaud;
}

QByteArray DriveSim::Memory(const QByteArray& area, quint32 address, quint32 length) const {
    return d->console.Memory(area, address, length);
}
