#pragma once

#include <QtGlobal>

// Whose listing a block's listing is, from its first address column. Consoles
// number their listings in one of three ways: by the whole address, from the
// segment's start (the low 16 bits), or every listing from 0. The first two
// agree in segment 0; a listing in another segment tells them apart, and from
// then on the whole column is checked, so a listing of segment 0 in place of
// segment 1 is refused. A console that numbers from 0 gives no address to
// check; the dump decides that only after it has read a block so twice.
class ListingAddress {
public:
    enum class Numbering { Unknown, Whole, FromSegment, FromZero };

    // True when a listing whose first line shows listed can be the block at
    // offset; learns the numbering from a listing in a segment other than 0.
    bool Fits(quint32 listed, quint32 offset);
    // A listing at 0 for a block elsewhere: a console that numbers from 0, or
    // the console at the wrong place.
    static bool FromZeroLike(quint32 listed, quint32 offset) {
        return listed == 0 && quint16(offset) != 0;
    }
    void SetFromZero() { m_numbering = Numbering::FromZero; }
    Numbering Seen() const { return m_numbering; }

private:
    Numbering m_numbering = Numbering::Unknown;
};
