// Listings of random bytes in every layout the simulated drive prints, with
// one line damaged (a pair lost, doubled or inserted, a run lost that holds a
// separator space, a pair lost and a space more or less), or every line
// damaged alike: the verifier refuses them or reads their own bytes, never
// others; undamaged, it reads every one.
#include "Application.h"
#include "BlockVerifier.h"
#include "ListingDamage.h"
#include "TestSupport.h"

#include <QRandomGenerator>
#include <QTest>

Q_DECLARE_METATYPE(TextColumn)
Q_DECLARE_METATYPE(LineDamage)

namespace {

// Where the bytes come from: any byte; bytes no text column shows as
// themselves; hex digits and spaces, whose text column reads like pairs.
enum class Bytes { Any, Unprintable, PairLike };

QByteArray RandomBytes(QRandomGenerator& random, Bytes kind) {
    static const QByteArray pairLike = "0123456789ABCDEFabcdef    ";
    QByteArray bytes(kListingLines * kPairsPerLine, '\0');
    for (char& b : bytes) {
        switch (kind) {
        case Bytes::Any:
            b = char(random.bounded(256));
            break;
        case Bytes::Unprintable: {
            const int v = random.bounded(0x20 + 0x81);
            b = char(v < 0x20 ? v : v - 0x20 + 0x7F);
            break;
        }
        case Bytes::PairLike:
            b = pairLike[random.bounded(int(pairLike.size()))];
            break;
        }
    }
    return bytes;
}

ListingLayout RandomLayout(QRandomGenerator& random, TextColumn textColumn) {
    static const QByteArray lineEnds[] = {"\r\n", "\r", "\n", "\n\r"};
    static const char marks[] = {'.', ' ', '_'};
    return {.lineEnd = lineEnds[random.bounded(4)],
            .textColumn = textColumn,
            .addressColumn = AddressColumn(random.bounded(3)),
            .lowerCase = random.bounded(2) == 1,
            .trailingSpaces = random.bounded(4),
            .unprintable = marks[random.bounded(3)]};
}

ListingDamage RandomDamage(QRandomGenerator& random, LineDamage kind, bool everyLine) {
    return {.kind = kind,
            .line = everyLine ? -1 : random.bounded(kListingLines),
            .pair = random.bounded(17),
            .value = quint8(random.bounded(256)),
            .space = random.bounded(200),
            .before = random.bounded(6),
            .after = random.bounded(6)};
}

// The first line's address column.
quint32 Listed(const ListingLayout& layout, quint32 address) {
    switch (layout.addressColumn) {
    case AddressColumn::Whole:
        return address;
    case AddressColumn::SegmentOffset:
        return address & 0xFFFF;
    case AddressColumn::FromZero:
        return 0;
    }
    return address;
}

} // namespace

class TestListingDamage : public QObject {
    Q_OBJECT
private slots:
    void damagedListingsReadAsTheirOwnOrNot_data();
    void damagedListingsReadAsTheirOwnOrNot();
};

void TestListingDamage::damagedListingsReadAsTheirOwnOrNot_data() {
    QTest::addColumn<TextColumn>("textColumn");
    QTest::addColumn<LineDamage>("damage");
    QTest::addColumn<bool>("everyLine");
    const std::pair<const char*, TextColumn> columns[] = {
        {"separated text column", TextColumn::Separated},
        {"joined text column", TextColumn::Joined},
        {"no text column", TextColumn::None}};
    const std::pair<const char*, LineDamage> damages[] = {
        {"pair lost", LineDamage::RemovedPair},
        {"pair doubled", LineDamage::DoubledPair},
        {"pair inserted", LineDamage::InsertedPair},
        {"run with a space lost", LineDamage::LostRun},
        {"pair lost, a space more or less", LineDamage::PairAndSpace}};
    for (const auto& [columnName, column] : columns)
        for (const auto& [damageName, damage] : damages)
            for (bool everyLine : {false, true})
                QTest::addRow("%s, %s, %s", columnName, damageName,
                              everyLine ? "every line" : "one line")
                    << column << damage << everyLine;
}

void TestListingDamage::damagedListingsReadAsTheirOwnOrNot() {
    QFETCH(TextColumn, textColumn);
    QFETCH(LineDamage, damage);
    QFETCH(bool, everyLine);
    QRandomGenerator random(0x5EED0000u + quint32(textColumn) * 16 + quint32(damage) * 2 +
                            everyLine);
    // Bytes made to read like pairs can make every line's damage a listing of
    // its own in principle; one damaged line among sound ones never can.
    const QList<Bytes> kinds = everyLine ? QList{Bytes::Any, Bytes::Unprintable}
                                         : QList{Bytes::Any, Bytes::Unprintable, Bytes::PairLike};
    for (int i = 0; i < 3000; ++i) {
        const QByteArray bytes = RandomBytes(random, kinds[i % kinds.size()]);
        const ListingLayout layout = RandomLayout(random, textColumn);
        const quint32 address = random.generate() & ~0x7Fu;

        const QByteArray sound = DamagedListing(address, bytes, layout, {});
        const VerifiedBlock read = VerifyBlock(sound);
        QVERIFY2(read.ok && read.bytes == bytes && read.address == Listed(layout, address),
                 sound.constData());

        const QByteArray damaged =
            DamagedListing(address, bytes, layout, RandomDamage(random, damage, everyLine));
        QVERIFY(damaged != sound);
        const VerifiedBlock block = VerifyBlock(damaged);
        QVERIFY2(!block.ok || block.bytes == bytes, damaged.constData());
        for (const VerifiedBlock& found : FindListings(damaged))
            QVERIFY2(found.bytes == bytes, damaged.constData());
    }
}

MARVOLI_TEST_MAIN(TestListingDamage)
#include "tst_listingdamage.moc"
