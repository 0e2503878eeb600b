#pragma once

#include "ConsoleExchange.h"
#include "ConsoleText.h"
#include "PortLine.h"
#include "TTermPane.h"

#include <QByteArray>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QFontDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QUrl;
class SessionLog;
struct SavedCommand;
class TComComboBox;
class MemoryDump;
class TComLed;
class TComPort;
class PortWatch;
class TFileStream;
class TFormPlacement;
class TTermPane;

// Received bytes of the live terminal may be gathered for this long while the
// drive goes on sending (a pause hands them over at once): a line that
// trickles a byte at a time or streams costs a wake-up per interval instead of
// per byte or read, with one showing in the pane and one write of the traffic
// log, and each line is still on screen within 50 ms. During a command exchange the port hands over
// the bytes that bring the prompt at once, so that no prompt waits.
inline constexpr int kTerminalReadLatencyMs = 40;

// The one main window. It owns every control and component and holds the
// state that the terminal and the drive commands share. Handlers are named
// after the control and the event; a handler that raises an error leaves it to
// Application::notify, which shows the error box.
class TfmMain : public QWidget {
    Q_OBJECT
public:
    TfmMain();
    ~TfmMain() override;

    // The single instance; the block parser reaches the window through it.
    static TfmMain* fmMain;

    // Components.
    TComPort* ComPort = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QObject* ActionList1 = nullptr;
    QAction* EditSelectAll1 = nullptr;
    QAction* EditCopy1 = nullptr;
    QAction* EditCut1 = nullptr;
    QAction* EditPaste1 = nullptr;
    QAction* EditDelete1 = nullptr;
    QAction* acClear = nullptr;
    QAction* acSaveToFile = nullptr;
    QMenu* Commands1 = nullptr; // the saved commands, read again each time it opens
    QAction* acEditCommands = nullptr;
    QAction* acStopCommands = nullptr;
    QAction* acSessionLog = nullptr;
    // Made at its first use: Qt's own file dialog watches its folder from its
    // creation on and reads every file there on the GUI thread, a dump's
    // folder included, as each file changes.
    QFileDialog* sdSave = nullptr;
    QFileDialog& SaveDialog();
    QFontDialog* FontDialog1 = nullptr;
    QTimer* Timer1 = nullptr;
    TFormPlacement* frmplcmnt1 = nullptr;
    // Watches for ComPort's device to return after a hang-up.
    PortWatch* ComWatch = nullptr;

private:
    // The exchange with the drive's console on ComPort (through m_line); its
    // fields are the shared state below.
    PortLine m_line;
    ConsoleExchange m_console;

public:
    // Controls, named as their objectName.
    TTermPane* reTerm = nullptr;
    QWidget* Panel1 = nullptr;
    QWidget* Panel2 = nullptr;
    QPushButton* Button_Open = nullptr;
    TComLed* ComLed1 = nullptr;
    TComLed* ComLed6 = nullptr;
    TComLed* ComLed5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label1 = nullptr;
    QCheckBox* cbToLog = nullptr;
    QCheckBox* cbToFile = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QLineEdit* edStart = nullptr;
    QLineEdit* edLen = nullptr;
    QLabel* StaticText1 = nullptr;
    QComboBox* cbSegCom = nullptr;
    QLabel* StaticText2 = nullptr;
    QComboBox* cbAdrCom = nullptr;
    QComboBox* cbReadCom = nullptr;
    QCheckBox* cbLog = nullptr;
    QPushButton* btRead = nullptr;
    QProgressBar* pbTerm = nullptr;
    QWidget* tsSetting = nullptr;
    QGroupBox* gpComPort = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    TComComboBox* cbPort = nullptr;
    TComComboBox* cbBaudRate = nullptr;
    TComComboBox* cbDataBits = nullptr;
    TComComboBox* cbParity = nullptr;
    TComComboBox* cbStopBits = nullptr;
    TComComboBox* cbFlowControl = nullptr;
    QPushButton* btBaud2 = nullptr;
    QComboBox* cbBaud = nullptr;
    QPushButton* btFont = nullptr;

    // Shared state: the console exchange's own fields, and the files.
    QByteArray& RxBuffer = m_console.RxBuffer;
    const bool& AnswerFlag = m_console.AnswerFlag();
    QByteArray& WaitText = m_console.WaitText;
    quint32& Ticks = m_console.Ticks;
    quint32& TimeoutTicks = m_console.TimeoutTicks;
    std::unique_ptr<TFileStream> LogFile;
    std::unique_ptr<TFileStream> DumpFile;

