// Closing the window while an operation runs: the program ends only when the
// operation has returned to the main loop.
#include "Application.h"
#include "DriveSim.h"
#include "TComPort.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "uMain.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

class TestClosing : public QObject {
    Q_OBJECT

private:
    // Runs the main loop as the program does; false if it had to be cut off.
    static bool runMainLoop(int limitMs) {
        bool cutOff = false;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [&] {
            cutOff = true;
            QCoreApplication::exit(1);
        });
        limit.start(limitMs);
        QCoreApplication::exec();
        return !cutOff;
    }

    static QString storedBaud() {
        QSettings ini(TestFolders::current().programFolder() + "Terminal.ini",
                      QSettings::IniFormat);
        return ini.value("ComPort/BaudRate").toString();
    }

private slots:
    void init() { TestFolders::current().clearProgramFolder(); }

    void closeDuringDumpStopsIt() {
        DriveSim sim({.minChunk = 1, .maxChunk = 16, .maxGapMicros = 1000});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        fm.edLen->setText(QStringLiteral("$100000"));
        ModalAnswerer boxes;
        QTimer::singleShot(0, &fm, [&] { fm.btRead->click(); });
        QTimer::singleShot(500, &fm, [&] { fm.close(); });
        QVERIFY(runMainLoop(30000));
        QVERIFY(boxes.seen().isEmpty()); // no "Reading is complete" for a user who has left
        QVERIFY(!fm.DumpFile);
        QCOMPARE(storedBaud(), QStringLiteral("9600"));
        const qsizetype written =
            QFile(TestFolders::current().programFolder() + "DF_00000000.bin").size();
        QVERIFY(written > 0 && written < 0x100000 && written % 128 == 0);
    }

    void closeDuringBaudSwitchLetsItFinish() {
        DriveSim sim({.strictBaud = true});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        fm.cbBaud->setCurrentIndex(5);
        ModalAnswerer boxes;
        QTimer::singleShot(0, &fm, [&] { fm.btBaud2->click(); });
        QTimer::singleShot(100, &fm, [&] { fm.close(); });
        QVERIFY(runMainLoop(20000));
        QVERIFY(boxes.seen().isEmpty());
        QCOMPARE(sim.Commands().size(), qsizetype(3));
        QCOMPARE(storedBaud(), QStringLiteral("9600"));
    }

    void closeWhenIdleEndsAtOnce() {
        DriveSim sim;
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        QTimer::singleShot(0, &fm, [&] { fm.close(); });
        QVERIFY(runMainLoop(5000));
        QCOMPARE(storedBaud(), QStringLiteral("9600"));
    }
};

MARVOLI_TEST_MAIN(TestClosing)
#include "tst_closing.moc"
