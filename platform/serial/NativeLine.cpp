#include "NativeLine.h"

#include <QSerialPort>
#include <QString>

namespace NativeLine {

namespace {
// Above every errno value and every GetLastError code a serial device gives.
constexpr int kHighestCode = 1800;
} // namespace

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
