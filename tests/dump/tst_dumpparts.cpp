// The parts of marvoli-dump below a run: the state file beside a dump, the
// dump file written block by block, the map picture's layout, and the rule
// that settles a block whose reads differ.
#include "AppError.h"
#include "Application.h"
#include "BlockFile.h"
#include "BlockMap.h"
#include "DumpStateFile.h"
#include "ProofBlocks.h"
#include "TFileStream.h"
#include "TestSupport.h"
#include "VerifyRule.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// 0x281 is 641 bytes, 5 * 128 + 1, so the sixth block holds a single byte of the range. The
// rounding up matters to the header's block count.
const DumpRange kRange{"DF", "BS", "ST", 0x1000, 0x281, 128}; // 6 blocks, the last one short

void writeAll(const QString& path, const QByteArray& bytes) {
    // The file is closed when this function returns, so the code under test finds all the bytes on
    // disk. A failed QVERIFY leaves just this helper; the calling test goes on.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The exact header that Create() writes for kRange. The state bytes follow the "states" line, one
// letter for each block, and a line end closes them. The refusal rows are made by cutting or
// editing this text.
const QByteArray kHeader = "marvoli-dump state 1\narea DF\nstart 00001000\nlen 00000281\n"
                           "seg-cmd BS\nadr-cmd ST\nblock 128\nblocks 6\nstates\n";
} // namespace

class TestDumpParts : public QObject {
    Q_OBJECT
private slots:
    void stateFileIsAHeaderThenOneByteABlock();
    void stateFileThatIsNotWholeIsRefused_data();
    void stateFileThatIsNotWholeIsRefused();
    void dumpFileHasTheRangesLengthAndBlocksAtTheirOffsets();
    void oneLockForTheWindowsAndTheToolsDumps();
    void mapCellsRunSixtyFourARow();
    void verifyTakesTheValueTwoReadsAgreeOn_data();
    void verifyTakesTheValueTwoReadsAgreeOn();
    void proofBlocksTellTheDriveApart_data();
    void proofBlocksTellTheDriveApart();
};

void TestDumpParts::stateFileIsAHeaderThenOneByteABlock() {
    QTemporaryDir dir;
    const QString path = dir.filePath("x.bin.state");
    // Create() must replace what is there, so no byte of this text may show up after the new
    // header.
    writeAll(path, "an older state file of another dump");
    {
        DumpStateFile state = DumpStateFile::Create(path, kRange);
        QCOMPARE(readFile(path), kHeader + "......\n");
        // The file is read again while the object is still open, so each Set() must reach the disk
        // by itself and not wait for the destructor.
        state.Set(0, BlockState::Good);
        state.Set(4, BlockState::Filled);
        // In place: the file is whole after every block.
        QCOMPARE(readFile(path), kHeader + "G...F.\n");
        state.Set(1, BlockState::ReadAgain);
        state.Set(5, BlockState::Unstable);
    }
    // Read after the writer is gone. The letters G, R, F and U and the dot must turn back into the
    // states that were set, and the range must come back from the header.
    const DumpStateFile read = DumpStateFile::Read(path);
    QVERIFY(read.Range() == kRange);
    QCOMPARE(read.States(),
             (QList<BlockState>{BlockState::Good, BlockState::ReadAgain, BlockState::Unread,
                                BlockState::Unread, BlockState::Filled, BlockState::Unstable}));
    QCOMPARE(readFile(path), kHeader + "GR..FU\n");
    // No temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"x.bin.state"});
}

void TestDumpParts::stateFileThatIsNotWholeIsRefused_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a state file") << QByteArray("GGGGGG\n");
    // Forty bytes end inside the start line, after "start 00001". What is left is still a valid
    // hexadecimal number, so the missing lines must be noticed.
    QTest::newRow("header cut") << kHeader.left(40);
    QTest::newRow("states cut") << kHeader + "GGG";
    // The six states are complete and just the last line end is missing. It marks that the file
    // was written to its end, so its absence is enough to refuse.
    QTest::newRow("no line end") << kHeader + "GGGGGG";
    QTest::newRow("a state too many") << kHeader + "GGGGGGG\n";
    QTest::newRow("a byte of no meaning") << kHeader + "GGXGGG\n";
    // Five states agree with "blocks 5", so the one contradiction is with the range: 641 bytes in
    // blocks of 128 make 6.
    QTest::newRow("count unlike the range")
        << QByteArray(kHeader).replace("blocks 6", "blocks 5") + "GGGGG\n";
    QTest::newRow("start not hex")
        << QByteArray(kHeader).replace("start 00001000", "start 0000100Z") + "GGGGGG\n";
    QTest::newRow("unknown line") << QByteArray(kHeader).replace("block 128", "size 128") +
                                         "GGGGGG\n";
}

