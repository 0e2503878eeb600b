#pragma once

#include <QtGlobal>

class QSerialPort;

// What Qt SerialPort does not cover, done on the device handle itself. Each
// call returns 0 or the system's error code (errno, or GetLastError on Windows).
namespace NativeLine {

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

// The system's code behind the port's last error: Qt keeps only its text.
int ErrorCode(const QSerialPort& port);
// The code of a device that is not there (also for an empty name).
int NoSuchDeviceCode();
// The code of a device that went away while open (the line hung up).
int DeviceGoneCode();
// True for codes that mean the device is no longer there.
bool IsDeviceGone(int code);
// The code of a write that did not finish in time.
int TimedOutCode();

} // namespace NativeLine
