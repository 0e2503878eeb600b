#include "BlockReader.h"

#include "BlockPlan.h"
#include "ConsoleExchange.h"
#include "ListingParser.h"
#include "MemoryDump.h"

#include <optional>

BlockReader::BlockReader(ConsoleExchange& exchange, const DumpRange& range)
    : m_exchange(exchange), m_range(range) {}

bool BlockReader::Read(quint32 first, quint32 count) {
    const int size = int(m_range.blockSize);
    MemoryDump dump(m_exchange, BlockPlan(m_range.BlockAddress(first), count * m_range.blockSize,
                                          m_range.area, m_range.segCmd, m_range.adrCmd));
    const QByteArray filler = BadSectorBlock(size);
    std::optional<QByteArray> listed;
    quint32 done = 0;
    bool stopped = false;
    dump.OnStarted = [this] {
        if (OnStarted)
            OnStarted();
    };
    dump.OnBlock = [&](const QByteArray& bytes) { listed = bytes; };
    // Every block ends with its progress, whether it gave bytes or not.
    dump.OnProgress = [&](int) {
        const quint32 index = first + done++;
        const bool good = listed && *listed != filler;
        OnBlock(index, good ? *listed : filler, good ? BlockState::Good : BlockState::Filled);
        listed.reset();
        if (done < count && StopWanted && StopWanted()) {
            stopped = true;
            dump.Stop();
        }
    };
    dump.Run();
    // The stop between blocks cut no wait; its mark must not end a later one.
    m_exchange.AnswerFlag = false;
    return !stopped;
}