void TestDumpParts::stateFileThatIsNotWholeIsRefused() {
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath("x.bin.state");
    writeAll(path, content);
    try {
        DumpStateFile::Read(path);
        QFAIL("read as a state file");
    } catch (const AppError& error) {
        QVERIFY2(error.message().contains(QDir::toNativeSeparators(path)),
                 qPrintable(error.message()));
    }
}

void TestDumpParts::dumpFileHasTheRangesLengthAndBlocksAtTheirOffsets() {
    QTemporaryDir dir;
    const QString path = dir.filePath("x.bin");
    writeAll(path, QByteArray(5000, 'o'));
    {
        BlockFile file(path, 6, 128, BlockFile::Mode::Create);
        // Untouched until emptied: the state beside it is made afresh first.
        QCOMPARE(readFile(path), QByteArray(5000, 'o'));
        file.Empty();
        QCOMPARE(readFile(path), QByteArray(6 * 128, '\0'));
        file.Write(4, QByteArray(128, 'd'));
    }
    {
        BlockFile file(path, 6, 128, BlockFile::Mode::Resume);
        file.Write(1, QByteArray(128, 'b'));
        QCOMPARE(file.Read(4), QByteArray(128, 'd'));
    }
    QCOMPARE(readFile(path), QByteArray(128, '\0') + QByteArray(128, 'b') + QByteArray(256, '\0') +
                                 QByteArray(128, 'd') + QByteArray(128, '\0'));
    // A resume never shortens or stretches a file of another length.
    QVERIFY_THROWS_EXCEPTION(AppError, BlockFile(path, 7, 128, BlockFile::Mode::Resume));
    QVERIFY_THROWS_EXCEPTION(AppError,
                             BlockFile(dir.filePath("none.bin"), 6, 128, BlockFile::Mode::Resume));
    QCOMPARE(readFile(path).size(), 6 * 128);
}

void TestDumpParts::oneLockForTheWindowsAndTheToolsDumps() {
    QTemporaryDir dir;
    const QString path = dir.filePath("DF_00000000.bin");
    {
        BlockFile tool(path, 2, 128, BlockFile::Mode::Create);
        tool.Empty();
        tool.Write(0, QByteArray(128, 't'));
        QVERIFY_THROWS_EXCEPTION(AppError, TFileStream{path});
        QVERIFY_THROWS_EXCEPTION(AppError, BlockFile(path, 2, 128, BlockFile::Mode::Create));
        QCOMPARE(readFile(path), QByteArray(128, 't') + QByteArray(128, '\0'));
    }
    TFileStream window(path);
    window.Write("w");
    QVERIFY_THROWS_EXCEPTION(AppError, BlockFile(path, 2, 128, BlockFile::Mode::Create));
    QVERIFY_THROWS_EXCEPTION(AppError, BlockFile(path, 2, 128, BlockFile::Mode::Resume));
    QCOMPARE(readFile(path), QByteArray("w"));
}

void TestDumpParts::mapCellsRunSixtyFourARow() {
    // 130 cells are two full rows of 64 and two more, so block 129 is the second cell of the third
    // row. Its state differs from its neighbours' to catch a shift by one.
    QList<BlockState> states(130, BlockState::Unread);
    states[0] = BlockState::Good;
    states[64] = BlockState::Filled;
    states[129] = BlockState::Unstable;
    const BlockMap map(kRange, states);
    const QImage picture = map.Draw();
    QCOMPARE(map.CellRect(64).left(), map.CellRect(0).left());
    QVERIFY(map.CellRect(64).top() > map.CellRect(63).bottom());
    QCOMPARE(map.CellRect(63).top(), map.CellRect(0).top());
    // The centre of a cell is sampled, away from its edges, and compared with the colour for that
    // block's state.
    for (int block : {0, 1, 64, 128, 129})
        QCOMPARE(QColor(picture.pixel(map.CellRect(block).center())),
                 BlockMap::Colour(states[block]));
    // The largest map still fits a picture that can be drawn and saved.
    const BlockMap largest(kRange, QList<BlockState>(BlockMap::kMaxBlocks, BlockState::Good));
    const QRect last = largest.CellRect(BlockMap::kMaxBlocks - 1);
    QVERIFY(last.bottom() < 40000);
    QVERIFY(QRect(QPoint(), largest.Draw().size()).contains(last));
}

