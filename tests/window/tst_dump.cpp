// The memory dump end to end against the simulated drive.
#include "Application.h"
#include "DriveSim.h"
#include "ListingParser.h"
#include "TComPort.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "uMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {
QString dumpPath(const QString& name) {
    return TestFolders::current().programFolder() + name;
}

// Runs action once, from the event loop, as soon as cond holds: the dump
// itself runs inside the click that started it.
void once(QObject* owner, std::function<bool()> cond, std::function<void()> action) {
    auto* timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, owner, [timer, cond, action] {
        if (!cond())
            return;
        timer->stop();
        action();
    });
    timer->start(2);
}

// The commands a dump sends for the block at offset.
QList<QByteArray> blockCommands(quint32 offset) {
    return {"BS" + QByteArray::number(offset >> 16, 16).toUpper(),
            "ST" + QByteArray::number(offset & 0xFFFF, 16).toUpper(), "DF"};
}
} // namespace

class TestDump : public QObject {
    Q_OBJECT

private:
    // Runs a dump to its end; returns the notices and error boxes it showed.
    static QStringList runDump(TfmMain& fm, const QString& start, const QString& len) {
        fm.edStart->setText(start);
        fm.edLen->setText(len);
        ModalAnswerer boxes;
        click(fm.btRead); // returns when the dump has ended
        waitFor([&] { return !boxes.seen().isEmpty(); }, 2000);
        return boxes.texts();
    }

private slots:
    void init() { TestFolders::current().clearProgramFolder(); }

    void defaultDumpHoldsTheImage_data() {
        QTest::addColumn<bool>("echo");
        QTest::addColumn<bool>("crOnly");
        QTest::addColumn<QString>("len");
        QTest::newRow("CR LF, echo, whole default range") << true << false << "$00080000";
        QTest::newRow("CR line ends") << true << true << "$00011000";
        QTest::newRow("no echo") << false << false << "$00011000";
    }

    // Answers in random chunks of 1 to 64 bytes with gaps, memory rich in
    // ">", CR and LF: every block must arrive whole.
    void defaultDumpHoldsTheImage() {
        QFETCH(bool, echo);
        QFETCH(bool, crOnly);
        QFETCH(QString, len);
        DriveSim sim(
            {.echo = echo, .crOnly = crOnly, .minChunk = 1, .maxChunk = 64, .maxGapMicros = 200});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        QCOMPARE(fm.edStart->text(), QStringLiteral("$00000000"));
        QCOMPARE(fm.cbReadCom->currentText(), QStringLiteral("DF - Flash"));
        const QStringList shown = runDump(fm, QStringLiteral("$00000000"), len);
        QCOMPARE(shown, QStringList{QStringLiteral("Reading is complete")});

        const quint32 size = quint32(len.mid(1).toUInt(nullptr, 16));
        const QByteArray dump = readFile(dumpPath(QStringLiteral("DF_00000000.bin")));
        QCOMPARE(dump.size(), qsizetype(size));
        QVERIFY(dump == sim.Memory("DF", 0, size));

        const QList<QByteArray> commands = sim.Commands();
        QCOMPARE(commands.mid(0, 5), (QList<QByteArray>{"", "BK7F", "BS0", "ST0", "DF"}));
        const qsizetype at10000 = 2 + 3 * (0x10000 / 128);
        QCOMPARE(commands.mid(at10000, 3), blockCommands(0x10000));
        QCOMPARE(commands.size(), qsizetype(2 + 3 * (size / 128)));
        QVERIFY(!fm.reTerm->toPlainText().contains(QStringLiteral("Internal:Parser Error")));
    }

