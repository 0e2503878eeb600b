// NativeLine on Windows: the Win32 communications API on the handle that Qt
// opened for overlapped use.
//
// Waiting on the line. The receiving thread waits in an overlapped ReadFile
// of one byte with no read time-outs (COMMTIMEOUTS all 0), which the driver
// finishes when a byte comes; WaitForMultipleObjects waits for that read's
// event or the port's wake-up, so an idle line costs nothing until it brings
// a byte. The rest of what came is then read at once: ClearCommError tells
// how many bytes the driver holds, and a read of that many needs no wait.
// Neither WaitCommEvent nor the "return at the first byte" time-outs would
// do: Qt keeps a WaitCommEvent of its own pending from the open (Windows
// allows one a handle), and under Wine on a pseudo-terminal WaitCommEvent
// never ends through Qt's completion port and ends at once with an event of
// its own, while a read with the first-byte time-outs waits for its whole
// count there. A read takes the byte out of the driver, so what the wait's
// read brought is kept per handle (LineReader) and Read gives it first, ahead
// of what the driver still holds. The read belongs to the line, not to the
// wait that started it: a wait that ends first (the wake-up, its time) leaves
// it in flight, and while it is, Read takes nothing from the driver, whose
// next byte is that read's. No read is cancelled: under Wine a cancelled
// read can still take a byte, which would be lost. Two threads may wait on
// one line (the receiving thread and a borrower of the line): both wait for
// the same read's event. The read ends with the handle's closing, which
// Windows cancels; the reader is kept, so its OVERLAPPED outlives it.
// Every OVERLAPPED event here has its low bit set, so that its completion is
// not queued to the completion port Qt bound the handle to. At open, CancelIo
// on the opening thread ends the wait for line events that Qt started there,
// and the port stops Qt's notifier, so that only the receiving thread reads.
//
// Under Wine the same calls work on a COM port that Wine maps to a
// pseudo-terminal. Wine gives no driver queue sizes (SetupComm) and no modem
// lines on a pseudo-terminal.
//
// A removed device on Windows. An unplugged USB adapter does not hang up as a
// tty does: the handle stays valid, and the pending ReadFile, the next
// ClearCommError or WriteFile on it fails with ERROR_ACCESS_DENIED,
// ERROR_BAD_COMMAND, ERROR_DEVICE_REMOVED, ERROR_DEVICE_NOT_CONNECTED,
// ERROR_GEN_FAILURE or ERROR_OPERATION_ABORTED (IsDeviceGone). The pending
// read shows the loss at once; SameDevice asks ClearCommError at the
// receiving thread's regular look, for a driver that ends the read quietly.
// Ports are named COM1, COM2, ... (listed under
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM; Qt opens COM10 and above as
// \\.\COM10), and a replugged adapter usually gets its old number back, as
// Windows keeps the number per adapter (by its USB serial number, or by hub
// port where it has none). To see the adapter return without polling, a
// window registers for device notifications: RegisterDeviceNotification with
// DEV_BROADCAST_DEVICEINTERFACE and GUID_DEVINTERFACE_COMPORT, then
// WM_DEVICECHANGE with DBT_DEVICEARRIVAL / DBT_DEVICEREMOVECOMPLETE (read
// through QAbstractNativeEventFilter); the name in the notification is the
// interface path, from which SetupAPI gives the COM name and the USB vendor,
// product and serial number. The handle must be closed (QSerialPort::close)
// before the same COM name can be opened again.
#include "NativeLine.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <mutex>

#include <windows.h>