void TestDumpParts::verifyTakesTheValueTwoReadsAgreeOn_data() {
    QTest::addColumn<QByteArray>("second"); // "-": that read failed
    QTest::addColumn<QByteArray>("third");
    QTest::addColumn<char>("state");
    QTest::addColumn<QByteArray>("kept");
    // The first read is always "A".
    QTest::newRow("third agrees with the first")
        << QByteArray("B") << QByteArray("A") << 'R' << QByteArray("A");
    // The first read has no precedence: when the other two agree, their value replaces it.
    QTest::newRow("third agrees with the second")
        << QByteArray("B") << QByteArray("B") << 'R' << QByteArray("B");
    // With no agreement the first read is kept and the block is marked U, so the dump still has
    // bytes at that place.
    QTest::newRow("no two agree") << QByteArray("B") << QByteArray("C") << 'U' << QByteArray("A");
    QTest::newRow("second failed, third agrees")
        << QByteArray("-") << QByteArray("A") << 'R' << QByteArray("A");
    // A failed read counts for neither side. One read against one is no agreement, so the block
    // stays unstable.
    QTest::newRow("second failed, third differs")
        << QByteArray("-") << QByteArray("C") << 'U' << QByteArray("A");
    QTest::newRow("third failed") << QByteArray("B") << QByteArray("-") << 'U' << QByteArray("A");
    QTest::newRow("both failed") << QByteArray("-") << QByteArray("-") << 'U' << QByteArray("A");
}

void TestDumpParts::verifyTakesTheValueTwoReadsAgreeOn() {
    QFETCH(QByteArray, second);
    QFETCH(QByteArray, third);
    QFETCH(char, state);
    QFETCH(QByteArray, kept);
    // Turns the "-" of the table into an empty optional, which is how SettleBlock() is told that a
    // read failed.
    const auto read = [](const QByteArray& r) {
        return r == "-" ? std::nullopt : std::optional<QByteArray>(r);
    };
    const VerifiedValue value = SettleBlock("A", read(second), read(third));
    // The enum's values are the letters themselves, the same ones that stand in the state file.
    QCOMPARE(char(value.state), state);
    QCOMPARE(value.bytes, kept);
}

void TestDumpParts::proofBlocksTellTheDriveApart_data() {
    QTest::addColumn<QByteArray>("states");   // one state byte a block
    QTest::addColumn<QByteArray>("contents"); // a block's bytes: F all 0xFF, a letter its own mix
    QTest::addColumn<int>("lastWritten");     // -1: not known
    QTest::addColumn<quint32>("start");
    QTest::addColumn<QList<quint32>>("picked");
    QTest::newRow("nothing good yet")
        << QByteArray("..F.") << QByteArray("abcd") << -1 << 0u << QList<quint32>{};
    QTest::newRow("fewer than three good")
        << QByteArray("G.G.") << QByteArray("abcd") << -1 << 0u << QList<quint32>{2, 0};
    QTest::newRow("the last written first, erased or not")
        << QByteArray("GGGG") << QByteArray("aFbF") << 3 << 0xFF00u << QList<quint32>{3, 0, 2};
    QTest::newRow("erased blocks passed over")
        << QByteArray("GGGGGGGG") << QByteArray("FFaFFFbF") << -1 << 0u << QList<quint32>{7, 2, 6};
    QTest::newRow("another segment")
        << QByteArray("GGGGGG") << QByteArray("abcdef") << 0 << 0xFF00u << QList<quint32>{0, 5, 2};
    QTest::newRow("a copy of a block picked passed over")
        << QByteArray("GGGG") << QByteArray("aabc") << 1 << 0u << QList<quint32>{1, 3, 2};
    QTest::newRow("read at the first try")
        << QByteArray("RRRGR") << QByteArray("abcde") << 0 << 0u << QList<quint32>{0, 3, 1};
    QTest::newRow("the last good block stands for the last written")
        << QByteArray("GG.G.") << QByteArray("abcde") << -1 << 0u << QList<quint32>{3, 0, 1};
    QTest::newRow("the last written filled since")
        << QByteArray("GGF.") << QByteArray("abcd") << 2 << 0u << QList<quint32>{1, 0};
    QTest::newRow("all erased, still three")
        << QByteArray("GGGG") << QByteArray("FFFF") << -1 << 0u << QList<quint32>{3, 0, 1};
}

void TestDumpParts::proofBlocksTellTheDriveApart() {
    QFETCH(QByteArray, states);
    QFETCH(QByteArray, contents);
    QFETCH(int, lastWritten);
    QFETCH(quint32, start);
    QList<BlockState> list;
    for (char state : states)
        list << BlockState(state);
    const DumpRange range{"DF", "BS", "ST", start, quint32(states.size()) * 128, 128};
    const auto block = [&](quint32 index) {
        const char kind = contents[index];
        QByteArray bytes(128, char(0xFF));
        if (kind != 'F')
            for (int i = 0; i < bytes.size(); ++i)
                bytes[i] = char(kind * 31 + i * 7);
        return bytes;
    };
    const std::optional<quint32> last =
        lastWritten < 0 ? std::nullopt : std::optional(quint32(lastWritten));
    QTEST(ProofBlocks(list, last, range, block), "picked");
}

MARVOLI_TEST_MAIN(TestDumpParts)
#include "tst_dumpparts.moc"
