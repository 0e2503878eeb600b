#include "Application.h"
#include "ListingParser.h"
#include "TestSupport.h"

#include <QTest>

namespace {

// 128 bytes rich in what the console's answer also uses: the prompt 0x3E, CR,
// LF and runs of spaces.
QByteArray Image(int size = 128) {
    QByteArray image(size, '\0');
    for (int i = 0; i < size; ++i)
        image[i] = static_cast<char>(i * 73 + 5);
    const char special[] = {0x3E, 0x0D, 0x0A, 0x20, 0x20, 0x0A, 0x0D, 0x3E, 0x00, char(0xFF)};
    for (int i = 0; i + 10 <= size; i += 24)
        std::copy(std::begin(special), std::end(special), image.begin() + i);
    return image;
}

// One listing line as the console prints it: address, two spaces, the pairs each
// with its space, one more space, the text column. Odd lines in lower case.
QByteArray Line(quint32 address, QByteArrayView bytes, int separatorAfter = -1) {
    const bool lower = (address / 16) % 2;
    QByteArray line = QByteArray::number(address, 16).rightJustified(8, '0').toUpper() + "  ";
    for (int i = 0; i < bytes.size(); ++i) {
        QByteArray pair = QByteArray::number(quint8(bytes[i]), 16).rightJustified(2, '0');
        line += (lower ? pair : pair.toUpper()) + ' ';
        if (i == separatorAfter)
            line += ' ';
    }
    line += ' ';
    for (char c : bytes)
        line += (quint8(c) >= 0x20 && quint8(c) < 0x7F) ? c : '.';
    return line;
}

// The listing of bytes from address 0, 16 a line, each line ended by eol.
QByteArray Listing(const QByteArray& bytes, const QByteArray& eol = "\r\n") {
    QByteArray listing;
    for (int at = 0; at < bytes.size(); at += 16)
        listing +=
            Line(at, QByteArrayView(bytes).sliced(at, qMin(16, int(bytes.size()) - at))) + eol;
    return listing;
}

QByteArray Filler(int size) {
    QByteArray block(size, '\0');
    block.replace(0, 10, "Bad sector");
    return block;
}

} // namespace

class TestListingParser : public QObject {
    Q_OBJECT
private slots:
    void parsesListing_data();
    void parsesListing();
    void fillerBlock();
};

