#pragma once

#include <QByteArray>
#include <QWidget>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QFontDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class TComComboBox;
class TComLed;
class TComPort;
class TFileStream;
class TFormPlacement;

// The console's prompt character.
inline constexpr char Prompt = '>';

// Received bytes of the live terminal may be gathered for this long: echo and
// logged text come a few milliseconds late, and a line that trickles a byte at
// a time costs a wake-up per interval instead of per byte. A command exchange
// reads every byte at once, so that no prompt waits.
inline constexpr int kTerminalReadLatencyMs = 10;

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

    // Controls, named as their objectName.
    QPlainTextEdit* reTerm = nullptr;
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
    QFileDialog* sdSave = nullptr;
    QFontDialog* FontDialog1 = nullptr;
    QTimer* Timer1 = nullptr;
    TFormPlacement* frmplcmnt1 = nullptr;

    // Shared state.
    QByteArray RxBuffer;
    bool AnswerFlag = false;
    QByteArray WaitText;
    quint32 Ticks = 0;
    quint32 TimeoutTicks = 0;
    std::unique_ptr<TFileStream> LogFile;
    std::unique_ptr<TFileStream> DumpFile;
    bool Reading = false;

    // Terminal and port (main/).
    void FormShow(QObject* Sender);
    void FormClose(QObject* Sender);
    void cbPortChange(QObject* Sender);
    void Button_OpenClick(QObject* Sender);
    void ComPortOpen(QObject* Sender);
    void ComPortClose(QObject* Sender);
    void ComPortRxChar(QObject* Sender, int Count);
    void reTermKeyPress(QObject* Sender, char& Key);
    void cbToFileClick(QObject* Sender);
    void acClearExecute(QObject* Sender);
    void acSaveToFileExecute(QObject* Sender);
    void btFontClick(QObject* Sender);

    // Shows received text that is still waiting for the pane's next refresh.
    void FlushPane();
    // Adds a line at the end of the pane, after all received text.
    void AddPaneLine(const QString& line);

    // Drive commands (console/).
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
    friend class BusyScope;
    friend class ExchangeScope;
    friend void ParseBlock(int Expected);

    void CreateControls();  // the layout, in uMainLayout.cpp
    void CreateActions();   // context menu and its actions, in uMainActions.cpp
    void ConnectHandlers(); // controls to handlers, in uMain.cpp
    void SetUpPort();
    void CentreOnDesktop();
    void ClearRxBuffer();
    void BoundRxBuffer();
    void RequestDumpStop();
    void EndWhenIdle();

    // Received text is shown in the pane at a short interval instead of chunk
    // by chunk: a line delivers almost a byte per event.
    QString m_panePending;
    bool m_paneClearPending = false;
    QTimer* m_paneRefresh = nullptr;

    bool m_shown = false;
    bool m_closeRequested = false; // the user closed the window; end when idle
    int m_busy = 0;                // dumps and baud switches running (nested ones too)
    int m_exchangeDepth = 0;       // command exchanges in progress
    bool m_dumpRunning = false;    // a dump is between its start and its end
    quint64 m_rxClears = 0;        // RxBuffer emptied or trimmed (waits search it anew)
};

// Turns the listing in RxBuffer into one block of DumpFile.
void ParseBlock(int Expected);
