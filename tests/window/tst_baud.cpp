// The drive's baud-rate switch against a drive that answers only once the
// port's line speed matches the rate it was told.
#include "Application.h"
#include "DriveSim.h"
#include "TComComboBox.h"
#include "TComPort.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "uMain.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

class TestBaud : public QObject {
    Q_OBJECT

private slots:
    void init() { TestFolders::current().clearProgramFolder(); }

    void switchMovesDriveAndPort_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<int>("rate");
        QTest::newRow("index 5") << 5 << QString() << QByteArray("MD5") << 230400;
        QTest::newRow("index 0") << 0 << QString() << QByteArray("MD0") << 9600;
        QTest::newRow("index 4") << 4 << QString() << QByteArray("MD4") << 115200;
        // Typed text selects no list entry, so the command carries index -1 and the line is
        // expected to stay at 9600. No prompt is awaited for this row below.
        QTest::newRow("typed text") << 0 << QStringLiteral("4800") << QByteArray("MD-1") << 9600;
    }

    void switchMovesDriveAndPort() {
        QFETCH(int, index);
        QFETCH(QString, typed);
        QFETCH(QByteArray, command);
        QFETCH(int, rate);
        DriveSim sim({.strictBaud = true});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        fm.cbBaud->setCurrentIndex(index);
        if (!typed.isEmpty()) {
            fm.cbBaud->lineEdit()->setText(typed);
            QTest::keyClick(fm.cbBaud->lineEdit(), Qt::Key_Return);
        }
        ModalAnswerer boxes;
        click(fm.btBaud2);
        QVERIFY(boxes.seen().isEmpty());
        const QList<QByteArray> commands = sim.Commands();
        // An empty command goes out on each side of the switch: "index 5" gives "", "MD5", "". The
        // parentheses keep the commas of the list from splitting the macro's arguments.
        QCOMPARE(commands, (QList<QByteArray>{"", command, ""}));
        QCOMPARE(sim.ReadLineSettings().speed, rate);
        QCOMPARE(fm.cbBaudRate->currentText(), QString::number(rate));
        QVERIFY(fm.btBaud2->isEnabled());
        // The console's prompt came back at the new rate.
        if (command != "MD-1")
            QVERIFY(waitFor([&] { return sim.Sent().endsWith('>'); }, 1000));
    }

    void portClosedDuringSwitch() {
        DriveSim sim({.strictBaud = true});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        fm.cbBaud->setCurrentIndex(5);
        ModalAnswerer boxes;
        QTimer::singleShot(100, this, [&] { click(fm.Button_Open); });
        click(fm.btBaud2);
        QVERIFY(waitFor([&] { return !boxes.seen().isEmpty(); }, 2000));
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Port Not Open.")});
        QVERIFY(!fm.btBaud2->isEnabled());
        // The switch moved the port before it failed: the box shows the rate
        // that the next Open uses.
        QCOMPARE(fm.cbBaudRate->currentText(), QStringLiteral("230400"));
        QCOMPARE(fm.ComPort->BaudRate(), TBaudRate::br230400);
        QVERIFY(openOn(fm, sim));
        QVERIFY(fm.btBaud2->isEnabled());
    }

    // Read clicked while the switch pauses for the drive starts no dump, whose
    // commands would go out at a rate the drive has left, and says why.
    void readDuringSwitchSaysWhy() {
        DriveSim sim({.strictBaud = true});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        fm.cbBaud->setCurrentIndex(4);
        once(
            &fm, [&] { return sim.Commands().contains("MD4"); }, [&] { fm.btRead->click(); });
        ModalAnswerer boxes;
        click(fm.btBaud2);
        QVERIFY(settle());
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("The baud rate is being switched; Read "
                                                           "starts no dump until that is done.")});
        QCOMPARE(sim.Commands(), (QList<QByteArray>{"", "MD4", ""}));
        QCOMPARE(sim.ReadLineSettings().speed, 115200);
    }

    void closingAfterSwitchStores9600() {
        DriveSim sim({.strictBaud = true});
        {
            // The window is destroyed before Terminal.ini is read, so everything it stores is
            // written by then.
            TfmMain fm;
            QVERIFY(openOn(fm, sim));
            fm.cbBaud->setCurrentIndex(4);
            click(fm.btBaud2);
            QCOMPARE(sim.ReadLineSettings().speed, 115200);
            fm.close();
            // No events are processed after close(), so close() itself has to set the line back
            // from 115200.
            QCOMPARE(sim.ReadLineSettings().speed, 9600);
        }
        QSettings ini(TestFolders::current().programFolder() + "Terminal.ini",
                      QSettings::IniFormat);
        QCOMPARE(ini.value("ComPort/BaudRate").toString(), QStringLiteral("9600"));
        QCOMPARE(ini.value("ComPort/Port").toString(), sim.SlavePath());
    }
};

// Provides main(). The moc file is included after it because the Q_OBJECT class is declared in a
// .cpp file.
MARVOLI_TEST_MAIN(TestBaud)
#include "tst_baud.moc"
