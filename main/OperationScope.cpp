#include "OperationScope.h"

#include "TComPort.h"
#include "uMain.h"

#include <QCheckBox>
#include <QPushButton>

OperationScope::OperationScope(TfmMain& form, Kind kind)
    : m_form(form), m_kind(kind), m_errors(std::uncaught_exceptions()) {
    ++m_form.m_busy;
    switch (m_kind) {
    case Kind::Dump:
        m_log = form.cbToLog->isChecked();
        form.cbToLog->setChecked(form.cbLog->isChecked());
        break;
    case Kind::BaudSwitch:
        form.btBaud2->setEnabled(false);
        break;
    case Kind::SavedCommands:
        break;
    }
}

OperationScope::~OperationScope() {
    if (m_ended)
        return;
    if (std::uncaught_exceptions() > m_errors)
        m_form.NoteOperationFailed();
    End();
}

void OperationScope::End() {
    if (m_ended)
        return;
    m_ended = true;
    TfmMain& fm = m_form;
    if (m_kind == Kind::Dump)
        fm.cbToLog->setChecked(m_log);
    if (m_kind == Kind::BaudSwitch)
        fm.btBaud2->setEnabled(true);
    fm.ShowDumpCaption();
    if (!fm.ComPort->Connected())
        fm.ShowPortOpen(false);
    if (--fm.m_busy == 0 && fm.m_closeRequested)
        fm.EndWhenIdle();
}
