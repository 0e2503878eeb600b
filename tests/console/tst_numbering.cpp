// How the dump learns the console's numbering: from what its listings show,
// never weakened by a console that ignored a command or lost its place, and
// said in the notice whenever it is weaker than the whole address.
#include "Application.h"
#include "DumpResult.h"
#include "EngineOnPort.h"
#include "ListingAddress.h"
#include "ListingParser.h"
#include "SimSupport.h"
#include "TestSupport.h"

#include <QTest>

Q_DECLARE_METATYPE(DriveSimOptions)

namespace {

using Numbering = ListingAddress::Numbering;

// The blocks of a dump that hold neither their own bytes nor the filler:
// wrong bytes counted good.
QList<quint32> WrongBlocks(const QByteArray& file, const QByteArray& memory, quint32 start) {
    QList<quint32> wrong;
    const QByteArray filler = BadSectorBlock(128);
    for (qsizetype at = 0; at < file.size(); at += 128) {
        const QByteArray block = file.mid(at, 128);
        if (block != memory.mid(at, 128) && block != filler)
            wrong << start + quint32(at);
    }
    return wrong;
}

// Consoles that lay out their answers apart where it matters here: with echo
// and without, where the prompt stands, how lines end.
QList<QPair<const char*, DriveSimOptions>> Layouts() {
    return {
        {"CR LF", {}},
        {"no echo, prompt after a line end", {.echo = false, .promptOnNewLine = true}},
        {"LF, no text column", {.lineEnd = LineEnd::Lf, .textColumn = TextColumn::None}},
    };
}

} // namespace

class TestNumbering : public QObject {
    Q_OBJECT
private slots:
    void learnt_data();
    void learnt();
    void savedAndRestored();
    void faultsNeverWeakenIt_data();
    void faultsNeverWeakenIt();
    void resumedRunKeepsWhatWasLearnt();
    void completionNotice_data();
    void completionNotice();
};

void TestNumbering::learnt_data() {
    QTest::addColumn<QList<quint32>>("listed"); // what each listing shows
    QTest::addColumn<QList<quint32>>("offset"); // the block it answers
    QTest::addColumn<QString>("verdicts");      // F fits, W weaker, X foreign; each taken if not X
    QTest::addColumn<int>("strongest");         // left at the end

    using L = QList<quint32>;
    QTest::newRow("whole addresses") << L{0x0FF80, 0x10000, 0x10080} << L{0x0FF80, 0x10000, 0x10080}
                                     << "FFF" << int(Numbering::Whole);
    QTest::newRow("numbered from the segment's start")
        << L{0x0FF80, 0x00000, 0x00080} << L{0x0FF80, 0x10000, 0x10080} << "FWF"
        << int(Numbering::FromSegment);
    QTest::newRow("numbered from 0")
        << L{0x0, 0x0, 0x0} << L{0x0, 0x80, 0x100} << "FWF" << int(Numbering::FromZero);
    QTest::newRow("numbered from 0, from a segment's start")
        << L{0x0, 0x0, 0x0} << L{0x10000, 0x10080, 0x10100} << "WWF" << int(Numbering::FromZero);
    QTest::newRow("another block") << L{0x00000} << L{0x00080} << "W" << int(Numbering::FromZero);
    QTest::newRow("at 0 once whole addresses were shown")
        << L{0x00080, 0x00000} << L{0x00080, 0x00100} << "FX" << int(Numbering::Whole);
    QTest::newRow("segment 0 in place of segment 1, once whole addresses were shown")
        << L{0x10000, 0x00080} << L{0x10000, 0x20080} << "FX" << int(Numbering::Whole);
    QTest::newRow("segment 1 in place of segment 2 on a whole-address console")
        << L{0x10000, 0x10080} << L{0x10000, 0x20080} << "FX" << int(Numbering::Whole);
    QTest::newRow("a whole address after numbering from the segment's start")
        << L{0x00000, 0x10080} << L{0x10000, 0x10080} << "WX" << int(Numbering::FromSegment);
    QTest::newRow("another segment's high digits")
        << L{0x30000} << L{0x10000} << "X" << int(Numbering::Whole);
    QTest::newRow("high digits in segment 0")
        << L{0x10400} << L{0x00400} << "X" << int(Numbering::Whole);
    QTest::newRow("top of the address space")
        << L{0xFFFFFF80} << L{0xFFFFFF80} << "F" << int(Numbering::Whole);
}

