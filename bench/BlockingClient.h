#pragma once

// The floor to compare the program with: the least a client can do to talk to
// the console. Plain write() of a command and a read() loop on the
// pseudo-terminal until the console's prompt starts a line; no event loop, no
// window, no parsing.

#include <QByteArray>
#include <QString>

class BlockingClient {
public:
    BlockingClient() = default;
    ~BlockingClient();
    BlockingClient(const BlockingClient&) = delete;
    BlockingClient& operator=(const BlockingClient&) = delete;

    bool Open(const QString& path);
    QString ErrorString() const { return m_error; }

    // The answer up to and including the prompt; what arrived so far when
    // timeoutMs passes first (then TimedOut() is true).
    QByteArray Exchange(const QByteArray& command, int timeoutMs = 10000);
    bool TimedOut() const { return m_timedOut; }

private:
    int m_fd = -1;
    QString m_error;
    bool m_timedOut = false;
};
