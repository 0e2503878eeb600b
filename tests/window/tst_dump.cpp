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
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <set>

Q_DECLARE_METATYPE(DriveSimOptions)

namespace {
QString dumpPath(const QString& name) {
    return TestFolders::current().programFolder() + name;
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

    void otherConsoleLayouts_data() {
        QTest::addColumn<DriveSimOptions>("console");
        QTest::newRow("prompt after a line end")
            << DriveSimOptions{.promptOnNewLine = true, .minChunk = 1, .maxChunk = 64};
        QTest::newRow("no text column, LF line ends")
            << DriveSimOptions{.lineEnd = LineEnd::Lf, .textColumn = TextColumn::None};
    }

    // Consoles that print their listings otherwise dump whole, with the plain notice.
    void otherConsoleLayouts() {
        QFETCH(DriveSimOptions, console);
        DriveSim sim(console);
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        QCOMPARE(runDump(fm, QStringLiteral("$FC00"), QStringLiteral("$800")),
                 QStringList{QStringLiteral("Reading is complete")});
        QCOMPARE(readFile(dumpPath(QStringLiteral("DF_0000FC00.bin"))),
                 sim.Memory("DF", 0xFC00, 0x800));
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
        QTest::newRow("ending at the top of the address space")
            << "$FFFFFF00"
            << "$100"
            << "DF_FFFFFF00.bin" << 2 << QList<QByteArray>{"BSFFFF", "STFF00", "DF"};
    }

    // A range whose blocks pass $FFFFFFFF is refused before anything is sent
    // or created.
    void rangePastTheTopIsRefused() {
        DriveSim sim;
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        const QStringList shown = runDump(fm, QStringLiteral("$FFFFFFC0"), QStringLiteral("$80"));
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().contains(QStringLiteral("passes the top of the address space")),
                 qPrintable(shown.first()));
        QVERIFY(sim.Commands().isEmpty());
        QVERIFY(!QFile::exists(dumpPath(QStringLiteral("DF_FFFFFFC0.bin"))));
        QCOMPARE(fm.btRead->text(), QStringLiteral("Read"));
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

    void failingDrive_data() {
        QTest::addColumn<DriveSimOptions>("options");
        QTest::addColumn<int>("timeoutTicks");
        QTest::addColumn<QList<quint32>>("filled");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("paneLine");

        const DriveSimOptions chunked{.minChunk = 1, .maxChunk = 48, .maxGapMicros = 300};
        DriveSimOptions o = chunked;
        o.unaskedPromptAfter = {{0x400, {.ms = 5}}, {0x1000, {.ms = 40}}};
        QTest::newRow("unasked prompt after a listing")
            << o << 50 << QList<quint32>{} << QString() << QString();
        o.crOnly = true;
        QTest::newRow("unasked prompt, CR line ends")
            << o << 50 << QList<quint32>{} << QString() << QString();
        o = chunked;
        o.echo = false;
        o.unaskedPromptAfter = {{0x400, {.ms = 5}}};
        QTest::newRow("unasked prompt, no echo")
            << o << 50 << QList<quint32>{} << QString() << QString();

        o = chunked;
        o.garbledFirst = {{0x400, 3}};
        QTest::newRow("garbled three times, then right")
            << o << 50 << QList<quint32>{} << "Reading is complete\n\n1 block read again"
            << QString();
        o = chunked;
        o.errorFirst = {{0x400, 1}};
        QTest::newRow("read error once, then right")
            << o << 50 << QList<quint32>{} << "Reading is complete\n\n1 block read again"
            << "Internal:Parser Error: 400";
        o = chunked;
        o.lateAt = {{0x400, {.ms = 2000, .reads = 1}}};
        QTest::newRow("answer after the wait gave up")
            << o << 5 << QList<quint32>{} << "Reading is complete\n\n1 block read again"
            << QString();

        o = chunked;
        o.garbledAt = {0x400};
        o.errorAt = {0x800};
        QTest::newRow("garbled and error every time: filled in place")
            << o << 50 << QList<quint32>{0x400, 0x800}
            << "Reading is complete\n\n2 blocks read again, 2 blocks filled: 00000400, "
               "00000800"
            << "Code - 0B";
    }

    // A failing drive's dump holds the image block by block, with a filler in
    // place of each block that never read right. An empty notice: "Reading is
    // complete", alone or with a line on blocks read again (whether an unasked
    // prompt costs a read depends on when it comes), but no block filled.
    void failingDrive() {
        QFETCH(DriveSimOptions, options);
        QFETCH(int, timeoutTicks);
        QFETCH(QList<quint32>, filled);
        QFETCH(QString, notice);
        QFETCH(QString, paneLine);
        DriveSim sim(options);
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        fm.TimeoutTicks = quint32(timeoutTicks);
        const quint32 size = 0x1400;
        const QStringList shown = runDump(fm, QStringLiteral("0"), QStringLiteral("$1400"));
        QCOMPARE(shown.size(), 1);
        if (notice.isEmpty())
            QVERIFY2(shown.first().startsWith(QStringLiteral("Reading is complete")) &&
                         !shown.first().contains(QStringLiteral("filled")),
                     qPrintable(shown.first()));
        else
            QCOMPARE(shown.first(), notice);

        QByteArray expected = sim.Memory("DF", 0, size);
        for (quint32 at : filled)
            expected.replace(at, 128, BadSectorBlock(128));
        const QByteArray dump = readFile(dumpPath(QStringLiteral("DF_00000000.bin")));
        const QString difference = firstDifference(dump, expected);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        if (!paneLine.isEmpty())
            QVERIFY(fm.reTerm->toPlainText().split(u'\n').contains(paneLine));
        for (quint32 at : filled)
            QCOMPARE(sim.ReadCounts().value(at), 4);
    }

    // The commands of a block that reads well are its three, once; a block
    // read again costs only its own commands.
    void readAgainCostsOnlyItsBlock() {
        DriveSim sim({.garbledFirst = {{0x100, 1}}});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        QCOMPARE(runDump(fm, QStringLiteral("0"), QStringLiteral("$200")),
                 QStringList{QStringLiteral("Reading is complete\n\n1 block read again")});
        const QList<QByteArray> expected = QList<QByteArray>{"", "BK7F"} + blockCommands(0) +
                                           blockCommands(0x80) + blockCommands(0x100) +
                                           blockCommands(0x100) + blockCommands(0x180);
        QCOMPARE(sim.Commands(), expected);
    }

    // A drive that answers nothing stops the dump after its start commands,
    // through the error box; nothing claims success.
    void silentDriveStopsTheDump() {
        DriveSim sim({.silent = true});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        fm.TimeoutTicks = 2;
        const QStringList shown = runDump(fm, QStringLiteral("0"), QStringLiteral("$1000"));
        QCOMPARE(shown, QStringList{QStringLiteral("The drive does not answer.")});
        QVERIFY(!QFile::exists(dumpPath(QStringLiteral("DF_00000000.bin"))));
        QCOMPARE(sim.Commands(), (QList<QByteArray>{"", "BK7F"}));
        QCOMPARE(fm.btRead->text(), QStringLiteral("Read"));
    }

    // A block whose every read times out stops the dump the same way; the
    // blocks before it stay in the file.
    void blockNeverAnsweredStopsTheDump() {
        DriveSim sim({.lateAt = {{0x200, {.ms = 5000}}}});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        fm.TimeoutTicks = 2;
        const QStringList shown = runDump(fm, QStringLiteral("0"), QStringLiteral("$1000"));
        QCOMPARE(shown, QStringList{QStringLiteral("The drive does not answer.")});
        QVERIFY(!fm.DumpFile);
        QCOMPARE(readFile(dumpPath(QStringLiteral("DF_00000000.bin"))), sim.Memory("DF", 0, 0x200));
    }

    // Stop during the read command's wait: the cut listing is not written, the
    // loop ends and the notice shows.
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
        // Cut before its prompt came, the block is left out; whole, it is taken.
        QVERIFY(dump.isEmpty() || dump == sim.Memory("DF", 0, 128));
        QVERIFY(!fm.DumpFile);
    }

