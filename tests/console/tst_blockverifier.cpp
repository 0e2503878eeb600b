// Which console answers a dump takes as a block.
#include "Application.h"
#include "BlockVerifier.h"
#include "ListingParser.h"
#include "TestSupport.h"

#include <QTest>

namespace {

// 128 bytes rich in what the answer also uses: ">", CR, LF, spaces, digits.
QByteArray Image() {
    QByteArray image(128, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = "> \r\n\x3E\x0D\x0A  4F"[i % 11] ^ char(i & 0x40);
    return image;
}

// How a console lays out its listing.
struct Layout {
    QByteArray eol = "\r\n";
    QByteArray echo = "DF";
    QByteArray beforePrompt; // between the eighth line's end and ">"
    int gap = 1;             // spaces before the text column; -1: no text column
    char mark = '.';         // the text column's mark for unprintable bytes
    QByteArray trailing;     // after the last column, before the line end
    bool lower = false;      // hex digits in lower case
    bool highAsIs = false;   // bytes above 0x7F shown as themselves, not as the mark
    // Printable bytes whose every line begins like a pair and its space, in
    // place of the image.
    bool printable = false;
    QByteArray image; // in place of the image
};

// Exactly 16 characters, repeated to 128 bytes, so every line shows the same text. Right after the
// sixteenth pair's space its "AB " looks like a seventeenth pair.
const QByteArray kPrintable = QByteArray("AB 4F:text\x01> ~zA").repeated(8);

QByteArray TextColumn(QByteArrayView bytes, char mark, bool highAsIs) {
    QByteArray text;
    for (char c : bytes)
        text += (uchar(c) >= 0x20 && uchar(c) < 0x7F) || (highAsIs && uchar(c) > 0x7F) ? c : mark;
    return text;
}

QByteArray Listing(quint32 address, const Layout& layout = {}) {
    const QByteArray image = !layout.image.isEmpty() ? layout.image
                             : layout.printable      ? kPrintable
                                                     : Image();
    QByteArray out = layout.echo.isEmpty() ? QByteArray() : layout.echo + layout.eol;
    for (int line = 0; line < 8; ++line) {
        QByteArray pairs =
            QByteArray::number(address + 16 * line, 16).rightJustified(8, '0') + "  ";
        for (int i = 0; i < 16; ++i)
            pairs +=
                QByteArray::number(quint8(image[line * 16 + i]), 16).rightJustified(2, '0') + ' ';
        out += layout.lower ? pairs : pairs.toUpper();
        if (layout.gap >= 0)
            out += QByteArray(layout.gap, ' ') +
                   TextColumn(image.mid(line * 16, 16), layout.mark, layout.highAsIs);
        out += layout.trailing + layout.eol;
    }
    return out + layout.beforePrompt + '>';
}

// The first line of a listing damaged: count characters from its pair on
// replaced by with, and the last lostAtEnd characters before its line end lost.
QByteArray Damaged(QByteArray listing, int pair, qsizetype count, const QByteArray& with,
                   qsizetype lostAtEnd = 0) {
    const qsizetype at = listing.indexOf("  ") + 2 + 3 * pair;
    listing.replace(at, count, with);
    return listing.remove(listing.indexOf("\r\n", at) - lostAtEnd, lostAtEnd);
}

// 128 bytes whose first line begins "AB " and whose other bytes are printable.
QByteArray AbImage() {
    QByteArray image = "AB " + QByteArray(13, 'x') + QByteArray(112, 'y');
    image[15] = 0x25;
    return image;
}

} // namespace

class TestBlockVerifier : public QObject {
    Q_OBJECT
private slots:
    void readsEveryLayout_data();
    void readsEveryLayout();
    void highBytesShownAsThemselves();
    void refusesWrongListings_data();
    void refusesWrongListings();
    void findsLateListings();
};

void TestBlockVerifier::readsEveryLayout_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("partTwoThreeReadsIt"); // the console's own line rules read it too

