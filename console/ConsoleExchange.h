#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <limits>

class SerialLine;

// One console command and its answer over a line: send the command, wait
// without blocking until the answer is complete or the time-out passes, and
// tell whether the console reported an error.
//
// Its owner reads the port and hands every received chunk to Receive(), and
// calls Tick() every 200 ms; both run inside the waits, which are nested event
// loops that wake on events. Nothing here touches a window.
class ConsoleExchange {
public:
    explicit ConsoleExchange(SerialLine* line);
    ConsoleExchange(const ConsoleExchange&) = delete;
    ConsoleExchange& operator=(const ConsoleExchange&) = delete;

    // Everything received since it was last emptied, exactly as received.
    QByteArray RxBuffer;
    // The current answer counts as complete, or the current wait is to end at once.
    bool AnswerFlag = false;
    // The text the current wait looks for in RxBuffer.
    QByteArray WaitText;
    // Ticks since the current wait started, and the wait's limit in ticks.
    quint32 Ticks = 0;
    quint32 TimeoutTicks = 0;

    // Lines for the terminal pane: the console's error lines and the dump's.
    std::function<void(const QString&)> OnPaneLine;
    // Called with true before each command and with false after it.
    std::function<void(bool)> OnPriority;
    // Called with each command right after it was written to the line.
    std::function<void(const QByteArray& command)> OnSent;

    // A received chunk: kept in RxBuffer; a prompt at a line start in it
    // completes the answer, and a chunk without one does not.
    void Receive(const QByteArray& chunk);
    void Tick() { ++Ticks; }

    // How one command went: its wait ended on the awaited text or a cut (or
    // had nothing to await), and whether the answer holds a console error line.
    struct Answer {
        bool complete = false;
        bool consoleError = false;
    };
    // Sends the command (with its CR) and waits for awaited (none when empty);
    // a console error line in the answer goes to the pane. A failing write
    // raises the line's error.
    Answer Command(const QByteArray& command, const QByteArray& awaited);
    // Command(); false when the answer holds a console error line. A time-out
    // is not an error.
    bool SendCommand(const QByteArray& command, const QByteArray& awaited) {
        return !Command(command, awaited).consoleError;
    }
    // True when the answer was taken as complete, false on time-out.
    bool WaitAnswer(const QByteArray& awaited);

    void ClearRxBuffer();
    // Milliseconds since the last chunk arrived; the maximum before the first.
    qint64 MsSinceReceive() const {
        return m_sinceReceive.isValid() ? m_sinceReceive.elapsed()
                                        : std::numeric_limits<qint64>::max();
    }
    // Ends the running wait at its next look.
    void CutWait() {
        AnswerFlag = true;
        m_cut = true;
    }
    // Answers and commands may be out of step: since the line last settled a
    // wait was cut or timed out, or bytes arrived outside any command.
    bool AnswerOpen() const { return m_answerOpen; }
    // The line has gone quiet: what it brought belongs to earlier commands, and
    // answers and commands are in step again.
    void Settle();
    // Handles events for a period of real time.
    static void Pause(int milliseconds);
    // Handles events until the line has carried nothing for quietMs (at once
    // before anything has arrived), for at most limitMs, or until goOn is false.
    void WaitQuiet(qint64 quietMs, qint64 limitMs, const std::function<bool()>& goOn = {});

private:
    friend class ExchangeScope;
    void BoundRxBuffer();

    SerialLine* m_line;
    int m_depth = 0;           // command exchanges in progress (nested ones too)
    quint64 m_clears = 0;      // RxBuffer emptied or trimmed (waits search it anew)
    bool m_cut = false;        // CutWait() since the last command's wait
    bool m_answerOpen = false; // see AnswerOpen()
    int m_directSkip = 0;      // commands until the next wait tries ReceiveNow
    QElapsedTimer m_sinceReceive;
};