// Each listing taken rules out what it contradicts; a foreign one is not
// taken and teaches nothing.
void TestNumbering::learnt() {
    QFETCH(QList<quint32>, listed);
    QFETCH(QList<quint32>, offset);
    QFETCH(QString, verdicts);
    QFETCH(int, strongest);
    ListingAddress numbering;
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const ListingAddress::Verdict verdict = numbering.Judge(listed[i], offset[i]);
        const char expected = verdicts[i].toLatin1();
        QCOMPARE(verdict, expected == 'F'   ? ListingAddress::Verdict::Fits
                          : expected == 'W' ? ListingAddress::Verdict::Weaker
                                            : ListingAddress::Verdict::Foreign);
        if (verdict != ListingAddress::Verdict::Foreign)
            numbering.Learn(listed[i], offset[i]);
    }
    QCOMPARE(int(numbering.Strongest()), strongest);
}

void TestNumbering::savedAndRestored() {
    ListingAddress numbering;
    numbering.Learn(0, 0x20000);
    numbering.Learn(0x80, 0x20080);
    QCOMPARE(numbering.Save(), QByteArray("segment segment:00020000"));
    ListingAddress restored;
    QVERIFY(restored.Restore(numbering.Save()));
    QCOMPARE(restored.Strongest(), Numbering::FromSegment);
    QCOMPARE(restored.WeakFrom(), 0x20000u);
    QCOMPARE(restored.Judge(0x100, 0x30100), ListingAddress::Verdict::Fits);
    QCOMPARE(ListingAddress().Save(), QByteArray("whole,segment,zero"));
    for (const char* bad : {"", "whole,bogus", "segment whole:00000000", "zero zero:123"})
        QVERIFY2(!restored.Restore(bad), bad);
    QCOMPARE(restored.Save(), numbering.Save());
}

void TestNumbering::faultsNeverWeakenIt_data() {
    QTest::addColumn<DriveSimOptions>("options");
    QTest::addColumn<quint32>("start");
    QTest::addColumn<quint32>("len");
    QTest::addColumn<int>("numbering"); // what the blocks end checked by
    QTest::addColumn<quint32>("weakFrom");
    QTest::addColumn<int>("filled"); // -1: every block from the first filled one on

    for (const auto& [name, layout] : Layouts()) {
        DriveSimOptions lost = layout;
        lost.losePlaceAfter = 3 * 9 + 2; // nine blocks, then lists block 0 as 0
        QTest::addRow("%s: place lost after real addresses", name)
            << lost << 0u << 0x800u << int(Numbering::Whole) << 0u << -1;
        DriveSimOptions adrTwice = layout;
        adrTwice.adrIgnoredFirst = {{0x80, 2}};
        QTest::addRow("%s: address command ignored twice at the second block", name)
            << adrTwice << 0u << 0x200u << int(Numbering::Whole) << 0u << 0;
        DriveSimOptions segOnce = layout;
        segOnce.segIgnoredFirst = {{1, 1}};
        QTest::addRow("%s: segment command ignored once", name)
            << segOnce << 0xFE00u << 0x400u << int(Numbering::Whole) << 0u << 0;
        DriveSimOptions segTwice = layout;
        segTwice.segIgnoredFirst = {{1, 2}};
        QTest::addRow("%s: segment command ignored twice", name)
            << segTwice << 0xFE00u << 0x400u << int(Numbering::Whole) << 0u << 0;
        DriveSimOptions segTwiceFromSegment = segTwice;
        segTwiceFromSegment.addressColumn = AddressColumn::SegmentOffset;
        QTest::addRow("%s: numbered from the segment, segment command ignored twice", name)
            << segTwiceFromSegment << 0xFE00u << 0x400u << int(Numbering::FromSegment) << 0xFE00u
            << 0;
        DriveSimOptions zero = layout;
        zero.addressColumn = AddressColumn::FromZero;
        QTest::addRow("%s: numbered from 0, from a segment's start", name)
            << zero << 0x10000u << 0x400u << int(Numbering::FromZero) << 0x10000u << 0;
        DriveSimOptions zeroIgnored = zero;
        zeroIgnored.adrIgnoredFirst = {{0x80, 2}};
        QTest::addRow("%s: numbered from 0, address command ignored twice", name)
            << zeroIgnored << 0u << 0x400u << int(Numbering::FromZero) << 0u << 0;
    }
}

