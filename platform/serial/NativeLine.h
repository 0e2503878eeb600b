#pragma once

#include <QString>
#include <QtGlobal>

class QSerialPort;

// What Qt SerialPort does not cover, done on the device handle itself. Each
// call returns 0 or the system's error code (errno, or GetLastError on Windows).
// One file a system does it: NativeLinePosix.cpp, NativeLineWindows.cpp; what
// both share is in NativeLine.cpp.
namespace NativeLine {

// The device's file for a port name as Qt opens it.
QString DevicePath(const QString& port);
// Driver queue sizes (Windows only; elsewhere the driver's are fixed).
int SetQueueSizes(qintptr handle, int inputSize, int outputSize);
// The XON/XOFF bytes and directions (Qt sets only DC1/DC3 and both
// directions together), without IXANY, so only XON restarts output. Qt re-reads
// the attributes on every change, so this survives its later setters.
int SetXonXoff(qintptr handle, char xon, char xoff, bool outFlow, bool inFlow);
// Reads never wait in the driver: the received-data watcher reads what is there.
int SetReadTimeouts(qintptr handle);
// Waits until the written bytes have left the driver, at most timeoutMs.
int Drain(qintptr handle, int timeoutMs);
// Writes every byte and waits until they have left the driver, at most
// timeoutMs in all (then the code of a time-out).
int Write(qintptr handle, const char* data, qint64 size, int timeoutMs);

// Asks the driver to pass received bytes on at once instead of holding short
// packets for a latency timer (USB adapters). Returns what Restore needs, or
// -1 where the driver has no such setting (a pty, most native ports); never fails.
int RequestLowLatency(qintptr handle);
void RestoreLowLatency(qintptr handle, int saved);

// Short waits of the calling thread end on time instead of being bunched up
// with others (Linux lets a thread's timers fire up to 50 us late).
void UsePreciseTimers();

// What the receiving thread waits on: the line, and a wake-up that another
// thread raises to make the wait return.
class ReadWait {
public:
    ReadWait();
    ~ReadWait();
    ReadWait(const ReadWait&) = delete;
    ReadWait& operator=(const ReadWait&) = delete;
    bool Valid() const; // false when the system refused the wake-up
    void Wake();        // from any thread
    // Returns 0 once bytes are there, the wake-up was raised or timeoutNs
    // passed (-1: no limit); the code of a line that failed or hung up.
    // *lineReady tells whether the line said it has bytes.
    int Wait(qintptr handle, bool watchLine, qint64 timeoutNs, bool* lineReady = nullptr);

private:
    qintptr m_wake = -1;
};
// Reads what is there, at most size bytes, without waiting: the count, 0 for
// none; -1 with *code set when the line failed or hung up.
qint64 Read(qintptr handle, char* data, qint64 size, int* code);

// The system's code behind the port's last error: Qt keeps only its text.
int ErrorCode(const QSerialPort& port);
// The code of a device that is not there (also for an empty name).
int NoSuchDeviceCode();
// False once path no longer names the device that handle was opened on (its
// node was removed, or another device took the name).
bool SameDevice(qintptr handle, const QString& path);
// The code of a device that went away while open (the line hung up).
int DeviceGoneCode();
// True for codes that mean the device is no longer there.
bool IsDeviceGone(int code);
// The code of a write that did not finish in time.
int TimedOutCode();
// The codes of a device that another program holds, of one the user may not
// open, and of a setting the device refuses.
int BusyCode();
int NoAccessCode();
int InvalidCode();

} // namespace NativeLine
