#pragma once

#include <QtGlobal>

// Delivery through a USB serial adapter: the bytes that have crossed the line
// wait in the adapter and reach the host in packets, a full packet as soon as
// it has gathered, a short one at the adapter's next latency tick. The ticks
// run every latency interval from the last packet (an idle adapter sends empty
// status packets on them), so a lone byte waits up to one interval.
class AdapterPacer {
public:
    void Set(int packetBytes, qint64 latencyNs, qint64 nowNs); // packetBytes 0: off
    bool Active() const { return m_packetBytes > 0; }
    int PacketBytes() const { return m_packetBytes; }

    // Bytes the adapter hands over at nowNs, of waiting bytes the first of
    // which arrived at firstArrivalNs.
    qint64 Allowed(qint64 nowNs, qint64 waiting, qint64 firstArrivalNs) const;
    // The first tick at or after ns, and after the last packet.
    qint64 TickAfter(qint64 ns) const;
    // A packet went at nowNs: the ticks start again from it.
    void Sent(qint64 nowNs) { m_lastNs = nowNs; }

private:
    int m_packetBytes = 0;
    qint64 m_latencyNs = 0;
    qint64 m_lastNs = 0;
};
