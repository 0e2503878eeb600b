#include "BlockReader.h"

#include "BlockPlan.h"
#include "ConsoleExchange.h"
#include "MemoryDump.h"

BlockReader::BlockReader(ConsoleExchange& exchange, const DumpRange& range, int retries,
                         ListingAddress& numbering)
    : m_exchange(exchange), m_range(range), m_retries(retries), m_numbering(numbering) {}

BlockReader::End BlockReader::Read(quint32 first, quint32 count) {
    MemoryDump dump(m_exchange, BlockPlan(m_range.BlockAddress(first), count * m_range.blockSize,
                                          m_range.area, m_range.segCmd, m_range.adrCmd));
    dump.SetReads(m_retries + 1);
    dump.UseNumbering(m_numbering);
    quint32 done = 0;
    bool stopped = false;
    dump.OnStarted = [&] {
        if (OnStarted)
            OnStarted();
        // A stop asked for while the drive was being woken: no block is begun.
        if (StopWanted && StopWanted()) {
            stopped = true;
            dump.Stop();
        }
    };
    dump.OnBlock = [&](const MemoryDump::Block& block) {
        const BlockState outcome = block.filled      ? BlockState::Filled
                                   : block.reads > 1 ? BlockState::ReadAgain
                                                     : BlockState::Good;
        OnBlock(first + done++, block.bytes, outcome);
        // Asked here, between blocks, the stop cuts no block's wait.
        if (done < count && StopWanted && StopWanted()) {
            stopped = true;
            dump.Stop();
        }
    };
    const DumpResult result = dump.Run();
    // The stop's mark must not end a later command's wait.
    m_exchange.ClearAnswer();
    if (result.end == DumpResult::End::NoAnswer)
        return End::NoAnswer;
    return stopped ? End::Stopped : End::Finished;
}
