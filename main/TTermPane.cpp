#include "TTermPane.h"

#include "AppendLayout.h"
#include "PaneScrollBar.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

TTermPane::TTermPane(QWidget* parent) : QPlainTextEdit(parent) {
    auto* text = new QTextDocument(this);
    // Received text is what the drive sent: nothing to take back. With an
    // undo stack, an editor's undo key that comes without a character (keys
    // with one go to the drive) took received text back, and the stack kept
    // a step for every line received.
    text->setUndoRedoEnabled(false);
    m_layout = new AppendLayout(text);
    text->setDocumentLayout(m_layout);
    setDocument(text);
    useFont();
    m_bar = new PaneScrollBar(this);
    setVerticalScrollBar(m_bar);
    m_refresh.setSingleShot(true);
    connect(&m_refresh, &QTimer::timeout, this, &TTermPane::Flush);
}

void TTermPane::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ApplicationFontChange)
        useFont();
}

// The document gets the pane's font without shaping; the pane's own font, as
// the user chose it and the settings keep it, stays as it is.
void TTermPane::useFont() {
    QFont unshaped = font();
    unshaped.setStyleStrategy(
        QFont::StyleStrategy(unshaped.styleStrategy() | QFont::PreferNoShaping));
    document()->setDefaultFont(unshaped);
}

void TTermPane::ShowReceived(const QByteArray& chunk) {
    m_pending += QString::fromLatin1(chunk);
    // The pane's length as it will be once the waiting text is shown; the
    // document keeps its character count, so no copy of its text is made.
    const qsizetype shown = m_clearPending ? 0 : document()->characterCount() - 1;
    if (shown + m_pending.size() > kLimit) {
        m_pending.clear();
        m_clearPending = true;
    }
    if (!m_clearPending && m_pending.isEmpty())
        return;
    // Text that comes close enough to its showing's time is shown with it:
    // the refresh's own wake-up is left for a stream that pauses.
    const qint64 waitMs = m_shown.isValid() ? kRefreshMs - m_shown.elapsed() : 0;
    if (waitMs <= kRefreshSlackMs)
        Flush();
    else if (!m_refresh.isActive())
        m_refresh.start(int(waitMs));
}

void TTermPane::Flush() {
    m_refresh.stop();
    m_shown.start();
    if (m_clearPending)
        clear();
    m_clearPending = false;
    if (m_pending.isEmpty())
        return;
    // Appended through a cursor of its own, which lays out nothing to show
    // a caret; the pane's caret at the end moves along, one elsewhere is
    // brought there.
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    const QTextBlock changed = end.block();
    const bool caretAtEnd = textCursor().position() == end.position();
    {
        const PaneScrollBar::Holding holding(*m_bar);
        {
            const AppendLayout::Appending appending(*m_layout);
            end.insertText(m_pending);
        }
        m_pending.clear();
        if (!caretAtEnd)
            setTextCursor(end);
        // The view goes to the last line, which laying out the caret's line
        // alone misses where lines wrap.
        {
            const AppendLayout::Passing passing(*m_layout);
            m_bar->setValue(m_bar->maximum());
        }
    }
    // What lies above the changed line is as it was, unless the changed line
    // left the view or the view went by lines it never laid out.
    int top = 0;
    if (!m_layout->PassedUnseen() && changed.blockNumber() >= firstVisibleBlock().blockNumber())
        top = qMax(0, int(blockBoundingGeometry(changed).translated(contentOffset()).top()));
    viewport()->update(0, top, viewport()->width(), viewport()->height() - top);
}

void TTermPane::AddLine(const QString& line) {
    Flush();
    // A line of its own: the drive's text before it and after it stays on
    // lines of their own.
    const bool lastLineEmpty = document()->lastBlock().length() <= 1;
    m_pending = (lastLineEmpty ? QString() : QStringLiteral("\n")) + line + QLatin1Char('\n');
    Flush();
}
