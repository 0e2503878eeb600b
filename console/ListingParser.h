#pragma once

#include <QByteArray>

// The console lists memory as lines of an 8-character address, two spaces, the
// bytes as hexadecimal pairs each followed by a space, one more space, then a
// text column. Only runs of two spaces are taken as column separators.

inline constexpr int kBlockBufferSize = 1024;

struct ListingParse {
    // The answer holds a double space; otherwise nothing is written and the
    // answer is kept for more to arrive.
    bool found = false;
    // Pairs counted; may exceed kBlockBufferSize, storing stops at the buffer's end.
    int count = 0;
    // kBlockBufferSize bytes, zero where nothing was stored.
    QByteArray buffer;
};

// Reads the listing in a console answer into the block buffer.
ListingParse ParseListing(const QByteArray& answer);

// The block written in place of a listing with the wrong number of bytes, so that
// the dump file keeps its alignment: "Bad sector", then zeros, expected bytes.
QByteArray BadSectorBlock(int expected);

// The block for the dump file: the first expected bytes of the buffer when the
// count is right, else the filler.
QByteArray BlockBytes(const ListingParse& parse, int expected);
