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

    // While Passing runs (the view moving on to the end, whose lines the
    // new size laid out), a line that is not laid out counts as one line of
    // the font's height. Qt finds how far the view moves by measuring every
    // line it passes, and a stream passes most of its lines unseen. A line's
    // height is a whole number of pixels either way, so the view lands on the
    // same fraction of a pixel; only how far its old pixels move may differ,
    // and the pane draws its whole view anew where such a line was passed.
    class Passing {
    public:
        explicit Passing(AppendLayout& layout);

    private:
        QScopedValueRollback<int> m_lineHeight;
    };
    // Whether the last Passing went by a line that is not laid out.
    bool PassedUnseen() const { return m_passedUnseen; }

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    bool m_appending = false;
    int m_unseenLineHeight = 0; // while Passing runs, else 0
    mutable bool m_passedUnseen = false;
};
