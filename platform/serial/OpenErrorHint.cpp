/*
 * Turns the system's error code for a failed open into a message with advice. OpenErrorMessage
 * passes the port and code to ReadOpenErrorFacts, which looks at the file system, and hands the
 * result to OpenErrorHint, which only builds text. Both sort the code through causeOf, so they
 * must get the same code: the facts filled for one cause are the ones its advice reads. The facts
 * are read after the failure, so they can differ from what held when the open failed.
 */
#include "OpenErrorHint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <cerrno>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

enum class Cause { NoAccess, NoDevice, Busy, Other };

// The Windows branch never yields NoAccess, so the advice about groups appears on other systems
// only.
Cause causeOf(int code) {
#ifdef Q_OS_WIN
    // Windows says "access denied" for a port that another program has open.
    switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return Cause::Busy;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return Cause::NoDevice;
    default:
        return Cause::Other;
    }
#else
    switch (code) {
    case EACCES:
    case EPERM:
        return Cause::NoAccess;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return Cause::NoDevice;
    case EBUSY:
        return Cause::Busy;
    default:
        return Cause::Other;
    }
#endif
}

const QString kByIdFolder = QStringLiteral("/dev/serial/by-id");
const QStringList kLockFolders{QStringLiteral("/var/lock"), QStringLiteral("/run/lock")};

// A bare name is a device under /dev, as the port opens it.
QString devicePath(const QString& port) {
    return port.startsWith(u'/') ? port : QStringLiteral("/dev/") + port;
}

QStringList presentDevices() {
    QStringList devices;
#ifdef Q_OS_WIN
    // The COM names, as the port is chosen (Qt's locations read "\\.\COM3").
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        devices << info.portName();
#else
    // The by-id entries are links to device nodes, which QDir lists only with the System filter.
    // Where the folder does not exist the list is empty, and the ports Qt finds still follow.
    const QDir byId(kByIdFolder);
    for (const QString& name : byId.entryList(QDir::System | QDir::Files, QDir::Name))
        devices << byId.filePath(name);
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        if (!devices.contains(info.systemLocation()))
            devices << info.systemLocation();
#endif
    return devices;
}

// Lock files are named after the device below /dev ("LCK..ttyUSB0"; Qt's own
// for a deeper path replace its slashes: "LCK..pts_3"); the first word of the
// text in them is the holder's process id.
qint64 lockHolder(const QString& port) {
    const QString path = devicePath(port);
    // For a by-id link to /dev/ttyUSB0 the link's own name is tried first, then "ttyUSB0" from the
    // resolved path. For /dev/pts/3 the candidates are "pts_3" and "3". A path that does not
    // resolve leaves only the name as given.
    QStringList names;
    if (path.startsWith(QStringLiteral("/dev/")))
        names << path.mid(5).replace(u'/', u'_');
    const QString device = QFileInfo(path).canonicalFilePath();
    if (!device.isEmpty())
        names << QFileInfo(device).fileName() << device.mid(5).replace(u'/', u'_');
    static const QRegularExpression firstWord(QStringLiteral("^\\s*(\\d+)"));
    for (const QString& folder : kLockFolders) {
        for (const QString& name : names) {
            QFile lock(folder + QStringLiteral("/LCK..") + name);
            if (!lock.open(QIODevice::ReadOnly))
                continue;
            // Leading blanks are allowed because lock files commonly pad the number. A file whose
            // text does not start with a number is passed over and the search goes on.
            const auto match = firstWord.match(QString::fromLatin1(lock.read(64)));
            if (match.hasMatch())
                return match.captured(1).toLongLong();
        }
    }
    return 0;
}

// Empty when the process has ended or there is no /proc; the advice then gives the number alone.
QString programName(qint64 pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

} // namespace

QString OpenErrorHint(const QString& port, int code, const OpenErrorFacts& facts) {
    switch (causeOf(code)) {
    case Cause::NoAccess: {
        // Joining the group root is not advised, so this case comes before the general one.
        if (facts.group == QStringLiteral("root"))
            return QStringLiteral("Only root may use %1: a udev rule can give it to the group "
                                  "dialout")
                .arg(port);
        const QString group = facts.group.isEmpty() ? QStringLiteral("dialout") : facts.group;
        return QStringLiteral("%1 belongs to the group %2, which you are not in: run sudo usermod "
                              "-aG %2 \"$USER\", then log in again")
            .arg(port, group);
    }
    case Cause::NoDevice:
        if (port.isEmpty())
            return facts.devices.isEmpty()
                       ? QStringLiteral("No port is chosen, and no serial device is present")
                       : QStringLiteral("No port is chosen; the serial devices present: %1")
                             .arg(facts.devices.join(QStringLiteral(", ")));
        if (facts.devices.isEmpty())
            return QStringLiteral("There is no %1, and no serial device is present: is the "
                                  "adapter plugged in?")
                .arg(port);
        return QStringLiteral("There is no %1; the serial devices present: %2")
            .arg(port, facts.devices.join(QStringLiteral(", ")));
    case Cause::Busy:
        if (facts.holderPid <= 0)
            return QStringLiteral("Another program holds %1: close it there first").arg(port);
        // With process 812 named "cat" the brackets read "(process 812, cat)"; without a name,
        // "(process 812)".
        return QStringLiteral("Another program holds %1 (process %2%3): close it there first")
            .arg(port)
            .arg(facts.holderPid)
            .arg(facts.holderName.isEmpty() ? QString() : QStringLiteral(", ") + facts.holderName);
    case Cause::Other:
        break;
    }
    return {};
}

OpenErrorFacts ReadOpenErrorFacts(const QString& port, int code) {
    OpenErrorFacts facts;
    switch (causeOf(code)) {
    case Cause::NoAccess:
        // QFileInfo follows links, so a by-id name gives the group of the device itself.
        facts.group = QFileInfo(devicePath(port)).group();
        break;
    case Cause::NoDevice:
        facts.devices = presentDevices();
        break;
    case Cause::Busy:
        facts.holderPid = lockHolder(port);
        if (facts.holderPid > 0)
            facts.holderName = programName(facts.holderPid);
        break;
    case Cause::Other:
        break;
    }
    return facts;
}

// On Linux, code 5 (EIO) has no advice, so the result is the single line "Unable to open com port
// (Error: 5)".
QString OpenErrorMessage(const QString& port, int code) {
    const QString message = QStringLiteral("Unable to open com port (Error: %1)").arg(code);
    const QString hint = OpenErrorHint(port, code, ReadOpenErrorFacts(port, code));
    return hint.isEmpty() ? message : message + u'\n' + hint;
}
