/*
 * Schedules bytes as offsets from the start of a run, not from the last write, so rounding does
 * not add up. Ask Allowed() and DueNs() only while Paced(), since both may divide by the rate.
 */
#include "LinePacer.h"

namespace {
constexpr qint64 kBitsPerByte = 10;
constexpr qint64 kNsPerSecond = 1000000000;
} // namespace

void LinePacer::SetBaud(int baud, qint64 nowNs) {
    // The bytes already on the wire keep the old rate; the new one starts after them.
    if (Paced())
        m_startNs = qMax(nowNs, m_startNs + ByteTimesNs(m_consumed));
    else
        m_startNs = nowNs;
    m_consumed = 0;
    m_baud = baud;
}

qint64 LinePacer::ByteTimesNs(qint64 bytes) const {
    const __int128 ns = __int128(bytes) * kBitsPerByte * kNsPerSecond;
    // Rounded up so that Allowed() already grants a byte at its due time: at 115200 one byte takes
    // 86806 ns, and 86805 would still give 0.
    return qint64((ns + m_baud - 1) / m_baud);
}

qint64 LinePacer::Allowed(qint64 nowNs) {
    if (m_idle) {
        if (nowNs >= m_startNs + ByteTimesNs(m_consumed)) {
            m_startNs = nowNs;
            m_consumed = 0;
        }
        m_idle = false;
    }
    if (nowNs <= m_startNs)
        return 0;
    const __int128 due = __int128(nowNs - m_startNs) * m_baud / (kBitsPerByte * kNsPerSecond);
    return qMax<qint64>(0, qint64(due) - m_consumed);
}

qint64 LinePacer::DueNs(qint64 count) const {
    return m_startNs + ByteTimesNs(m_consumed + count);
}
