#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

// A dump block is taken only from a listing that is this block's, whole: eight
// lines of an address column of eight hexadecimal digits, two spaces, sixteen
// pairs of two hexadecimal digits each followed by a space, one more space and
// any text; then the prompt at a line start (what follows it is not looked at).
// Text before the listing holds no double space (the command's echo, a line
// end). The address columns rise by 16 a line in their low 16 bits, so a
// console that numbers its lines from the segment's start reads the same as one
// that shows the whole address. A column that is not a hexadecimal number
// cannot show whose listing it is, and makes the listing invalid.
// The listing parser then reads exactly the block's bytes from it.
struct VerifiedBlock {
    bool ok = false;
    quint16 address = 0; // low 16 bits of the first line's address when ok
};

inline constexpr int kListingLines = 8;
inline constexpr int kPairsPerLine = 16;

// expectedAddress: the low 16 bits the first line's address must have; none
// takes any.
VerifiedBlock VerifyBlock(QByteArrayView answer, std::optional<quint16> expectedAddress);
