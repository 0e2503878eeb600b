#pragma once

class QLineEdit;
class QPlainTextEdit;

enum class TEditCommand { SelectAll, Copy, Cut, Paste, Delete };

// The control that the standard edit commands act on: the text control of the
// active window that holds the keyboard focus (a multi-line pane or a one-line
// edit), or none. The commands are tied to no control of their own, so the
// target is looked up afresh each time a command's state is needed.
class EditTarget {
public:
    static EditTarget Focused();

    // Select All needs text, Copy/Cut/Delete a selection, Paste text on the
    // clipboard; without a target every command is disabled.
    bool IsEnabled(TEditCommand command) const;
    // Does nothing when the command is disabled at this moment.
    void Run(TEditCommand command) const;

private:
    QPlainTextEdit* m_pane = nullptr;
    QLineEdit* m_edit = nullptr;
};
