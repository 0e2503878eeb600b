// A port that does not open says what to do: the advice for each cause, and
// the message of each real failure, the port's own line first.

#include "AppError.h"
#include "Application.h"
#include "OpenErrorHint.h"
#include "SimSupport.h"
#include "TComPort.h"
#include "TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cerrno>
#include <unistd.h>

namespace {

QString openError(const QString& path) {
    TComPort port;
    port.SetPort(path);
    try {
        port.Open();
    } catch (const AppError& e) {
        return e.message();
    }
    return {};
}

OpenErrorFacts group(const QString& name) {
    OpenErrorFacts facts;
    facts.group = name;
    return facts;
}

OpenErrorFacts devices(const QStringList& names) {
    OpenErrorFacts facts;
    facts.devices = names;
    return facts;
}

OpenErrorFacts holder(qint64 pid, const QString& name) {
    OpenErrorFacts facts;
    facts.holderPid = pid;
    facts.holderName = name;
    return facts;
}

} // namespace

Q_DECLARE_METATYPE(OpenErrorFacts)

class TestOpenErrors : public QObject {
    Q_OBJECT
private slots:
    void adviceForEachCause_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("code");
        QTest::addColumn<OpenErrorFacts>("facts");
        QTest::addColumn<QString>("hint");
        const QString usb = QStringLiteral("/dev/ttyUSB0");
        QTest::newRow("no access, the usual group")
            << usb << EACCES << group("dialout")
            << "/dev/ttyUSB0 belongs to the group dialout, which you are not in: run sudo "
               "usermod -aG dialout \"$USER\", then log in again";
        QTest::newRow("no access, another group")
            << usb << EACCES << group("uucp")
            << "/dev/ttyUSB0 belongs to the group uucp, which you are not in: run sudo usermod "
               "-aG uucp \"$USER\", then log in again";
        QTest::newRow("no access, group unknown")
            << usb << EPERM << OpenErrorFacts{}
            << "/dev/ttyUSB0 belongs to the group dialout, which you are not in: run sudo "
               "usermod -aG dialout \"$USER\", then log in again";
        QTest::newRow("no access, root's alone")
            << usb << EACCES << group("root")
            << "Only root may use /dev/ttyUSB0: a udev rule can give it to the group dialout";
        QTest::newRow("absent, others present")
            << usb << ENOENT
            << devices({"/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0", "/dev/ttyUSB1"})
            << "There is no /dev/ttyUSB0; the serial devices present: "
               "/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0, /dev/ttyUSB1";
        QTest::newRow("absent, none present")
            << usb << ENODEV << OpenErrorFacts{}
            << "There is no /dev/ttyUSB0, and no serial device is present: is the adapter "
               "plugged in?";
        QTest::newRow("no name") << QString() << ENOENT << devices({"/dev/ttyS0"})
                                 << "No port is chosen; the serial devices present: /dev/ttyS0";
        QTest::newRow("busy, the lock names the holder")
            << usb << EBUSY << holder(4242, "picocom")
            << "Another program holds /dev/ttyUSB0 (process 4242, picocom): close it there first";
        QTest::newRow("busy, holder without a name")
            << usb << EBUSY << holder(4242, "")
            << "Another program holds /dev/ttyUSB0 (process 4242): close it there first";
        QTest::newRow("busy, no lock file")
            << usb << EBUSY << OpenErrorFacts{}
            << "Another program holds /dev/ttyUSB0: close it there first";
        QTest::newRow("other failure: no advice") << usb << EIO << OpenErrorFacts{} << QString();
    }
    void adviceForEachCause() {
        QFETCH(QString, port);
        QFETCH(int, code);
        QFETCH(OpenErrorFacts, facts);
        QTEST(OpenErrorHint(port, code, facts), "hint");
    }

    // What the system shows is gathered for the cause at hand only.
    void factsFromTheSystem() {
        QTemporaryDir folder;
        const QString file = folder.filePath("device");
        QFile(file).open(QIODevice::WriteOnly);
        QCOMPARE(ReadOpenErrorFacts(file, EACCES).group, QFileInfo(file).group());
        QVERIFY(ReadOpenErrorFacts(file, EACCES).devices.isEmpty());
        QVERIFY(ReadOpenErrorFacts(file, EIO).group.isEmpty());
        // The lock file's first word is the holder; Qt's names the slashes of
        // a path below /dev with underscores.
        auto sim = startSim({.silent = true});
        TComPort mine;
        mine.SetPort(sim->SlavePath());
        mine.Open();
        const OpenErrorFacts busy = ReadOpenErrorFacts(sim->SlavePath(), EBUSY);
        QCOMPARE(busy.holderPid, qint64(getpid()));
        QCOMPARE(busy.holderName, QFileInfo(QCoreApplication::applicationFilePath())
                                      .fileName()
                                      .left(15)); // the system keeps 15 letters of the name
    }

    void eachOpenErrorText() {
        // A pseudo-terminal that is not there, by a name of this process's
        // own: another suite trying an absent port at the same time takes its
        // lock file for a while.
        const QString name = QStringLiteral("/dev/pts/9%1").arg(QCoreApplication::applicationPid());
        const QStringList absent = openError(name).split(u'\n');
        QCOMPARE(absent.size(), 2);
        QCOMPARE(absent[0], QStringLiteral("Unable to open com port (Error: 2)"));
        QVERIFY2(absent[1].startsWith("There is no " + name), qPrintable(absent[1]));

        // One the program holds already: a second open of the same pseudo-terminal.
        auto sim = startSim({.silent = true});
        TComPort first;
        first.SetPort(sim->SlavePath());
        first.Open();
        QCOMPARE(
            openError(sim->SlavePath()).split(u'\n'),
            QStringList(
                {"Unable to open com port (Error: 16)",
                 QStringLiteral("Another program holds %1 (process %2, %3): close "
                                "it there first")
                     .arg(sim->SlavePath())
                     .arg(getpid())
                     .arg(
                         QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15))}));

        // A device one may not use; root may use any, so this runs only for others.
        if (geteuid() == 0)
            QSKIP("root may open any file: the no-access advice is pinned by the table above");
        QTemporaryDir folder;
        const QString locked = folder.filePath("ttyLocked");
        QFile(locked).open(QIODevice::WriteOnly);
        QFile::setPermissions(locked, {});
        QCOMPARE(openError(locked).split(u'\n'),
                 QStringList({"Unable to open com port (Error: 13)",
                              OpenErrorHint(locked, EACCES, group(QFileInfo(locked).group()))}));
    }
};

MARVOLI_TEST_MAIN(TestOpenErrors)
#include "tst_openerrors.moc"
