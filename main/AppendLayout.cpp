#include "AppendLayout.h"

#include <QFontMetricsF>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

AppendLayout::AppendLayout(QTextDocument* document) : QPlainTextDocumentLayout(document) {}

QRectF AppendLayout::blockBoundingRect(const QTextBlock& block) const {
    // Every layout of a line asks for its rectangle first; a line that scrolls
    // past unseen is never laid out and gets no layout of its own here.
    if (block.isValid()) {
        QTextLayout* layout = block.layout();
        if (layout->lineCount() == 0) {
            if (m_passing) {
                m_passedUnseen = true;
                return QRectF(0, 0, 0, qCeil(QFontMetricsF(document()->defaultFont()).height()));
            }
            layout->setCacheEnabled(true);
        }
    }
    return QPlainTextDocumentLayout::blockBoundingRect(block);
}

void AppendLayout::documentChanged(int from, int charsRemoved, int charsAdded) {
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