void TestListingParser::parsesListing_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("stored"); // the buffer's start; the rest must be zero
    QTest::addColumn<QByteArray>("block");

    const QByteArray image = Image();
    QTest::newRow("eight lines and the prompt")
        << Listing(image) + ">" << 128 << true << 128 << image << image;
    QTest::newRow("CR line ends") << Listing(image, "\r") + ">" << 128 << true << 128 << image
                                  << image;
    QTest::newRow("LF line ends") << Listing(image, "\n") + ">" << 128 << true << 128 << image
                                  << image;
    QTest::newRow("echo before the listing")
        << "DF\r\n" + Listing(image) + ">" << 128 << true << 128 << image << image;

    // Each line counts only up to the first double space in its byte column.
    QByteArray split;
    QByteArray splitStored;
    for (int at = 0; at < 128; at += 16) {
        split += Line(at, QByteArrayView(image).sliced(at, 16), 7) + "\r\n";
        splitStored += image.mid(at, 8);
    }
    QTest::newRow("double space in the byte column")
        << split + ">" << 128 << true << 64 << splitStored << Filler(128);

    const QByteArray gap =
        Listing(image.left(64)) + "\r\n" + Listing(image).mid(Listing(image.left(64)).size());
    QTest::newRow("empty line ends the listing")
        << gap + ">" << 128 << true << 64 << image.left(64) << Filler(128);
    QTest::newRow("LF CR is two line ends")
        << Listing(image, "\n\r") + ">" << 128 << true << 16 << image.left(16) << Filler(128);

    QTest::newRow("short listing")
        << Listing(image.left(120)) + ">" << 128 << true << 120 << image.left(120) << Filler(128);
    QTest::newRow("long listing") << Listing(Image(144)) + ">" << 128 << true << 144 << Image(144)
                                  << Filler(128);

    // Odd pairs: one with a space stores 0, a lone digit at the column's end its value.
    QTest::newRow("pair with a space")
        << QByteArray("00000000  ab 4 Cd  text\r\n>") << 3 << true << 3 << QByteArray("\xAB\0\0", 3)
        << QByteArray("\xAB\0\0", 3);
    QTest::newRow("single digit at the end") << QByteArray("00000000  0f 7\r\n>") << 2 << true << 2
                                             << QByteArray("\x0F\x07") << QByteArray("\x0F\x07");
    QTest::newRow("not hexadecimal") << QByteArray("00000000  zz G1 +1 -1 \r\n>") << 4 << true << 4
                                     << QByteArray(4, '\0') << QByteArray(4, '\0');

    // Only the prompt at a line start and what follows it are left out: a
    // listing cut right after a digit keeps it.
    QTest::newRow("cut after its last digit") << QByteArray("00000000  41 42") << 2 << true << 2
                                              << QByteArray("\x41\x42") << QByteArray("\x41\x42");
    QTest::newRow("prompt and late text left out")
        << QByteArray("00000000  41 42 \r>00000010  43 44 ") << 2 << true << 2
        << QByteArray("\x41\x42") << QByteArray("\x41\x42");
    QTest::newRow("> inside a line is text")
        << QByteArray("00000000  41 3E  >>\r\n>") << 2 << true << 2 << QByteArray("\x41\x3E")
        << QByteArray("\x41\x3E");
    QTest::newRow("early separator reads the whole answer")
        << QByteArray("41  42 43") << 2 << true << 2 << QByteArray("\x42\x43")
        << QByteArray("\x42\x43");

    // The buffer holds 1024 bytes; the count goes on beyond it.
    const QByteArray big = Image(1040);
    QTest::newRow("more than 1024 pairs")
        << Listing(big) + ">" << 128 << true << 1040 << big.left(1024) << Filler(128);
    QTest::newRow("more than 1024 pairs expected")
        << Listing(big) + ">" << 1040 << true << 1040 << big.left(1024) << Filler(1040);
    const QByteArray full = Image(1024);
    QTest::newRow("exactly 1024 pairs")
        << Listing(full) + ">" << 1024 << true << 1024 << full << full;

    QTest::newRow("no double space")
        << QByteArray("DF\r\n>") << 128 << false << 0 << QByteArray() << Filler(128);
    QTest::newRow("empty answer") << QByteArray() << 128 << false << 0 << QByteArray()
                                  << Filler(128);
}

void TestListingParser::parsesListing() {
    QFETCH(QByteArray, answer);
    QFETCH(int, expected);
    QFETCH(bool, found);
    QFETCH(int, count);
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, block);

    const ListingParse parse = ParseListing(answer);
    QCOMPARE(parse.found, found);
    QCOMPARE(parse.count, count);
    QCOMPARE(parse.buffer.size(), kBlockBufferSize);
    QCOMPARE(parse.buffer.left(stored.size()), stored);
    QCOMPARE(parse.buffer.mid(stored.size()), QByteArray(kBlockBufferSize - stored.size(), '\0'));
    QCOMPARE(BlockBytes(parse, expected), block);
}

void TestListingParser::fillerBlock() {
    const QByteArray block = BadSectorBlock(128);
    QCOMPARE(block.size(), 128);
    QCOMPARE(block.left(10), QByteArray("\x42\x61\x64\x20\x73\x65\x63\x74\x6F\x72"));
    QCOMPARE(block.mid(10), QByteArray(118, '\0'));
    QCOMPARE(BadSectorBlock(4), QByteArray("Bad "));
    QCOMPARE(BadSectorBlock(0), QByteArray());
}

MARVOLI_TEST_MAIN(TestListingParser)
#include "tst_listingparser.moc"
