// The dump engine end to end, on a real port against the simulated drive:
// every console layout that the listing rules read, each with the faults of a
// failing drive, gives the drive's memory block by block, and never another
// block's bytes.
#include "Application.h"
#include "BlockPlan.h"
#include "ConsoleExchange.h"
#include "EngineOnPort.h"
#include "MemoryDump.h"
#include "SimSupport.h"
#include "TComPort.h"
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(DriveSimOptions)

namespace {

struct NamedOptions {
    const char* name;
    DriveSimOptions options;
};

// Consoles that lay out their listings in other ways.
QList<NamedOptions> Layouts() {
    return {
        {"CR LF", {}},
        {"prompt after a line end", {.promptOnNewLine = true}},
        {"no text column", {.textColumn = TextColumn::None}},
        {"text right after the pairs", {.textColumn = TextColumn::Joined}},
        {"LF", {.lineEnd = LineEnd::Lf}},
        {"LF CR", {.lineEnd = LineEnd::LfCr}},
        {"CR, no echo", {.echo = false, .lineEnd = LineEnd::Cr}},
        {"lower case, trailing spaces", {.lowerCaseHex = true, .trailingSpaces = 2}},
        {"space lines and a header", {.spaceLines = 2, .listingHeader = "FLASH 0000:0000"}},
        {"numbered from the segment", {.addressColumn = AddressColumn::SegmentOffset}},
        {"numbered from 0", {.addressColumn = AddressColumn::FromZero}},
    };
}

// Faults of a failing drive, each passing: the block reads right in the end.
// The range runs from segment 0 into segment 1, so the refusals hit the
// segment change.
QList<NamedOptions> Faults() {
    DriveSimOptions garbled;
    garbled.garbledFirst = {{0xFF80, 2}};
    DriveSimOptions error;
    error.errorFirst = {{0x10000, 1}};
    DriveSimOptions stray;
    stray.unaskedPromptAfter = {{0xFF00, {.ms = 5}}};
    DriveSimOptions segRefused;
    segRefused.segRefusedFirst = {{1, 1}};
    DriveSimOptions adrRefused;
    adrRefused.adrRefusedFirst = {{0x80, 1}};
    DriveSimOptions chatty{.statusEveryMs = 150};
    chatty.garbledFirst = {{0x10000, 1}};
    return {
        {"sound", {}},
        {"garbled twice", garbled},
        {"read error once", error},
        {"unasked prompt", stray},
        {"segment command refused", segRefused},
        {"address command refused", adrRefused},
        {"chatty, garbled once", chatty},
    };
}

DriveSimOptions Combined(const DriveSimOptions& layout, const DriveSimOptions& fault) {
    DriveSimOptions o = layout;
    o.garbledFirst = fault.garbledFirst;
    o.errorFirst = fault.errorFirst;
    o.unaskedPromptAfter = fault.unaskedPromptAfter;
    o.segRefusedFirst = fault.segRefusedFirst;
    o.adrRefusedFirst = fault.adrRefusedFirst;
    o.statusEveryMs = fault.statusEveryMs;
    o.minChunk = 1;
    o.maxChunk = 64;
    o.maxGapMicros = 100;
    return o;
}

constexpr quint32 kStart = 0xFE00;
constexpr quint32 kLen = 0x400;
// Longer than the shortest quiet period.
constexpr int kSlowMs = 400;

} // namespace

class TestDumpEngine : public QObject {
    Q_OBJECT
private slots:
    void everyLayoutEveryFault_data();
    void everyLayoutEveryFault();
    void slowDriveWithStrayPrompts_data();
    void slowDriveWithStrayPrompts();
    void refusedPositioningNeverGivesAnotherBlock_data();
    void refusedPositioningNeverGivesAnotherBlock();
    void fromZeroAfterRefusals();
    void damagedLineNeverTaken_data();
    void damagedLineNeverTaken();
    void rangeEndingAtTheTop();
    void cutWaitEndsAtOnceWhileTextKeepsComing();
    void stopDuringStartCommandsStartsNothing();
    void quietWaitLastsWhileALateListingStreams();
};

