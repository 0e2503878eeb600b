// NativeLine on Linux and other POSIX systems: termios and the tty ioctls.
#include "NativeLine.h"

#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <cerrno>
#include <ctime>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace NativeLine {

int SetQueueSizes(qintptr, int, int) {
    return 0;
}

int SetXonXoff(qintptr handle, char xon, char xoff, bool outFlow, bool inFlow) {
    termios tio;
    if (::tcgetattr(int(handle), &tio) == -1)
        return errno;
    tio.c_cc[VSTART] = cc_t(xon);
    tio.c_cc[VSTOP] = cc_t(xoff);
    // Cleared first so that a direction switched on earlier does not stay on. IXON lets received
    // XOFF pause our output; IXOFF lets the driver send XOFF when its input fills.
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (outFlow)
        tio.c_iflag |= IXON;
    if (inFlow)
        tio.c_iflag |= IXOFF;
    return ::tcsetattr(int(handle), TCSANOW, &tio) == -1 ? errno : 0;
}

int SetReadTimeouts(qintptr handle) {
    termios tio;
    if (::tcgetattr(int(handle), &tio) == -1)
        return errno;
    // With both at 0 a non-canonical read returns at once, with 0 bytes if none are queued. Read
    // therefore takes 0 as "nothing there", not as an end of file.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return ::tcsetattr(int(handle), TCSANOW, &tio) == -1 ? errno : 0;
}

int Drain(qintptr handle, int timeoutMs) {
    // tcdrain() alone could wait for ever on a line held by flow control, so
    // first watch the driver's output queue empty within the time-out.
    QElapsedTimer clock;
    clock.start();
    int queued = 0;
    // A failing ioctl also ends the loop, and tcdrain() below then reports the error. On a
    // time-out the bytes still queued are thrown away, so they cannot go out later.
    while (::ioctl(int(handle), TIOCOUTQ, &queued) == 0 && queued > 0) {
        if (clock.elapsed() >= timeoutMs) {
            ::tcflush(int(handle), TCOFLUSH);
            return ETIMEDOUT;
        }
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    // The queue count can reach 0 while the hardware is still sending its last bytes; this waits
    // for those.
    return ::tcdrain(int(handle)) == -1 ? errno : 0;
}

int Write(qintptr handle, const char* data, qint64 size, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    // The driver may take only part of the data, so each round continues at done.
    for (qint64 done = 0; done < size;) {
        const ssize_t n = ::write(int(handle), data + done, size_t(size - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return errno;
        // Reached only when write() took nothing. A poll() broken off by a signal returns -1 and
        // leads to another try, with the remaining time worked out afresh.
        const qint64 left = timeoutMs - clock.elapsed();
        pollfd fd = {int(handle), POLLOUT, 0};
        if (left <= 0 || ::poll(&fd, 1, int(left)) == 0) {
            ::tcflush(int(handle), TCOFLUSH);
            return ETIMEDOUT;
        }
    }
    // One time limit covers both steps: with 100 ms allowed and 30 spent writing, 70 remain for
    // draining.
    return Drain(handle, int(qMax<qint64>(0, timeoutMs - clock.elapsed())));
}

QString DevicePath(const QString& port) {
    // Qt puts /dev/ before a bare name.
    return port.startsWith(QLatin1Char('/')) ? port : QStringLiteral("/dev/") + port;
}

int RequestLowLatency(qintptr handle) {
    serial_struct info{};
    if (::ioctl(int(handle), TIOCGSERIAL, &info) == -1)
        return -1;
    const int saved = info.flags;
    if (!(info.flags & ASYNC_LOW_LATENCY)) {
        info.flags |= ASYNC_LOW_LATENCY;
        if (::ioctl(int(handle), TIOCSSERIAL, &info) == -1)
            return -1;
    }
    // These are the flags from before the change, so RestoreLowLatency can tell whether the bit
    // was already set.
    return saved;
}

void RestoreLowLatency(qintptr handle, int saved) {
    serial_struct info{};
    // Does nothing when there was no such setting (-1) or when the bit was on before the request.
    // Otherwise the current flags are read again, so that only this one bit changes.
    if (saved < 0 || (saved & ASYNC_LOW_LATENCY) || ::ioctl(int(handle), TIOCGSERIAL, &info) == -1)
        return;
    info.flags &= ~ASYNC_LOW_LATENCY;
    ::ioctl(int(handle), TIOCSSERIAL, &info);
}

void UsePreciseTimers() {
    ::prctl(PR_SET_TIMERSLACK, 1000UL);
}

// Non-blocking, so that reading the counter in Wait cannot hang.
ReadWait::ReadWait() : m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ReadWait::~ReadWait() {
    if (m_wake >= 0)
        ::close(int(m_wake));
}

bool ReadWait::Valid() const {
    return m_wake >= 0;
}

// The counter stays raised until a Wait reads it, so a wake-up sent before the wait begins is not
// lost. Several in a row merge into one.
void ReadWait::Wake() {
    ::eventfd_write(int(m_wake), 1);
}

int ReadWait::Wait(qintptr handle, bool watchLine, qint64 timeoutNs, bool* lineReady) {
    // With events at 0 poll still reports a hang-up or error, so a lost line is noticed even when
    // its bytes are not watched.
    pollfd fds[2] = {{int(m_wake), POLLIN, 0}, {int(handle), short(watchLine ? POLLIN : 0), 0}};
    const timespec timeout{time_t(timeoutNs / 1000000000), long(timeoutNs % 1000000000)};
    // A signal ends the wait early with 0, so a return of 0 does not prove that bytes came or that
    // the time passed.
    if (::ppoll(fds, 2, timeoutNs < 0 ? nullptr : &timeout, nullptr) < 0)
        return errno == EINTR ? 0 : errno;
    // Reading resets the counter to 0; left raised, it would make every later Wait return at once.
    if (fds[0].revents & POLLIN) {
        eventfd_t count;
        ::eventfd_read(int(m_wake), &count);
    }
    // A hung-up line stays readable with nothing to read.
    if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))
        return DeviceGoneCode();
    if (lineReady)
        *lineReady = fds[1].revents & POLLIN;
    return 0;
}

qint64 Read(qintptr handle, char* data, qint64 size, int* code) {
    const ssize_t n = ::read(int(handle), data, size_t(size));
    if (n >= 0)
        return n;
    if (errno == EAGAIN || errno == EINTR)
        return 0;
    *code = errno;
    return -1;
}

bool SameDevice(qintptr handle, const QString& path) {
    struct stat opened;
    struct stat named;
    if (::fstat(int(handle), &opened) == -1)
        return false;
    // Only a missing path counts as a removed device. Other failures, such as a denied folder, say
    // nothing about the device, so it is taken as still the same.
    if (::stat(QFile::encodeName(path).constData(), &named) == -1)
        return errno != ENOENT && errno != ENOTDIR;
    // Compares device numbers rather than the nodes themselves, so a symbolic link to the device
    // matches too.
    return named.st_rdev == opened.st_rdev;
}

int NoSuchDeviceCode() {
    return ENOENT;
}

// Wait returns this for a hang-up, so it must stay among the codes IsDeviceGone accepts.
int DeviceGoneCode() {
    return EIO;
}

bool IsDeviceGone(int code) {
    return code == EIO || code == ENXIO || code == ENODEV;
}

int TimedOutCode() {
    return ETIMEDOUT;
}

int BusyCode() {
    return EBUSY;
}
int NoAccessCode() {
    return EACCES;
}
int InvalidCode() {
    return EINVAL;
}

} // namespace NativeLine
