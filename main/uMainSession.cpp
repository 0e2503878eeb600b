// The time-stamped session log: its check item in the pane's menu, its
// setting in "Terminal.ini", and what the window tells it.
#include "uMain.h"

#include "AppError.h"
#include "ComIni.h"
#include "Deferred.h"
#include "ProgramFolder.h"
#include "SessionLog.h"
#include "TComPort.h"

#include <QAction>
#include <QDateTime>
#include <QMenu>
#include <QScopeGuard>
#include <QTimer>

namespace {
const QString kSettingsFile = QStringLiteral("Terminal.ini");
// Often enough that a line left open is cut close to its second.
constexpr int kSessionWriteMs = 250;
} // namespace

void TfmMain::CreateSessionItem() {
    acSessionLog = new QAction(QStringLiteral("Session Log"), ActionList1);
    acSessionLog->setObjectName(QStringLiteral("acSessionLog"));
    acSessionLog->setCheckable(true);
    ConnectDeferred(acSessionLog, &QAction::triggered, this,
                    [this] { acSessionLogExecute(acSessionLog); });
    PopupMenu1->addAction(acSessionLog);

    m_sessionTimer = new QTimer(this);
    m_sessionTimer->setInterval(kSessionWriteMs);
    ConnectDeferred(m_sessionTimer, &QTimer::timeout, this, [this] { SessionLogTimer(); });
}

void TfmMain::acSessionLogExecute(QObject*) {
    if (acSessionLog->isChecked())
        StartSessionLog();
    else {
        m_sessionTimer->stop();
        m_session.reset();
    }
}

void TfmMain::StartSessionLog() {
    m_session.reset();
    // Checked only once the file is ours: a log that cannot be created is off.
    acSessionLog->setChecked(false);
    m_session = std::make_unique<SessionLog>(ProgramFolder(), QDateTime::currentDateTime());
    acSessionLog->setChecked(true);
    m_sessionTimer->start();
}

void TfmMain::SessionLogTimer() {
    if (!m_session)
        return;
    try {
        m_session->Write();
    } catch (...) {
        // Reported once: the log goes off, and nothing more is written to it.
        m_sessionTimer->stop();
        m_session.reset();
        acSessionLog->setChecked(false);
        throw;
    }
}

void TfmMain::SessionMark(const QString& text) {
    if (m_session)
        m_session->Mark(text);
}

void TfmMain::LoadSessionSetting() {
    if (ComIni(ProgramFolder() + kSettingsFile).Value("Session", "Log") == QByteArray("1"))
        StartSessionLog();
}

// After the port's settings, so that a new file gets [Session] after [ComPort].
void TfmMain::StoreSessionSetting() {
    ComIni ini(ProgramFolder() + kSettingsFile);
    ini.SetValue("Session", "Log", acSessionLog->isChecked() ? "1" : "0");
    if (!ini.Save())
        throw AppError(QStringLiteral("Failed to store settings"));
}
