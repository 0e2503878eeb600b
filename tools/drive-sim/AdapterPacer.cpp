/*
 * Works out how many waiting bytes may pass and when, counting ticks from the time that Set() and
 * Sent() store.
 */
#include "AdapterPacer.h"

void AdapterPacer::Set(int packetBytes, qint64 latencyNs, qint64 nowNs) {
    m_packetBytes = qMax(0, packetBytes);
    m_latencyNs = qMax<qint64>(0, latencyNs);
    m_lastNs = nowNs;
}

qint64 AdapterPacer::Allowed(qint64 nowNs, qint64 waiting, qint64 firstArrivalNs) const {
    if (waiting >= m_packetBytes)
        return m_packetBytes;
    if (waiting > 0 && nowNs >= TickAfter(firstArrivalNs))
        return waiting;
    return 0;
}

qint64 AdapterPacer::TickAfter(qint64 ns) const {
    if (m_latencyNs == 0)
        return qMax(ns, m_lastNs);
    // Rounds up to whole intervals, at least one: with last 0, latency 16 and ns 17 it gives 2,
    // tick 32.
    const qint64 intervals = qMax<qint64>(1, (ns - m_lastNs + m_latencyNs - 1) / m_latencyNs);
    return m_lastNs + intervals * m_latencyNs;
}
