#pragma once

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
    // The console numbers every listing from 0: no block's address could be checked.
    bool addressesUnchecked = false;
};

// Said of a dump whose console numbers every listing from 0.
inline const QString kAddressesUnchecked = QStringLiteral(
    "The console numbers every listing from 0, so no block's address could be checked.");

// At most this many filled addresses are kept and shown.
inline constexpr int kFilledAddressesShown = 8;

// "Reading is complete", and when a block took more than one read a line with
// the counts and the first filled addresses, e.g. "2 blocks read again, 1 block
// filled: 00000400"; a line more when the addresses could not be checked.
QString CompletionNotice(const DumpResult& result);
