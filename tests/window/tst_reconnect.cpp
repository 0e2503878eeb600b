// A USB adapter knocked out and plugged back, as the window sees it: the loss
// shown at once, idle or in a dump, and the same device opened again by
// itself, a different one not. The port is given as a symbolic link, as
// stable by-id names are; the test points it at the drive that is plugged in.
#include "Application.h"
#include "DriveSim.h"
#include "FakeDevices.h"
#include "PortWatch.h"
#include "StableName.h"
#include "TComLed.h"
#include "TComPort.h"
#include "TTermPane.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "uMain.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {
// The loss was noticed within this long of the device's going. The goal is
// 0.5 s; the bound leaves room for a loaded machine and the sanitizers, and
// is still far below the 10 s of a wait that runs out.
constexpr qint64 kNoticeBoundMs = 3000;
// How long a device that must not be taken is given to be taken wrongly: a
// dozen looks of the watch.
constexpr int kNotTakenMs = 12 * PortWatch::kIntervalMs;

const UsbIds kAdapter{"0403", "6001", "A10K3XYZ"};
const UsbIds kOtherAdapter{"0403", "6001", "B20L4QRS"};

// Runs a dump that the drive leaves once it has read ten blocks: gone() is
// called then, from inside the dump's waits. Returns when the dump's handler
// has returned, its error box included.
void dumpUntilGone(TfmMain& fm, DriveSim& sim, const std::function<void()>& gone) {
    fm.edLen->setText(QStringLiteral("$4000"));
    QTimer look;
    look.setInterval(2);
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (sim.ReadCounts().size() < 10)
            return;
        look.stop();
        gone();
    });
    look.start();
    click(fm.btRead);
}

bool showsOpen(const TfmMain& fm, bool open) {
    return fm.ComPort->Connected() == open && fm.ComLed1->IsOn() == open &&
           fm.Button_Open->text() == (open ? "Close" : "Open") &&
           fm.gpComPort->isEnabled() == !open && fm.reTerm->isEnabled() == open;
}
} // namespace

class TestReconnect : public QObject {
    Q_OBJECT
private slots:
    void init() { TestFolders::current().clearProgramFolder(); }
    void lossNoticedAtOnce_data();
    void lossNoticedAtOnce();
    void lossDuringBaudSwitchShownOnce();
    void lostBoxClosedWhenBack_data();
    void lostBoxClosedWhenBack();
    void sameDeviceOpenedAgain_data();
    void sameDeviceOpenedAgain();
    void differentDeviceNotTaken();
    void notAfterTheUsersClose();
};

void TestReconnect::lossNoticedAtOnce_data() {
    QTest::addColumn<bool>("dumping");
    QTest::newRow("idle") << false;
    QTest::newRow("in a dump") << true;
}

void TestReconnect::lossNoticedAtOnce() {
    QFETCH(bool, dumping);
    DriveSim sim({.answerDelayMs = 2});
    TfmMain fm;
    QVERIFY(openOn(fm, sim));
    QElapsedTimer sinceGone;
    qint64 shownAfter = -1;
    ModalAnswerer boxes([&](QDialog*) {
        if (shownAfter < 0)
            shownAfter = sinceGone.elapsed();
    });
    const auto vanish = [&] {
        sim.Disappear();
        sinceGone.start();
    };
    if (dumping) {
        dumpUntilGone(fm, sim, vanish);
    } else {
        vanish();
        QVERIFY(waitFor([&] { return !boxes.seen().isEmpty(); }, 15000));
    }
    qInfo("The loss was shown %lld ms after the device went", shownAfter);
    QVERIFY(sinceGone.isValid());
    QVERIFY2(shownAfter >= 0 && shownAfter < kNoticeBoundMs,
             qPrintable(QString::number(shownAfter)));
    QVERIFY(settle());
    QVERIFY2(boxes.seen().size() == 1, qPrintable(boxes.texts().join(u'|')));
    QCOMPARE(boxes.seen().front().icon, QMessageBox::Critical);
    QCOMPARE(boxes.texts().front(),
             QStringLiteral("Port %1 was lost (Error: 5)").arg(sim.SlavePath()));
    QVERIFY(showsOpen(fm, false));
    if (dumping) {
        // The blocks read before are in the file, which is closed.
        QVERIFY(!fm.DumpFile);
        const QByteArray dump =
            readFile(TestFolders::current().programFolder() + QStringLiteral("DF_00000000.bin"));
        QVERIFY(dump.size() >= 9 * 128);
        QCOMPARE(dump, sim.Memory("DF", 0, quint32(dump.size())));
    }
}