    // The bar follows the blocks read while the dump runs, in order, and is
    // empty again at its end.
    void progressShownWhileReading() {
        DriveSim sim({.throttleBaud = 115200});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        QList<int> shown;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (fm.btRead->text() == QStringLiteral("Stop"))
                shown << fm.pbTerm->value();
        });
        look.start(50);
        QCOMPARE(runDump(fm, QStringLiteral("$0"), QStringLiteral("$1000")),
                 QStringList{QStringLiteral("Reading is complete")});
        look.stop();
        QVERIFY(std::is_sorted(shown.begin(), shown.end()));
        QVERIFY2(std::set<int>(shown.begin(), shown.end()).size() >= 4,
                 qPrintable(QString::number(shown.size())));
        QVERIFY(shown.last() <= fm.pbTerm->maximum());
        QCOMPARE(fm.pbTerm->value(), fm.pbTerm->minimum());
    }

    // A drive that answers at once is read without the event loop in between,
    // yet the window still handles its events all through the dump.
    void eventsHandledWhileAFastDriveAnswers() {
        DriveSim sim;
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        QElapsedTimer clock;
        clock.start();
        QList<qint64> ticks;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (fm.btRead->text() == QStringLiteral("Stop"))
                ticks << clock.elapsed();
        });
        tick.start(2);
        QCOMPARE(runDump(fm, QStringLiteral("$0"), QStringLiteral("$20000")),
                 QStringList{QStringLiteral("Reading is complete")});
        tick.stop();
        QVERIFY2(ticks.size() >= 20, qPrintable(QString::number(ticks.size())));
        qint64 longest = 0;
        for (qsizetype i = 1; i < ticks.size(); ++i)
            longest = qMax(longest, ticks[i] - ticks[i - 1]);
        QVERIFY2(longest < 100, qPrintable(QString::number(longest)));
    }

    // Stop at random moments of dumps on a line paced at 115200 baud: the file
    // always ends at the last whole block, and no block is a false filler.
    void stopAtRandomMoments() {
        DriveSim sim({.throttleBaud = 115200});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        fm.edLen->setText(QStringLiteral("$2000")); // about 4 s on this line
        for (int run = 0; run < 5; ++run) {
            TestFolders::current().clearProgramFolder();
            const int delay = QRandomGenerator::global()->bounded(100, 2500);
            const QString at = QStringLiteral("Stop after %1 ms").arg(delay);
            ModalAnswerer boxes;
            QTimer::singleShot(delay, &fm, [&] {
                if (fm.btRead->text() == QStringLiteral("Stop"))
                    click(fm.btRead);
            });
            click(fm.btRead);
            QVERIFY2(waitFor([&] { return !boxes.seen().isEmpty(); }, 5000), qPrintable(at));
            QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Reading is complete")});
            const QByteArray dump = readFile(dumpPath(QStringLiteral("DF_00000000.bin")));
            QVERIFY2(dump.size() % 128 == 0 && dump.size() < 0x2000, qPrintable(at));
            const QString difference = firstDifference(dump, sim.Memory("DF", 0, dump.size()));
            QVERIFY2(difference.isEmpty(), qPrintable(at + QStringLiteral(": ") + difference));
        }
    }

    // Stopped while its start commands still run, the dump sends nothing more,
    // leaves an earlier dump of that name as it was, and a further click starts
    // no second dump inside it.
    void clicksDuringStartCommands() {
        DriveSim sim({.answerDelayMs = 300});
        TfmMain fm;
        QVERIFY(openOn(fm, sim));
        const QString earlier = dumpPath(QStringLiteral("DF_00000000.bin"));
        {
            QFile file(earlier);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("earlier dump") == 12);
        }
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
        QCOMPARE(readFile(earlier), QByteArray("earlier dump"));
        QCOMPARE(fm.btRead->text(), QStringLiteral("Read"));
    }

    // The port closed during a dump ends it through the error path; the
    // window is as it was before, so the next click starts a dump.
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
        QCOMPARE(fm.btRead->text(), QStringLiteral("Read"));
        const qsizetype blocksDone = readFile(dumpPath(QStringLiteral("DF_00000000.bin"))).size();
        QCOMPARE(blocksDone % 128, 0);

        QVERIFY(openOn(fm, sim));
        fm.edLen->setText(QStringLiteral("$100"));
        click(fm.btRead);
        QCOMPARE(fm.btRead->text(), QStringLiteral("Read"));
        QVERIFY(!fm.DumpFile);
        QCOMPARE(boxes.texts().last(), QStringLiteral("Reading is complete"));
        QCOMPARE(readFile(dumpPath(QStringLiteral("DF_00000000.bin"))), sim.Memory("DF", 0, 0x100));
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
        QCOMPARE(fm.btRead->text(), QStringLiteral("Read"));
    }
};

MARVOLI_TEST_MAIN(TestDump)
#include "tst_dump.moc"
