// The block verifier on arbitrary console answers: an answer it takes holds
// eight lines whose addresses rise by 16 from the one it reports, and the
// listing parser reads exactly one whole block from it, the bytes printed in
// those lines.
#include "BlockVerifier.h"
#include "ListingParser.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition) {
    if (!condition)
        abort();
}

QByteArray Hex(quint32 value, int digits) {
    return QByteArray::number(value, 16).rightJustified(digits, '0');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first three bytes choose the expected address, or none.
    std::optional<quint16> expected;
    if (size >= 3) {
        if (data[0] & 1)
            expected = quint16(data[1] | data[2] << 8);
        data += 3;
        size -= 3;
    }
    const QByteArray answer(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const VerifiedBlock block = VerifyBlock(answer, expected);
    if (!block.ok)
        return 0;
    if (expected)
        Check(block.address == *expected);
    const ListingParse parse = ParseListing(answer);
    Check(parse.found && parse.count == kListingLines * kPairsPerLine);
    // Each line's address and pairs, in lower case, stand in the lower-cased answer.
    const QByteArray lower = answer.toLower();
    for (int line = 0; line < kListingLines; ++line) {
        QByteArray text = Hex(quint16(block.address + 16 * line), 4) + "  ";
        for (int i = 0; i < kPairsPerLine; ++i)
            text += Hex(quint8(parse.buffer[line * kPairsPerLine + i]), 2) + ' ';
        Check(lower.contains(text + ' '));
    }
    return 0;
}
