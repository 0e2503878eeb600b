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
    QByteArray text = "  T"; // after the sixteenth pair's space, with its text
    QByteArray trailing;     // after the text, before the line end
    bool lower = false;
    // Printable bytes whose every line begins like a pair and its space, shown
    // as themselves right after the pairs, in place of the image and the text.
    bool printable = false;
};

const QByteArray kPrintable = QByteArray("AB 4F:text\x01> ~zA").repeated(8);

QByteArray Listing(quint32 address, const Layout& layout = {}) {
    const QByteArray image = layout.printable ? kPrintable : Image();
    QByteArray out = layout.echo.isEmpty() ? QByteArray() : layout.echo + layout.eol;
    for (int line = 0; line < 8; ++line) {
        out += QByteArray::number(address + 16 * line, 16).rightJustified(8, '0').toUpper() + "  ";
        for (int i = 0; i < 16; ++i)
            out += QByteArray::number(quint8(image[line * 16 + i]), 16)
                       .rightJustified(2, '0')
                       .toUpper() +
                   ' ';
        QByteArray shown = image.mid(line * 16, 16);
        shown.replace('\x01', '.');
        out += (layout.printable ? shown : layout.text) + layout.trailing + layout.eol;
    }
    if (layout.lower)
        out = out.toLower();
    return out + layout.beforePrompt + '>';
}

} // namespace

class TestBlockVerifier : public QObject {
    Q_OBJECT
private slots:
    void readsEveryLayout_data();
    void readsEveryLayout();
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
    QTest::newRow("no text column") << Listing(0x400, {.text = ""}) << true;
    QTest::newRow("no text column, trailing separator") << Listing(0x400, {.text = " "}) << true;
    QTest::newRow("text column without separator") << Listing(0x400, {.text = "Tx>"}) << false;
    QTest::newRow("text column without separator that begins like a pair")
        << Listing(0x400, {.printable = true}) << false;
    QTest::newRow("text column with prompts and double spaces")
        << Listing(0x400, {.text = "  >  > .."}) << true;
    QTest::newRow("trailing spaces") << Listing(0x400, {.trailing = "   "}) << true;
    QTest::newRow("lower-case digits") << Listing(0x1ff80, {.lower = true}) << true;
    QTest::newRow("status line before the listing")
        << "Status: spin  5400 rpm\r\n" + Listing(0x400) << false;
    QTest::newRow("late text after the prompt") << Listing(0x400) + "\r\n>00000000  " << true;
    QByteArray chatter = Listing(0x400);
    chatter.insert(chatter.indexOf("00000420"), "Status: spin  5400 rpm\r\n");
    chatter.insert(chatter.indexOf("00000470"), "Status: ready\r\n");
    QTest::newRow("status lines between listing lines") << chatter << false;
}

void TestBlockVerifier::readsEveryLayout() {
    QFETCH(QByteArray, answer);
    QFETCH(bool, partTwoThreeReadsIt);
    const VerifiedBlock block = VerifyBlock(answer);
    QVERIFY(block.ok);
    const QByteArray image = answer.contains("AB 4F:text") ? kPrintable : Image();
    QCOMPARE(block.bytes, image);
    // Where the console's own line rules read 128 bytes, they read the same.
    const ListingParse parse = ParseListing(answer);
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
    QByteArray longBare = Listing(0x400, {.text = ""});
    longBare.insert(longBare.indexOf("000004") + 10, "00 ");
    QTest::newRow("line one pair long, no text column") << longBare;
    QByteArray longJoined = Listing(0x400, {.printable = true});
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
    QTest::newRow("text between the eighth line and the prompt")
        << Listing(0x400, {.beforePrompt = "Status: ready\r\n"});
    QTest::newRow("a prompt before the listing") << "\r\n>" + Listing(0x400);
    QTest::newRow("text before the listing on its first line")
        << "DF " + Listing(0x400, {.echo = ""});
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
    QCOMPARE(found.size(), 2);
    QCOMPARE(found[0].address, 0x380u);
    QCOMPARE(found[1].address, 0x400u);
    QCOMPARE(found[1].bytes, Image());
}

MARVOLI_TEST_MAIN(TestBlockVerifier)
#include "tst_blockverifier.moc"
