#include "NativeLine.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>
#include <QString>

#ifdef Q_OS_WIN
#include <windows.h>
#else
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
#endif

namespace NativeLine {

#ifdef Q_OS_WIN

int SetQueueSizes(qintptr handle, int inputSize, int outputSize) {
    return SetupComm(HANDLE(handle), DWORD(inputSize), DWORD(outputSize)) ? 0 : int(GetLastError());
}

int SetXonXoff(qintptr handle, char xon, char xoff, bool outFlow, bool inFlow) {
    DCB dcb;
    ZeroMemory(&dcb, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(HANDLE(handle), &dcb))
        return int(GetLastError());
    dcb.XonChar = xon;
    dcb.XoffChar = xoff;
    dcb.fOutX = outFlow;
    dcb.fInX = inFlow;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fNull = TRUE;
    return SetCommState(HANDLE(handle), &dcb) ? 0 : int(GetLastError());
}

int SetReadTimeouts(qintptr) {
    // Qt sets the time-outs of its overlapped reads itself.
    return 0;
}

int Drain(qintptr handle, int) {
    return FlushFileBuffers(HANDLE(handle)) ? 0 : int(GetLastError());
}

int Write(qintptr handle, const char* data, qint64 size, int timeoutMs) {
    // Qt opens the device for overlapped use.
    OVERLAPPED overlapped;
    ZeroMemory(&overlapped, sizeof overlapped);
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!overlapped.hEvent)
        return int(GetLastError());
    int code = 0;
    DWORD written = 0;
    if (!WriteFile(HANDLE(handle), data, DWORD(size), nullptr, &overlapped)) {
        code = int(GetLastError());
        if (code == ERROR_IO_PENDING) {
            code = 0;
            if (WaitForSingleObject(overlapped.hEvent, DWORD(qMax(0, timeoutMs))) !=
                WAIT_OBJECT_0) {
                CancelIo(HANDLE(handle));
                code = ERROR_TIMEOUT;
            }
        }
    }
    if (!code && !GetOverlappedResult(HANDLE(handle), &overlapped, &written, TRUE))
        code = int(GetLastError());
    CloseHandle(overlapped.hEvent);
    if (!code && qint64(written) != size)
        code = ERROR_TIMEOUT;
    return code ? code : Drain(handle, timeoutMs);
}

int RequestLowLatency(qintptr) {
    return -1;
}

void UsePreciseTimers() {}

void RestoreLowLatency(qintptr, int) {}

ReadWait::ReadWait() : m_wake(qintptr(CreateEventW(nullptr, FALSE, FALSE, nullptr))) {}

ReadWait::~ReadWait() {
    if (m_wake)
        CloseHandle(HANDLE(m_wake));
}

bool ReadWait::Valid() const {
    return m_wake != 0;
}

void ReadWait::Wake() {
    SetEvent(HANDLE(m_wake));
}

int ReadWait::Wait(qintptr handle, bool watchLine, qint64 timeoutNs, bool* lineReady) {
    if (lineReady)
        *lineReady = false;
    // The driver's queue is looked at every millisecond: a wait for the
    // line's own events would compete with the reads Qt keeps pending.
    const qint64 limitMs = timeoutNs < 0 ? -1 : (timeoutNs + 999999) / 1000000;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (watchLine) {
            COMSTAT status;
            DWORD errors = 0;
            if (!ClearCommError(HANDLE(handle), &errors, &status))
                return int(GetLastError());
            if (status.cbInQue > 0) {
                if (lineReady)
                    *lineReady = true;
                return 0;
            }
        }
        const qint64 left = limitMs < 0 ? 1 : qMin<qint64>(1, limitMs - clock.elapsed());
        if (left <= 0)
            return 0;
        if (WaitForSingleObject(HANDLE(m_wake), DWORD(left)) == WAIT_OBJECT_0)
            return 0;
    }
}

qint64 Read(qintptr handle, char* data, qint64 size, int* code) {
    COMSTAT status;
    DWORD errors = 0;
    if (!ClearCommError(HANDLE(handle), &errors, &status)) {
        *code = int(GetLastError());
        return -1;
    }
    const DWORD wanted = DWORD(qMin<qint64>(size, status.cbInQue));
    if (wanted == 0)
        return 0;
    OVERLAPPED overlapped;
    ZeroMemory(&overlapped, sizeof overlapped);
    DWORD got = 0;
    if (!ReadFile(HANDLE(handle), data, wanted, nullptr, &overlapped) &&
        GetLastError() != ERROR_IO_PENDING) {
        *code = int(GetLastError());
        return -1;
    }
    if (!GetOverlappedResult(HANDLE(handle), &overlapped, &got, TRUE)) {
        *code = int(GetLastError());
        return -1;
    }
    return qint64(got);
}

bool SameDevice(qintptr, const QString&) {
    // A removed device fails the next call on its handle.
    return true;
}

int NoSuchDeviceCode() {
    return ERROR_FILE_NOT_FOUND;
}

