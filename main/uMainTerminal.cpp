// The live terminal: what the drive sends, what the user types, the traffic log.
#include "uMain.h"

#include "Deferred.h"
#include "ProgramFolder.h"
#include "SessionLog.h"
#include "TComPort.h"
#include "TFileStream.h"

#include <QCheckBox>
#include <QKeyEvent>

namespace {
const QString kLogFile = QStringLiteral("Logs.txt");

// The key's character as one byte, or -1 for keys that produce none. Delete
// edits the pane like the arrows move its caret; Tab moves the focus on.
int typedByte(const QKeyEvent* key) {
    if (key->text().isEmpty() || key->key() == Qt::Key_Delete || key->key() == Qt::Key_Tab ||
        key->key() == Qt::Key_Backtab)
        return -1;
    const QChar c = key->text().front();
    return c.unicode() < 0x100 ? c.unicode() : '?';
}
} // namespace

void TfmMain::ComPortRxChar(QObject*, int Count) {
    ReadTimes readTimes;
    QByteArray chunk = ComPort->ReadStr(Count, m_session ? &readTimes : nullptr);
    m_console.Receive(chunk);
    if (m_session)
        m_session->Received(chunk, readTimes);
    const bool toPane = cbToLog->isChecked();
    const bool toFile = cbToFile->isChecked() && LogFile;
    if (toPane || toFile)
        chunk.replace('\r', '\n');
    reTerm->ShowReceived(toPane ? chunk : QByteArray());
    if (toFile) {
        try {
            LogFile->Write(chunk);
        } catch (...) {
            // Reported once: the log is closed, and nothing more is written to it.
            LogFile.reset();
            throw;
        }
    }
    // Last: a failing write turns the log off and raises its error.
    if (m_session && m_session->WriteDue())
        SessionLogTimer();
}

void TfmMain::FlushPane() {
    reTerm->Flush();
}

void TfmMain::AddPaneLine(const QString& line) {
    reTerm->AddLine(line);
}

void TfmMain::reTermKeyPress(QObject*, char& Key) {
    m_console.KeyTyped();
    ComPort->WriteStr(QByteArray(1, Key));
    if (m_session)
        m_session->Typed(Key);
    reTerm->moveCursor(QTextCursor::End);
    Key = 0;
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched != reTerm || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int byte = typedByte(static_cast<QKeyEvent*>(event));
    if (byte < 0)
        return false;
    // The pane never inserts a typed character; the drive may send it back.
    Defer([this, byte] {
        char key = char(byte);
        reTermKeyPress(reTerm, key);
    });
    return true;
}

void TfmMain::cbToFileClick(QObject*) {
    LogFile.reset();
    if (cbToFile->isChecked())
        LogFile = std::make_unique<TFileStream>(ProgramFolder() + kLogFile);
}
