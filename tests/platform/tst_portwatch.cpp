// Knowing a lost port's device again: its identity from the device folders,
// and the watch that sees the same device return and no other.

#include "Application.h"
#include "FakeDevices.h"
#include "PortIdentity.h"
#include "PortWatch.h"
#include "TestSupport.h"

#include <QFile>
#include <QTest>

namespace {
const UsbIds kFtdi{"0403", "6001", "A10K3XYZ"};
const UsbIds kOtherFtdi{"0403", "6001", "B20L4QRS"};
const QString kFtdiById = QStringLiteral("usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0");
// A watch on the adapter at ttyUSB0, which has just gone.
struct LostAdapter {
    explicit LostAdapter(const QString& byId = {}) {
        system.AddDevice("ttyUSB0", kFtdi, byId);
        watch.Folders = system.Folders();
        watch.OnBack = [this](const QString& path) { back << path; };
        watch.Remember(system.Dev("ttyUSB0"));
        system.RemoveDevice("ttyUSB0");
        watch.WatchForReturn();
    }
    FakeDevices system;
    PortWatch watch;
    QStringList back; // where OnBack found it
};
} // namespace

Q_DECLARE_METATYPE(UsbIds)

class TestPortWatch : public QObject {
    Q_OBJECT
private slots:
    void identity_data() {
        QTest::addColumn<QString>("node");
        QTest::addColumn<UsbIds>("ids");
        QTest::addColumn<QString>("byId");
        QTest::addColumn<bool>("acm");
        QTest::addColumn<QString>("given"); // "node", "bare" or "by-id"
        QTest::newRow("USB adapter by its path")
            << "ttyUSB0" << kFtdi << kFtdiById << false << "node";
        QTest::newRow("by a bare name") << "ttyUSB0" << kFtdi << kFtdiById << false << "bare";
        QTest::newRow("by its stable name") << "ttyUSB0" << kFtdi << kFtdiById << false << "by-id";
        QTest::newRow("CDC ACM, ids right above") << "ttyACM0" << UsbIds{"2341", "0043", "7563331"}
                                                  << "usb-Arduino_7563331-if00" << true << "node";
        QTest::newRow("no serial number, no stable name")
            << "ttyUSB0" << UsbIds{"1a86", "7523", ""} << "" << false << "node";
        QTest::newRow("not a USB device") << "ttyS4" << UsbIds{} << "" << false << "node";
    }
    void identity() {
        QFETCH(QString, node);
        QFETCH(UsbIds, ids);
        QFETCH(QString, byId);
        QFETCH(bool, acm);
        QFETCH(QString, given);
        FakeDevices system;
        system.AddDevice(node, ids, byId, acm);
        // A second adapter beside it must not be taken for it.
        system.AddDevice("ttyUSB7", kOtherFtdi, "usb-FTDI_FT232R_USB_UART_B20L4QRS-if00-port0");
        const QString stable = system.Folders().byId + u'/' + byId;
        const QString port = given == "bare" ? node : given == "by-id" ? stable : system.Dev(node);
        const PortIdentity id = PortIdentity::Of(port, system.Folders());
        QCOMPARE(id.port, port);
        QCOMPARE(id.path, given == "by-id" ? stable : system.Dev(node));
        QCOMPARE(id.watched, byId.isEmpty() ? system.Dev(node) : stable);
        QCOMPARE(id.vendor, ids.vendor);
        QCOMPARE(id.product, ids.product);
        QCOMPARE(id.serial, ids.serial);
    }

    void absentDeviceIsWatchedByItsPath() {
        FakeDevices system;
        const PortIdentity id = PortIdentity::Of(system.Dev("ttyUSB0"), system.Folders());
        QCOMPARE(id.watched, system.Dev("ttyUSB0"));
        QVERIFY(id.vendor.isEmpty());
    }

    // The adapter goes, another one takes its name, then the first returns.
    void sameDeviceTakenOtherNot() {
        LostAdapter lost;
        auto& [system, watch, back] = lost;
        QTest::qWait(3 * PortWatch::kIntervalMs);
        QVERIFY(back.isEmpty());

        system.AddDevice("ttyUSB0", kOtherFtdi);
        QTest::qWait(4 * PortWatch::kIntervalMs);
        QVERIFY(back.isEmpty());
        QVERIFY(watch.Watching());

        system.RemoveDevice("ttyUSB0");
        system.AddDevice("ttyUSB0", kFtdi);
        QVERIFY(waitFor([&] { return !back.isEmpty(); }));
        QCOMPARE(back, QStringList{system.Dev("ttyUSB0")});
        QVERIFY(!watch.Watching());
    }

    // Replugged while the old node was still held, the adapter gets another
    // node; its stable name leads to it.
    void returnUnderAnotherNodeFoundByStableName() {
        LostAdapter lost(kFtdiById);
        auto& [system, watch, back] = lost;
        // Another adapter at the old node is not it.
        system.AddDevice("ttyUSB0", kOtherFtdi);
        system.AddDevice("ttyUSB1", kFtdi, kFtdiById);
        QVERIFY(waitFor([&] { return !back.isEmpty(); }));
        QCOMPARE(back, QStringList{system.Folders().byId + u'/' + kFtdiById});
    }

    void rememberEndsAWatch() {
        FakeDevices system;
        PortWatch watch;
        watch.Folders = system.Folders();
        watch.Remember(system.Dev("ttyUSB0"));
        watch.WatchForReturn();
        QVERIFY(watch.Watching());
        watch.Remember(system.Dev("ttyUSB1"));
        QVERIFY(!watch.Watching());
    }
};

MARVOLI_TEST_MAIN(TestPortWatch)
#include "tst_portwatch.moc"
