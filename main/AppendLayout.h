#pragma once

#include <QPlainTextDocumentLayout>
#include <QScopedValueRollback>

// The terminal pane's document layout. Qt's plain-text layout asks for the
// whole view to be repainted whenever a change adds lines. While Appending
// runs (text added at the end, the view following it), it reports only the
// document's new size, and the pane repaints from the first changed line
// down: a stream redraws the lines it brought, not the whole pane. Each line
// that is laid out keeps the glyphs its layout shaped, so that a paint does
// not shape its text again (Qt's layouts drop them by default).
class AppendLayout : public QPlainTextDocumentLayout {
public:
    explicit AppendLayout(QTextDocument* document);

    QRectF blockBoundingRect(const QTextBlock& block) const override;

    class Appending {
    public:
        explicit Appending(AppendLayout& layout) : m_appending(layout.m_appending, true) {}

    private:
        QScopedValueRollback<bool> m_appending;
    };

    // While Passing runs, the view moves on to lines that are laid out
    // already, and a line that is not yet counts as one line of the font's
    // height: Qt finds how far the view moves by measuring every line it
    // passes, and a stream passes most of its lines unseen. A line's height
    // is a whole number of pixels either way, so the view lands on the same
    // fraction of a pixel; only how far its old pixels are moved may differ,
    // so the view is drawn anew where it passed such a line.
    class Passing {
    public:
        explicit Passing(AppendLayout& layout);
        ~Passing();
        Passing(const Passing&) = delete;
        Passing& operator=(const Passing&) = delete;
        bool PassedUnseen() const { return m_layout.m_passedUnseen; }

    private:
        AppendLayout& m_layout;
    };

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    bool m_appending = false;
    bool m_passing = false;
    mutable bool m_passedUnseen = false;
};
