#pragma once

// Reads runs of a range's blocks through the dump engine and reports each
// block with its outcome, in address order. A stop asked for between blocks
// ends the run after the block in progress; that block is still reported.

#include "BlockState.h"

#include <QByteArray>
#include <functional>

class ConsoleExchange;
class ListingAddress;

class BlockReader {
public:
    enum class End { Finished, Stopped, NoAnswer };

    // numbering: what the listings so far showed of the console's numbering;
    // every run learns into it.
    BlockReader(ConsoleExchange& exchange, const DumpRange& range, int retries,
                ListingAddress& numbering);

    // Once per run, after the start commands, before its first block.
    std::function<void()> OnStarted;
    // outcome: Good, ReadAgain or Filled (then bytes are the filler).
    std::function<void(quint32 index, const QByteArray& bytes, BlockState outcome)> OnBlock;
    // Asked after the start commands and after every block: true ends the run there.
    std::function<bool()> StopWanted;

    // Reads blocks first .. first + count - 1.
    End Read(quint32 first, quint32 count);

private:
    ConsoleExchange& m_exchange;
    DumpRange m_range;
    int m_retries;
    ListingAddress& m_numbering;
};
