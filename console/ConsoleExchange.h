#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>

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
    // The owner's timer ticks this often, and a wait lasts at most this many
    // ticks unless TimeoutTicks says otherwise (10 s).
    static constexpr int kTickMs = 200;
    static constexpr quint32 kTimeoutTicks = 50;

    explicit ConsoleExchange(SerialLine* line);
    ConsoleExchange(const ConsoleExchange&) = delete;
    ConsoleExchange& operator=(const ConsoleExchange&) = delete;

    // Everything received since it was last emptied, exactly as received.
    QByteArray RxBuffer;
    // The text the current wait looks for in RxBuffer.
    QByteArray WaitText;
    // Ticks since the current wait started, and the wait's limit in ticks.
    quint32 Ticks = 0;
    quint32 TimeoutTicks = kTimeoutTicks;

    // The current answer counts as complete, or the current wait is to end at
    // once. It changes only through the methods below.
    const bool& AnswerFlag() const { return m_answerFlag; }

    // Lines for the terminal pane: the console's error lines and the dump's.
    std::function<void(const QString&)> OnPaneLine;
    // Called with true before each command and with false after it.
    std::function<void(bool)> OnPriority;
    // Each command, with its CR, once it has been written to the line.
    std::function<void(const QByteArray& command)> OnSent;

    // A received chunk: kept in RxBuffer; a prompt in it completes the answer
    // (BringsPrompt), and a chunk without one does not. A prompt right after
    // a status line with nothing behind it completes it once the line has
    // brought nothing more for kPromptAfterTextQuietMs.
    void Receive(const QByteArray& chunk);
    void Tick() { ++Ticks; }
    // A key typed into the terminal: the answer so far is no longer complete.
    void KeyTyped() { m_answerFlag = false; }

    // How one command went: its wait ended on the awaited text (or had nothing
    // to await), was cut, and whether the answer holds a console error line.
    struct Answer {
        bool complete = false;
        bool cut = false;
        bool consoleError = false;
    };
    // Sends the command (with its CR) and waits for awaited (none when empty);
    // a console error line in the answer goes to the pane. A failing write
    // raises the line's error, and so does a line lost during the wait.
    Answer Command(const QByteArray& command, const QByteArray& awaited);
    // Command() for a command whose answer has a body: a listing, or its error
    // line. Prompts that come before the body answer others (a stray one, an
    // earlier command's that came late): they are dropped from RxBuffer and
    // the wait goes on until a prompt after the body, or until the line has
    // carried no answer text for QuietMs() and no body has begun. So a stray
    // prompt does not put the commands after it out of step with their
    // answers.
    Answer CommandWithBody(const QByteArray& command, const QByteArray& awaited);
    // Command(); false when the answer holds a console error line. A time-out
    // is not an error.
    bool SendCommand(const QByteArray& command, const QByteArray& awaited) {
        return !Command(command, awaited).consoleError;
    }
    // True when the answer was taken as complete, false on time-out.
    bool WaitAnswer(const QByteArray& awaited);

    void ClearRxBuffer();
    // Ends the running wait at once, whatever arrives after; a cut made
    // between commands ends the next command's wait.
    void CutWait();
    // No answer is complete and no cut is pending: before an operation begins.
    void ClearAnswer();
    // The line is gone: the running wait ends at once and its command raises
    // AppError(message) on its way out. False when no command is in progress,
    // and the caller is to report the loss itself.
    bool LineLost(const QString& message);

    // Answers and commands may be out of step: since the line last settled a
    // wait was cut or timed out, or bytes arrived outside any command.
    bool AnswerOpen() const { return m_answerOpen; }
    // The line has gone quiet: what it brought belongs to earlier commands, and
    // answers and commands are in step again.
    void Settle();
    // Handles events for a period of real time.
    static void Pause(int milliseconds);

    // Milliseconds since the line last brought a prompt or a listing line:
    // the parts of an answer that a late one could be taken for. Status lines
    // and other chatter do not count. The maximum before the first.
    qint64 MsSinceAnswerText() const;
    // How long the line must carry no answer text before every answer to
    // earlier commands has come: longer than the slowest of the drive's recent
    // answers, at least kQuietFloorMs, at most the wait's limit.
    qint64 QuietMs() const;
    static constexpr qint64 kQuietFloorMs = 200;
    // Handles events until the line has carried no answer text for quietMs (at
    // once before anything has arrived), for at most limitMs, or until goOn is
    // false.
    void WaitQuiet(qint64 quietMs, qint64 limitMs, const std::function<bool()>& goOn = {});

    // A prompt after other text on its line, with no line end after it,
    // counts once the line has brought nothing more for this long: the rest
    // of a line that merely holds a ">" comes right behind it, within an
    // adapter's latency (16 ms).
    static constexpr int kPromptAfterTextQuietMs = 20;

private:
    friend class ExchangeScope;
    Answer Exchange(const QByteArray& command, const QByteArray& awaited, bool withBody);
    bool AwaitBody();
    bool HoldsPrompt() const;
    void PromptAfterTextQuiet();
    void BoundRxBuffer();
    void NoteAnswerText(const QByteArray& chunk);
    void NoteAnswerTime(qint64 ms);
    qint64 AnswerDueNs(const QByteArray& command) const;
    void NoteAnswerSpan(const QByteArray& command, qint64 ns);

    SerialLine* m_line;
    bool m_answerFlag = false;
    int m_depth = 0;           // command exchanges in progress (nested ones too)
    quint64 m_clears = 0;      // RxBuffer emptied or trimmed (waits search it anew)
    bool m_cut = false;        // CutWait() since the last command's wait
    bool m_answerOpen = false; // see AnswerOpen()
    QString m_lost;            // LineLost() during the running command
    int m_directSkip = 0;      // commands until the next wait tries ReceiveNow
    QElapsedTimer m_sincePass; // the last pass of the event loop in a wait
    // The line being received: how many bytes of its start are known, and
    // whether it is settled as answer text or not.
    int m_lineHead = 0;
    bool m_lineKnown = false;
    bool m_lineChatter = false; // settled as neither a listing line nor a prompt's
    // Runs while RxBuffer ends with a prompt after other text (see
    // kPromptAfterTextQuietMs).
    QTimer m_promptAfterText;
    QElapsedTimer m_sinceAnswerText;
    // The slowest answers of the recent commands, in ms.
    static constexpr int kAnswerTimes = 8;
    qint64 m_answerTimes[kAnswerTimes] = {};
    int m_nextAnswerTime = 0;
    // How long the last two answers to each command took, in ns, by the
    // command's letters (its argument changes the answer's length little).
    QHash<QByteArray, std::array<qint64, 2>> m_answerSpans;
    qint64 m_answerDueNs = 0; // the running command's answer is not due before
};
