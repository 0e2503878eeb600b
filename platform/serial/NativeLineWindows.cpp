// NativeLine on Windows: the Win32 communications API on the handle that Qt
// opened for overlapped use.
//
// A removed device on Windows. An unplugged USB adapter does not hang up as a
// tty does: the handle stays valid, and the next ClearCommError, ReadFile or
// WriteFile on it fails with ERROR_ACCESS_DENIED, ERROR_BAD_COMMAND,
// ERROR_DEVICE_REMOVED or ERROR_OPERATION_ABORTED (IsDeviceGone). Whoever
// reads the line calls ClearCommError every millisecond while it waits on it,
// so the loss shows within the receiving thread's next look, and SameDevice
// has nothing to add. Ports are named
// COM1, COM2, ... (listed under HKLM\HARDWARE\DEVICEMAP\SERIALCOMM), and a
// replugged adapter usually gets its old number back, as Windows keeps the
// number per adapter (by its USB serial number, or by hub port where it has
// none). To see the adapter return without polling, a window registers for
// device notifications: RegisterDeviceNotification with
// DEV_BROADCAST_DEVICEINTERFACE and GUID_DEVINTERFACE_COMPORT, then
// WM_DEVICECHANGE with DBT_DEVICEARRIVAL / DBT_DEVICEREMOVECOMPLETE (read
// through QAbstractNativeEventFilter); the name in the notification is the
// interface path, from which SetupAPI gives the COM name and the USB vendor,
// product and serial number. The handle must be closed (QSerialPort::close)
// before the same COM name can be opened again.
#include "NativeLine.h"

#include <QElapsedTimer>
#include <QString>

#include <windows.h>

namespace NativeLine {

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

QString DevicePath(const QString& port) {
    return port;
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

int BusyCode() {
    return ERROR_ACCESS_DENIED;
}
int NoAccessCode() {
    return ERROR_ACCESS_DENIED;
}
int InvalidCode() {
    return ERROR_INVALID_PARAMETER;
}

} // namespace NativeLine
