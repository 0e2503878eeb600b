// Saved commands: the "Commands" submenu of the pane's menu, read from
// "Commands.txt", and running an entry through the command exchange.
#include "uMain.h"

#include "AppError.h"
#include "ConsoleText.h"
#include "Deferred.h"
#include "OperationScope.h"
#include "ProgramFolder.h"
#include "SavedCommands.h"
#include "TComPort.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QScopeGuard>
#include <QUrl>

namespace {
// A bare file name: commandsPath() puts the program's folder in front of it for both reading and
// editing.
const QString kCommandsFile = QStringLiteral("Commands.txt");

QString commandsPath() {
    return ProgramFolder() + kCommandsFile;
}

// A label shown as it is written: "&" is no access key here.
QString menuText(QString text) {
    // "R&D" becomes "R&&D", which the menu draws as "R&D".
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
} // namespace

// CreateActions calls this once PopupMenu1 and ActionList1 exist, as both are used here. The two
// fixed actions belong to ActionList1, not to the menu, so they outlive the clearing at each
// refill.
void TfmMain::CreateCommandsMenu() {
    OpenInEditor = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    Commands1 = PopupMenu1->addMenu(QStringLiteral("Commands"));
    Commands1->setObjectName(QStringLiteral("Commands1"));
    acEditCommands = new QAction(QStringLiteral("Edit Commands..."), ActionList1);
    acEditCommands->setObjectName(QStringLiteral("acEditCommands"));
    ConnectDeferred(acEditCommands, &QAction::triggered, this,
                    [this] { acEditCommandsExecute(acEditCommands); });
    acStopCommands = new QAction(QStringLiteral("Stop Commands"), ActionList1);
    acStopCommands->setObjectName(QStringLiteral("acStopCommands"));
    ConnectDeferred(acStopCommands, &QAction::triggered, this,
                    [this] { acStopCommandsExecute(acStopCommands); });
    // Refilled at each opening, so edits to the file and changes of port or run state show the
    // next time.
    connect(Commands1, &QMenu::aboutToShow, this, [this] { FillCommandsMenu(); });
}

void TfmMain::FillCommandsMenu() {
    // Deletes the entry items, which the menu owns, but merely takes out the two fixed actions.
    Commands1->clear();
    if (m_commandsState != CommandsState::Idle) {
        // While Stopping the item stays visible but greyed, as the request is already made.
        acStopCommands->setEnabled(m_commandsState == CommandsState::Running);
        Commands1->addAction(acStopCommands);
    } else {
        QFile file(commandsPath());
        // Stays empty when the file is missing, which leaves just the edit item below.
        QList<SavedCommand> entries;
        if (file.open(QIODevice::ReadOnly))
            entries = ParseSavedCommands(file.readAll());
        else if (file.exists())
            Commands1
                ->addAction(menuText(
                    QStringLiteral("Cannot read \"%1\". %2")
                        .arg(QDir::toNativeSeparators(commandsPath()), file.errorString())))
                ->setEnabled(false);
        // An entry starts only on an open port with nothing else running.
        const bool ready = ComPort->Connected() && m_busy == 0 && !m_closeRequested;
        for (const SavedCommand& entry : entries) {
            if (!entry.problem.isEmpty()) {
                const QString where =
                    entry.label.isEmpty()
                        ? QStringLiteral("Line %1").arg(entry.line)
                        : QStringLiteral("Line %1: %2").arg(entry.line).arg(entry.label);
                Commands1->addAction(menuText(where + QStringLiteral(": ") + entry.problem))
                    ->setEnabled(false);
                continue;
            }
            QAction* item = Commands1->addAction(menuText(entry.label));
            item->setEnabled(ready);
            // The entry is captured by copy, because the list is gone by the time the item is
            // picked.
            ConnectDeferred(item, &QAction::triggered, this,
                            [this, entry] { RunSavedCommand(entry); });
        }
    }
    Commands1->addSeparator();
    Commands1->addAction(acEditCommands);
}

void TfmMain::acEditCommandsExecute(QObject*) {
    const QString path = commandsPath();
    QFile file(path);
    if (!file.exists()) {
        const QByteArray example = SavedCommandsExample();
        // NewOnly makes the open fail if the file appeared after the check above, so a user's file
        // is never overwritten. The flush brings out write errors that buffering would hide.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
            file.write(example) != example.size() || !file.flush())
            throw AppError(QStringLiteral("Cannot create file \"%1\". %2")
                               .arg(QDir::toNativeSeparators(path), file.errorString()));
        file.close();
    }
    if (!OpenInEditor(QUrl::fromLocalFile(path)))
        throw AppError(
            QStringLiteral("No text editor opened \"%1\"").arg(QDir::toNativeSeparators(path)));
}

void TfmMain::acStopCommandsExecute(QObject*) {
    // Only a run resets the state to Idle, so Stopping set without one would stick and keep
    // btReadClick from starting a dump.
    if (m_commandsState == CommandsState::Running)
        m_commandsState = CommandsState::Stopping;
}

void TfmMain::RunSavedCommand(const SavedCommand& entry) {
    // Picked from a menu that was filled before something else began.
    if (m_busy > 0 || m_closeRequested || !ComPort->Connected())
        return;
    OperationScope operation(*this, OperationScope::Kind::SavedCommands);
    m_commandsState = CommandsState::Running;
    m_commandsLabel = entry.label;
    auto idle = qScopeGuard([this] { m_commandsState = CommandsState::Idle; });
    // How the entry ended, in the pane and in the session log.
    const auto ended = [this, &entry](const QString& how) {
        const QString line = QStringLiteral("Commands \"%1\" %2").arg(entry.label, how);
        AddPaneLine(line);
        SessionMark(line);
    };
    for (const QByteArray& command : entry.commands) {
        const QString name = QString::fromLatin1(command);
        // A closed window ends the program once the command in progress is done.
        if (m_closeRequested) {
            ended(QStringLiteral("stopped before \"%1\": the window was closed").arg(name));
            return;
        }
        if (m_commandsState != CommandsState::Running) {
            ended(QStringLiteral("stopped by you before \"%1\"").arg(name));
            return;
        }
        ConsoleExchange::Answer answer;
        try {
            answer = m_console.Command(command + '\r', AwaitedPrompt());
        } catch (const AppError& error) {
            ended(QStringLiteral("stopped at \"%1\": %2")
                      .arg(name, error.message() == m_lostMessage ? QStringLiteral("port lost")
                                                                  : error.message()));
            throw;
        }
        if (answer.consoleError || !answer.complete) {
            ended(QStringLiteral("stopped at \"%1\": %2")
                      .arg(name, answer.consoleError ? QStringLiteral("refused")
                                                     : QStringLiteral("no prompt in time")));
            return;
        }
    }
    ended(QStringLiteral("done"));
}
