#pragma once

#include <QtGlobal>

// Paces bytes to a serial line's rate. A byte of 8N1 takes ten bit times, and
// byte k of a continuous run is due once it has fully crossed the wire, at
// start + (k + 1) byte times. The schedule runs on the monotonic clock, so late
// wake-ups are caught up instead of adding up; a run restarts only after the
// line has gone idle.
class LinePacer {
public:
    void SetBaud(int baud, qint64 nowNs); // 0: unpaced
    int Baud() const { return m_baud; }
    bool Paced() const { return m_baud > 0; }

    // Bytes that may go at nowNs.
    qint64 Allowed(qint64 nowNs);
    void Consume(qint64 bytes) { m_consumed += bytes; }
    // When the next byte is due, and when the next count bytes have crossed.
    qint64 NextDueNs() const { return DueNs(1); }
    qint64 DueNs(qint64 count) const;
    // Nothing is waiting to go: the next byte starts a new run unless the line
    // is still busy with the current one.
    void Idle() { m_idle = true; }

private:
    qint64 ByteTimesNs(qint64 bytes) const;

    int m_baud = 0;
    qint64 m_startNs = 0;
    qint64 m_consumed = 0;
    bool m_idle = true;
};
