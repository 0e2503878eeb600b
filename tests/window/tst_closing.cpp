// Closing the window while an operation runs: the program ends only when the
// operation has returned to the main loop.
#include "Application.h"
#include "DriveSim.h"
#include "TComPort.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "uMain.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRandomGenerator>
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

    // The close box at random moments of dumps on a line paced at 115200
    // baud: the program ends every time, "9600" is stored, and the file ends
    // at the last whole block read, with no false filler.
    void closeDuringDumpStopsIt() {
        DriveSim sim({.throttleBaud = 115200});
        for (int run = 0; run < 4; ++run) {
            TestFolders::current().clearProgramFolder();
            const int delay = QRandomGenerator::global()->bounded(300, 2500);
            const QString at = QStringLiteral("closed after %1 ms").arg(delay);
            TfmMain fm;
            QVERIFY(openOn(fm, sim));
            fm.edLen->setText(QStringLiteral("$100000"));
            ModalAnswerer boxes;
            QTimer::singleShot(0, &fm, [&] { fm.btRead->click(); });
            QTimer::singleShot(delay, &fm, [&] { fm.close(); });
            QVERIFY2(runMainLoop(10000), qPrintable(at));
            QVERIFY(boxes.seen().isEmpty()); // no "Reading is complete" for a user who has left
            QVERIFY(!fm.DumpFile);
            QCOMPARE(storedBaud(), QStringLiteral("9600"));
            const QByteArray dump = readFile(TestFolders::current().programFolder() +
                                             QStringLiteral("DF_00000000.bin"));
            QVERIFY2(dump.size() % 128 == 0 && dump.size() < 0x100000, qPrintable(at));
            QVERIFY2(dump == sim.Memory("DF", 0, quint32(dump.size())), qPrintable(at));
        }
    }

    // A close that comes before the Read click's handler has run: no dump
    // starts, and the program ends at once.
    void closeRightAfterReadClick() {
        DriveSim sim({.throttleBaud = 115200});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        fm.edLen->setText(QStringLiteral("$100000"));
        ModalAnswerer boxes;
        QTimer::singleShot(0, &fm, [&] {
            fm.btRead->click();
            fm.close();
        });
        QVERIFY(runMainLoop(5000));
        QVERIFY(boxes.seen().isEmpty());
        QVERIFY(sim.Commands().isEmpty());
        QCOMPARE(storedBaud(), QStringLiteral("9600"));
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

    // The close box while a saved entry waits for its slow drive: the command
    // in progress finishes, no other is sent, and the program ends.
    void closeDuringSavedCommandsEndsAfterTheCommand() {
        QFile file(TestFolders::current().programFolder() + "Commands.txt");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Slow=BK7F;BS0;ST0;BK7F\n");
        file.close();
        DriveSim sim({.answerDelayMs = 300});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        emit fm.Commands1->aboutToShow();
        QAction* entry = fm.Commands1->actions().front();
        QCOMPARE(entry->text(), QStringLiteral("Slow"));
        ModalAnswerer boxes;
        QTimer::singleShot(0, &fm, [&] { entry->trigger(); });
        QTimer::singleShot(100, &fm, [&] { fm.close(); });
        QVERIFY(runMainLoop(10000));
        QVERIFY(boxes.seen().isEmpty());
        QCOMPARE(sim.Commands(), QList<QByteArray>{"BK7F"});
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
