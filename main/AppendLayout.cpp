#include "AppendLayout.h"

#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

AppendLayout::AppendLayout(QTextDocument* document) : QPlainTextDocumentLayout(document) {}

void AppendLayout::documentChanged(int from, int charsRemoved, int charsAdded) {
    // The changed lines keep the glyphs their layout shaped: a paint then
    // draws them as they are instead of shaping the text again.
    for (QTextBlock block = document()->findBlock(from);
         block.isValid() && block.position() <= from + charsAdded; block = block.next())
        block.layout()->setCacheEnabled(true);
    if (!m_appending) {
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
        return;
    }
    {
        const QSignalBlocker quiet(this);
        QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    }
    emit documentSizeChanged(documentSize());
}
