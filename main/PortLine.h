#pragma once

// ComPort as the window's console exchange uses it. A dump or a baud switch
// that is between its commands when the port is lost (pausing for the drive)
// meets the closed port at its next command: that command raises the loss,
// naming the port, rather than "Port Not Open", so that the operation ends
// with the same box as one that was in a command. Once the port opens again,
// a closed port is "Port Not Open" as ever.

#include "SerialLine.h"

#include <QString>

class TComPort;

class PortLine : public SerialLine {
public:
    explicit PortLine(TComPort* port) : m_port(port) {}

    // The port's message when it was lost; cleared when it opens again.
    void Lost(const QString& message) { m_lost = message; }
    void Opened() { m_lost.clear(); }

    void Send(const QByteArray& bytes) override;
    void SetAwaited(const QByteArray& awaited) override;
    void SetAnswerDue(qint64 inNs) override;
    bool ReceiveNow(qint64 timeoutNs) override;

private:
    TComPort* m_port;
    QString m_lost;
};
