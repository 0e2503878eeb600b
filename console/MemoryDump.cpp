#include "MemoryDump.h"

#include "BlockVerifier.h"
#include "ConsoleExchange.h"
#include "ConsoleText.h"
#include "ListingParser.h"

struct MemoryDump::Try {
    Read read = Read::Failed;
    VerifiedBlock listing;
    bool refused = false; // a command of the try was answered with a console error
};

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
    if (m_exchange.AnswerOpen()) {
        LetLineGoQuiet();
        m_exchange.Settle();
    }
    const bool woke = m_exchange.Command(QByteArray(1, '\r'), prompt).complete;
    const bool ready = m_exchange.Command(QByteArrayLiteral("BK7F\r"), prompt).complete;
    if (m_reading && !woke && !ready) {
        result.end = DumpResult::End::NoAnswer;
        return result;
    }
    // A start command that timed out may still be answered.
    if (m_reading && m_exchange.AnswerOpen()) {
        LetLineGoQuiet();
        m_exchange.Settle();
    }
    if (!m_reading) {
        result.end = DumpResult::End::Stopped;
        return result;
    }
    if (OnStarted)
        OnStarted();

    const quint32 blocks = m_plan.BlockCount();
    for (quint32 block = 0; block < blocks && m_reading; ++block) {
        Block out;
        out.offset = m_plan.Offset(block);
        const Outcome outcome = ReadWithTries(&out);
        if (outcome == Outcome::Cut)
            break;
        if (outcome == Outcome::NoAnswer) {
            result.end = DumpResult::End::NoAnswer;
            return result;
        }
        if (outcome == Outcome::Filled) {
            if (result.filledAt.size() < kFilledAddressesShown)
                result.filledAt << out.offset;
            ++result.filled;
            out.filled = true;
            out.bytes = BadSectorBlock(int(BlockPlan::kBlockSize));
        }
        if (out.reads > 1)
            ++result.readAgain;
        ++result.blocksWritten;
        if (OnBlock)
            OnBlock(out);
        if (OnProgress)
            OnProgress(m_plan.ProgressAfter(out.offset));
    }
    result.addressesUnchecked = m_address.Seen() == ListingAddress::Numbering::FromZero;
    result.end = m_reading ? DumpResult::End::Finished : DumpResult::End::Stopped;
    return result;
}

MemoryDump::Outcome MemoryDump::ReadWithTries(Block* out) {
    out->reads = 0;
    bool everyReadTimedOut = true;
    int fromZero = 0;
    // A console that numbers every listing from 0 is told from one at the
    // wrong place only by a second read, after the line went quiet: a block's
    // last read that lists from 0 gets one more.
    int reads = m_reads;
    while (out->reads < reads) {
        Try t = ReadBlock(out->offset);
        ++out->reads;
        if (t.read == Read::FromZero && ++fromZero == 2) {
            m_address.SetFromZero();
            t.read = Read::Accepted;
        }
        if (t.read == Read::Accepted) {
            out->bytes = ParseBlock(t.listing, int(BlockPlan::kBlockSize));
            return Outcome::Taken;
        }
        if (t.read == Read::Cut)
            return Outcome::Cut;
        if (t.read == Read::FromZero)
            reads = qMax(reads, out->reads + 1);
        everyReadTimedOut = everyReadTimedOut && t.read == Read::TimedOut;
        VerifiedBlock late;
        if (Recover(out->offset, t.refused, &late)) {
            out->bytes = ParseBlock(late, int(BlockPlan::kBlockSize));
            return Outcome::Taken;
        }
        if (!m_reading)
            return Outcome::Cut;
    }
    return everyReadTimedOut ? Outcome::NoAnswer : Outcome::Filled;
}

MemoryDump::Try MemoryDump::ReadBlock(quint32 offset) {
    const QByteArray prompt = AwaitedPrompt();
    Try t;
    // A try whose positioning gets no answer, or is refused, is not worth its
    // read command: the console may be anywhere.
    for (const QByteArray& command :
         {m_plan.SegmentCommand(offset), m_plan.AddressCommand(offset)}) {
        const ConsoleExchange::Answer answer = m_exchange.Command(command, prompt);
        if (!m_reading)
            t.read = Read::Cut;
        else if (answer.consoleError)
            t.refused = true;
        else if (!answer.complete)
            t.read = Read::TimedOut;
        else
            continue;
        return t;
    }
    const ConsoleExchange::Answer answer = m_exchange.Command(m_plan.ReadCommand(), prompt);
    t.listing = VerifyBlock(m_exchange.RxBuffer);
    t.refused = answer.consoleError;
    if (t.listing.ok && !answer.consoleError) {
        if (m_address.Fits(t.listing.address, offset))
            t.read = Read::Accepted;
        else if (m_address.Seen() == ListingAddress::Numbering::Unknown &&
                 ListingAddress::FromZeroLike(t.listing.address, offset))
            t.read = Read::FromZero;
        if (t.read != Read::Failed)
            return t;
    }
    if (!m_reading) {
        t.read = Read::Cut;
        return t;
    }
    if (!answer.complete) {
        t.read = Read::TimedOut;
        return t;
    }
    if (m_exchange.OnPaneLine) {
        if (answer.consoleError)
            m_exchange.OnPaneLine(QStringLiteral("Internal:Parser Error: %1")
                                      .arg(QString::number(offset, 16).toUpper()));
        else if (!m_exchange.RxBuffer.isEmpty() && !m_exchange.RxBuffer.contains("  "))
            m_exchange.OnPaneLine(QStringLiteral("Internal:Parser Error"));
    }
    return t;
}

bool MemoryDump::Recover(quint32 offset, bool refused, VerifiedBlock* late) {
    LetLineGoQuiet();
    const QByteArray text = m_exchange.RxBuffer;
    m_exchange.Settle();
    // Late answers may hold this block's listing, after commands that all
    // reached the console: its address shows whose it is. Where the console
    // numbers from 0 nothing shows it, and the block is read again.
    bool error = false;
    ConsoleErrorLine(text, &error);
    if (!m_reading || refused || error || m_address.Seen() == ListingAddress::Numbering::FromZero)
        return false;
    for (const VerifiedBlock& listing : FindListings(text)) {
        if (m_address.Fits(listing.address, offset)) {
            *late = listing;
            return true;
        }
    }
    return false;
}

void MemoryDump::LetLineGoQuiet() {
    // A drive that never stops sending answer text gets no longer than a
    // command's wait.
    m_exchange.WaitQuiet(m_exchange.QuietMs(),
                         qint64(m_exchange.TimeoutTicks) * ConsoleExchange::kTickMs,
                         [this] { return m_reading; });
}

QByteArray MemoryDump::ParseBlock(const VerifiedBlock& listing, int expected) {
    if (listing.ok && listing.bytes.size() == expected)
        return listing.bytes;
    return BadSectorBlock(expected);
}
