#pragma once

// The dump's progress on standard error. On a terminal one line redrawn at
// most 10 times a second; otherwise a plain line at every 5 % step, so a log
// file gets 20 lines, not thousands. Quiet prints nothing here.

#include <QElapsedTimer>
#include <QString>
#include <cstdio>

struct ProgressCounts {
    quint32 done = 0;  // blocks of the pass done, those done before this run included
    quint32 total = 0; // blocks of the pass
    quint32 readAgain = 0;
    quint32 filled = 0;
};

class ProgressLine {
public:
    enum class Style { Terminal, Plain, Quiet };
    ProgressLine(std::FILE* stream, Style style);

    // A new pass ("reading", "verifying"): rate and time left count from here.
    void Begin(const QString& pass, const ProgressCounts& counts);
    // bytes: read in this pass since Begin.
    void Update(const ProgressCounts& counts, quint64 bytes);
    // Ends a redrawn line so that what follows starts on a line of its own.
    void End();

    // "  37.5%  1536/4096 blocks  5120 B/s  left 0:01:20  read again 2  filled 0"
    static QString Text(const ProgressCounts& counts, double bytesPerSecond, double secondsLeft);

private:
    void print(const QString& text, bool redraw);
    std::FILE* m_stream;
    Style m_style;
    QString m_pass;
    QElapsedTimer m_clock;
    qint64 m_lastDrawMs = -1;
    int m_lastStep = -1;
    quint32 m_doneAtBegin = 0;
    bool m_open = false; // a redrawn line is on the screen
};