// A console that ignores a command without a word, or loses its place, lists
// another block as if it were this one: not one such listing is counted good,
// and the numbering the listings proved stays.
void TestNumbering::faultsNeverWeakenIt() {
    QFETCH(DriveSimOptions, options);
    QFETCH(quint32, start);
    QFETCH(quint32, len);
    QFETCH(int, numbering);
    QFETCH(quint32, weakFrom);
    QFETCH(int, filled);
    auto sim = startSim(options);
    EngineOnPort engine(*sim);
    const DumpResult result = engine.Dump(start, len);
    QCOMPARE(int(result.end), int(DumpResult::End::Finished));
    const QByteArray memory = sim->Memory("DF", start, len);
    QCOMPARE(WrongBlocks(engine.file, memory, start), QList<quint32>());
    QCOMPARE(int(result.numbering), numbering);
    if (numbering != int(Numbering::Whole))
        QCOMPARE(result.weakFrom, weakFrom);
    if (filled >= 0) {
        QCOMPARE(int(result.filled), filled);
    } else {
        // Every block after the loss is filled, every one before is its own.
        QVERIFY(result.filled > 0);
        const qsizetype good = engine.file.size() - qsizetype(result.filled) * 128;
        QCOMPARE(engine.file.left(good), memory.left(good));
    }
}

// A run that goes on from an earlier one's numbering starts from it: on a
// console that numbers from 0 it needs no read to learn that again, and says
// from which block of the whole file on the addresses were not checked.
void TestNumbering::resumedRunKeepsWhatWasLearnt() {
    auto sim = startSim({.addressColumn = AddressColumn::FromZero});
    EngineOnPort engine(*sim);
    ListingAddress numbering;
    const DumpResult first = engine.Dump(0x80, 0x100, {}, &numbering);
    QCOMPARE(first.readAgain, 1u);
    QCOMPARE(engine.file, sim->Memory("DF", 0x80, 0x100));
    ListingAddress resumed;
    QVERIFY(resumed.Restore(numbering.Save()));
    const DumpResult result = engine.Dump(0x180, 0x100, {}, &resumed);
    QCOMPARE(engine.file, sim->Memory("DF", 0x180, 0x100));
    QCOMPARE(result.readAgain, 0u);
    QCOMPARE(result.numbering, Numbering::FromZero);
    QCOMPARE(result.weakFrom, 0x80u);
}

void TestNumbering::completionNotice_data() {
    QTest::addColumn<quint32>("readAgain");
    QTest::addColumn<quint32>("filled");
    QTest::addColumn<int>("numbering");
    QTest::addColumn<QString>("notice");
    const int whole = int(Numbering::Whole);
    QTest::newRow("every block read well") << 0u << 0u << whole << "Reading is complete";
    QTest::newRow("one block read again")
        << 1u << 0u << whole << "Reading is complete\n\n1 block read again";
    QTest::newRow("read again and filled")
        << 2u << 1u << whole
        << "Reading is complete\n\n2 blocks read again, 1 block filled: 00000400";
    QTest::newRow("more filled than shown")
        << 12u << 10u << whole
        << "Reading is complete\n\n12 blocks read again, 10 blocks filled: 00000400, 00000480, "
           "00000500, 00000580, 00000600, 00000680, 00000700, 00000780, ...";
    QTest::newRow("low 16 bits only")
        << 1u << 0u << int(Numbering::FromSegment)
        << "Reading is complete\n\n1 block read again\n\nFrom block 00010000 on, addresses were "
           "checked on their low 16 bits only: the console numbers its listings from the "
           "segment's start, so a segment command that it ignored would not show.";
    QTest::newRow("not checked")
        << 0u << 0u << int(Numbering::FromZero)
        << "Reading is complete\n\nFrom block 00010000 on, addresses were not checked: the "
           "console lists every block at address 0, so no listing shows where it was read.";
}

void TestNumbering::completionNotice() {
    QFETCH(quint32, readAgain);
    QFETCH(quint32, filled);
    QFETCH(int, numbering);
    QFETCH(QString, notice);
    DumpResult result;
    result.readAgain = readAgain;
    result.filled = filled;
    result.numbering = Numbering(numbering);
    result.weakFrom = 0x10000;
    for (quint32 i = 0; i < filled && i < quint32(kFilledAddressesShown); ++i)
        result.filledAt << 0x400 + i * 0x80;
    QCOMPARE(CompletionNotice(result), notice);
}

MARVOLI_TEST_MAIN(TestNumbering)
#include "tst_numbering.moc"
