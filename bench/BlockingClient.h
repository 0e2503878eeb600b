#pragma once

// The floor to compare the program with: the least a client can do to talk to
// the console. Plain write() of a command and a read() loop on the
// pseudo-terminal until the console's prompt starts a line; no event loop, no
// window, no parsing.

#include <QByteArray>
#include <QString>

class QIODevice;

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

    // Reads until bytes have come, each read written to log (as a script logs
    // a drive's text), or until nothing came for stallMs. Returns the bytes read.
    qint64 Receive(qint64 bytes, QIODevice& log, int stallMs = 5000);

private:
    int m_fd = -1;
    QString m_error;
    bool m_timedOut = false;
};
