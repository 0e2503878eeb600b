#pragma once

// The memory dump engine: reads a BlockPlan's blocks through the console's
// listings, one command exchange after the other, and delivers each block
// once its listing is verified as this block's, whole.
//
// How a caller drives it: create a ConsoleExchange on its line, feed it every
// received chunk (Receive) and a tick every 200 ms (Tick) from the event loop,
// and set its TimeoutTicks; then create a MemoryDump on the exchange and a
// plan, set the callbacks and call Run(). Run() returns when the range is done,
// after Stop() (which may be called from an event handled inside Run(), as a
// Stop click is), or when the drive does not answer; a line error or an error
// raised by a callback leaves it as raised. Received data, ticks and Stop() all
// reach the dump through the event loop that its waits run.
//
//     ConsoleExchange exchange(&line);
//     exchange.TimeoutTicks = 50;
//     MemoryDump dump(exchange, BlockPlan(0, 0x80000, "DF", "BS", "ST"));
//     dump.OnStarted = [&] { file.open(...); };
//     dump.OnBlock = [&](const QByteArray& bytes) { file.write(bytes); };
//     const DumpResult result = dump.Run();
//
// A block whose answer is garbled, short, a console error, a time-out or
// another block's listing is read again, after the line has gone quiet, up to
// three more times; then it is written as the filler, so every block keeps its
// place. A block cut by Stop is not written. The commands for a block that
// reads well are its segment, address and read commands, once.

#include "BlockPlan.h"
#include "DumpResult.h"

#include <QByteArray>
#include <functional>
#include <optional>

class ConsoleExchange;
struct VerifiedBlock;

class MemoryDump {
public:
    // Reads of one block before it is filled.
    static constexpr int kReads = 4;

    MemoryDump(ConsoleExchange& exchange, const BlockPlan& plan);
    MemoryDump(const MemoryDump&) = delete;
    MemoryDump& operator=(const MemoryDump&) = delete;

    // After the start commands, before the first block: the output is created.
    std::function<void()> OnStarted;
    // One block's 128 bytes, in address order.
    std::function<void(const QByteArray&)> OnBlock;
    // Just before OnBlock: the reads the block took, and whether it is the filler.
    std::function<void(int reads, bool filled)> OnBlockReads;
    // The progress position (two-byte units) once a block is done.
    std::function<void(int)> OnProgress;

    // Reads of one block before it is filled, kReads unless set (at least 1).
    void SetReads(int reads) { m_reads = qMax(1, reads); }

    DumpResult Run();
    // The running command's wait ends at once; the dump ends after its block.
    void Stop();
    // The dump may go on with its next block.
    bool Reading() const { return m_reading; }

    // The listing in the exchange's RxBuffer as one block for write: the listed
    // bytes, or the filler when their count is wrong. The dump passes it only
    // verified listings.
    static void ParseBlock(ConsoleExchange& exchange, int expected,
                           const std::function<void(const QByteArray&)>& write);

private:
    enum class Read { Accepted, Failed, TimedOut, Cut };
    Read ReadBlock(quint32 offset, std::optional<quint16> expected, VerifiedBlock* verified);
    void LetLineGoQuiet();

    ConsoleExchange& m_exchange;
    BlockPlan m_plan;
    bool m_reading = true;
    int m_reads = kReads;
};