// Gone while the switch pauses for the drive between its commands: the switch
// ends at its next command, with the same one box.
void TestReconnect::lossDuringBaudSwitchShownOnce() {
    DriveSim sim;
    TfmMain fm;
    QVERIFY(openOn(fm, sim));
    ModalAnswerer boxes;
    fm.cbBaud->setCurrentIndex(4);
    // Well inside the pause after "MD4", which lasts a third of a second.
    QTimer look;
    look.setInterval(2);
    QElapsedTimer sinceSwitch;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (!sinceSwitch.isValid() && sim.Commands().contains("MD4"))
            sinceSwitch.start();
        if (!sinceSwitch.isValid() || sinceSwitch.elapsed() < 100)
            return;
        look.stop();
        sim.Disappear();
    });
    look.start();
    click(fm.btBaud2);
    QVERIFY(!look.isActive());
    // On a loaded machine the loss may be seen only after the switch ended.
    QVERIFY(waitFor([&] { return !boxes.texts().isEmpty(); }));
    QVERIFY(settle());
    QCOMPARE(boxes.texts(),
             QStringList{QStringLiteral("Port %1 was lost (Error: 5)").arg(sim.SlavePath())});
    QVERIFY(showsOpen(fm, false));
}

// The "was lost" box, left open by the user, goes once the port is back: it
// is no longer true. The pane says the port is back, and what the drive sends
// then starts a line of its own.
void TestReconnect::lostBoxClosedWhenBack_data() {
    QTest::addColumn<QString>("during"); // what runs when the port goes
    QTest::newRow("idle") << QString();
    QTest::newRow("a dump") << QStringLiteral("dump");
    QTest::newRow("a saved entry") << QStringLiteral("entry");
}

void TestReconnect::lostBoxClosedWhenBack() {
    QFETCH(QString, during);
    const QString name = TestFolders::current().configFolder() + QStringLiteral("/drive");
    QFile commands(TestFolders::current().programFolder() + QStringLiteral("Commands.txt"));
    QVERIFY(commands.open(QIODevice::WriteOnly));
    commands.write("Slow=BK7F;BS0;ST0\n");
    commands.close();
    // Slow for the entry, so that the port goes while it waits.
    DriveSim sim(
        {.answerDelayMs = during == "entry" ? 300 : 0, .returnAfterMs = 1000, .links = {name}});
    QVERIFY(sim.Start());
    TfmMain fm;
    fm.show();
    fm.ComPort->SetPort(name);
    fm.Button_OpenClick(nullptr);
    QVERIFY(fm.ComPort->Connected());
    // Looks at the box from inside its own event loop, as a user would see it.
    QString text;
    bool openWhileClosed = false; // up while the port was still away
    QElapsedTimer sinceBack;
    qint64 upAfterBack = -1;
    QTimer look;
    connect(&look, &QTimer::timeout, &fm, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->isVisible()) {
            text = box->text();
            openWhileClosed = openWhileClosed || !fm.ComPort->Connected();
            if (fm.ComPort->Connected() && !sinceBack.isValid())
                sinceBack.start();
            // A box that stays is closed here, late, so that the case ends.
            if (sinceBack.isValid() && sinceBack.elapsed() > 3000) {
                upAfterBack = sinceBack.elapsed();
                box->reject();
            }
        }
    });
    look.start(5);
    const auto gone = [&] { sim.Disappear(); };
    if (during.isEmpty())
        gone();
    else
        once(
            &fm, [&] { return sim.Commands().size() >= (during == "dump" ? 8 : 1); }, gone);
    if (during == "dump") {
        fm.btRead->click();
    } else if (during == "entry") {
        emit fm.Commands1->aboutToShow();
        fm.Commands1->actions().front()->trigger();
    }
    QVERIFY(waitFor(
        [&] {
            return !text.isEmpty() && showsOpen(fm, true) && !QApplication::activeModalWidget();
        },
        15000));
    look.stop();
    QCOMPARE(text, QStringLiteral("Port %1 was lost (Error: 5)").arg(name));
    QVERIFY(openWhileClosed);
    QVERIFY2(upAfterBack < 0,
             qPrintable(QStringLiteral("still up %1 ms after the port was back").arg(upAfterBack)));
    QCOMPARE(paneLines(fm).last(), QStringLiteral("Port %1 is back").arg(name));
    QTest::keyClicks(fm.reTerm, QStringLiteral("BS1\r"));
    QVERIFY(waitFor([&] {
        fm.FlushPane();
        return paneLines(fm).contains(QStringLiteral("BS1"));
    }));
}

