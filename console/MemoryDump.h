#pragma once

// The memory dump engine: reads a BlockPlan's blocks through the console's
// listings, one command exchange after the other.
//
// How a caller drives it: create a ConsoleExchange on its line, feed it every
// received chunk (Receive) and a tick every 200 ms (Tick) from the event loop,
// set its TimeoutTicks; then create a MemoryDump on the exchange and a plan,
// set the callbacks and call Run(). Run() returns when the range is done or
// after Stop() (which may be called from an event handled inside Run(), as a
// Stop click is); a line error leaves it as the line raised it. Received data,
// ticks and Stop() all reach the dump through the event loop that its waits run.
//
//     ConsoleExchange exchange(&line);
//     MemoryDump dump(exchange, BlockPlan(0, 0x80000, "DF", "BS", "ST"));
//     dump.OnStarted = [&] { file.open(...); };
//     dump.OnBlock = [&](const QByteArray& bytes) { file.write(bytes); };
//     dump.Run();

#include "BlockPlan.h"

#include <QByteArray>
#include <functional>

class ConsoleExchange;

class MemoryDump {
public:
    MemoryDump(ConsoleExchange& exchange, const BlockPlan& plan);
    MemoryDump(const MemoryDump&) = delete;
    MemoryDump& operator=(const MemoryDump&) = delete;

    // After the start commands, before the first block: the output is created.
    std::function<void()> OnStarted;
    // One block's bytes, in address order.
    std::function<void(const QByteArray&)> OnBlock;
    // The progress position (two-byte units) once a block is done.
    std::function<void(int)> OnProgress;

    void Run();
    // The running command's wait ends at once; the dump ends after its block.
    void Stop();
    // The dump may go on with its next block.
    bool Reading() const { return m_reading; }

    // The listing in the exchange's RxBuffer as one block for OnBlock: the
    // listed bytes, or the filler when their count is wrong.
    static void ParseBlock(ConsoleExchange& exchange, int expected,
                           const std::function<void(const QByteArray&)>& write);

private:
    ConsoleExchange& m_exchange;
    BlockPlan m_plan;
    bool m_reading = true;
};
