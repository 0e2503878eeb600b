/*
 * Passes each call on to the port; Send() alone first checks for a recorded loss and throws it
 * while the port is closed.
 */
#include "PortLine.h"

#include "AppError.h"
#include "TComPort.h"

void PortLine::Send(const QByteArray& bytes) {
    if (!m_lost.isEmpty() && !m_port->Connected())
        throw AppError(m_lost);
    m_port->Send(bytes);
}

void PortLine::SetAwaited(const QByteArray& awaited) {
    m_port->SetAwaited(awaited);
}

void PortLine::SetAnswerDue(qint64 inNs) {
    m_port->SetAnswerDue(inNs);
}

bool PortLine::ReceiveNow(qint64 timeoutNs) {
    return m_port->ReceiveNow(timeoutNs);
}
