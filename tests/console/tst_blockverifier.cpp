// Which console answers a dump takes as a block, and the notice at its end.
#include "Application.h"
#include "BlockVerifier.h"
#include "ConsoleListing.h"
#include "DumpResult.h"
#include "ListingParser.h"
#include "TestSupport.h"

#include <QTest>

namespace {

// 128 bytes rich in what the answer also uses: ">", CR, LF, spaces.
QByteArray Image() {
    QByteArray image(128, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = "> \r\n\x3E\x0D\x0A  "[i % 9] ^ char(i & 0x40);
    return image;
}

// The console's answer to a read command: echo, listing, prompt.
QByteArray Answer(quint32 address, const QByteArray& eol = "\r\n", const QByteArray& echo = "DF") {
    QByteArray answer = echo + eol;
    AppendListing(answer, address, Image(), eol);
    return answer + '>';
}

} // namespace

class TestBlockVerifier : public QObject {
    Q_OBJECT
private slots:
    void verifies_data();
    void verifies();
    void completionNotice_data();
    void completionNotice();
};

void TestBlockVerifier::verifies_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("expected"); // low 16 bits of the address, -1 for any
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("address");

    const QByteArray good = Answer(0x1FF80);
    QTest::newRow("whole address") << good << 0xFF80 << true << 0xFF80;
    QTest::newRow("any address for the first block") << good << -1 << true << 0xFF80;
    QTest::newRow("numbered from the segment's start")
        << Answer(0xFF80) << 0xFF80 << true << 0xFF80;
    QTest::newRow("another block's listing") << good << 0x0000 << false << 0;
    QTest::newRow("CR line ends") << Answer(0x400, "\r") << 0x400 << true << 0x400;
    QTest::newRow("LF line ends, no echo") << Answer(0x400, "\n", "") << 0x400 << true << 0x400;
    QTest::newRow("lower-case digits") << good.toLower() << 0xFF80 << true << 0xFF80;
    QTest::newRow("late text after the prompt")
        << good + "\r\n>00000000  " << 0xFF80 << true << 0xFF80;

    QTest::newRow("no prompt yet") << good.chopped(1) << 0xFF80 << false << 0;
    QTest::newRow("cut after its last digit")
        << good.left(good.lastIndexOf("  ")) << 0xFF80 << false << 0;
    QTest::newRow("empty") << QByteArray() << -1 << false << 0;
    QTest::newRow("prompt only") << QByteArray("DF\r\n>") << -1 << false << 0;
    QByteArray error = "DF\r\nCode - 0B\r\n>";
    QTest::newRow("console error") << error << -1 << false << 0;

    // One line's damage each.
    const qsizetype line3 = good.indexOf("0001FFB0");
    QByteArray pairNotHex = good;
    pairNotHex[line3 + 10] = 'G';
    QTest::newRow("pair not hexadecimal") << pairNotHex << 0xFF80 << false << 0;
    QByteArray pairSpace = good;
    pairSpace[line3 + 11] = ' ';
    QTest::newRow("pair with a space") << pairSpace << 0xFF80 << false << 0;
    QByteArray shortLine = good;
    shortLine.remove(line3 + 10, 3);
    QTest::newRow("line one pair short") << shortLine << 0xFF80 << false << 0;
    QByteArray extraSeparator = good;
    extraSeparator.insert(line3 + 10 + 8 * 3, ' ');
    QTest::newRow("double space in the byte column") << extraSeparator << 0xFF80 << false << 0;
    QByteArray addressSkips = good;
    addressSkips.replace(line3, 8, "0001FFC0");
    QTest::newRow("address column skips a line") << addressSkips << 0xFF80 << false << 0;
    QByteArray addressNotHex = good;
    addressNotHex.replace(line3, 8, "0001FF?0");
    QTest::newRow("address column not hexadecimal") << addressNotHex << 0xFF80 << false << 0;
    QByteArray allNotHex = good;
    for (int at = 0; (at = allNotHex.indexOf("0001FF", at)) >= 0;)
        allNotHex.replace(at, 8, "LINE:   ");
    QTest::newRow("no hexadecimal column at all") << allNotHex << -1 << false << 0;

    QTest::newRow("nine lines") << Answer(0x80).chopped(1) + Answer(0x100, "\r\n", "").mid(2)
                                << 0x80 << false << 0;
    QByteArray sevenLines = Answer(0x80);
    const qsizetype lastLine = sevenLines.indexOf("000000F0");
    sevenLines.remove(lastLine, sevenLines.size() - 1 - lastLine);
    QTest::newRow("seven lines") << sevenLines << 0x80 << false << 0;
    QTest::newRow("empty line before the prompt")
        << good.chopped(1) + "\r\n>" << 0xFF80 << false << 0;
    QTest::newRow("text before the listing on its first line")
        << "DF " + good.mid(4) << 0xFF80 << false << 0;
    QTest::newRow("an earlier listing's tail first")
        << "00000000  41 42 \r\n" + good << 0xFF80 << false << 0;
}

void TestBlockVerifier::verifies() {
    QFETCH(QByteArray, answer);
    QFETCH(int, expected);
    QFETCH(bool, ok);
    QFETCH(int, address);
    const VerifiedBlock block =
        VerifyBlock(answer, expected < 0 ? std::nullopt : std::optional<quint16>(expected));
    QCOMPARE(block.ok, ok);
    if (ok) {
        QCOMPARE(int(block.address), address);
        // What the verifier takes, the listing parser reads whole.
        QCOMPARE(BlockBytes(ParseListing(answer), 128), Image());
    }
}

void TestBlockVerifier::completionNotice_data() {
    QTest::addColumn<quint32>("readAgain");
    QTest::addColumn<quint32>("filled");
    QTest::addColumn<QString>("notice");
    QTest::newRow("every block read well") << 0u << 0u << "Reading is complete";
    QTest::newRow("one block read again")
        << 1u << 0u << "Reading is complete\n\n1 block read again";
    QTest::newRow("read again and filled")
        << 2u << 1u << "Reading is complete\n\n2 blocks read again, 1 block filled: 00000400";
    QTest::newRow("more filled than shown")
        << 12u << 10u
        << "Reading is complete\n\n12 blocks read again, 10 blocks filled: 00000400, 00000480, "
           "00000500, 00000580, 00000600, 00000680, 00000700, 00000780, ...";
}

void TestBlockVerifier::completionNotice() {
    QFETCH(quint32, readAgain);
    QFETCH(quint32, filled);
    QFETCH(QString, notice);
    DumpResult result;
    result.readAgain = readAgain;
    result.filled = filled;
    for (quint32 i = 0; i < filled && i < quint32(kFilledAddressesShown); ++i)
        result.filledAt << 0x400 + i * 0x80;
    QCOMPARE(CompletionNotice(result), notice);
}

MARVOLI_TEST_MAIN(TestBlockVerifier)
#include "tst_blockverifier.moc"
