#include "uMain.h"

#include "Application.h"
#include "Deferred.h"
#include "PortWatch.h"
#include "ProgramFolder.h"
#include "SessionLog.h"
#include "TComComboBox.h"
#include "TComPort.h"
#include "TFileStream.h"
#include "TFormPlacement.h"
#include "TTermPane.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QThread>
#include <QTimer>

TfmMain* TfmMain::fmMain = nullptr;

namespace {
const QString kSettingsFile = QStringLiteral("Terminal.ini");
}

TfmMain::TfmMain() : ComPort(new TComPort(this)), m_line(ComPort), m_console(&m_line) {
    fmMain = this;
    ComPort->setObjectName(QStringLiteral("ComPort"));
    SetUpPort();
    m_console.OnPriority = [this](bool on) { SetHighPriority(on); };
    m_console.OnPaneLine = [this](const QString& line) {
        // A saved entry with "Log" checked has the drive's own error line in
        // the pane already; its stop line says the rest.
        if (m_commandsState != CommandsState::Idle && cbToLog->isChecked())
            return;
        AddPaneLine(line);
    };
    m_console.OnSent = [this](const QByteArray& command) {
        if (m_session)
            m_session->Sent(command);
    };
    CreateControls();
    CreateActions();
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(ConsoleExchange::kTickMs);
    frmplcmnt1 = new TFormPlacement(this, QStringLiteral("TfmMain"));
    frmplcmnt1->setObjectName(QStringLiteral("frmplcmnt1"));
    ComWatch = new PortWatch(this);
    ComWatch->setObjectName(QStringLiteral("ComWatch"));
    ComWatch->OnBack = [this](const QString& path) { ComWatchBack(path); };
    ConnectHandlers();
    Timer1->start();
}

TfmMain::~TfmMain() {
    if (frmplcmnt1->SavePending())
        frmplcmnt1->SaveFormPlacement(true);
    // The port closes here, while every control it reports to still exists.
    delete ComPort;
    ComPort = nullptr;
    // Cleared only while it points to this window, so that another instance's entry is left alone.
    if (fmMain == this)
        fmMain = nullptr;
}

// The window's own port set-up; the setting boxes and the settings file
// change only the basic settings later.
void TfmMain::SetUpPort() {
    ComPort->BeginUpdate();
    ComPort->SetPort(QStringLiteral("COM1"));
    ComPort->SetBaudRate(TBaudRate::br9600);
    ComPort->SetCustomBaudRate(9600);
    ComPort->SetDataBits(TDataBits::dbEight);
    ComPort->SetParity(TParity::prNone);
    ComPort->SetStopBits(TStopBits::sbOneStopBit);
    ComPort->SetFlowControl(TComFlow{});
    ComPort->EndUpdate();
    ComPort->SetReadLatency(kTerminalReadLatencyMs);
    ComPort->OnAfterOpen = [this](QObject* sender) { ComPortOpen(sender); };
    ComPort->OnAfterClose = [this](QObject* sender) { ComPortClose(sender); };
    ComPort->OnRxChar = [this](QObject* sender, int count) { ComPortRxChar(sender, count); };
    ComPort->OnLineLost = [this](QObject* sender, const QString& message) {
        ComPortLineLost(sender, message);
    };
}

void TfmMain::ConnectHandlers() {
    // Clicks run from their own posted event so that an error they raise
    // reaches the error box without crossing the toolkit's signal code.
    ConnectDeferred(Button_Open, &QPushButton::clicked, this,
                    [this] { Button_OpenClick(Button_Open); });
    ConnectDeferred(cbToFile, &QCheckBox::clicked, this, [this] { cbToFileClick(cbToFile); });
    ConnectDeferred(btRead, &QPushButton::clicked, this, [this] { btReadClick(btRead); });
    ConnectDeferred(btBaud2, &QPushButton::clicked, this, [this] { btBaud2Click(btBaud2); });
    for (TComComboBox* box : {cbPort, cbBaudRate, cbDataBits, cbParity, cbStopBits, cbFlowControl})
        ConnectDeferred(box, &TComComboBox::picked, this, [this, box] { cbPortChange(box); });
    // Qt calls slots in the order they were connected, so on each tick the exchange's handler runs
    // before the progress is drawn.
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(Timer1); });
    connect(Timer1, &QTimer::timeout, this, [this] { ShowDumpProgress(); });
    reTerm->installEventFilter(this);
}

void TfmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event each time the window is shown again; placement and settings are loaded
    // at the first one only, or later changes by the user would be overwritten.
    if (m_shown)
        return;
    m_shown = true;
    const bool restored = frmplcmnt1->RestoreFormPlacement();
    // The guard runs after FormShow(), also when that throws, so a window without a saved
    // placement is centred even if its settings fail to load.
    auto centre = qScopeGuard([this, restored] {
        if (!restored)
            CentreOnDesktop();
    });
    FormShow(this);
}