    QTest::newRow("CR LF, text column") << Listing(0x1FF80) << true;
    QTest::newRow("CR line ends") << Listing(0x400, {.eol = "\r"}) << true;
    QTest::newRow("LF line ends, no echo") << Listing(0x400, {.eol = "\n", .echo = ""}) << true;
    QTest::newRow("LF CR line ends") << Listing(0x400, {.eol = "\n\r"}) << false;
    QTest::newRow("empty line before the prompt")
        << Listing(0x400, {.beforePrompt = "\r\n"}) << true;
    QTest::newRow("two empty lines before the prompt")
        << Listing(0x400, {.beforePrompt = "\r\n\r\n"}) << true;
    QTest::newRow("LF only, empty line before the prompt")
        << Listing(0x400, {.eol = "\n", .beforePrompt = "\n"}) << true;
    QTest::newRow("spaces-only line before the prompt")
        << Listing(0x400, {.beforePrompt = "   \r\n"}) << false;
    QTest::newRow("no text column") << Listing(0x400, {.gap = -1}) << true;
    QTest::newRow("no text column, trailing separator")
        << Listing(0x400, {.gap = -1, .trailing = " "}) << true;
    QTest::newRow("text column without separator") << Listing(0x400, {.gap = 0}) << false;
    QTest::newRow("text column without separator that begins like a pair")
        << Listing(0x400, {.gap = 0, .printable = true}) << false;
    // The image's text column holds prompts and double spaces.
    QTest::newRow("text column after two spaces") << Listing(0x400, {.gap = 2}) << true;
    QTest::newRow("unprintable bytes shown as spaces") << Listing(0x400, {.mark = ' '}) << true;
    QTest::newRow("unprintable bytes shown as spaces, no separator")
        << Listing(0x400, {.gap = 0, .mark = ' '}) << false;
    QTest::newRow("unprintable bytes shown as underscores")
        << Listing(0x400, {.mark = '_', .trailing = " "}) << true;
    QTest::newRow("trailing spaces") << Listing(0x400, {.trailing = "   "}) << true;
    QTest::newRow("lower-case digits") << Listing(0x1ff80, {.lower = true}) << true;
    QTest::newRow("status line before the listing")
        << "Status: spin  5400 rpm\r\n" + Listing(0x400) << false;
    QTest::newRow("late text after the prompt") << Listing(0x400) + "\r\n>00000000  " << true;
    QByteArray chatter = Listing(0x400);
    chatter.insert(chatter.indexOf("00000420"), "Status: spin  5400 rpm\r\n");
    chatter.insert(chatter.indexOf("00000470"), "Status: ready\r\n");
    QTest::newRow("status lines between listing lines") << chatter << false;
    QTest::newRow("a status line between the eighth line and the prompt")
        << Listing(0x400, {.beforePrompt = "Status: ready\r\n"}) << false;
}

