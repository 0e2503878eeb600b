// The block verifier on arbitrary console answers: an answer it takes holds
// eight lines whose addresses rise by 16 from the one it reports, each with
// the pairs of the bytes it reports, and the same listing is found among the
// listings of the whole text. The address check never takes a listing of
// another block's low 16 bits.
#include "BlockVerifier.h"
#include "ListingAddress.h"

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
    // The first four bytes are the block's offset.
    quint32 offset = 0;
    if (size >= 4) {
        offset = quint32(data[0]) | quint32(data[1]) << 8 | quint32(data[2]) << 16 |
                 quint32(data[3]) << 24;
        data += 4;
        size -= 4;
    }
    const QByteArray answer(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const VerifiedBlock block = VerifyBlock(answer);
    const QList<VerifiedBlock> all = FindListings(answer);
    if (!block.ok)
        return 0;
    Check(block.bytes.size() == kListingLines * kPairsPerLine);
    Check(block.end > 0 && block.end <= answer.size() && answer[block.end - 1] == '>');
    Check(!all.isEmpty() && all.first().address == block.address &&
          all.first().bytes == block.bytes);
    const QByteArray lower = answer.toLower();
    for (int line = 0; line < kListingLines; ++line) {
        QByteArray text = Hex(quint16(block.address + 16 * line), 4) + "  ";
        for (int i = 0; i < kPairsPerLine; ++i)
            text += Hex(quint8(block.bytes[line * kPairsPerLine + i]), 2) + ' ';
        Check(lower.contains(text));
    }
    ListingAddress address;
    if (address.Fits(block.address, offset))
        Check(quint16(block.address) == quint16(offset));
    return 0;
}
