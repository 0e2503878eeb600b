#pragma once

#include <QPlainTextDocumentLayout>
#include <QScopedValueRollback>

// The terminal pane's document layout. Qt's plain-text layout asks for the
// whole view to be repainted whenever a change adds lines. While Appending
// runs (text added at the end, the view following it), it reports only the
// document's new size, and the pane repaints from the first changed line
// down: a stream redraws the lines it brought, not the whole pane. Each line
// keeps the glyphs its layout shaped, so that a paint does not shape its text
// again (Qt's layouts drop them by default).
class AppendLayout : public QPlainTextDocumentLayout {
public:
    explicit AppendLayout(QTextDocument* document);

    class Appending {
    public:
        explicit Appending(AppendLayout& layout) : m_appending(layout.m_appending, true) {}

    private:
        QScopedValueRollback<bool> m_appending;
    };

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    bool m_appending = false;
};
