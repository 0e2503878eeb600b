#include "AppendLayout.h"

#include <QSignalBlocker>

AppendLayout::AppendLayout(QTextDocument* document) : QPlainTextDocumentLayout(document) {}

AppendLayout::Appending::Appending(AppendLayout& layout) : m_layout(layout) {
    m_layout.m_appending = true;
}

AppendLayout::Appending::~Appending() {
    m_layout.m_appending = false;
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
