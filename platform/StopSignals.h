#pragma once

// Turns the requests to stop a command-line tool (Ctrl-C and SIGTERM; on
// Windows Ctrl-C, Ctrl-Break and closing the console) into calls on the event
// loop, so that the tool decides what to finish. The system's handler only
// writes a byte into a pipe; a notifier on its other end counts the requests.
// One instance at a time; it restores the system's handling when it goes.

#include <QObject>
#include <functional>

class QSocketNotifier;

class StopSignals : public QObject {
    Q_OBJECT
public:
    StopSignals();
    ~StopSignals() override;

    // Called on the event loop with the number of requests so far (1, 2, ...).
    std::function<void(int count)> OnStop;

private slots:
    void countRequest();

private:
    int m_count = 0;
    QSocketNotifier* m_notifier = nullptr;
};

// True when the stream is a terminal (a redrawn progress line makes sense).
bool IsTerminal(int fd);