    void rangeEdges_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("len");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<QList<QByteArray>>("firstBlock");
        QTest::newRow("Len 0") << "$00000000"
                               << "0"
                               << "DF_00000000.bin" << 0 << QList<QByteArray>{};
        QTest::newRow("unreadable Len") << "$00000000"
                                        << "12a"
                                        << "DF_00000000.bin" << 0 << QList<QByteArray>{};
        QTest::newRow("Len rounded up to whole blocks")
            << "256"
            << "200"
            << "DF_00000100.bin" << 2 << blockCommands(0x100);
        QTest::newRow("segment 1, address FFC0")
            << "$1FFC0"
            << "$80"
            << "DF_0001FFC0.bin" << 1 << QList<QByteArray>{"BS1", "STFFC0", "DF"};
    }

    void rangeEdges() {
        QFETCH(QString, start);
        QFETCH(QString, len);
        QFETCH(QString, file);
        QFETCH(int, blocks);
        QFETCH(QList<QByteArray>, firstBlock);
        DriveSim sim;
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        QCOMPARE(runDump(fm, start, len), QStringList{QStringLiteral("Reading is complete")});
        const quint32 first =
            quint32(start.startsWith(u'$') ? start.mid(1).toUInt(nullptr, 16) : start.toUInt());
        QVERIFY(QFile::exists(dumpPath(file)));
        QCOMPARE(readFile(dumpPath(file)), sim.Memory("DF", first, quint32(blocks) * 128));
        QCOMPARE(sim.Commands().size(), qsizetype(2 + 3 * blocks));
        if (blocks > 0)
            QCOMPARE(sim.Commands().mid(2, 3), firstBlock);
        QCOMPARE(fm.pbTerm->value(), fm.pbTerm->minimum());
    }

    // A console error leaves its block out; a garbled listing becomes the filler.
    void errorAndGarbledBlocks() {
        DriveSim sim({.errorAt = {0x80}, .garbledAt = {0x100}});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        QCOMPARE(runDump(fm, QStringLiteral("0"), QStringLiteral("$200")),
                 QStringList{QStringLiteral("Reading is complete")});
        const QByteArray expected =
            sim.Memory("DF", 0, 0x80) + BadSectorBlock(128) + sim.Memory("DF", 0x180, 0x80);
        QCOMPARE(readFile(dumpPath(QStringLiteral("DF_00000000.bin"))), expected);
        const QStringList lines = fm.reTerm->toPlainText().split(u'\n');
        const qsizetype code = lines.indexOf(QStringLiteral("Code - 0B"));
        QVERIFY(code >= 0);
        QCOMPARE(lines.value(code + 1), QStringLiteral("Internal:Parser Error: 80"));
    }

    // Stop during the read command's wait: the partial listing goes to the
    // parser, then the loop ends and the notice shows.
    void stopDuringReadCommand() {
        DriveSim sim({.minChunk = 1, .maxChunk = 4, .maxGapMicros = 20000});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        fm.edLen->setText(QStringLiteral("$1000"));
        ModalAnswerer boxes;
        bool stopped = false;
        once(
            this, [&] { return sim.Commands().size() == 5 && fm.RxBuffer.contains("  "); },
            [&] {
                stopped = fm.btRead->text() == QStringLiteral("Stop");
                click(fm.btRead);
                stopped = stopped && fm.btRead->text() == QStringLiteral("Read");
                // Clicks while the stopped dump finishes its block start nothing.
                click(fm.btRead);
            });
        click(fm.btRead);
        QVERIFY(stopped);
        QVERIFY(waitFor([&] { return !boxes.seen().isEmpty(); }, 2000));
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Reading is complete")});
        QCOMPARE(sim.Commands().size(), qsizetype(5));
        const QByteArray dump = readFile(dumpPath(QStringLiteral("DF_00000000.bin")));
        QVERIFY(dump.isEmpty() || dump == BadSectorBlock(128) || dump.size() == 128);
        QVERIFY(!fm.DumpFile);
    }

    // Stopped while its start commands still run, the dump sends nothing more
    // and a further click starts no second dump inside it.
    void clicksDuringStartCommands() {
        DriveSim sim({.answerDelayMs = 300});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        ModalAnswerer boxes;
        once(
            this, [&] { return !sim.Commands().isEmpty(); },
            [&] {
                click(fm.btRead); // stop
                click(fm.btRead); // ignored: the stopped dump is still running
            });
        click(fm.btRead);
        QVERIFY(waitFor([&] { return !boxes.seen().isEmpty(); }, 2000));
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Reading is complete")});
        QCOMPARE(sim.Commands(), (QList<QByteArray>{"", "BK7F"}));
        QCOMPARE(readFile(dumpPath(QStringLiteral("DF_00000000.bin"))), QByteArray());
        QCOMPARE(fm.btRead->text(), QStringLiteral("Read"));
    }

    // The port closed during a dump ends it through the error path; the
    // caption stays "Stop", so the next click is a stop request.
    void portClosedDuringDump() {
        DriveSim sim({.minChunk = 1, .maxChunk = 16, .maxGapMicros = 2000});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        fm.edLen->setText(QStringLiteral("$10000"));
        ModalAnswerer boxes;
        once(
            this, [&] { return sim.Commands().size() > 20; }, [&] { click(fm.Button_Open); });
        click(fm.btRead);
        QVERIFY(waitFor([&] { return !boxes.seen().isEmpty(); }, 2000));
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Port Not Open.")});
        QCOMPARE(boxes.seen().first().icon, QMessageBox::Critical);
        QCOMPARE(boxes.seen().first().title, QStringLiteral("Marvoli Terminal"));
        QVERIFY(!fm.DumpFile);
        QCOMPARE(fm.btRead->text(), QStringLiteral("Stop"));
        const qsizetype blocksDone = readFile(dumpPath(QStringLiteral("DF_00000000.bin"))).size();
        QCOMPARE(blocksDone % 128, 0);

        QVERIFY(openOn(fm, sim));
        click(fm.btRead);
        QCOMPARE(fm.btRead->text(), QStringLiteral("Read"));
        QVERIFY(!fm.DumpFile);
        QCOMPARE(boxes.seen().size(), 1);
    }

    // A full disk: the write error ends the dump, and nothing claims success.
    void dumpFileWriteFailure() {
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("needs /dev/full");
        DriveSim sim;
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        QVERIFY(
            QFile::link(QStringLiteral("/dev/full"), dumpPath(QStringLiteral("DF_00000000.bin"))));
        const QStringList shown = runDump(fm, QStringLiteral("0"), QStringLiteral("$400"));
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().startsWith(QStringLiteral("Cannot write file")),
                 qPrintable(shown.first()));
        QCOMPARE(fm.btRead->text(), QStringLiteral("Stop"));
    }
};

MARVOLI_TEST_MAIN(TestDump)
#include "tst_dump.moc"
