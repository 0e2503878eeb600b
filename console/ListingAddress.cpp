/*
 * Checks a listing's address against the block's offset, by one fixed rule once the numbering is
 * known.
 */
#include "ListingAddress.h"

bool ListingAddress::Fits(quint32 listed, quint32 offset) {
    const quint32 segment = offset >> 16;
    switch (m_numbering) {
    case Numbering::Whole:
        return listed == offset;
    case Numbering::FromSegment:
        return listed == (offset & 0xFFFF);
    case Numbering::FromZero:
        return listed == 0;
    case Numbering::Unknown:
        break;
    }
    if (quint16(listed) != quint16(offset))
        return false;
    const quint32 high = listed >> 16;
    if (segment == 0)
        return high == 0;
    // For offset 0x12000, a listed 0x12000 settles on Whole and 0x2000 on FromSegment; 0x32000 is
    // refused and teaches nothing.
    if (high == segment)
        m_numbering = Numbering::Whole;
    else if (high == 0)
        m_numbering = Numbering::FromSegment;
    else
        return false;
    return true;
}