void TestReconnect::sameDeviceOpenedAgain_data() {
    QTest::addColumn<bool>("dumping");
    QTest::newRow("idle") << false;
    QTest::newRow("in a dump") << true;
}

void TestReconnect::sameDeviceOpenedAgain() {
    QFETCH(bool, dumping);
    const QString name = TestFolders::current().configFolder() + QStringLiteral("/drive");
    // Unplugged, and plugged in again a second later: a new device node behind
    // the same stable name.
    DriveSim sim({.answerDelayMs = 2, .returnAfterMs = 1000, .links = {name}});
    QVERIFY(sim.Start());
    TfmMain fm;
    fm.show();
    fm.ComPort->SetPort(name);
    fm.ComPort->SetBaudRate(TBaudRate::br57600);
    fm.Button_OpenClick(nullptr);
    QVERIFY(fm.ComPort->Connected());
    ModalAnswerer boxes;
    if (dumping)
        dumpUntilGone(fm, sim, [&] { sim.Disappear(); });
    else
        sim.Disappear();
    QVERIFY(waitFor([&] { return showsOpen(fm, false); }));
    sim.ClearRecords();

    QVERIFY(waitFor([&] { return showsOpen(fm, true); }));
    QCOMPARE(paneLines(fm).last(), QStringLiteral("Port %1 is back").arg(name));
    QCOMPARE(fm.ComPort->Port(), name);
    QCOMPARE(sim.ReadLineSettings().speed, 57600);
    // A dump does not start again by itself.
    QTest::qWait(kNotTakenMs);
    QVERIFY2(sim.Commands().isEmpty(), sim.Commands().join(' ').constData());
    QVERIFY(settle());
    QVERIFY2(boxes.seen().size() == 1, qPrintable(boxes.texts().join(u'|')));
    QTest::keyClick(fm.reTerm, 'A');
    QVERIFY(waitFor([&] { return sim.Received().endsWith("A"); }));
}

// Another adapter that takes the name is not the lost one; the lost one,
// when it comes, is taken.
void TestReconnect::differentDeviceNotTaken() {
    StableName name(TestFolders::current().configFolder() + QStringLiteral("/drive"));
    FakeDevices system;
    auto sim = std::make_unique<DriveSim>();
    QVERIFY(sim->Start());
    system.SetIdsOfReal(sim->SlavePath(), kAdapter);
    name.PointAt(*sim);
    TfmMain fm;
    fm.ComWatch->Folders = system.FoldersForRealDevices();
    fm.show();
    fm.ComPort->SetPort(name.Path());
    fm.Button_OpenClick(nullptr);
    QVERIFY(fm.ComPort->Connected());
    QCOMPARE(fm.ComWatch->Identity().serial, kAdapter.serial);
    ModalAnswerer boxes;
    sim->Disappear();
    name.Remove();
    QVERIFY(waitFor([&] { return showsOpen(fm, false); }));
    sim.reset();

    DriveSim other;
    QVERIFY(other.Start());
    system.SetIdsOfReal(other.SlavePath(), kOtherAdapter);
    name.PointAt(other);
    QTest::qWait(kNotTakenMs);
    QVERIFY(showsOpen(fm, false));

    // The same adapter after all (its ids as the system shows them now).
    system.SetIdsOfReal(other.SlavePath(), kAdapter);
    QVERIFY(waitFor([&] { return showsOpen(fm, true); }));
    QCOMPARE(paneLines(fm).last(), QStringLiteral("Port %1 is back").arg(name.Path()));
}

void TestReconnect::notAfterTheUsersClose() {
    StableName name(TestFolders::current().configFolder() + QStringLiteral("/drive"));
    auto sim = std::make_unique<DriveSim>();
    QVERIFY(sim->Start());
    name.PointAt(*sim);
    TfmMain fm;
    fm.show();
    fm.ComPort->SetPort(name.Path());
    fm.Button_OpenClick(nullptr);
    QVERIFY(fm.ComPort->Connected());
    click(fm.Button_Open);
    QVERIFY(showsOpen(fm, false));
    sim.reset();
    DriveSim back;
    QVERIFY(back.Start());
    name.PointAt(back);
    QTest::qWait(kNotTakenMs);
    QVERIFY(showsOpen(fm, false));
}

MARVOLI_TEST_MAIN(TestReconnect)
#include "tst_reconnect.moc"
