// A port lost while open (an adapter pulled, a hub reset) and its return: the
// loss ends what runs through its error path, and the same device, once back,
// is opened again with the same settings.
#include "uMain.h"

#include "AppError.h"
#include "Application.h"
#include "Deferred.h"
#include "PortWatch.h"
#include "TComComboBox.h"
#include "TComPort.h"

#include <QMessageBox>
#include <QPointer>

// The one place where the window learns of the loss. The port has closed
// itself already (lamp dark, caption "Open").
void TfmMain::ComPortLineLost(QObject*, const QString& Message) {
    m_lostMessage = Message;
    SessionMark(Message);
    m_line.Lost(Message);
    ShowPortOpen(false);
    if (!m_closeRequested)
        ComWatch->WatchForReturn();
    // A command in progress raises the message on its way out, so that the
    // dump or the baud switch ends through its error path and its box; one
    // between its commands raises it at its next command (PortLine). A write
    // that met the hang-up before the port reported it has raised the same
    // message through the operation's error path already.
    if (m_console.LineLost(Message) || m_busy > 0 || m_operationFailed)
        return;
    Defer([Message] { throw AppError(Message); });
}

// The port posts its report of a hang-up before a write raises it; a handler
// posted now runs after that report.
void TfmMain::NoteOperationFailed() {
    m_operationFailed = true;
    Defer([form = QPointer<TfmMain>(this)] {
        if (form)
            form->m_operationFailed = false;
    });
}

void TfmMain::ComWatchBack(const QString& Path) {
    if (m_closeRequested || ComPort->Connected())
        return;
    if (Path != ComPort->Port()) {
        // Back under another node: its stable name leads to it from now on.
        ComPort->SetPort(Path);
        cbPort->UpdateSettings();
    }
    const QString lost = m_lostMessage;
    try {
        ComPort->Open();
    } catch (const AppError&) {
        // Not ready yet (the system may still be setting up its node and
        // rights): no box for what nobody asked, another look shortly.
        ComWatch->WatchForReturn();
        return;
    }
    ShowPortOpen(true);
    AddPaneLine(QStringLiteral("Port %1 is back").arg(ComPort->Port()));
    // The box that says the port was lost is no longer true.
    const QString lostText = Application::ErrorBoxText(lost);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(window);
        if (box && box->isVisible() && box->text() == lostText)
            box->done(QMessageBox::Ok);
    }
}