void TestDumpEngine::everyLayoutEveryFault_data() {
    QTest::addColumn<DriveSimOptions>("options");
    QTest::addColumn<int>("numbering"); // what the blocks are checked by
    const auto numbering = [](AddressColumn column) {
        switch (column) {
        case AddressColumn::Whole:
            break;
        case AddressColumn::SegmentOffset:
            return int(ListingAddress::Numbering::FromSegment);
        case AddressColumn::FromZero:
            return int(ListingAddress::Numbering::FromZero);
        }
        return int(ListingAddress::Numbering::Whole);
    };
    for (const NamedOptions& layout : Layouts())
        for (const NamedOptions& fault : Faults())
            QTest::addRow("%s, %s", layout.name, fault.name)
                << Combined(layout.options, fault.options)
                << numbering(layout.options.addressColumn);
    // At a line's rate the line is left unread until an answer is due, as the
    // same command's answers took before: a refusal or an error, shorter than
    // the listings before it, must still end its command's wait, and be its own.
    const NamedOptions pacedLayouts[] = {
        {"CR LF", {}},
        {"CR, no echo, prompt after a line end, no text column",
         {.echo = false,
          .lineEnd = LineEnd::Cr,
          .promptOnNewLine = true,
          .textColumn = TextColumn::None}},
    };
    for (const NamedOptions& layout : pacedLayouts)
        for (const NamedOptions& fault : Faults()) {
            DriveSimOptions paced = Combined(layout.options, fault.options);
            paced.throttleBaud = 115200;
            paced.bucketMs = 2;
            QTest::addRow("115200 baud through a token bucket, %s, %s", layout.name, fault.name)
                << paced << int(ListingAddress::Numbering::Whole);
        }
}

void TestDumpEngine::everyLayoutEveryFault() {
    QFETCH(DriveSimOptions, options);
    QFETCH(int, numbering);
    auto sim = startSim(options);
    EngineOnPort engine(*sim);
    QElapsedTimer clock;
    clock.start();
    const DumpResult result = engine.Dump(kStart, kLen);
    QCOMPARE(int(result.end), int(DumpResult::End::Finished));
    QCOMPARE(result.filled, 0u);
    const QString difference = firstDifference(engine.file, sim->Memory("DF", kStart, kLen));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QCOMPARE(int(result.numbering), numbering);
    // No wait ran to its limit: chatter does not keep the line from counting as quiet.
    QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
}

void TestDumpEngine::slowDriveWithStrayPrompts_data() {
    QTest::addColumn<DriveSimOptions>("options");
    // A drive whose answers come later than the shortest quiet period, with a
    // stray prompt after one answer and ahead of another.
    for (const NamedOptions& layout : {Layouts()[0], Layouts()[1], Layouts()[9]}) {
        DriveSimOptions o = layout.options;
        o.answerDelayMs = kSlowMs;
        o.unaskedPromptAfter = {{kStart, {.ms = 0, .reads = 1}}};
        o.strayPromptBefore = {{kStart + 0x100, {.ms = 0, .reads = 1}}};
        QTest::addRow("%s", layout.name) << o;
    }
}

void TestDumpEngine::slowDriveWithStrayPrompts() {
    QFETCH(DriveSimOptions, options);
    auto sim = startSim(options);
    EngineOnPort engine(*sim);
    QElapsedTimer clock;
    clock.start();
    const quint32 len = 0x200;
    const DumpResult result = engine.Dump(kStart, len);
    const qint64 ms = clock.elapsed();
    QCOMPARE(int(result.end), int(DumpResult::End::Finished));
    QCOMPARE(result.filled, 0u);
    const QString difference = firstDifference(engine.file, sim->Memory("DF", kStart, len));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // Each stray costs its block about one answer time and the quiet period's
    // margin; every other block reads as if no stray had come.
    const qint64 answers = (2 + 3 * len / 128) * kSlowMs;
    qInfo("%lld ms beyond the answers' own time for 2 strays", ms - answers);
    QVERIFY2(ms - answers <= 2 * (kSlowMs + 1000), qPrintable(QString::number(ms - answers)));
}

