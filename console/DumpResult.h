#pragma once

#include "ListingAddress.h"

#include <QList>
#include <QString>

// How a memory dump went, for the notice at its end.
struct DumpResult {
    enum class End {
        Finished, // every block of the range is in the output
        Stopped,  // Stop: the output ends at the last whole block
        NoAnswer, // the drive answered neither start command, or a block's every read timed out
    };
    End end = End::Finished;
    quint32 blocksWritten = 0; // fillers included
    quint32 readAgain = 0;     // blocks that took more than one read, filled ones included
    quint32 filled = 0;        // blocks written as the filler
    QList<quint32> filledAt;   // the first filled blocks' addresses
    // The numbering the blocks were checked by, and from which block on when it
    // is weaker than the whole address.
    ListingAddress::Numbering numbering = ListingAddress::Numbering::Whole;
    quint32 weakFrom = 0;
};

// How far the blocks' addresses were checked, when not whole; empty when whole.
QString AddressCheckNote(ListingAddress::Numbering numbering, quint32 weakFrom);

// At most this many filled addresses are kept and shown.
inline constexpr int kFilledAddressesShown = 8;

// "Reading is complete", and when a block took more than one read a line with
// the counts and the first filled addresses, e.g. "2 blocks read again, 1 block
// filled: 00000400"; a line more when the addresses were not checked whole.
QString CompletionNotice(const DumpResult& result);