namespace NativeLine {

namespace {

// How long a read of the bytes that the driver holds may take.
constexpr DWORD kQueuedReadMs = 50;

// An event whose completions skip the handle's completion port.
HANDLE unqueued(HANDLE event) {
    return HANDLE(quintptr(event) | 1);
}

DWORD waitMs(qint64 timeoutNs) {
    if (timeoutNs < 0)
        return INFINITE;
    return DWORD(qMin<qint64>((timeoutNs + 999999) / 1000000, INFINITE - 1));
}

// The read a wait keeps in flight on one handle, and what reads brought that
// Read has not given yet. All under mutex.
struct LineReader {
    LineReader()
        : done(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          queuedDone(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    // Starts the read; one that ends at once leaves its bytes in kept.
    int start(HANDLE handle) {
        if (!done || !queuedDone)
            return int(GetLastError());
        ZeroMemory(&overlapped, sizeof overlapped);
        overlapped.hEvent = unqueued(done);
        if (!ReadFile(handle, &byte, 1, nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING)
            return int(GetLastError());
        pending = true;
        return 0;
    }

    // Takes the result of a read whose event is set.
    int finish(HANDLE handle) {
        DWORD got = 0;
        const bool ok = GetOverlappedResult(handle, &overlapped, &got, FALSE);
        const DWORD code = ok ? 0 : GetLastError();
        if (!ok && code == ERROR_IO_INCOMPLETE)
            return 0;
        pending = false;
        if (got > 0)
            kept.append(byte);
        return ok ? 0 : int(code);
    }

    std::mutex mutex;
    HANDLE done;
    HANDLE queuedDone; // Read's, for what the driver holds
    OVERLAPPED overlapped;
    bool pending = false;
    char byte = 0;
    QByteArray kept;
};

// One reader a handle value, made at its first use and kept (an open port
// starts it afresh).
LineReader& readerOf(qintptr handle) {
    static std::mutex mutex;
    static std::map<qintptr, std::unique_ptr<LineReader>> readers;
    std::lock_guard lock(mutex);
    std::unique_ptr<LineReader>& reader = readers[handle];
    if (!reader)
        reader = std::make_unique<LineReader>();
    return *reader;
}

// Reads what the driver holds, at most size bytes, without waiting; event is
// the reader's own for it.
qint64 readQueued(HANDLE handle, HANDLE event, char* data, qint64 size, int* code) {
    COMSTAT status;
    DWORD errors = 0;
    if (!ClearCommError(handle, &errors, &status)) {
        *code = int(GetLastError());
        return -1;
    }
    const DWORD wanted = DWORD(qMin<qint64>(size, status.cbInQue));
    if (wanted == 0)
        return 0;
    OVERLAPPED overlapped;
    ZeroMemory(&overlapped, sizeof overlapped);
    overlapped.hEvent = unqueued(event);
    DWORD got = 0;
    bool ok =
        ReadFile(handle, data, wanted, nullptr, &overlapped) || GetLastError() == ERROR_IO_PENDING;
    // The bytes said to be there come at once; a read that waits found fewer,
    // and must not wait for the drive's next answer while the line is held.
    bool cancelled = false;
    if (ok && WaitForSingleObject(event, kQueuedReadMs) != WAIT_OBJECT_0)
        cancelled = CancelIoEx(handle, &overlapped);
    ok = ok && (GetOverlappedResult(handle, &overlapped, &got, TRUE) ||
                (cancelled && GetLastError() == ERROR_OPERATION_ABORTED));
    if (!ok)
        *code = int(GetLastError());
    return ok ? qint64(got) : -1;
}

} // namespace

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

int SetReadTimeouts(qintptr handle) {
    // Reads wait for their whole count: the wait's one byte, or what the
    // driver said it holds.
    COMMTIMEOUTS timeouts;
    ZeroMemory(&timeouts, sizeof timeouts);
    if (!SetCommTimeouts(HANDLE(handle), &timeouts))
        return int(GetLastError());
    // Called once a port opens, on the thread that opened it: Qt's wait for
    // line events ends here, and what a former port of this handle value
    // kept is gone with it.
    CancelIo(HANDLE(handle));
    LineReader& reader = readerOf(handle);
    std::lock_guard lock(reader.mutex);
    // A read of a former handle of this value ended with its closing.
    if (reader.pending)
        WaitForSingleObject(reader.done, kQueuedReadMs);
    reader.pending = false;
    reader.kept.clear();
    return 0;
}

int Drain(qintptr handle, int) {
    return FlushFileBuffers(HANDLE(handle)) ? 0 : int(GetLastError());
}

int Write(qintptr handle, const char* data, qint64 size, int timeoutMs) {
    OVERLAPPED overlapped;
    ZeroMemory(&overlapped, sizeof overlapped);
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event)
        return int(GetLastError());
    overlapped.hEvent = unqueued(event);
    int code = 0;
    DWORD written = 0;
    if (!WriteFile(HANDLE(handle), data, DWORD(size), nullptr, &overlapped)) {
        code = int(GetLastError());
        if (code == ERROR_IO_PENDING) {
            code = 0;
            if (WaitForSingleObject(event, DWORD(qMax(0, timeoutMs))) != WAIT_OBJECT_0) {
                CancelIoEx(HANDLE(handle), &overlapped);
                code = ERROR_TIMEOUT;
            }
        }
    }
    // Also after a cancel: the OVERLAPPED must outlive the write.
    if (!GetOverlappedResult(HANDLE(handle), &overlapped, &written, TRUE) && !code)
        code = int(GetLastError());
    CloseHandle(event);
    if (!code && qint64(written) != size)
        code = ERROR_TIMEOUT;
    return code ? code : Drain(handle, timeoutMs);
}

QString DevicePath(const QString& port) {
    return port;
}

int RequestLowLatency(qintptr) {
    // The FTDI latency timer is a setting of the driver's (Device Manager),
    // out of reach of the communications API.
    return -1;
}

void RestoreLowLatency(qintptr, int) {}

void UsePreciseTimers() {
    // The nap's short waits need the system's 1 ms timer, not its 15.6 ms.
    static const bool set = timeBeginPeriod(1) == TIMERR_NOERROR;
    Q_UNUSED(set);
}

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
    const DWORD limitMs = waitMs(timeoutNs);
    if (!watchLine) {
        WaitForSingleObject(HANDLE(m_wake), limitMs);
        return 0;
    }
    const ULONGLONG startMs = GetTickCount64();
    LineReader& reader = readerOf(handle);
    std::unique_lock lock(reader.mutex);
    for (;;) {
        if (!reader.kept.isEmpty()) {
            if (lineReady)
                *lineReady = true;
            return 0;
        }
        if (!reader.pending)
            if (const int code = reader.start(HANDLE(handle)))
                return code;
        DWORD leftMs = limitMs;
        if (limitMs != INFINITE) {
            const ULONGLONG spent = GetTickCount64() - startMs;
            leftMs = spent >= limitMs ? 0 : DWORD(limitMs - spent);
        }
        const HANDLE events[2] = {HANDLE(m_wake), reader.done};
        lock.unlock();
        const DWORD woke = WaitForMultipleObjects(2, events, FALSE, leftMs);
        lock.lock();
        if (woke == WAIT_OBJECT_0 + 1) {
            if (reader.pending)
                if (const int code = reader.finish(HANDLE(handle)))
                    return code;
            continue;
        }
        // The wake-up or the time: the read stays in flight for the next
        // wait or read.
        return 0;
    }
}

qint64 Read(qintptr handle, char* data, qint64 size, int* code) {
    LineReader& reader = readerOf(handle);
    std::lock_guard lock(reader.mutex);
    if (reader.pending && WaitForSingleObject(reader.done, 0) == WAIT_OBJECT_0)
        if ((*code = reader.finish(HANDLE(handle))))
            return -1;
    const qint64 taken = qMin<qint64>(size, reader.kept.size());
    if (taken > 0) {
        memcpy(data, reader.kept.constData(), size_t(taken));
        reader.kept.remove(0, taken);
    }
    // A read in flight gets the driver's next bytes: taking them here would
    // put them before its own.
    if (taken == size || reader.pending)
        return taken;
    const qint64 queued =
        readQueued(HANDLE(handle), reader.queuedDone, data + taken, size - taken, code);
    if (queued < 0)
        return taken > 0 ? taken : -1;
    return taken + queued;
}

bool SameDevice(qintptr handle, const QString&) {
    COMSTAT status;
    DWORD errors = 0;
    return ClearCommError(HANDLE(handle), &errors, &status) || !IsDeviceGone(int(GetLastError()));
}

int NoSuchDeviceCode() {
    return ERROR_FILE_NOT_FOUND;
}

int DeviceGoneCode() {
    return ERROR_ACCESS_DENIED;
}

bool IsDeviceGone(int code) {
    return code == ERROR_ACCESS_DENIED || code == ERROR_BAD_COMMAND ||
           code == ERROR_DEVICE_REMOVED || code == ERROR_DEVICE_NOT_CONNECTED ||
           code == ERROR_GEN_FAILURE || code == ERROR_OPERATION_ABORTED;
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
