#pragma once

// The memory dump engine: reads a BlockPlan's blocks through the console's
// listings, one command exchange after the other, and delivers each block
// once its listing is verified as this block's, whole.
//
// How a caller drives it: create a ConsoleExchange on its line, feed it every
// received chunk (Receive) and a tick every ConsoleExchange::kTickMs (Tick)
// from the event loop; then create a MemoryDump on the exchange and a plan,
// set the callbacks and call Run(). Run() returns when the range is done,
// after Stop() (which may be called from an event handled inside Run(), as a
// Stop click is), or when the drive does not answer; a line error or an error
// raised by a callback leaves it as raised. Received data, ticks and Stop() all
// reach the dump through the event loop that its waits run.
//
//     ConsoleExchange exchange(&line);
//     MemoryDump dump(exchange, BlockPlan(0, 0x80000, "DF", "BS", "ST"));
//     dump.OnStarted = [&] { file.open(...); };
//     dump.OnBlock = [&](const MemoryDump::Block& block) { file.write(block.bytes); };
//     const DumpResult result = dump.Run();
//
// A block is taken only from a whole listing that starts at the block's own
// address by the console's numbering (ListingAddress), after segment and
// address commands that the console did not refuse. A listing that only a
// weaker numbering than the one held so far explains is taken when a second
// read shows it alike, with bytes other than those of the place the console
// would have stayed at had it ignored a command. A try that fails (a garbled, short or foreign
// listing, a refused command, a console error, a time-out) is followed by a
// wait until the line has carried no answer text for longer than the drive's
// recent answers took: then every late answer has come, and the next command's
// answer is its own. A listing of this block among the late answers is taken;
// otherwise the block is read again, up to three more times, then written as
// the filler, so every block keeps its place. A block cut by Stop is not
// written, and a Stop before the first block leaves the output uncreated. The
// commands for a block that reads well are its segment, address and read
// commands, once.

#include "BlockPlan.h"
#include "DumpResult.h"
#include "ListingAddress.h"

#include <QByteArray>
#include <QHash>
#include <functional>

class ConsoleExchange;
struct VerifiedBlock;

class MemoryDump {
public:
    // Reads of one block before it is filled.
    static constexpr int kReads = 4;

    MemoryDump(ConsoleExchange& exchange, const BlockPlan& plan);
    MemoryDump(const MemoryDump&) = delete;
    MemoryDump& operator=(const MemoryDump&) = delete;

    // One block for the output, in address order.
    struct Block {
        quint32 offset = 0;
        QByteArray bytes; // the block's bytes, or the filler
        int reads = 1;    // the reads it took
        bool filled = false;
    };

    // After the start commands, before the first block: the output is created.
    std::function<void()> OnStarted;
    std::function<void(const Block&)> OnBlock;
    // The progress position (two-byte units) once a block is done.
    std::function<void(int)> OnProgress;

    // Reads of one block before it is filled, kReads unless set (at least 1).
    void SetReads(int reads) { m_reads = qMax(1, reads); }
    // What the listings show of the console's numbering, kept by the caller
    // across runs over the same console (a resume, a verify pass); the dump
    // learns into it. Unless set, each run starts knowing nothing.
    void UseNumbering(ListingAddress& numbering) { m_address = &numbering; }

    DumpResult Run();
    // The running command's wait ends at once; the dump ends after its block.
    void Stop();
    // The dump may go on with its next block.
    bool Reading() const { return m_reading; }

    // The block for the output from a verified listing: its bytes, or the
    // filler when they are not expected bytes.
    static QByteArray ParseBlock(const VerifiedBlock& listing, int expected);

private:
    enum class Read { Accepted, Weaker, Failed, TimedOut, Cut };
    struct Try;
    // A block's tries, up to its reads, each after the line went quiet from
    // the one before: its bytes, or how it ended otherwise.
    enum class Outcome { Taken, Filled, NoAnswer, Cut };
    Outcome ReadWithTries(Block* out);
    Try ReadBlock(quint32 offset);
    void Take(Block* out, const VerifiedBlock& listing);
    void KeepPlace(quint32 offset, const QByteArray& bytes);
    bool Moved(quint32 offset, const VerifiedBlock& listing);
    bool Recover(quint32 offset, bool refused, VerifiedBlock* late);
    void LetLineGoQuiet();

    ConsoleExchange& m_exchange;
    BlockPlan m_plan;
    ListingAddress m_ownNumbering;
    ListingAddress* m_address = &m_ownNumbering;
    // The bytes of the blocks read in segment 0 and at segments' starts: the
    // places that a console which did not move would list (Moved).
    QHash<quint32, QByteArray> m_places;
    quint32 m_lastSegment = 0; // the last block taken's
    bool m_reading = true;
    int m_reads = kReads;
};
