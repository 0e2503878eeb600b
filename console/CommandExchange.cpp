// One console command and its answer: send, wait without freezing the window,
// and tell whether the console reported an error.
#include "uMain.h"

#include "ConsoleText.h"
#include "EventPump.h"
#include "TComPort.h"
#include "ThreadPriority.h"

#include <QCoreApplication>
#include <QScopeGuard>

namespace {
// A command that awaits nothing still gives the drive this long, with events
// handled, to begin its answer before the result is taken.
constexpr int kNoWaitGraceMs = 15;

ThreadPriority& priority() {
    static ThreadPriority instance;
    return instance;
}
} // namespace

// While an exchange runs the received text is its answer: trimmed only when a
// drive floods it, and read as it comes.
class ExchangeScope {
public:
    explicit ExchangeScope(TfmMain& form) : m_form(form) {
        if (m_form.m_exchangeDepth++ == 0)
            m_form.ComPort->SetAwaited(QByteArrayLiteral("\r>"));
    }
    ~ExchangeScope() {
        if (--m_form.m_exchangeDepth == 0)
            m_form.ComPort->SetAwaited({});
    }
    ExchangeScope(const ExchangeScope&) = delete;
    ExchangeScope& operator=(const ExchangeScope&) = delete;

private:
    TfmMain& m_form;
};

void TfmMain::Timer1Timer(QObject*) {
    ++Ticks;
}

void TfmMain::SetHighPriority(bool On) {
    if (On)
        priority().Raise();
    else
        priority().Restore();
}

bool TfmMain::SendCommand(const QByteArray& Command, const QByteArray& Awaited) {
    SetHighPriority(true);
    auto restore = qScopeGuard([this] { SetHighPriority(false); });
    ExchangeScope exchange(*this);
    ClearRxBuffer();
    ComPort->WriteStr(Command);
    if (Awaited.isEmpty())
        ProcessEventsFor(kNoWaitGraceMs);
    WaitAnswer(Awaited);
    bool failed = false;
    const QByteArray errorLine = ConsoleErrorLine(RxBuffer, &failed);
    if (failed)
        AddPaneLine(QString::fromLatin1(errorLine));
    AnswerFlag = false;
    return !failed;
}

bool TfmMain::WaitAnswer(const QByteArray& Awaited) {
    if (!Awaited.isEmpty()) {
        WaitText = Awaited;
        Ticks = 0;
        // Only text that arrived since the last look is searched again.
        qsizetype searchFrom = 0;
        quint64 clears = m_rxClears;
        while (!AnswerFlag && Ticks < TimeoutTicks) {
            if (clears != m_rxClears) {
                clears = m_rxClears;
                searchFrom = 0;
            }
            AnswerFlag = RxBuffer.indexOf(WaitText, searchFrom) >= 0;
            searchFrom = qMax<qsizetype>(0, RxBuffer.size() - WaitText.size() + 1);
            // Sleeps until something happens (data, a timer tick, user input);
            // the 200 ms timer bounds every sleep.
            QCoreApplication::processEvents(AnswerFlag ? QEventLoop::AllEvents
                                                       : QEventLoop::WaitForMoreEvents);
        }
    }
    if (AnswerFlag) {
        AnswerFlag = false;
        return true;
    }
    return false;
}
