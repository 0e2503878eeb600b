// The passes of a run and what keeps them going across a lost port: with
// --reconnect the tool waits for the same device, opens it again, finds the
// drive at the rate it was left at and goes on with the blocks not yet good.
// A resume finds the drive the same way, at the opening rate or at the rate
// that its state file names. Either way the drive found must show that it is
// the one dumped before a block is added.
#include "DumpTool.h"

#include "AppError.h"
#include "BlockFile.h"
#include "BlockReader.h"
#include "ComTexts.h"
#include "ConsoleExchange.h"
#include "ConsoleText.h"
#include "DumpStateFile.h"
#include "FileError.h"
#include "PortWatch.h"
#include "ProgressLine.h"
#include "ProofBlocks.h"
#include "TComPort.h"

#include <QElapsedTimer>

#include <bit>
#include <cstdio>
#include <limits>

namespace {
// A drive at the rate asked answers a lone CR at once; one at another rate
// sees noise and says nothing that ends with a prompt.
constexpr quint32 kProbeTicks = 5;
// The port reports a hang-up from the event loop, at once.
constexpr int kReportMs = 50;
// Bits in which a block read for the check may differ from the file's and
// still be the same drive's block (BitsApart), where another block agrees.
constexpr int kMisreadBits = 2;

int BitsApart(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return std::numeric_limits<int>::max();
    int bits = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        bits += std::popcount(uchar(a[i] ^ b[i]));
    return bits;
}
} // namespace

void DumpTool::readAll() {
    m_watch = std::make_unique<PortWatch>();
    m_watch->Remember(m_options.port);
    if (m_options.resume) {
        openForResume();
        findDrive(m_stateRate);
        m_proofDue = true;
    }
    for (;;) {
        try {
            if (m_proofDue) {
                proveDrive();
                if (stopWanted())
                    return;
            }
            if (m_options.switchRate && m_options.switchRate != m_rate) {
                switchTo(m_options.switchRate);
                if (m_state)
                    m_state->SetRate(m_rate);
            }
            firstPass();
            if (m_options.verify && !stopWanted())
                verifyPass();
            return;
        } catch (const FileError&) {
            throw;
        } catch (const AppError&) {
            // A write that met the hang-up first is followed by the port's report.
            if (m_lost.isEmpty())
                ConsoleExchange::Pause(kReportMs);
            if (m_lost.isEmpty() || !reconnect())
                throw;
        }
    }
}

bool DumpTool::reconnect() {
    if (m_options.reconnect <= 0 || stopWanted())
        return false;
    const int lostRate = m_rate;
    say(QStringLiteral("%1; waiting up to %2 s for it to return.")
            .arg(m_lost)
            .arg(m_options.reconnect));
    bool open = false;
    m_watch->OnBack = [this, &open](const QString& path) {
        m_port->SetPort(path);
        m_port->SetCustomBaudRate(m_options.customBaud);
        m_port->SetBaudRate(m_options.baud);
        try {
            m_port->Open();
            open = true;
        } catch (const AppError&) {
            // The node is there, its rights may not be yet: look again.
            m_watch->WatchForReturn();
        }
    };
    m_watch->WatchForReturn();
    QElapsedTimer waited;
    waited.start();
    while (!open && !stopWanted() && waited.elapsed() < m_options.reconnect * qint64(1000))
        ConsoleExchange::Pause(PortWatch::kIntervalMs);
    m_watch->Stop();
    if (!open) {
        m_lost += QStringLiteral(" and did not return within %1 s").arg(m_options.reconnect);
        return false;
    }
    m_lost.clear();
    ++m_summary.reconnects;
    m_rate = m_options.OpeningRate();
    say(QStringLiteral("Port %1 is back; going on.").arg(m_port->Port()));
    letLineGoQuiet();
    findDrive(lostRate);
    // Whatever the system tells of the device, another drive may have taken its place.
    m_proofDue = true;
    return true;
}

QString DumpTool::address(quint32 index) const {
    return u'$' + Hex8(m_options.range.BlockAddress(index));
}

void DumpTool::openForResume() {
    const DumpRange& range = m_options.range;
    m_state = std::make_unique<DumpStateFile>(DumpStateFile::Open(m_options.StatePath()));
    m_file = std::make_unique<BlockFile>(m_options.out, range.Blocks(), range.blockSize,
                                         BlockFile::Mode::Resume);
}

