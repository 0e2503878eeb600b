#pragma once

#include <QByteArray>
#include <QString>

// The session log's text: one line per line the drive sends, the lines the
// program and the user send, and marks, each after the local time to the
// millisecond ("2026-12-24 14:03:07.412  "). Sent lines carry "> " after the
// time stamp, marks "* ", the rest of a received line that went out before it
// ended "+ ".
//
// Received bytes are cut into lines at CR, LF, CR LF and LF CR, each of which
// ends one line, also when a chunk ends between the two bytes of a pair. A
// received line is stamped with the time its first byte came; a line open for
// kIdleCutMs with nothing more is written as it stands, and what follows
// starts a new line. A line still coming goes out as it stands once it is
// kOpenCutMs old or kOpenCutBytes long, and its rest follows as a line marked
// as continued, stamped with the time of its own first byte: so a drive that
// sends without line ends is in the log a second later, and the open line
// never holds more than kOpenCutBytes. Sent lines and marks leave an open
// received line open. No time stamp is earlier than the one before it,
// whatever the clock does.
//
// Times are milliseconds since the epoch, given by the caller. The work per
// received chunk is a scan of its bytes; the text waits in Take() for the
// caller to write it.
class SessionLines {
public:
    static constexpr qint64 kIdleCutMs = 1000;
    static constexpr qint64 kOpenCutMs = 1000;
    static constexpr qsizetype kOpenCutBytes = 4096;

    void Received(const QByteArray& bytes, qint64 nowMs);
    // A command the program sent, with or without its CR.
    void Sent(const QByteArray& command, qint64 nowMs);
    // A typed key: the typed line is sent at its CR; Backspace takes back
    // the last key.
    void Typed(char key, qint64 nowMs);
    void Mark(const QString& text, qint64 nowMs);
    // Writes a received line that has been open for kIdleCutMs with nothing
    // more, or that has been coming for kOpenCutMs.
    void Idle(qint64 nowMs);
    // Writes the open received line as it stands (the log ends).
    void Finish();

    // The text made since the last Take().
    QByteArray Take();
    // The size of what Take() would give.
    qsizetype Pending() const { return m_out.size(); }

private:
    void writeLine(qint64 stampMs, const char* marker, const QByteArray& text);
    void endOpenLine();
    void cutOpenLine();

    QByteArray m_out;
    QByteArray m_open; // the received line so far
    qint64 m_openStampMs = 0;
    qint64 m_lastByteMs = 0;
    bool m_continued = false; // the open line's start has gone out
    char m_pairEnd = 0;       // the line end just seen, which one of the other kind joins
    QByteArray m_typed;
    qint64 m_lastStampMs = 0;
    qint64 m_cachedSecond = -1; // the second that m_secondText shows
    QByteArray m_secondText;    // "2026-12-24 14:03:07"
};
