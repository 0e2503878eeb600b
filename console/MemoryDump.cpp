#include "MemoryDump.h"

#include "ConsoleExchange.h"
#include "ConsoleText.h"
#include "ListingParser.h"

MemoryDump::MemoryDump(ConsoleExchange& exchange, const BlockPlan& plan)
    : m_exchange(exchange), m_plan(plan) {}

void MemoryDump::Stop() {
    m_reading = false;
    m_exchange.CutWait();
}

void MemoryDump::Run() {
    const QByteArray cr(1, '\r');
    const QByteArray prompt = cr + Prompt;
    m_exchange.SendCommand(cr, prompt);
    m_exchange.SendCommand("BK7F" + cr, prompt);
    if (OnStarted)
        OnStarted();

    const quint32 blocks = m_plan.BlockCount();
    for (quint32 block = 0; block < blocks && m_reading; ++block) {
        const quint32 offset = m_plan.Offset(block);
        m_exchange.SendCommand(m_plan.SegmentCommand(offset), prompt);
        m_exchange.SendCommand(m_plan.AddressCommand(offset), prompt);
        if (m_exchange.SendCommand(m_plan.ReadCommand(), prompt))
            ParseBlock(m_exchange, int(BlockPlan::kBlockSize), OnBlock);
        else if (m_exchange.OnPaneLine)
            m_exchange.OnPaneLine(QStringLiteral("Internal:Parser Error: %1")
                                      .arg(QString::number(offset, 16).toUpper()));
        if (OnProgress)
            OnProgress(m_plan.ProgressAfter(offset));
    }
}

void MemoryDump::ParseBlock(ConsoleExchange& exchange, int expected,
                            const std::function<void(const QByteArray&)>& write) {
    if (exchange.RxBuffer.isEmpty())
        return;
    const ListingParse parse = ParseListing(exchange.RxBuffer);
    if (!parse.found) {
        if (exchange.OnPaneLine)
            exchange.OnPaneLine(QStringLiteral("Internal:Parser Error"));
        return;
    }
    if (write)
        write(BlockBytes(parse, expected));
    exchange.ClearRxBuffer();
}
