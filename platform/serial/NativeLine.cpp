#include "NativeLine.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QString>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <ctime>
#include <sys/ioctl.h>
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
