/*
 * Hands document changes to Qt's plain-text layout, muting its signals during an append.
 */
#include "AppendLayout.h"

#include <QSignalBlocker>

AppendLayout::AppendLayout(QTextDocument* document) : QPlainTextDocumentLayout(document) {}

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
