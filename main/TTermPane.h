#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QString>
#include <QTimer>

class AppendLayout;
class PaneScrollBar;

// The terminal pane. Received text is shown at most every kRefreshMs instead
// of chunk by chunk (laying out and painting the pane costs more than
// receiving): at once when the last showing is that long ago, less
// kRefreshSlackMs, else when it will be. A stream that the port hands over
// about as often then shows each hand-over as it comes. The pane empties
// itself when received text would take it past kLimit characters. Its text
// is laid out without shaping (Latin-1 in the pane's font needs none): shaping
// is most of what laying out a line costs.
class TTermPane : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int kLimit = 100000;
    static constexpr int kRefreshMs = 40;
    static constexpr int kRefreshSlackMs = 5;

    explicit TTermPane(QWidget* parent = nullptr);

    // One received chunk, CR already turned into LF, shown at the next
    // refresh; an empty one only checks the limit.
    void ShowReceived(const QByteArray& chunk);
    // Shows what waits for the next refresh now.
    void Flush();
    // Adds a line at the end, after all received text, on a line of its own
    // and ended, so that what comes next starts a new line.
    void AddLine(const QString& line);

protected:
    void changeEvent(QEvent* event) override;

private:
    void useFont();

    AppendLayout* m_layout;
    PaneScrollBar* m_bar;
    QString m_pending;
    bool m_clearPending = false;
    QTimer m_refresh;
    QElapsedTimer m_shown; // since the last showing
};
