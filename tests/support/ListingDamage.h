#pragma once

#include "ConsoleListing.h"

#include <QByteArray>

// A console's listing with one kind of damage that a noisy line or a
// console's own slip can do to its lines, for the checks that a damaged
// listing is never read as other bytes than its own.
enum class LineDamage {
    None,
    RemovedPair,  // one pair and its space lost
    DoubledPair,  // one pair and its space twice
    InsertedPair, // a pair and its space more, before pair `pair` (16: after the last)
    LostRun,      // a run of characters lost that holds one of the line's spaces
    PairAndSpace, // one pair lost, and one space more or less elsewhere in the line
};

struct ListingDamage {
    LineDamage kind = LineDamage::None;
    int line = 0;     // the line damaged, 0..7; -1: every line alike
    int pair = 0;     // the pair it happens to
    quint8 value = 0; // the pair inserted
    // LostRun: the space the run holds (counted among the line's spaces,
    // wrapping), with this many characters before and after it.
    // PairAndSpace: where a space is added (even) or which one goes (odd).
    int space = 0;
    int before = 0;
    int after = 0;
};

// The read command's echo, the listing of bytes (16 a line) at address in
// layout with its damage, and the prompt.
QByteArray DamagedListing(quint32 address, const QByteArray& bytes, const ListingLayout& layout,
                          const ListingDamage& damage);
