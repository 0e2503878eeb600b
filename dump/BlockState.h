#pragma once

#include "BlockPlan.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

// What the dump knows of one block. The values are the bytes of the state
// file, so that the file reads as text.
enum class BlockState : char {
    Unread = '.',
    Good = 'G',      // read well at the first try
    ReadAgain = 'R', // read well after one or more re-reads, or after two reads disagreed
    Filled = 'F',    // every try failed: the filler stands in the dump file
    Unstable = 'U',  // no two reads agreed: the first read stands in the dump file
};

// A block that needs no further read.
inline bool IsDone(BlockState state) {
    return state == BlockState::Good || state == BlockState::ReadAgain;
}

bool IsBlockState(char byte);
QString BlockStateName(BlockState state); // "good", "read again", ...

// The part of a dump that a state file belongs to: a resume must ask for the same.
struct DumpRange {
    QByteArray area;
    QByteArray segCmd;
    QByteArray adrCmd;
    quint32 start = 0;
    quint32 len = 0;
    quint32 blockSize = BlockPlan::kBlockSize;

    // The window's range model: its blocks, and whether they fit below 2^32.
    BlockPlan Plan() const { return BlockPlan(start, len, area, segCmd, adrCmd); }
    quint32 Blocks() const { return BlockPlan::BlocksIn(len); }
    quint32 BlockAddress(quint32 index) const { return start + index * blockSize; }
    QString Describe() const; // "DF $00000000 + $00080000, BS/ST, 128-byte blocks"
    bool operator==(const DumpRange&) const = default;
};

// Consecutive blocks, by index.
struct BlockRange {
    quint32 first = 0;
    quint32 last = 0;
};

// The runs of consecutive blocks whose state passes the test, in order.
QList<BlockRange> RunsOf(const QList<BlockState>& states,
                         const std::function<bool(BlockState)>& test);