    // Terminal and port (main/).
    void FormShow(QObject* Sender);
    void FormClose(QObject* Sender);
    void cbPortChange(QObject* Sender);
    void Button_OpenClick(QObject* Sender);
    void ComPortOpen(QObject* Sender);
    void ComPortClose(QObject* Sender);
    void ComPortRxChar(QObject* Sender, int Count);
    // A hang-up and the device's return (uMainReconnect.cpp).
    void ComPortLineLost(QObject* Sender, const QString& Message);
    void ComWatchBack(const QString& Path);
    void reTermKeyPress(QObject* Sender, char& Key);
    void cbToFileClick(QObject* Sender);
    void acClearExecute(QObject* Sender);
    void acSaveToFileExecute(QObject* Sender);
    void btFontClick(QObject* Sender);

    // Saved commands (uMainCommands.cpp) and the session log (uMainSession.cpp).
    void acEditCommandsExecute(QObject* Sender);
    void acStopCommandsExecute(QObject* Sender);
    void RunSavedCommand(const SavedCommand& entry);
    void acSessionLogExecute(QObject* Sender);
    // A marked line in the session log, when it is on.
    void SessionMark(const QString& text);
    // Opens a file in the desktop's text editor; false when none took it.
    std::function<bool(const QUrl&)> OpenInEditor;

    // Shows received text that is still waiting for the pane's next refresh.
    void FlushPane();
    // Adds a line at the end of the pane, after all received text.
    void AddPaneLine(const QString& line);

    // Drive commands, run by the engine in console/.
    void Timer1Timer(QObject* Sender);
    bool SendCommand(const QByteArray& Command, const QByteArray& Awaited);
    bool WaitAnswer(const QByteArray& Awaited);
    void SetHighPriority(bool On);
    void btReadClick(QObject* Sender);
    void SetDriveBaud(int Index);
    void btBaud2Click(QObject* Sender);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class OperationScope;

    void CreateControls(); // the layout, in uMainLayout.cpp
    void CreateActions();  // context menu and its actions, in uMainActions.cpp
    void CreateCommandsMenu();
    void FillCommandsMenu();
    void CreateSessionItem();
    void StartSessionLog();
    void LoadSessionSetting();
    void StoreSessionSetting();
    // Writes the session log's new lines; an error turns the log off.
    void SessionLogTimer();
    void ConnectHandlers(); // controls to handlers, in uMain.cpp
    void SetUpPort();
    // The controls that follow the port being open or closed.
    void ShowPortOpen(bool open);
    // An operation leaves through an error (uMainReconnect.cpp).
    void NoteOperationFailed();
    void CentreOnDesktop();
    void RequestDumpStop();
    // "Stop" while a dump runs, else "Read".
    void ShowDumpCaption();
    void ShowDumpProgress();
    void EndWhenIdle();

    bool m_shown = false;

    // Who may stop a dump and who may end the program. A click on btRead
    // starts a dump only when Idle and stops it only while Running; Stopping
    // ignores clicks, so no second dump runs inside the first.
    enum class DumpState { Idle, Running, Stopping };
    DumpState m_dumpState = DumpState::Idle;
    MemoryDump* m_dump = nullptr; // the running dump, while Running or Stopping
    // The dump's progress not shown yet: the bar is drawn on Timer1's ticks,
    // not between a block and the next block's commands.
    std::optional<int> m_progressPending;
    // The user closed the window: the program ends when no operation runs.
    bool m_closeRequested = false;
    // Dumps, baud switches and saved commands running (nested ones too); the
    // close waits for them.
    int m_busy = 0;
    // An operation left through an error, and the events pending then have
    // not all run yet: a hang-up reported among them is that error.
    bool m_operationFailed = false;
    // The port's message when it was lost, until it opens again.
    QString m_lostMessage;

    // A saved entry runs its commands while Running; Stopping lets the command
    // in progress finish and sends no more.
    enum class CommandsState { Idle, Running, Stopping };
    CommandsState m_commandsState = CommandsState::Idle;
    QString m_commandsLabel; // the entry running

    std::unique_ptr<SessionLog> m_session; // while "Session Log" is checked
    QTimer* m_sessionTimer = nullptr;      // writes the session log's new lines
};
