// The dump engine end to end, on a real port against the simulated drive:
// every console layout that the listing rules read, each with the faults of a
// failing drive, gives the drive's memory block by block, and never another
// block's bytes.
#include "Application.h"
#include "BlockPlan.h"
#include "ConsoleExchange.h"
#include "ConsoleText.h"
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

// Dumps start..start+len and checks that the dump ran to its end with every
// block its own, none filled.
void DumpWhole(EngineOnPort& engine, const DriveSim& sim, quint32 start, quint32 len,
               DumpResult* result) {
    *result = engine.Dump(start, len);
    QCOMPARE(int(result->end), int(DumpResult::End::Finished));
    QCOMPARE(result->filled, 0u);
    const QString difference = firstDifference(engine.file, sim.Memory("DF", start, len));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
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
    void refusalsSeenInEveryLayout_data();
    void refusalsSeenInEveryLayout();
    void strayPromptCostsNoRead_data();
    void strayPromptCostsNoRead();
    void promptAfterStatusLine_data();
    void promptAfterStatusLine();
    void promptAfterTextEndsAWaitOnlyOutsideAListing_data();
    void promptAfterTextEndsAWaitOnlyOutsideAListing();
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

// Consoles that tell a refusal apart differently: with the command's echo
// before it, after the line end that starts an answer, or at the answer's
// first byte.
QList<NamedOptions> RefusalLayouts() {
    return {
        {"echo", {}},
        {"echo, LF CR", {.lineEnd = LineEnd::LfCr}},
        {"no echo", {.echo = false}},
        {"no echo, bare answers", {.echo = false, .bareAnswers = true}},
        {"no echo, bare answers, CR", {.echo = false, .lineEnd = LineEnd::Cr, .bareAnswers = true}},
        {"no echo, bare answers, LF", {.echo = false, .lineEnd = LineEnd::Lf, .bareAnswers = true}},
        {"no echo, bare answers, prompt after a line end",
         {.echo = false, .promptOnNewLine = true, .bareAnswers = true}},
        {"no echo, bare answers, numbered from the segment",
         {.echo = false, .addressColumn = AddressColumn::SegmentOffset, .bareAnswers = true}},
    };
}

void TestDumpEngine::refusalsSeenInEveryLayout_data() {
    QTest::addColumn<DriveSimOptions>("options");
    QTest::addColumn<quint32>("start");
    for (const NamedOptions& layout : RefusalLayouts()) {
        DriveSimOptions seg = layout.options;
        seg.segRefusedFirst = {{1, 2}};
        QTest::addRow("%s, segment refused twice at the segment change", layout.name)
            << seg << 0xFF00u;
        DriveSimOptions adr = layout.options;
        adr.adrRefusedFirst = {{0x1000, 2}};
        QTest::addRow("%s, address refused twice on the first block", layout.name)
            << adr << 0x1000u;
    }
}

// A refused positioning command leaves the console where it was: the block is
// read again until the console moves, and the numbering learned stays whole.
void TestDumpEngine::refusalsSeenInEveryLayout() {
    QFETCH(DriveSimOptions, options);
    QFETCH(quint32, start);
    auto sim = startSim(options);
    EngineOnPort engine(*sim);
    QStringList pane;
    engine.exchange.OnPaneLine = [&](const QString& line) { pane << line; };
    DumpResult result;
    DumpWhole(engine, *sim, start, 0x200, &result);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(result.readAgain, 1u);
    QVERIFY(result.numbering != ListingAddress::Numbering::FromZero);
    QCOMPARE(pane.count(QStringLiteral("Code - 05")), 2);
}

void TestDumpEngine::strayPromptCostsNoRead_data() {
    QTest::addColumn<DriveSimOptions>("options");
    QTest::addColumn<int>("strayDelayMs");
    const NamedOptions layouts[] = {
        {"echo", {}},
        {"no echo", {.echo = false}},
        {"no echo, CR, prompt after a line end",
         {.echo = false, .lineEnd = LineEnd::Cr, .promptOnNewLine = true}},
        {"no echo, bare answers", {.echo = false, .bareAnswers = true}},
    };
    constexpr int kStrayMs = 100;
    for (const NamedOptions& layout : layouts) {
        // After a listing, late enough to come into the next command's wait;
        // the drive answers that command only after it.
        DriveSimOptions after = layout.options;
        after.answerDelayMs = kSlowMs;
        after.unaskedPromptAfter = {{kStart + 0x80, {.ms = kStrayMs, .reads = 1}}};
        QTest::addRow("%s, after an answer", layout.name) << after << kStrayMs;
        DriveSimOptions ahead = layout.options;
        ahead.answerDelayMs = kSlowMs;
        ahead.strayPromptBefore = {{kStart + 0x80, {.ms = kStrayMs, .reads = 1}}};
        QTest::addRow("%s, ahead of a listing", layout.name) << ahead << 0;
    }
}

// A stray prompt on a slow drive, with echo or without: the commands after it
// get their own answers back by the next listing, which is read once, and the
// stray costs the dump little beyond the time the drive itself spends on it.
void TestDumpEngine::strayPromptCostsNoRead() {
    QFETCH(DriveSimOptions, options);
    QFETCH(int, strayDelayMs);
    auto sim = startSim(options);
    EngineOnPort engine(*sim);
    QElapsedTimer clock;
    clock.start();
    const quint32 len = 0x200;
    DumpResult result;
    DumpWhole(engine, *sim, kStart, len, &result);
    const qint64 ms = clock.elapsed();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(result.readAgain, 0u);
    const qint64 answers = (2 + 3 * len / 128) * kSlowMs + strayDelayMs;
    qInfo("%lld ms beyond the drive's own time for a stray", ms - answers);
    // A quiet period after the stray would cost more than an answer time.
    QVERIFY2(ms - answers < kSlowMs, qPrintable(QString::number(ms - answers)));
}

void TestDumpEngine::promptAfterStatusLine_data() {
    QTest::addColumn<DriveSimOptions>("options");
    const NamedOptions layouts[] = {
        {"no echo, bare answers", {.echo = false, .bareAnswers = true}},
        {"no echo", {.echo = false}},
        {"echo", {}},
        {"no echo, bare answers, CR", {.echo = false, .lineEnd = LineEnd::Cr, .bareAnswers = true}},
        {"no echo, prompt after a line end", {.echo = false, .promptOnNewLine = true}},
    };
    for (const NamedOptions& layout : layouts) {
        DriveSimOptions o = layout.options;
        o.statusBeforePrompt = true;
        o.statusEveryMs = 50;
        o.statusLine = "Drive ready, Head 3";
        QTest::addRow("%s", layout.name) << o;
        o.segRefusedFirst = {{1, 1}};
        QTest::addRow("%s, segment refused once", layout.name) << o;
    }
}

// A console that prints its prompt right after a status line, with no line
// end between ("...Head 3>"): each command's wait ends on it once the line
// has gone quiet, not at the wait's limit.
void TestDumpEngine::promptAfterStatusLine() {
    QFETCH(DriveSimOptions, options);
    auto sim = startSim(options);
    EngineOnPort engine(*sim);
    QElapsedTimer clock;
    clock.start();
    DumpResult result;
    DumpWhole(engine, *sim, kStart, 0x800, &result);
    QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
}

void TestDumpEngine::promptAfterTextEndsAWaitOnlyOutsideAListing_data() {
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("rest");
    QTest::addColumn<bool>("endsOnFirst");
    const QByteArray line =
        "0000FF00  41 42 3E 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 3E  AB>CDEFGHIJKLMN>";
    QTest::newRow("text column, a pause after its first >")
        << line.left(line.indexOf('>') + 1) << line.mid(line.indexOf('>') + 1) + "\r\n>" << false;
    QTest::newRow("text column, a pause after its last >") << line << QByteArray("\r\n>") << false;
    QTest::newRow("text column ending in >, then its line end") << line + "\r\n"
                                                                << QByteArray(">") << false;
    QTest::newRow("status line, then the prompt")
        << QByteArray("Drive ready, Head 3>") << QByteArray() << true;
    QTest::newRow("status line, the prompt, a line end")
        << QByteArray("\r\nDrive ready, Head 3>\r\n") << QByteArray("Drive ready") << true;
}

// What a silent drive is made to send after a command, in two parts half a
// second apart: a ">" after other text than a listing's ends the wait before
// the second part; one in a listing's text column never does.
void TestDumpEngine::promptAfterTextEndsAWaitOnlyOutsideAListing() {
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, rest);
    QFETCH(bool, endsOnFirst);
    auto sim = startSim({.silent = true});
    EngineOnPort engine(*sim);
    constexpr int kPauseMs = 500;
    QTimer::singleShot(0, [&] { sim->SendRaw(first); });
    QTimer::singleShot(kPauseMs, [&] { sim->SendRaw(rest); });
    QElapsedTimer clock;
    clock.start();
    const ConsoleExchange::Answer answer = engine.exchange.Command("DF\r", AwaitedPrompt());
    const qint64 ms = clock.elapsed();
    QVERIFY(answer.complete);
    if (endsOnFirst) {
        QVERIFY2(ms < kPauseMs, qPrintable(QString::number(ms)));
    } else {
        QVERIFY2(ms >= kPauseMs, qPrintable(QString::number(ms)));
        QVERIFY(engine.exchange.RxBuffer.endsWith("\r\n>"));
    }
}

MARVOLI_TEST_MAIN(TestDumpEngine)
#include "tst_dumpengine.moc"
