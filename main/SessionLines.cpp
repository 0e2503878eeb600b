#include "SessionLines.h"

#include <QDateTime>

namespace {
bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}
} // namespace

void SessionLines::Received(const QByteArray& bytes, qint64 nowMs) {
    const char* p = bytes.constData();
    const char* const end = p + bytes.size();
    if (p != end)
        m_lastByteMs = nowMs;
    while (p != end) {
        if (m_pairEnd) {
            const char other = m_pairEnd == '\r' ? '\n' : '\r';
            m_pairEnd = 0;
            if (*p == other) {
                ++p;
                continue;
            }
        }
        const char* stop = p;
        while (stop != end && !isLineEnd(*stop))
            ++stop;
        if (m_open.isEmpty())
            m_openStampMs = nowMs;
        while (stop - p >= kOpenCutBytes - m_open.size()) {
            const qsizetype take = kOpenCutBytes - m_open.size();
            m_open.append(p, take);
            p += take;
            cutOpenLine();
            m_openStampMs = nowMs;
        }
        m_open.append(p, stop - p);
        if (stop == end)
            break;
        endOpenLine();
        m_pairEnd = *stop;
        p = stop + 1;
    }
}

void SessionLines::Sent(const QByteArray& command, qint64 nowMs) {
    writeLine(nowMs, "> ", command.endsWith('\r') ? command.chopped(1) : command);
}

void SessionLines::Typed(char key, qint64 nowMs) {
    switch (key) {
    case '\r':
        Sent(m_typed, nowMs);
        m_typed.clear();
        break;
    case '\b':
    case '\x7f':
        m_typed.chop(1);
        break;
    default:
        m_typed.append(key);
    }
}

void SessionLines::Mark(const QString& text, qint64 nowMs) {
    // A mark is one line, whatever its text.
    writeLine(nowMs, "* ", text.toLatin1().replace('\r', ' ').replace('\n', ' '));
}

void SessionLines::Idle(qint64 nowMs) {
    if (nowMs - m_lastByteMs < kIdleCutMs) {
        if (!m_open.isEmpty() && nowMs - m_openStampMs >= kOpenCutMs)
            cutOpenLine();
        return;
    }
    // After a second of silence a lone line end is a line end of its own.
    m_pairEnd = 0;
    if (!m_open.isEmpty() || m_continued)
        endOpenLine();
}

void SessionLines::Finish() {
    if (!m_open.isEmpty() || m_continued)
        endOpenLine();
    m_pairEnd = 0;
}

QByteArray SessionLines::Take() {
    QByteArray text;
    text.swap(m_out);
    return text;
}

void SessionLines::endOpenLine() {
    // A continued line that ends where it was cut has gone out whole.
    if (!m_continued || !m_open.isEmpty())
        writeLine(m_openStampMs, m_continued ? "+ " : "", m_open);
    m_open.clear();
    m_continued = false;
}

void SessionLines::cutOpenLine() {
    writeLine(m_openStampMs, m_continued ? "+ " : "", m_open);
    m_open.clear();
    m_continued = true;
}

void SessionLines::writeLine(qint64 stampMs, const char* marker, const QByteArray& text) {
    // A clock set back (or a line begun before the line just written) never
    // makes the log's time go back.
    stampMs = qMax(stampMs, m_lastStampMs);
    m_lastStampMs = stampMs;
    const qint64 second = stampMs / 1000;
    if (second != m_cachedSecond) {
        // Local time per second, not per line: the conversion costs far more
        // than the line.
        m_cachedSecond = second;
        m_secondText = QDateTime::fromMSecsSinceEpoch(second * 1000)
                           .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                           .toLatin1();
    }
    const int ms = int(stampMs % 1000);
    const char digits[] = {
        '.', char('0' + ms / 100), char('0' + ms / 10 % 10), char('0' + ms % 10), ' ', ' '};
    m_out.append(m_secondText);
    m_out.append(digits, sizeof digits);
    m_out.append(marker);
    m_out.append(text);
    m_out.append('\n');
}
