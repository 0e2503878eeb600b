// Damaged listings on the block verifier: the input chooses the layout, the
// bytes and one line's damage (a pair lost, doubled or inserted, a run lost
// that holds a space, a pair lost and a space more or less). The sound
// listing reads as its bytes; the damaged one is refused or reads as its own
// bytes, never others, alone and among the listings of a longer text.
#include "BlockVerifier.h"
#include "ListingDamage.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition) {
    if (!condition)
        abort();
}

constexpr size_t kHead = 11;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHead)
        return 0;
    static const QByteArray lineEnds[] = {"\r\n", "\r", "\n", "\n\r"};
    static const int trailing[] = {0, 1, 2, 3, 5, 13, 16, 20};
    static const char marks[] = {'.', ' ', '_', '*', '?', '~'};
    const ListingLayout layout{.lineEnd = lineEnds[data[0] >> 3 & 3],
                               .textColumn = TextColumn(data[0] % 3),
                               .addressColumn = AddressColumn(data[2] / 8 % 3),
                               .lowerCase = (data[0] & 4) != 0,
                               .trailingSpaces = trailing[data[0] >> 5],
                               .unprintable = marks[data[1] / 6 % std::size(marks)]};
    const ListingDamage damage{.kind = LineDamage(data[1] % 6),
                               .line = data[2] % kListingLines,
                               .pair = data[3],
                               .value = data[4],
                               .space = data[5],
                               .before = data[6] & 7,
                               .after = data[6] >> 4 & 7};
    const quint32 address = (quint32(data[7]) | quint32(data[8]) << 8 | quint32(data[9]) << 16 |
                             quint32(data[10]) << 24) &
                            ~0x7Fu;
    // The rest of the input is the block's bytes, repeated to fill it.
    QByteArray bytes(kListingLines * kPairsPerLine, '\0');
    if (size > kHead)
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(data[kHead + size_t(i) % (size - kHead)]);

    const VerifiedBlock sound = VerifyBlock(DamagedListing(address, bytes, layout, {}));
    const quint32 listed = layout.addressColumn == AddressColumn::Whole           ? address
                           : layout.addressColumn == AddressColumn::SegmentOffset ? address & 0xFFFF
                                                                                  : 0;
    Check(sound.ok && sound.bytes == bytes && sound.address == listed);

    const QByteArray damaged = DamagedListing(address, bytes, layout, damage);
    const VerifiedBlock block = VerifyBlock(damaged);
    Check(!block.ok || block.bytes == bytes);
    for (const VerifiedBlock& found : FindListings("\r\n>" + damaged + damaged))
        Check(found.bytes == bytes);
    return 0;
}
