// The block verifier on arbitrary console answers: a block it takes is always
// 128 bytes whose listing, printed again, is in the answer as taken.
#include "BlockVerifier.h"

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
    if (!block.ok) {
        Check(block.bytes.isEmpty());
        return 0;
    }
    Check(block.bytes.size() == kListingLines * kPairsPerLine);
    if (expected)
        Check(block.address == *expected);
    // Each line's pairs, in lower case, stand in the lower-cased answer.
    const QByteArray lower = answer.toLower();
    for (int line = 0; line < kListingLines; ++line) {
        QByteArray pairs = Hex(quint16(block.address + 16 * line), 4) + "  ";
        for (int i = 0; i < kPairsPerLine; ++i)
            pairs += Hex(quint8(block.bytes[line * kPairsPerLine + i]), 2) + ' ';
        Check(lower.contains(pairs));
    }
    Check(answer.contains('>'));
    return 0;
}