int DeviceGoneCode() {
    return ERROR_ACCESS_DENIED;
}

bool IsDeviceGone(int code) {
    return code == ERROR_ACCESS_DENIED || code == ERROR_BAD_COMMAND ||
           code == ERROR_DEVICE_REMOVED || code == ERROR_OPERATION_ABORTED;
}

int TimedOutCode() {
    return ERROR_TIMEOUT;
}

namespace {
constexpr int kHighestCode = 1800;
int BusyCode() {
    return ERROR_ACCESS_DENIED;
}
int NoAccessCode() {
    return ERROR_ACCESS_DENIED;
}
int InvalidCode() {
    return ERROR_INVALID_PARAMETER;
}
} // namespace

#else

int SetQueueSizes(qintptr, int, int) {
    return 0;
}

int SetXonXoff(qintptr handle, char xon, char xoff, bool outFlow, bool inFlow) {
    termios tio;
    if (::tcgetattr(int(handle), &tio) == -1)
        return errno;
    tio.c_cc[VSTART] = cc_t(xon);
    tio.c_cc[VSTOP] = cc_t(xoff);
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
    while (::ioctl(int(handle), TIOCOUTQ, &queued) == 0 && queued > 0) {
        if (clock.elapsed() >= timeoutMs) {
            ::tcflush(int(handle), TCOFLUSH);
            return ETIMEDOUT;
        }
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
    }
    return ::tcdrain(int(handle)) == -1 ? errno : 0;
}

int Write(qintptr handle, const char* data, qint64 size, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (qint64 done = 0; done < size;) {
        const ssize_t n = ::write(int(handle), data + done, size_t(size - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return errno;
        const qint64 left = timeoutMs - clock.elapsed();
        pollfd fd = {int(handle), POLLOUT, 0};
        if (left <= 0 || ::poll(&fd, 1, int(left)) == 0) {
            ::tcflush(int(handle), TCOFLUSH);
            return ETIMEDOUT;
        }
    }
    return Drain(handle, int(qMax<qint64>(0, timeoutMs - clock.elapsed())));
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
    return saved;
}

void RestoreLowLatency(qintptr handle, int saved) {
    serial_struct info{};
    if (saved < 0 || (saved & ASYNC_LOW_LATENCY) || ::ioctl(int(handle), TIOCGSERIAL, &info) == -1)
        return;
    info.flags &= ~ASYNC_LOW_LATENCY;
    ::ioctl(int(handle), TIOCSSERIAL, &info);
}

void UsePreciseTimers() {
    ::prctl(PR_SET_TIMERSLACK, 1000UL);
}

ReadWait::ReadWait() : m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ReadWait::~ReadWait() {
    if (m_wake >= 0)
        ::close(int(m_wake));
}

bool ReadWait::Valid() const {
    return m_wake >= 0;
}

void ReadWait::Wake() {
    ::eventfd_write(int(m_wake), 1);
}

int ReadWait::Wait(qintptr handle, bool watchLine, qint64 timeoutNs, bool* lineReady) {
    pollfd fds[2] = {{int(m_wake), POLLIN, 0}, {int(handle), short(watchLine ? POLLIN : 0), 0}};
    const timespec timeout{time_t(timeoutNs / 1000000000), long(timeoutNs % 1000000000)};
    if (::ppoll(fds, 2, timeoutNs < 0 ? nullptr : &timeout, nullptr) < 0)
        return errno == EINTR ? 0 : errno;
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
    if (::stat(QFile::encodeName(path).constData(), &named) == -1)
        return errno != ENOENT && errno != ENOTDIR;
    return named.st_rdev == opened.st_rdev;
}

int NoSuchDeviceCode() {
    return ENOENT;
}

int DeviceGoneCode() {
    return EIO;
}

bool IsDeviceGone(int code) {
    return code == EIO || code == ENXIO || code == ENODEV;
}

int TimedOutCode() {
    return ETIMEDOUT;
}

namespace {
constexpr int kHighestCode = 200;
int BusyCode() {
    return EBUSY;
}
int NoAccessCode() {
    return EACCES;
}
int InvalidCode() {
    return EINVAL;
}
} // namespace

#endif

int ErrorCode(const QSerialPort& port) {
    // For system failures Qt's text is the system's own message of the code.
    const QString text = port.errorString();
    for (int code = 1; code <= kHighestCode; ++code)
        if (qt_error_string(code) == text)
            return code;
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
        return NoSuchDeviceCode();
    case QSerialPort::PermissionError:
        // Qt's own texts: "... while locking the device" means another open
        // holds the lock file.
        return text.contains(QLatin1String("locking")) ? BusyCode() : NoAccessCode();
    case QSerialPort::TimeoutError:
        return TimedOutCode();
    case QSerialPort::UnsupportedOperationError:
        return InvalidCode();
    default:
        return DeviceGoneCode();
    }
}

} // namespace NativeLine
