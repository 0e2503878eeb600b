// The listing parser on arbitrary console answers: the count and buffer rules
// hold whatever the drive sends, and nothing is stored beyond the buffer (the
// buffer is indexed with Qt's bounds assertions on).
#include "ListingParser.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition) {
    if (!condition)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first two bytes choose the expected block size, so that the count
    // matches now and then, also beyond the buffer.
    int expected = 128;
    if (size >= 2) {
        expected = (data[0] | data[1] << 8) % (kBlockBufferSize + 64);
        data += 2;
        size -= 2;
    }
    const QByteArray answer(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ListingParse parse = ParseListing(answer);

    Check(parse.buffer.size() == kBlockBufferSize);
    Check(parse.count >= 0);
    Check(parse.found == answer.contains("  "));
    if (!parse.found)
        Check(parse.count == 0 && parse.buffer == QByteArray(kBlockBufferSize, '\0'));
    // Every pair takes at least one byte of the answer.
    Check(parse.count <= answer.size());
    // Nothing is stored past the pairs counted.
    if (parse.count < kBlockBufferSize)
        Check(parse.buffer.mid(parse.count) == QByteArray(kBlockBufferSize - parse.count, '\0'));

    const QByteArray block = BlockBytes(parse, expected);
    Check(block.size() == expected);
    if (parse.count == expected && expected <= kBlockBufferSize)
        Check(block == parse.buffer.left(expected));
    else
        Check(block == BadSectorBlock(expected));
    Check(BadSectorBlock(expected).left(10) == QByteArray("Bad sector").left(expected));
    return 0;
}
