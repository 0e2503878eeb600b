#pragma once

#include "uMain.h"

#include <exception>

// Marks a dump or a baud switch as running. A window closed meanwhile ends the
// program only when the last of them has returned.
class BusyScope {
public:
    explicit BusyScope(TfmMain& form) : m_form(form), m_errors(std::uncaught_exceptions()) {
        ++m_form.m_busy;
    }
    ~BusyScope() {
        if (std::uncaught_exceptions() > m_errors)
            m_form.NoteOperationFailed();
        if (--m_form.m_busy == 0 && m_form.m_closeRequested)
            m_form.EndWhenIdle();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    TfmMain& m_form;
    const int m_errors; // errors on their way out when the operation began
};
