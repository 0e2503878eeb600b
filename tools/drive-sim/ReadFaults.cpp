/*
 * Numbers the reads of each block address from 1 and checks that number against the fault tables,
 * so one read can collect several faults. The options are held by reference and read outside the
 * lock, so they must outlive this object and stay unchanged while reads are planned.
 */
#include "ReadFaults.h"

#include "DriveSim.h"

namespace {

// A fault of the first `reads` reads at an address, or of every read (0).
bool Applies(int reads, int read) {
    return reads <= 0 || read <= reads;
}

const TimedFault* Find(const QMap<quint32, TimedFault>& faults, quint32 address, int read) {
    const auto it = faults.constFind(address);
    return it != faults.constEnd() && Applies(it->reads, read) ? &*it : nullptr;
}

} // namespace

ReadPlan ReadFaults::NextRead(quint32 address) {
    int read;
    {
        std::lock_guard lock(m_mutex);
        // A new address starts from the map's default of 0, so its first read is number 1.
        read = ++m_counts[address];
    }
    ReadPlan plan;
    const auto firstReads = [&](const QMap<quint32, int>& faults) {
        const auto it = faults.constFind(address);
        // With N = 2, reads 1 and 2 match and read 3 does not; 0 would match none, unlike in
        // Applies().
        return it != faults.constEnd() && read <= *it;
    };
    plan.error = m_options.errorAt.contains(address) || firstReads(m_options.errorFirst);
    plan.garbled = m_options.garbledAt.contains(address) || firstReads(m_options.garbledFirst);
    plan.flipped = read == 1 && m_options.flippedAt.contains(address);
    if (const TimedFault* late = Find(m_options.lateAt, address, read))
        plan.delayNs = qint64(late->ms) * 1'000'000;
    if (const TimedFault* prompt = Find(m_options.unaskedPromptAfter, address, read))
        plan.unaskedPromptNs = qint64(prompt->ms) * 1'000'000;
    if (const TimedFault* stray = Find(m_options.strayPromptBefore, address, read))
        plan.strayPromptNs = qint64(stray->ms) * 1'000'000;
    return plan;
}

QMap<quint32, int> ReadFaults::Counts() const {
    std::lock_guard lock(m_mutex);
    return m_counts;
}