// A console of an 8-bit code page shows bytes above 0x7F in its text column as
// themselves, the others below 0x20 as its mark.
void TestBlockVerifier::highBytesShownAsThemselves() {
    QByteArray image(128, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(2 * i);
    const VerifiedBlock block = VerifyBlock(Listing(0x400, {.highAsIs = true, .image = image}));
    QVERIFY(block.ok);
    QCOMPARE(block.bytes, image);
    QByteArray twoMarks = Listing(0x400, {.highAsIs = true, .image = image});
    twoMarks[twoMarks.indexOf('.')] = '_';
    QVERIFY(!VerifyBlock(twoMarks).ok);
}

void TestBlockVerifier::readsEveryLayout() {
    QFETCH(QByteArray, answer);
    QFETCH(bool, partTwoThreeReadsIt);
    const VerifiedBlock block = VerifyBlock(answer);
    QVERIFY(block.ok);
    // The text column gives the printable layout away; the hexadecimal digits alone could not
    // match this text.
    const QByteArray image = answer.contains("AB 4F:text") ? kPrintable : Image();
    QCOMPARE(block.bytes, image);
    // Where the console's own line rules read 128 bytes, they read the same.
    const ListingParse parse = ParseListing(answer);
    // Checked both ways: a row marked false also fails if ParseListing comes to read all 128
    // bytes.
    QCOMPARE(parse.count == 128, partTwoThreeReadsIt);
    if (partTwoThreeReadsIt)
        QCOMPARE(BlockBytes(parse, 128), image);
}

void TestBlockVerifier::refusesWrongListings_data() {
    QTest::addColumn<QByteArray>("answer");

    const QByteArray good = Listing(0x1FF80);
    QTest::newRow("no prompt yet") << good.chopped(1);
    QTest::newRow("cut after its last digit") << good.left(good.lastIndexOf("  "));
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("prompt only") << QByteArray("DF\r\n>");
    QTest::newRow("console error") << QByteArray("DF\r\nCode - 0B\r\n>");

    // One line's damage each, on the third line.
    const qsizetype line3 = good.indexOf("0001FFA0");
    QByteArray pairNotHex = good;
    pairNotHex[line3 + 10] = 'G';
    QTest::newRow("pair not hexadecimal") << pairNotHex;
    QByteArray pairSpace = good;
    pairSpace[line3 + 11] = ' ';
    QTest::newRow("pair with a space") << pairSpace;
    QByteArray shortLine = good;
    shortLine.remove(line3 + 10, 3);
    QTest::newRow("line one pair short") << shortLine;
    QByteArray longLine = good;
    longLine.insert(line3 + 10, "00 ");
    QTest::newRow("line one pair long") << longLine;
    QByteArray longBare = Listing(0x400, {.gap = -1, .trailing = "   "});
    longBare.insert(longBare.indexOf("000004") + 10, "00 ");
    QTest::newRow("line one pair long, no text column") << longBare;
    QByteArray longJoined = Listing(0x400, {.gap = 0, .printable = true});
    longJoined.insert(longJoined.indexOf("000004") + 10, "00 ");
    QTest::newRow("line one pair long, text right after the pairs") << longJoined;
    QByteArray extraSeparator = good;
    extraSeparator.insert(line3 + 10 + 8 * 3, ' ');
    QTest::newRow("double space in the byte column") << extraSeparator;
    QByteArray addressSkips = good;
    addressSkips.replace(line3, 8, "0001FFB0");
    QTest::newRow("address column skips a line") << addressSkips;
    QByteArray addressNotHex = good;
    addressNotHex.replace(line3, 8, "0001FF?0");
    QTest::newRow("address column not hexadecimal") << addressNotHex;

    QTest::newRow("nine lines") << good.chopped(1) + Listing(0x20000, {.echo = ""}).left(68) +
                                       "\r\n>";
    QByteArray sevenLines = good;
    const qsizetype lastLine = sevenLines.indexOf("0001FFF0");
    sevenLines.remove(lastLine, sevenLines.size() - 1 - lastLine);
    QTest::newRow("seven lines") << sevenLines;
    QTest::newRow("empty line inside the listing") << QByteArray(good).insert(line3, "\r\n");
    QTest::newRow("prompt inside the listing") << QByteArray(good).insert(line3, ">\r\n");
    QByteArray damagedColumn = good;
    damagedColumn.replace(line3, 8, "0001 FA0");
    QTest::newRow("a line whose address column is damaged") << damagedColumn;
    QTest::newRow("a ninth listing line before the prompt")
        << Listing(0x400, {.beforePrompt = "00000480  00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D "
                                           "0E 0F  ................\r\n"});
    QTest::newRow("a prompt before the listing") << "\r\n>" + Listing(0x400);
    QTest::newRow("text before the listing on its first line")
        << "DF " + Listing(0x400, {.echo = ""});

    // Lines that begin with sixteen pairs, but not their own: the text
    // column's first letters read as the last pair of a line one pair short,
    // or a lost separator joins the text to the pairs.
    QTest::newRow("pair lost, text right after the pairs")
        << Damaged(Listing(0, {.gap = 0, .image = AbImage()}), 15, 3, "");
    QTest::newRow("pair lost with the separator")
        << Damaged(Listing(0, {.image = AbImage()}), 15, 4, "");
    QTest::newRow("pair lost with the separator, the text column after two spaces")
        << Damaged(Listing(0, {.gap = 2, .image = AbImage()}), 15, 5, "");
    const QByteArray unprintable(128, '\x01');
    QTest::newRow("unprintable bytes, a pair doubled, text right after the pairs")
        << Damaged(Listing(0, {.gap = 0, .image = unprintable}), 0, 0, "01 ");
    // The same, the line as wide as the others: three trailing spaces lost.
    QTest::newRow("unprintable bytes, a pair doubled, trailing spaces lost")
        << Damaged(Listing(0, {.gap = 0, .trailing = "   ", .image = unprintable}), 0, 0, "01 ", 3);
    QTest::newRow("unprintable bytes, a pair doubled, trailing spaces lost, no text column")
        << Damaged(Listing(0, {.gap = -1, .trailing = QByteArray(16, ' '), .image = unprintable}),
                   0, 0, "01 ", 3);
    // The text column must show the line's bytes, in one layout on every line.
    QByteArray otherByte = good;
    otherByte[line3 + 10 + 48 + 1] = otherByte[line3 + 10 + 48 + 1] == 'x' ? 'y' : 'x';
    QTest::newRow("text column shows another byte") << otherByte;
    QByteArray twoMarks = Listing(0x400);
    twoMarks.replace(twoMarks.lastIndexOf('.'), 1, "_");
    QTest::newRow("two marks for unprintable bytes") << twoMarks;
    QByteArray wider = Listing(0x400);
    wider.insert(wider.indexOf("\r\n00000420"), ' ');
    QTest::newRow("one line a space wider") << wider;
    QByteArray shifted = Listing(0x400, {.trailing = " "});
    shifted.insert(shifted.indexOf("00000420") + 10 + 48, ' ');
    shifted.remove(shifted.indexOf("\r\n00000430") - 1, 1);
    QTest::newRow("one line's text column a space later") << shifted;
}

void TestBlockVerifier::refusesWrongListings() {
    QFETCH(QByteArray, answer);
    QVERIFY(!VerifyBlock(answer).ok);
}

void TestBlockVerifier::findsLateListings() {
    // The tail of one answer, prompts, then two whole listings that came late.
    const QByteArray text = "\r\n>\r\n>\r\n" + Listing(0x380, {.echo = ""}) + "\r\n" +
                            Listing(0x400, {.beforePrompt = "\r\n"}) + "\r\n>";
    const QList<VerifiedBlock> found = FindListings(text);
    // A failed QCOMPARE leaves the test, so the indexing below is reached only with two entries.
    QCOMPARE(found.size(), 2);
    QCOMPARE(found[0].address, 0x380u);
    QCOMPARE(found[1].address, 0x400u);
    QCOMPARE(found[1].bytes, Image());
}

MARVOLI_TEST_MAIN(TestBlockVerifier)
#include "tst_blockverifier.moc"
