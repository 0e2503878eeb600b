#include "MemoryDump.h"

#include "BlockVerifier.h"
#include "ConsoleExchange.h"
#include "ConsoleText.h"
#include "ListingParser.h"

namespace {
// A line that has carried nothing for this long holds no more of an earlier
// command's answer.
constexpr qint64 kQuietMs = 200;
constexpr qint64 kTickMs = 200;
} // namespace

MemoryDump::MemoryDump(ConsoleExchange& exchange, const BlockPlan& plan)
    : m_exchange(exchange), m_plan(plan) {}

void MemoryDump::Stop() {
    m_reading = false;
    m_exchange.CutWait();
}

DumpResult MemoryDump::Run() {
    DumpResult result;
    const QByteArray prompt = AwaitedPrompt();
    // The tail of an answer to an earlier command (a stopped dump's listing)
    // must not end the first wait.
    if (m_exchange.AnswerOpen())
        LetLineGoQuiet();
    const bool woke = m_exchange.Command(QByteArray(1, '\r'), prompt).complete;
    const bool ready = m_exchange.Command(QByteArrayLiteral("BK7F\r"), prompt).complete;
    if (!woke && !ready) {
        result.end = DumpResult::End::NoAnswer;
        return result;
    }
    if (OnStarted)
        OnStarted();

    // The first block read sets where the console's address column starts.
    std::optional<quint16> firstAddress;
    quint32 firstBlock = 0;
    const quint32 blocks = m_plan.BlockCount();
    for (quint32 block = 0; block < blocks && m_reading; ++block) {
        const quint32 offset = m_plan.Offset(block);
        std::optional<quint16> expected;
        if (firstAddress)
            expected = quint16(*firstAddress + (block - firstBlock) * BlockPlan::kBlockSize);
        VerifiedBlock verified;
        Read read = Read::Failed;
        bool everyReadTimedOut = true;
        int reads = 0;
        while (reads < m_reads) {
            if (reads > 0)
                LetLineGoQuiet();
            read = m_reading ? ReadBlock(offset, expected, &verified) : Read::Cut;
            ++reads;
            if (read == Read::Accepted || read == Read::Cut)
                break;
            everyReadTimedOut = everyReadTimedOut && read == Read::TimedOut;
        }
        if (read == Read::Cut)
            break;
        if (read == Read::Accepted) {
            if (!firstAddress) {
                firstAddress = verified.address;
                firstBlock = block;
            }
            if (OnBlockReads)
                OnBlockReads(reads, false);
            ParseBlock(m_exchange, int(BlockPlan::kBlockSize), OnBlock);
        } else {
            if (everyReadTimedOut) {
                result.end = DumpResult::End::NoAnswer;
                return result;
            }
            if (result.filledAt.size() < kFilledAddressesShown)
                result.filledAt << offset;
            ++result.filled;
            if (OnBlockReads)
                OnBlockReads(reads, true);
            if (OnBlock)
                OnBlock(BadSectorBlock(int(BlockPlan::kBlockSize)));
        }
        if (reads > 1)
            ++result.readAgain;
        ++result.blocksWritten;
        if (OnProgress)
            OnProgress(m_plan.ProgressAfter(offset));
    }
    result.end = m_reading ? DumpResult::End::Finished : DumpResult::End::Stopped;
    return result;
}

MemoryDump::Read MemoryDump::ReadBlock(quint32 offset, std::optional<quint16> expected,
                                       VerifiedBlock* verified) {
    const QByteArray prompt = AwaitedPrompt();
    // A try whose positioning gets no answer is not worth its read command.
    if (!m_exchange.Command(m_plan.SegmentCommand(offset), prompt).complete ||
        !m_exchange.Command(m_plan.AddressCommand(offset), prompt).complete)
        return m_reading ? Read::TimedOut : Read::Cut;
    const ConsoleExchange::Answer answer = m_exchange.Command(m_plan.ReadCommand(), prompt);
    *verified = VerifyBlock(m_exchange.RxBuffer, expected);
    if (verified->ok && !answer.consoleError)
        return Read::Accepted;
    if (!m_reading)
        return Read::Cut;
    if (!answer.complete)
        return Read::TimedOut;
    if (!m_exchange.OnPaneLine)
        return Read::Failed;
    if (answer.consoleError)
        m_exchange.OnPaneLine(
            QStringLiteral("Internal:Parser Error: %1").arg(QString::number(offset, 16).toUpper()));
    else if (!m_exchange.RxBuffer.isEmpty() && !m_exchange.RxBuffer.contains("  "))
        m_exchange.OnPaneLine(QStringLiteral("Internal:Parser Error"));
    return Read::Failed;
}

void MemoryDump::LetLineGoQuiet() {
    // A drive that never stops talking gets no longer than a command's wait.
    m_exchange.WaitQuiet(kQuietMs, qint64(m_exchange.TimeoutTicks) * kTickMs,
                         [this] { return m_reading; });
    // What came meanwhile, a prompt in it too, belongs to earlier commands.
    if (m_reading)
        m_exchange.Settle();
    else
        m_exchange.ClearRxBuffer();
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