void TestDumpEngine::refusedPositioningNeverGivesAnotherBlock_data() {
    QTest::addColumn<DriveSimOptions>("options");
    QTest::addColumn<quint32>("start");
    for (const AddressColumn column : {AddressColumn::Whole, AddressColumn::SegmentOffset}) {
        const char* name = column == AddressColumn::Whole ? "whole" : "from the segment";
        DriveSimOptions seg{.addressColumn = column};
        seg.segRefusedFirst = {{1, 2}};
        QTest::addRow("segment refused twice, first block of the run, %s", name) << seg << 0x10000u;
        DriveSimOptions adr{.addressColumn = column};
        adr.adrRefusedFirst = {{0x1000, 1}};
        QTest::addRow("address refused once, first block of the run, %s", name) << adr << 0x1000u;
    }
}

// A console that refuses a positioning command stays where it was and lists
// that place: not one such listing may be taken, the run's first block
// included.
void TestDumpEngine::refusedPositioningNeverGivesAnotherBlock() {
    QFETCH(DriveSimOptions, options);
    QFETCH(quint32, start);
    auto sim = startSim(options);
    EngineOnPort engine(*sim);
    const DumpResult result = engine.Dump(start, 0x200);
    QCOMPARE(result.filled, 0u);
    QCOMPARE(result.readAgain, 1u);
    QCOMPARE(engine.file, sim->Memory("DF", start, 0x200));
}

// On a console that numbers from 0, the first block's tries all refused but
// its last still lead to the second read that tells such a console.
void TestDumpEngine::fromZeroAfterRefusals() {
    DriveSimOptions o{.addressColumn = AddressColumn::FromZero};
    o.segRefusedFirst = {{0, 3}};
    auto sim = startSim(o);
    EngineOnPort engine(*sim);
    const DumpResult result = engine.Dump(0xF000, 0x200);
    QCOMPARE(result.filled, 0u);
    QCOMPARE(result.numbering, ListingAddress::Numbering::FromZero);
    QCOMPARE(engine.file, sim->Memory("DF", 0xF000, 0x200));
}

void TestDumpEngine::damagedLineNeverTaken_data() {
    QTest::addColumn<DriveSimOptions>("options");
    // The first line begins "AB ", so that its text column, right after the
    // pairs, reads as a pair; or it holds no printable byte.
    QByteArray ab(0x400, '\0');
    for (int i = 0; i < ab.size(); ++i)
        ab[i] = char(i * 73 + 5);
    ab.replace(0, 3, "AB ");
    ab[15] = 0x25;
    QByteArray unprintable = ab;
    for (int i = 0; i < 16; ++i)
        unprintable[i] = char(0x80 + i);
    const struct {
        const char* name;
        TextColumn textColumn;
        Garble garble;
        QByteArray image;
    } damages[] = {
        {"pair lost, text right after the pairs", TextColumn::Joined, Garble::Alternate, ab},
        {"pair lost with the separator", TextColumn::Separated, Garble::LostRun, ab},
        {"pair doubled, no printable byte, text right after the pairs", TextColumn::Joined,
         Garble::DoubledPair, unprintable},
    };
    const NamedOptions layouts[] = {
        {"CR LF", {}},
        {"LF, lower case, trailing spaces",
         {.lineEnd = LineEnd::Lf, .lowerCaseHex = true, .trailingSpaces = 3}},
        {"CR, no echo, numbered from the segment",
         {.echo = false, .lineEnd = LineEnd::Cr, .addressColumn = AddressColumn::SegmentOffset}},
    };
    for (const auto& damage : damages)
        for (const NamedOptions& layout : layouts) {
            DriveSimOptions o = layout.options;
            o.textColumn = damage.textColumn;
            o.garble = damage.garble;
            o.garbledFirst = {{0, 1}};
            o.images.insert("DF", damage.image);
            QTest::addRow("%s, %s", damage.name, layout.name) << o;
        }
}

