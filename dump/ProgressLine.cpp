/*
 * Turns block counts into progress text and decides when to print it. Begin resets the clock and
 * the marks that Update measures against, so it must come before the first Update. Update drops
 * calls that come too soon or stay in the same step, and End closes a redrawn line.
 */
#include "ProgressLine.h"

namespace {
constexpr qint64 kRedrawMs = 100;
constexpr int kPlainStepPercent = 5;

// A negative time means unknown and gives dashes; 80.4 rounds to 80 and gives 0:01:20.
QString clock(double seconds) {
    if (seconds < 0)
        return QStringLiteral("--:--:--");
    const qint64 s = qint64(seconds + 0.5);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

ProgressLine::ProgressLine(std::FILE* stream, Style style) : m_stream(stream), m_style(style) {}

QString ProgressLine::Text(const ProgressCounts& counts, double bytesPerSecond,
                           double secondsLeft) {
    const double percent = counts.total ? 100.0 * counts.done / counts.total : 100.0;
    return QStringLiteral("%1%  %2/%3 blocks  %4 B/s  left %5  read again %6  filled %7")
        .arg(percent, 5, 'f', 1)
        .arg(counts.done)
        .arg(counts.total)
        .arg(qint64(bytesPerSecond + 0.5))
        .arg(clock(secondsLeft))
        .arg(counts.readAgain)
        .arg(counts.filled);
}

void ProgressLine::Begin(const QString& pass, const ProgressCounts& counts) {
    End();
    m_pass = pass;
    m_clock.start();
    // With both marks at -1 the Update below draws at once in either style.
    m_lastDrawMs = -1;
    m_lastStep = -1;
    m_doneAtBegin = counts.done;
    Update(counts, 0);
}

void ProgressLine::Update(const ProgressCounts& counts, quint64 bytes) {
    if (m_style == Style::Quiet)
        return;
    const qint64 now = m_clock.elapsed();
    const bool last = counts.done >= counts.total;
    // The 64-bit factor keeps 100 * done from overflowing; 1536 of 4096 gives 37, so step 7. An
    // empty pass counts as complete.
    const int step = counts.total ? int(100ull * counts.done / counts.total) / kPlainStepPercent
                                  : 100 / kPlainStepPercent;
    if (m_style == Style::Terminal ? (!last && m_lastDrawMs >= 0 && now - m_lastDrawMs < kRedrawMs)
                                   : step == m_lastStep)
        return;
    m_lastDrawMs = now;
    m_lastStep = step;
    const double seconds = now / 1000.0;
    const double rate = seconds > 0 ? bytes / seconds : 0;
    const quint32 doneHere = counts.done - m_doneAtBegin;
    // Only blocks done since Begin set the pace: from 100 to 300 of 500 in 10 s leaves 10 s. With
    // none done yet the time is unknown, unless the pass is complete.
    const double left = doneHere && seconds > 0 ? seconds * (counts.total - counts.done) / doneHere
                                                : (last ? 0 : -1);
    print(m_pass + QStringLiteral(" ") + Text(counts, rate, left), m_style == Style::Terminal);
}

void ProgressLine::End() {
    if (m_open)
        std::fputc('\n', m_stream);
    m_open = false;
    std::fflush(m_stream);
}

void ProgressLine::print(const QString& text, bool redraw) {
    const QByteArray bytes = text.toLocal8Bit();
    if (redraw) {
        // Back to the line's start, then clear what a longer line left.
        std::fprintf(m_stream, "\r%s\x1b[K", bytes.constData());
        m_open = true;
    } else {
        std::fprintf(m_stream, "%s\n", bytes.constData());
    }
    std::fflush(m_stream);
}
