#pragma once

#include <exception>

class TfmMain;

// A dump, a baud switch or a saved entry, from its start to its end: the one
// place that gives the window the operation's look and takes it back, however
// the operation ends (normally, by Stop, through an error box, a lost port or
// the close box). A dump shows its traffic in the pane as the "ROM" page's
// "Log" says, and "Log" gets its earlier state back at the end; a baud switch
// greys "Baud Rate" while it runs. At the end "Read" shows the caption of the
// dump's state, and where the port closed meanwhile the controls that follow
// the port show it closed. A window closed meanwhile ends the program once the
// last operation has ended.
class OperationScope {
public:
    enum class Kind { Dump, BaudSwitch, SavedCommands };

    OperationScope(TfmMain& form, Kind kind);
    // Ends the operation unless End() has.
    ~OperationScope();
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

    // The window as it was, before a notice that a normal end shows.
    void End();

private:
    TfmMain& m_form;
    const Kind m_kind;
    const int m_errors; // errors on their way out when the operation began
    bool m_log = false; // "Log" before a dump
    bool m_ended = false;
};
