/*
 * Finds the text control that has the keyboard focus and applies a standard edit command to it.
 * Focused() sets at most one of the two pointers, and the other methods test m_pane first to
 * choose between them. Run() asks IsEnabled() again, so a command whose state has changed since it
 * was last looked up does nothing.
 */
#include "EditTarget.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>

EditTarget EditTarget::Focused() {
    EditTarget target;
    QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return target;
    if (auto* pane = qobject_cast<QPlainTextEdit*>(focus)) {
        target.m_pane = pane;
    } else if (auto* edit = qobject_cast<QLineEdit*>(focus)) {
        // The edit part of a combo or spin box is not an edit control of its own.
        QWidget* owner = edit->parentWidget();
        if (!qobject_cast<QComboBox*>(owner) && !qobject_cast<QAbstractSpinBox*>(owner))
            target.m_edit = edit;
    }
    return target;
}

bool EditTarget::IsEnabled(TEditCommand command) const {
    if (!m_pane && !m_edit)
        return false;
    switch (command) {
    case TEditCommand::SelectAll:
        return m_pane ? !m_pane->document()->isEmpty() : !m_edit->text().isEmpty();
    case TEditCommand::Copy:
    case TEditCommand::Cut:
    case TEditCommand::Delete:
        return m_pane ? m_pane->textCursor().hasSelection() : m_edit->hasSelectedText();
    case TEditCommand::Paste: {
        // The pointer is tested before use, so a clipboard that offers no data just disables
        // Paste.
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data && data->hasText();
    }
    }
    return false;
}

void EditTarget::Run(TEditCommand command) const {
    // This also rules out the case without a target: past this point one pointer is set, so m_edit
    // can be used whenever m_pane is null.
    if (!IsEnabled(command))
        return;
    switch (command) {
    case TEditCommand::SelectAll:
        m_pane ? m_pane->selectAll() : m_edit->selectAll();
        break;
    case TEditCommand::Copy:
        m_pane ? m_pane->copy() : m_edit->copy();
        break;
    case TEditCommand::Cut:
        m_pane ? m_pane->cut() : m_edit->cut();
        break;
    case TEditCommand::Paste:
        m_pane ? m_pane->paste() : m_edit->paste();
        break;
    case TEditCommand::Delete:
        // Only reached with a selection, so del() removes exactly that.
        m_pane ? m_pane->textCursor().removeSelectedText() : m_edit->del();
        break;
    }
}
