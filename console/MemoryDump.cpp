// The memory dump: block by block through the console's listings into a file.
#include "uMain.h"

#include "Application.h"
#include "BusyScope.h"
#include "ConsoleText.h"
#include "ProgramFolder.h"
#include "ReadInt32.h"
#include "TComPort.h"
#include "TFileStream.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>

namespace {
constexpr quint32 kBlockSize = 0x80;
const QString kRead = QStringLiteral("Read");
const QString kStop = QStringLiteral("Stop");

QByteArray commandLetters(const QComboBox* box) {
    return box->currentText().left(2).toLatin1();
}
} // namespace

void TfmMain::RequestDumpStop() {
    if (btRead->text() == kRead)
        return;
    btRead->setText(kRead);
    Reading = false;
    AnswerFlag = true; // ends the running command's wait at once
}

void TfmMain::btReadClick(QObject*) {
    // A stopped dump still finishing its block owns the file: a click now
    // would start a second dump inside it.
    if (m_dumpRunning && btRead->text() == kRead)
        return;
    Reading = true;
    if (!ComPort->Connected())
        return;
    if (btRead->text() != kRead) {
        RequestDumpStop();
        return;
    }
    BusyScope busy(*this);
    m_dumpRunning = true;
    auto running = qScopeGuard([this] { m_dumpRunning = false; });
    btRead->setText(kStop);
    AnswerFlag = false;

    const quint32 Start = ReadInt32(edStart->text());
    const quint32 Len = ReadInt32(edLen->text());
    const bool logWas = cbToLog->isChecked();
    cbToLog->setChecked(cbLog->isChecked());
    const QByteArray ReadCmd = commandLetters(cbReadCom);
    const QByteArray SegCmd = commandLetters(cbSegCom);
    const QByteArray AdrCmd = commandLetters(cbAdrCom);

    // The bar counts in units of two bytes.
    pbTerm->setMinimum(0);
    pbTerm->setMaximum(int((Start + Len - 1) >> 1));
    pbTerm->setMinimum(int(Start >> 1));

    const QByteArray cr(1, '\r');
    const QByteArray prompt = cr + Prompt;
    SendCommand(cr, prompt);
    SendCommand("BK7F" + cr, prompt);

    const QString name = DumpFileName(QString::fromLatin1(ReadCmd), ReadInt32(edStart->text()));
    DumpFile = std::make_unique<TFileStream>(ProgramFolder() + name);
    auto closeFile = qScopeGuard([this] { DumpFile.reset(); });

    const quint32 end = Start + Len;
    for (quint32 Offset = Start; Offset < end && Reading;) {
        SendCommand(HexCommand(SegCmd, Offset >> 16), prompt);
        SendCommand(HexCommand(AdrCmd, Offset & 0xFFFF), prompt);
        if (SendCommand(ReadCmd + cr, prompt))
            ParseBlock(int(kBlockSize));
        else
            AddPaneLine(QStringLiteral("Internal:Parser Error: %1")
                            .arg(QString::number(Offset, 16).toUpper()));
        const quint32 next = Offset + kBlockSize;
        pbTerm->setValue(qBound(pbTerm->minimum(), int(next >> 1), pbTerm->maximum()));
        // A range that reaches the top of the address space ends there.
        if (next < Offset)
            break;
        Offset = next;
    }
    closeFile.dismiss();
    DumpFile.reset();

    pbTerm->setValue(pbTerm->minimum());
    btRead->setText(kRead);
    cbToLog->setChecked(logWas);
    if (!m_closeRequested)
        Application::ShowNotice(QStringLiteral("Reading is complete"));
}
