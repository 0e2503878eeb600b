// The memory dump on the "ROM" page: the controls read, the engine run, its
// blocks written to DumpFile and its progress shown.
#include "uMain.h"

#include "AppError.h"
#include "Application.h"
#include "BlockPlan.h"
#include "MemoryDump.h"
#include "OperationScope.h"
#include "ProgramFolder.h"
#include "ReadInt32.h"
#include "TComPort.h"
#include "TFileStream.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>

#include <utility>

namespace {
const QString kRead = QStringLiteral("Read");
const QString kStop = QStringLiteral("Stop");

QByteArray commandLetters(const QComboBox* box) {
    return box->currentText().left(2).toLatin1();
}
} // namespace

void TfmMain::RequestDumpStop() {
    if (m_dumpState != DumpState::Running)
        return;
    m_dumpState = DumpState::Stopping;
    ShowDumpCaption();
    m_dump->Stop();
}

void TfmMain::ShowDumpCaption() {
    btRead->setText(m_dumpState == DumpState::Running ? kStop : kRead);
}

void TfmMain::ShowDumpProgress() {
    if (const auto position = std::exchange(m_progressPending, std::nullopt))
        pbTerm->setValue(qBound(pbTerm->minimum(), *position, pbTerm->maximum()));
}

void TfmMain::btReadClick(QObject*) {
    // A window being closed starts nothing more: the program ends when idle.
    if (m_dumpState == DumpState::Stopping || m_closeRequested || !ComPort->Connected())
        return;
    if (m_dumpState == DumpState::Running) {
        RequestDumpStop();
        return;
    }
    // Another operation's commands would mix with the dump's.
    if (m_commandsState != CommandsState::Idle)
        throw AppError(QStringLiteral("Commands \"%1\" are running; Read starts no dump until "
                                      "they end or you stop them")
                           .arg(m_commandsLabel));
    if (m_busy > 0)
        throw AppError(QStringLiteral("The baud rate is being switched; Read starts no dump "
                                      "until that is done"));
    const BlockPlan plan(ReadInt32(edStart->text()), ReadInt32(edLen->text()),
                         commandLetters(cbReadCom), commandLetters(cbSegCom),
                         commandLetters(cbAdrCom));
    // A range past the top of the address space would read nothing and say so
    // as if it had read it all.
    if (const QString problem = plan.RangeProblem(); !problem.isEmpty())
        throw AppError(problem);
    OperationScope operation(*this, OperationScope::Kind::Dump);
    MemoryDump dump(m_console, plan);
    m_dump = &dump;
    m_dumpState = DumpState::Running;
    ShowDumpCaption();
    m_console.ClearAnswer();

    // The bar counts in units of two bytes.
    pbTerm->setMinimum(0);
    pbTerm->setMaximum(plan.ProgressMaximum());
    pbTerm->setMinimum(plan.ProgressMinimum());

    SessionMark(QStringLiteral("Dump started: %1 from $%2, %3 bytes")
                    .arg(QString::fromLatin1(plan.ReadCommand().trimmed()))
                    .arg(QString::number(plan.Start(), 16).toUpper().rightJustified(8, u'0'))
                    .arg(plan.Len()));
    QString ending = QStringLiteral("by an error");
    auto endMark = qScopeGuard([this, &ending] { SessionMark("Dump ended: " + ending); });
    const QByteArray readCmd = commandLetters(cbReadCom);
    dump.OnStarted = [this, readCmd] {
        // The start address for the name is read again, as the user may have
        // edited it meanwhile.
        const QString name = DumpFileName(QString::fromLatin1(readCmd), ReadInt32(edStart->text()));
        DumpFile = std::make_unique<TFileStream>(ProgramFolder() + name);
    };
    dump.OnBlock = [this](const MemoryDump::Block& block) { DumpFile->Write(block.bytes); };
    dump.OnProgress = [this](int position) { m_progressPending = position; };
    const auto leave = [this] {
        m_progressPending.reset();
        m_dump = nullptr;
        DumpFile.reset();
        m_dumpState = DumpState::Idle;
    };
    auto left = qScopeGuard(leave);
    const DumpResult result = dump.Run();
    ending = CompletionNotice(result).replace(QStringLiteral("\n\n"), QStringLiteral("; "));
    if (result.end == DumpResult::End::NoAnswer)
        throw AppError(ending = QStringLiteral("The drive does not answer"));
    left.dismiss();
    leave();
    pbTerm->setValue(pbTerm->minimum());
    operation.End();
    if (!m_closeRequested)
        Application::ShowNotice(CompletionNotice(result));
}
