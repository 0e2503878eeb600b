// The passes of a run and what keeps them going across a lost port: with
// --reconnect the tool waits for the same device, opens it again, finds the
// drive at the rate it was left at and goes on with the blocks not yet good.
// A resume finds the drive the same way, at the opening rate or at the rate
// that its state file names.
#include "DumpTool.h"

#include "AppError.h"
#include "ComTexts.h"
#include "ConsoleExchange.h"
#include "ConsoleText.h"
#include "DumpStateFile.h"
#include "FileError.h"
#include "PortWatch.h"
#include "ProgressLine.h"
#include "TComPort.h"

#include <QElapsedTimer>

#include <cstdio>

namespace {
// A drive at the rate asked answers a lone CR at once; one at another rate
// sees noise and says nothing that ends with a prompt.
constexpr quint32 kProbeTicks = 5;
// The port reports a hang-up from the event loop, at once.
constexpr int kReportMs = 50;
} // namespace

void DumpTool::readAll() {
    m_watch = std::make_unique<PortWatch>();
    m_watch->Remember(m_options.port);
    if (m_options.resume)
        findDrive(m_stateRate);
    for (;;) {
        try {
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
    return true;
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