// A listing line that lost a pair, or lists one twice, may still begin with
// sixteen pairs; it is never taken, and the block is read again.
void TestDumpEngine::damagedLineNeverTaken() {
    QFETCH(DriveSimOptions, options);
    auto sim = startSim(options);
    EngineOnPort engine(*sim);
    const DumpResult result = engine.Dump(0, 0x400);
    QCOMPARE(int(result.end), int(DumpResult::End::Finished));
    const QString difference = firstDifference(engine.file, sim->Memory("DF", 0, 0x400));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QCOMPARE(result.filled, 0u);
    QCOMPARE(result.readAgain, 1u);
}

void TestDumpEngine::rangeEndingAtTheTop() {
    auto sim = startSim();
    EngineOnPort engine(*sim);
    QVERIFY(BlockPlan(0xFFFFFF80, 0x80, "DF", "BS", "ST").RangeProblem().isEmpty());
    QVERIFY(!BlockPlan(0xFFFFFF80, 0x81, "DF", "BS", "ST").RangeProblem().isEmpty());
    QVERIFY(!BlockPlan(0xFFFFFFC0, 0x80, "DF", "BS", "ST").RangeProblem().isEmpty());
    const DumpResult result = engine.Dump(0xFFFFFF80, 0x80);
    QCOMPARE(result.blocksWritten, 1u);
    QCOMPARE(engine.file, sim->Memory("DF", 0xFFFFFF80, 0x80));
    QCOMPARE(sim->Commands().mid(2), (QList<QByteArray>{"BSFFFF", "STFF80", "DF"}));
}

// Text without a prompt keeps coming while a read waits for its late answer:
// Stop ends that wait at once, not at its limit.
void TestDumpEngine::cutWaitEndsAtOnceWhileTextKeepsComing() {
    DriveSimOptions o{.statusEveryMs = 20};
    o.lateAt = {{0x100, {.ms = 8000}}};
    auto sim = startSim(o);
    EngineOnPort engine(*sim);
    QElapsedTimer sinceStop;
    QTimer poll;
    MemoryDump* running = nullptr;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (running && !sinceStop.isValid() && sim->Commands().size() == 2 + 3 * 3) {
            sinceStop.start();
            running->Stop();
        }
    });
    poll.start(5);
    const DumpResult result = engine.Dump(0, 0x1000, [&](MemoryDump& dump) { running = &dump; });
    QVERIFY(sinceStop.isValid());
    QVERIFY2(sinceStop.elapsed() < 3000, qPrintable(QString::number(sinceStop.elapsed())));
    QCOMPARE(int(result.end), int(DumpResult::End::Stopped));
    QCOMPARE(engine.file, sim->Memory("DF", 0, 0x100));
}

void TestDumpEngine::stopDuringStartCommandsStartsNothing() {
    auto sim = startSim({.answerDelayMs = 300});
    EngineOnPort engine(*sim);
    MemoryDump dump(engine.exchange, BlockPlan(0, 0x1000, "DF", "BS", "ST"));
    bool started = false;
    dump.OnStarted = [&] { started = true; };
    QTimer::singleShot(100, [&] { dump.Stop(); });
    const DumpResult result = dump.Run();
    QCOMPARE(int(result.end), int(DumpResult::End::Stopped));
    QVERIFY(!started);
    QCOMPARE(result.blocksWritten, 0u);
}

// A late listing that streams out between commands, on a port that gathers
// what comes, as the window's does: the quiet wait sees it come and lasts
// until it ends.
void TestDumpEngine::quietWaitLastsWhileALateListingStreams() {
    auto sim = startSim({.throttleBaud = 115200});
    EngineOnPort engine(*sim);
    engine.port.SetBaudRate(TBaudRate::br115200);
    engine.port.SetReadLatency(10);
    QByteArray listing;
    for (quint32 address = 0; listing.size() < 11520; address += 16)
        listing += QByteArray::number(address, 16).rightJustified(8, '0').toUpper() +
                   "  00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF\r\n";
    QElapsedTimer clock;
    clock.start();
    sim->SendRaw(listing);
    QVERIFY(waitFor([&] { return !engine.exchange.RxBuffer.isEmpty(); }));
    engine.exchange.WaitQuiet(ConsoleExchange::kQuietFloorMs, 5000);
    // The listing takes a second of line.
    QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
}

MARVOLI_TEST_MAIN(TestDumpEngine)
#include "tst_dumpengine.moc"