void TfmMain::CentreOnDesktop() {
    const QScreen* desktop = screen();
    if (!desktop)
        return;
    const QRect area = desktop->availableGeometry();
    const QSize outer = frameGeometry().size();
    // The area's origin is added because a screen need not start at 0. On an area 1920 wide
    // starting at 0, a window 800 wide is placed at x = 560.
    move(area.x() + (area.width() - outer.width()) / 2,
         area.y() + (area.height() - outer.height()) / 2);
}

void TfmMain::closeEvent(QCloseEvent* event) {
    if (m_closeRequested) {
        // Already closing: the program ends when the running operation returns.
        event->ignore();
        return;
    }
    m_closeRequested = true;
    frmplcmnt1->SaveFormPlacement(false);
    // A dump in progress stops after its current block, as on a Stop click.
    RequestDumpStop();
    // Runs even when FormClose() throws, so that a failure to store the settings does not keep the
    // program from ending. While an operation runs the event is refused, which keeps the window
    // open.
    auto end = qScopeGuard([this, event] {
        if (m_busy > 0)
            event->ignore();
        else
            EndWhenIdle();
    });
    FormClose(this);
}

void TfmMain::EndWhenIdle() {
    // Ending the loop ends every nested event loop too; wait until control is
    // back in the main loop (an error box may still be open above it).
    QTimer::singleShot(0, this, [this] {
        // The level is 1 when only the main loop runs and 2 with, say, an error box's loop above
        // it; then the check is repeated after 50 ms. At 0 there is no loop to leave.
        const int level = QThread::currentThread()->loopLevel();
        if (m_busy > 0 || level == 0)
            return;
        if (level > 1)
            QTimer::singleShot(50, this, [this] { EndWhenIdle(); });
        else
            QCoreApplication::exit(0);
    });
}

void TfmMain::FormShow(QObject*) {
    // The port is loaded before the boxes are bound to it, so that they work on the stored
    // settings and not on the defaults from SetUpPort().
    ComPort->LoadSettings(ProgramFolder() + kSettingsFile);
    TimeoutTicks = ConsoleExchange::kTimeoutTicks;
    const QList<TComComboBox*> boxes{cbPort,   cbBaudRate, cbDataBits,
                                     cbParity, cbStopBits, cbFlowControl};
    for (TComComboBox* box : boxes)
        box->SetComPort(ComPort);
    for (TComComboBox* box : boxes)
        box->UpdateSettings();
    LoadSessionSetting();
}

void TfmMain::FormClose(QObject*) {
    // Set before storing, so the file holds 9600 baud whatever rate was in use, and the next start
    // begins there.
    ComPort->SetBaudRate(TBaudRate::br9600);
    ComPort->StoreSettings(ProgramFolder() + kSettingsFile);
    StoreSessionSetting();
}

void TfmMain::cbPortChange(QObject*) {
    // Settings picked for another port: the lost one is no longer awaited.
    ComWatch->Stop();
    ComPort->BeginUpdate();
    // Pairs with BeginUpdate() even if a box throws while its setting is applied; otherwise the
    // port would be left in the middle of an update.
    auto end = qScopeGuard([this] { ComPort->EndUpdate(); });
    for (TComComboBox* box : {cbPort, cbBaudRate, cbDataBits, cbParity, cbStopBits, cbFlowControl})
        box->ApplySettings();
}

void TfmMain::Button_OpenClick(QObject*) {
    // Read once before the call, which changes the port's state. If Open() or Close() throws,
    // ShowPortOpen() is not reached and the controls stay as they were.
    const bool open = !ComPort->Connected();
    if (open)
        ComPort->Open();
    else
        ComPort->Close();
    ShowPortOpen(open);
}

void TfmMain::ShowPortOpen(bool open) {
    // The settings group and the four controls below are in opposite states: the group is enabled
    // while the port is closed, the others while it is open.
    gpComPort->setEnabled(!open);
    for (QWidget* control : std::initializer_list<QWidget*>{cbToFile, cbToLog, reTerm, btBaud2})
        control->setEnabled(open);
}

void TfmMain::ComPortOpen(QObject*) {
    Button_Open->setText(QStringLiteral("Close"));
    m_line.Opened();
    m_lostMessage.clear();
    SessionMark(QStringLiteral("Port %1 opened at %2 baud")
                    .arg(ComPort->Port(), ComPort->BaudRate() == TBaudRate::brCustom
                                              ? QString::number(ComPort->CustomBaudRate())
                                              : ComTexts::BaudRates()[int(ComPort->BaudRate())]));
    // What to know the device by, should it go.
    ComWatch->Remember(ComPort->Port());
}

void TfmMain::ComPortClose(QObject*) {
    // SetUpPort() installs this callback before CreateControls() makes the button, so the pointer
    // can still be null here.
    if (Button_Open)
        Button_Open->setText(QStringLiteral("Open"));
    SessionMark(QStringLiteral("Port closed"));
}