void DumpTool::proveDrive() {
    if (!m_file)
        return;
    const QList<quint32> blocks =
        ProofBlocks(m_summary.states, m_lastWritten, m_options.range,
                    [this](quint32 index) { return m_file->Read(index); });
    // Blocks read otherwise than the file holds them: index, read, file.
    struct Difference {
        quint32 index;
        QByteArray read;
        QByteArray held;
    };
    QList<Difference> differ;
    QStringList unread;
    int same = 0;
    BlockReader reader(*m_exchange, m_options.range, m_options.retries, m_numbering);
    reader.StopWanted = [this] { return stopWanted(); };
    reader.OnStarted = [this] {
        if (!m_readingClock.isValid())
            m_readingClock.start();
    };
    reader.OnBlock = [&](quint32 index, const QByteArray& bytes, BlockState state) {
        m_summary.bytesRead += bytes.size();
        if (state == BlockState::Filled)
            unread << address(index);
        else if (QByteArray held = m_file->Read(index); bytes == held)
            ++same;
        else
            differ.append({index, bytes, held});
    };
    for (quint32 index : blocks) {
        if (!readRun(reader, {index, index}))
            return;
    }
    m_proofDue = false;
    const auto named = [](const QStringList& addresses) {
        return (addresses.size() > 1 ? QStringLiteral("blocks ") : QStringLiteral("block ")) +
               addresses.join(QStringLiteral(", "));
    };
    // A block that differs from the file by a bit or two, where another block
    // reads as the file holds it, is this drive's, read wrong once (a flipped
    // bit in the run that wrote it, or now): it is read again, not taken for
    // another drive's.
    QStringList other;
    QList<quint32> misread;
    for (const Difference& d : differ) {
        if (same > 0 && BitsApart(d.read, d.held) <= kMisreadBits)
            misread << d.index;
        else
            other << address(d.index);
    }
    if (!other.isEmpty())
        throw OtherDrive{QStringLiteral("The drive answering is not the one dumped: %1 %2 from "
                                        "the dump file; nothing was written from it.")
                             .arg(named(other), other.size() > 1 ? QStringLiteral("differ")
                                                                 : QStringLiteral("differs"))};
    if (same == 0 && !unread.isEmpty())
        throw OtherDrive{QStringLiteral("The drive answering is not known as the one dumped: %1 "
                                        "did not read again; nothing was written from it.")
                             .arg(named(unread))};
    for (const quint32 index : misread) {
        m_state->Set(index, BlockState::Unread);
        m_summary.states[index] = BlockState::Unread;
        say(QStringLiteral("Block %1 read otherwise than the dump file holds it; it is read again.")
                .arg(address(index)));
    }
}

void DumpTool::findDrive(int otherRate) {
    const int opening = m_options.OpeningRate();
    // Only a drive moved by "MD" can be at another rate, and only between the drive's rates.
    if (otherRate == opening || !DriveRates().contains(otherRate) ||
        !DriveRates().contains(opening))
        return;
    if (answersAt(opening) || answersAt(otherRate))
        return;
    // Neither: the dump's own start reports a drive that does not answer.
    setPortRate(opening);
}

bool DumpTool::answersAt(int rate) {
    setPortRate(rate);
    const quint32 limit = m_exchange->TimeoutTicks;
    m_exchange->TimeoutTicks = kProbeTicks;
    const bool answered = m_exchange->Command(QByteArray("\r"), AwaitedPrompt()).complete;
    m_exchange->TimeoutTicks = limit;
    letLineGoQuiet();
    return answered;
}

void DumpTool::setPortRate(int rate) {
    if (rate == m_rate)
        return;
    if (rate == m_options.OpeningRate()) {
        m_port->SetCustomBaudRate(m_options.customBaud);
        m_port->SetBaudRate(m_options.baud);
    } else {
        m_port->SetBaudRate(ComTexts::BaudRateOf(QString::number(rate)));
    }
    m_rate = rate;
}

void DumpTool::say(const QString& line) {
    if (m_options.quiet)
        return;
    m_progress->End();
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}
