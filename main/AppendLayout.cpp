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
            if (m_unseenLineHeight > 0) {
                m_passedUnseen = true;
                return QRectF(0, 0, 0, m_unseenLineHeight);
            }
            layout->setCacheEnabled(true);
        }
    }
    return QPlainTextDocumentLayout::blockBoundingRect(block);
}

// The font's line height once a refresh, not once a line passed.
AppendLayout::Passing::Passing(AppendLayout& layout)
    : m_lineHeight(layout.m_unseenLineHeight,
                   qCeil(QFontMetricsF(layout.document()->defaultFont()).height())) {
    layout.m_passedUnseen = false;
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
    // Sent after the inner scope ends, since the blocker would swallow it too.
    emit documentSizeChanged(documentSize());
}
