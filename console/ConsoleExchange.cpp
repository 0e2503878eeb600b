#include "ConsoleExchange.h"

#include "ConsoleText.h"
#include "SerialLine.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QScopeGuard>
#include <QTimer>

namespace {
// A command that awaits nothing still gives the drive this long, with events
// handled, to begin its answer before the result is taken.
constexpr int kNoWaitGraceMs = 15;
// Between command exchanges only the tail of the received text can matter.
constexpr qsizetype kRxBufferKeep = 1024 * 1024;
// An answer is a listing of under a kilobyte; a drive that floods a command's
// wait without end is no answer, and must not fill the memory either.
constexpr qsizetype kAnswerKeep = 8 * 1024 * 1024;
// Trimming in steps keeps the cost per received chunk constant.
constexpr qsizetype kRxBufferSlack = 64 * 1024;
// A drive that answers a command whole within kDirectNs is read right here
// at its next command, with no hand-over from the receiving thread; one that
// does not is waited for with events handled, and tried again kDirectRetry
// commands later.
constexpr qint64 kDirectNs = 1000000;
constexpr int kDirectRetry = 64;
} // namespace

// While an exchange runs the received text is its answer: trimmed only when a
// drive floods it, and handed over by the line as it comes.
class ExchangeScope {
public:
    explicit ExchangeScope(ConsoleExchange& exchange) : m_exchange(exchange) {
        if (m_exchange.m_depth++ == 0)
            m_exchange.m_line->SetAwaited(AwaitedPrompt());
    }
    ~ExchangeScope() {
        if (--m_exchange.m_depth == 0)
            m_exchange.m_line->SetAwaited({});
    }
    ExchangeScope(const ExchangeScope&) = delete;
    ExchangeScope& operator=(const ExchangeScope&) = delete;

private:
    ConsoleExchange& m_exchange;
};

ConsoleExchange::ConsoleExchange(SerialLine* line) : m_line(line) {}

void ConsoleExchange::Receive(const QByteArray& chunk) {
    m_sinceReceive.start();
    if (m_depth == 0)
        m_answerOpen = true;
    const qsizetype chunkStart = RxBuffer.size();
    RxBuffer += chunk;
    AnswerFlag = BringsPrompt(RxBuffer, chunkStart);
    BoundRxBuffer();
}

void ConsoleExchange::BoundRxBuffer() {
    const qsizetype keep = m_depth == 0 ? kRxBufferKeep : kAnswerKeep;
    if (RxBuffer.size() <= keep + kRxBufferSlack)
        return;
    RxBuffer.remove(0, RxBuffer.size() - keep);
    ++m_clears; // positions in it have moved
}

void ConsoleExchange::ClearRxBuffer() {
    RxBuffer.clear();
    ++m_clears;
}

void ConsoleExchange::Settle() {
    ClearRxBuffer();
    AnswerFlag = false;
    m_cut = false;
    m_answerOpen = false;
}

void ConsoleExchange::Pause(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void ConsoleExchange::WaitQuiet(qint64 quietMs, qint64 limitMs, const std::function<bool()>& goOn) {
    QElapsedTimer waited;
    waited.start();
    for (qint64 idle;
         (!goOn || goOn()) && (idle = MsSinceReceive()) < quietMs && waited.elapsed() < limitMs;)
        Pause(int(quietMs - idle));
}

ConsoleExchange::Answer ConsoleExchange::Command(const QByteArray& command,
                                                 const QByteArray& awaited) {
    if (OnPriority)
        OnPriority(true);
    auto restore = qScopeGuard([this] {
        if (OnPriority)
            OnPriority(false);
    });
    ExchangeScope scope(*this);
    ClearRxBuffer();
    m_line->Send(command);
    if (OnSent)
        OnSent(command);
    if (awaited.isEmpty())
        Pause(kNoWaitGraceMs);
    Answer answer;
    answer.complete = WaitAnswer(awaited) || awaited.isEmpty();
    m_answerOpen = m_answerOpen || !answer.complete || m_cut;
    m_cut = false;
    const QByteArray errorLine = ConsoleErrorLine(RxBuffer, &answer.consoleError);
    if (answer.consoleError && OnPaneLine)
        OnPaneLine(QString::fromLatin1(errorLine));
    AnswerFlag = false;
    return answer;
}

bool ConsoleExchange::WaitAnswer(const QByteArray& awaited) {
    if (!awaited.isEmpty()) {
        WaitText = awaited;
        Ticks = 0;
        // Only text that arrived since the last look is searched again.
        qsizetype searchFrom = 0;
        quint64 clears = m_clears;
        QElapsedTimer sinceSent;
        sinceSent.start();
        bool direct = m_directSkip == 0;
        m_directSkip = qMax(0, m_directSkip - 1);
        while (!AnswerFlag && Ticks < TimeoutTicks) {
            if (clears != m_clears) {
                clears = m_clears;
                searchFrom = 0;
            }
            AnswerFlag = RxBuffer.indexOf(WaitText, searchFrom) >= 0;
            searchFrom = qMax<qsizetype>(0, RxBuffer.size() - WaitText.size() + 1);
            if (!AnswerFlag && direct) {
                const qint64 left = kDirectNs - sinceSent.nsecsElapsed();
                if (left > 0 && m_line->ReceiveNow(left)) {
                    if (!AnswerFlag)
                        continue;
                } else {
                    direct = false;
                    m_directSkip = kDirectRetry;
                }
            }
            // Sleeps until something happens (data, a timer tick, user input);
            // the 200 ms tick bounds every sleep.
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
