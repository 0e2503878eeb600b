#pragma once

#include <QtGlobal>

// Output paced as by a drive whose loop writes whatever its line allows each
// time it wakes: tokens come at the line's byte rate (8N1, ten bits a byte)
// and the bucket holds a given span of line time, so the first write after a
// pause is a burst of up to that much, and later ones hold what came since
// the last wake.
class TokenBucket {
public:
    // capacityNs 0: off. The bucket starts full.
    void Set(int baud, qint64 capacityNs, qint64 nowNs);
    // The rate changes; what the bucket holds keeps its line time.
    void SetBaud(int baud, qint64 nowNs);
    bool Active() const { return m_capacityNs > 0; }

    // Bytes the bucket holds at nowNs.
    qint64 Allowed(qint64 nowNs);
    void Consume(qint64 bytes) { m_credit -= bytes * kByteCost; }
    // When the bucket holds a byte, at nowNs or later.
    qint64 DueNs(qint64 nowNs);

private:
    // Credit in ns times baud: one byte of ten bits costs 10 s of it.
    static constexpr qint64 kByteCost = 10'000'000'000;
    void Fill(qint64 nowNs);

    int m_baud = 0;
    qint64 m_capacityNs = 0;
    qint64 m_credit = 0;
    qint64 m_lastNs = 0;
};
