// What failing drives, full disks and impatient users do to a dump.
#include "Application.h"
#include "DriveSim.h"
#include "ProcessMemory.h"
#include "TComPort.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "uMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <functional>
#include <thread>

namespace {
QString programFile(const QString& name) {
    return TestFolders::current().programFolder() + name;
}

// Feeds the program from the drive side until stopped.
class Flood {
public:
    Flood(DriveSim& sim, std::function<QByteArray()> next) {
        m_thread = std::thread([this, &sim, next] {
            while (!m_stop) {
                if (m_queued < sim.BytesSent() + (1 << 20)) { // at most 1 MiB ahead
                    const QByteArray bytes = next();
                    m_queued += bytes.size();
                    sim.SendRaw(bytes);
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        });
    }
    ~Flood() {
        m_stop = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    quint64 m_queued = 0;
    std::thread m_thread;
};
} // namespace

class TestFaults : public QObject {
    Q_OBJECT

private slots:
    void init() { TestFolders::current().clearProgramFolder(); }

    // The drive goes away in the middle of a dump: the error is shown, the
    // blocks completed before are in the file, and the port opens again.
    void driveDisappearsDuringDump() {
        DriveSim sim({.disappearAfter = 2 + 3 * 10 + 1});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        fm.edLen->setText(QStringLiteral("$1000"));
        ModalAnswerer boxes;
        click(fm.btRead);
        QVERIFY(waitFor([&] { return !boxes.seen().isEmpty(); }, 15000));
        QCOMPARE(boxes.seen().size(), 1);
        QCOMPARE(boxes.texts().first(),
                 QStringLiteral("Port %1 was lost (Error: 5)").arg(sim.SlavePath()));
        QVERIFY(!fm.DumpFile);
        const QByteArray dump = readFile(programFile(QStringLiteral("DF_00000000.bin")));
        QVERIFY(dump.size() >= 10 * 128);
        QCOMPARE(dump.left(10 * 128), sim.Memory("DF", 0, 10 * 128));

        QVERIFY(!fm.ComPort->Connected());
        DriveSim next;
        QVERIFY(openOn(fm, next));
        QVERIFY(fm.SendCommand("\r", "\r>"));
    }

    // A full disk under the traffic log: shown once, the log closes, the
    // terminal goes on.
    void diskFullUnderTrafficLog() {
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("needs /dev/full");
        DriveSim sim;
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), programFile(QStringLiteral("Logs.txt"))));
        ModalAnswerer boxes;
        fm.cbToFile->setChecked(true);
        fm.cbToFileClick(fm.cbToFile);
        QVERIFY(fm.LogFile);
        sim.SendRaw("first\r\n");
        QVERIFY(waitFor([&] { return !boxes.seen().isEmpty(); }));
        sim.SendRaw("second\r\n");
        QVERIFY(waitFor([&] { return fm.RxBuffer.contains("second"); }));
        QTest::qWait(50);
        QCOMPARE(boxes.seen().size(), 1);
        QVERIFY2(boxes.texts().first().startsWith(QStringLiteral("Cannot write file")),
                 qPrintable(boxes.texts().first()));
        QVERIFY(!fm.LogFile);
        QVERIFY(fm.cbToFile->isChecked());
    }

    void garbageDrive_data() {
        QTest::addColumn<bool>("random");
        QTest::newRow("listing without a prompt") << false;
        QTest::newRow("random bytes") << true;
    }

    // Waits end by their time-out, the dump stops as unanswered, memory stays
    // bounded.
    void garbageDrive() {
        QFETCH(bool, random);
        DriveSim sim({.silent = true, .recordBytes = false});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        fm.TimeoutTicks = 5;
        fm.cbToLog->setChecked(false);
        fm.cbLog->setChecked(false);
        fm.edLen->setText(QStringLiteral("$100"));
        const QByteArray line = "00000000  3E 3E 3E 3E 3E 3E 3E 3E 3E 3E 3E 3E 3E 3E 3E 3E  "
                                ">>>>>>>>>>>>>>>>";
        Flood flood(sim, [&] {
            QByteArray bytes(64 * 1024, 0);
            if (random) {
                for (char& c : bytes)
                    c = char(QRandomGenerator::global()->bounded(256));
                // A prompt at a line start or at a line's end would end the
                // wait; keep this drive mute.
                bytes.replace("\r>", "\r.");
                bytes.replace("\n>", "\n.");
                bytes.replace(">\r", ".\r");
                bytes.replace(">\n", ".\n");
                bytes.replace('\0', '.');
            } else {
                bytes = line.repeated(bytes.size() / line.size());
            }
            return bytes;
        });
        const qint64 before = VmRssKb();
        ModalAnswerer boxes;
        QElapsedTimer clock;
        clock.start();
        click(fm.btRead);
        // The 2 start commands, each waiting its ~1 s, and no answer to either.
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(waitFor([&] { return !boxes.seen().isEmpty(); }, 2000));
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("The drive does not answer.")});
#ifndef __SANITIZE_ADDRESS__ // its quarantine keeps freed memory resident
        QVERIFY2(VmRssKb() - before < 64 * 1024,
                 qPrintable(QStringLiteral("%1 KiB more").arg(VmRssKb() - before)));
#else
        Q_UNUSED(before);
#endif
        QVERIFY(fm.RxBuffer.size() <= 9 * 1024 * 1024);
    }

    // Repeated clicks on Read and a baud switch in the middle of a dump never
    // run two dumps at once nor write through a closed file.
    void clicksDuringDump() {
        DriveSim sim({.minChunk = 1, .maxChunk = 32, .maxGapMicros = 500});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        fm.edLen->setText(QStringLiteral("$2000"));
        ModalAnswerer boxes;
        int clicks = 0;
        QTimer hammer;
        connect(&hammer, &QTimer::timeout, this, [&] {
            if (sim.Commands().size() < 10 || clicks >= 6)
                return;
            ++clicks;
            if (clicks == 1)
                fm.btBaud2->click();
            else
                fm.btRead->click();
        });
        hammer.start(30);
        click(fm.btRead);
        QVERIFY(waitFor([&] { return clicks >= 6 && !boxes.seen().isEmpty(); }, 20000));
        hammer.stop();
        QTest::qWait(200);
        QVERIFY(!fm.DumpFile);
        QCOMPARE(fm.btRead->text(), QStringLiteral("Read"));
        const QStringList dumps = QDir(TestFolders::current().programFolder())
                                      .entryList({QStringLiteral("*.bin")}, QDir::Files);
        QCOMPARE(dumps, QStringList{QStringLiteral("DF_00000000.bin")});
        const QByteArray dump = readFile(programFile(dumps.first()));
        QCOMPARE(dump.size() % 128, 0);
        QVERIFY(dump == sim.Memory("DF", 0, quint32(dump.size())));
        // The baud switch's exchanges may cost the dump's block a second read.
        for (const ModalAnswerer::Seen& seen : boxes.seen())
            QVERIFY2(seen.text.startsWith(QStringLiteral("Reading is complete")) &&
                         !seen.text.contains(QStringLiteral("filled")),
                     qPrintable(seen.text));
    }
};

MARVOLI_TEST_MAIN(TestFaults)
#include "tst_faults.moc"
