#include "MemoryDump.h"

#include "BlockVerifier.h"
#include "ConsoleExchange.h"
#include "ConsoleText.h"
#include "ListingParser.h"

#include <optional>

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
    result.numbering = m_address->Strongest();
    result.weakFrom = m_address->WeakFrom();
    result.end = m_reading ? DumpResult::End::Finished : DumpResult::End::Stopped;
    return result;
}

MemoryDump::Outcome MemoryDump::ReadWithTries(Block* out) {
    out->reads = 0;
    bool everyReadTimedOut = true;
    // The last read that showed only what a weaker numbering predicts; a
    // second one alike, with the commands sent again, shows that numbering.
    std::optional<VerifiedBlock> weaker;
    int reads = m_reads;
    while (out->reads < reads) {
        Try t = ReadBlock(out->offset);
        ++out->reads;
        if (t.read == Read::Weaker) {
            if (weaker && weaker->address == t.listing.address &&
                weaker->bytes == t.listing.bytes && Moved(out->offset, t.listing))
                t.read = Read::Accepted;
            else
                // The second read may be due after the block's last.
                reads = qMax(reads, qMin(out->reads + 1, m_reads + 1));
            weaker = t.listing;
        }
        if (t.read == Read::Accepted) {
            Take(out, t.listing);
            return Outcome::Taken;
        }
        if (t.read == Read::Cut)
            return Outcome::Cut;
        everyReadTimedOut = everyReadTimedOut && t.read == Read::TimedOut;
        VerifiedBlock late;
        if (Recover(out->offset, t.refused, &late)) {
            Take(out, late);
            return Outcome::Taken;
        }
        if (!m_reading)
            return Outcome::Cut;
    }
    return everyReadTimedOut ? Outcome::NoAnswer : Outcome::Filled;
}

void MemoryDump::Take(Block* out, const VerifiedBlock& listing) {
    m_address->Learn(listing.address, out->offset);
    out->bytes = ParseBlock(listing, int(BlockPlan::kBlockSize));
    KeepPlace(out->offset, out->bytes);
    m_lastSegment = out->offset >> 16;
}

void MemoryDump::KeepPlace(quint32 offset, const QByteArray& bytes) {
    if (offset >> 16 == 0 || quint16(offset) == 0)
        m_places.insert(offset, bytes);
}

// A listing that only a weaker numbering explains is also what a console by a
// stronger one lists where it stayed after ignoring a command, or where it
// went after losing its place: a whole-address console at the listed address,
// a segment-numbering one at the listed offset of the block's segment or of
// the last block's. The listing proves the weaker numbering only where the
// memory at each such place holds other bytes: known from the run, or read
// now (a place is in segment 0 or at a segment's start, so few are read).
bool MemoryDump::Moved(quint32 offset, const VerifiedBlock& listing) {
    QList<quint32> places;
    if (m_address->Left(ListingAddress::Numbering::Whole) && listing.address != offset)
        places << listing.address;
    if (m_address->Left(ListingAddress::Numbering::FromSegment) &&
        listing.address != (offset & 0xFFFF))
        for (const quint32 segment : {offset >> 16, m_lastSegment})
            places << (segment << 16 | listing.address);
    for (const quint32 place : places) {
        QByteArray bytes = m_places.value(place);
        if (bytes.isEmpty()) {
            // By the stronger numbering, the place lists as this listing did;
            // only a listing that proves its place is kept for later.
            const Try t = ReadBlock(place);
            if ((t.read != Read::Accepted && t.read != Read::Weaker) ||
                t.listing.address != listing.address) {
                LetLineGoQuiet();
                m_exchange.Settle();
                return false;
            }
            bytes = t.listing.bytes;
            if (t.read == Read::Accepted)
                KeepPlace(place, bytes);
        }
        if (bytes == listing.bytes)
            return false;
    }
    return true;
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
    const ConsoleExchange::Answer answer = m_exchange.CommandWithBody(m_plan.ReadCommand(), prompt);
    t.listing = VerifyBlock(m_exchange.RxBuffer);
    t.refused = answer.consoleError;
    if (t.listing.ok && !answer.consoleError) {
        switch (m_address->Judge(t.listing.address, offset)) {
        case ListingAddress::Verdict::Fits:
            t.read = Read::Accepted;
            return t;
        case ListingAddress::Verdict::Weaker:
            t.read = Read::Weaker;
            return t;
        case ListingAddress::Verdict::Foreign:
            break;
        }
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
    if (!m_reading || refused || error ||
        m_address->Strongest() == ListingAddress::Numbering::FromZero)
        return false;
    for (const VerifiedBlock& listing : FindListings(text)) {
        if (m_address->Judge(listing.address, offset) == ListingAddress::Verdict::Fits) {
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
