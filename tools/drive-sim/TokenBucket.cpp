/*
 * Keeps credit as line time times baud, topped up from the clock before each query and spent by
 * Consume(); 2 ms at 115200 hold 23 whole bytes.
 */
#include "TokenBucket.h"

void TokenBucket::Set(int baud, qint64 capacityNs, qint64 nowNs) {
    m_baud = baud;
    m_capacityNs = qMax<qint64>(0, capacityNs);
    m_credit = m_capacityNs * m_baud;
    m_lastNs = nowNs;
}

void TokenBucket::SetBaud(int baud, qint64 nowNs) {
    Fill(nowNs);
    m_credit = m_baud > 0 ? m_credit / m_baud * baud : 0;
    m_baud = baud;
}

void TokenBucket::Fill(qint64 nowNs) {
    // Capping the elapsed time first bounds the product below, however long the pause was.
    const qint64 elapsed = qMin(nowNs - m_lastNs, m_capacityNs);
    if (elapsed > 0)
        m_credit = qMin(m_capacityNs * m_baud, m_credit + elapsed * m_baud);
    m_lastNs = qMax(m_lastNs, nowNs);
}

qint64 TokenBucket::Allowed(qint64 nowNs) {
    Fill(nowNs);
    return qMax<qint64>(0, m_credit / kByteCost);
}

qint64 TokenBucket::DueNs(qint64 nowNs) {
    Fill(nowNs);
    if (m_credit >= kByteCost || m_baud <= 0)
        return nowNs;
    return nowNs + (kByteCost - m_credit + m_baud - 1) / m_baud;
}
