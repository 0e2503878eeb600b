#include "ProofBlocks.h"

#include <bitset>
#include <tuple>

namespace {
constexpr int kBlocks = 3;
constexpr qsizetype kLookedAt = 4096;
// Past this many different byte values a block tells as much as any.
constexpr int kEnoughValues = 16;

int valuesIn(const QByteArray& bytes) {
    std::bitset<256> seen;
    for (char byte : bytes)
        seen.set(uchar(byte));
    return int(seen.count());
}

struct Candidate {
    quint32 index;
    QByteArray bytes;
    int values;
    bool firstTry;
};
} // namespace

QList<quint32> ProofBlocks(const QList<BlockState>& states, std::optional<quint32> lastWritten,
                           const DumpRange& range,
                           const std::function<QByteArray(quint32)>& fileBlock) {
    QList<quint32> good;
    for (qsizetype i = 0; i < states.size(); ++i)
        if (IsDone(states[i]))
            good << quint32(i);
    if (good.isEmpty())
        return {};
    const quint32 last =
        lastWritten && quint32(states.size()) > *lastWritten && IsDone(states[*lastWritten])
            ? *lastWritten
            : good.last();
    QList<quint32> picked{last};
    QList<QByteArray> pickedBytes{fileBlock(last)};
    const auto segment = [&range](quint32 index) { return range.BlockAddress(index) >> 16; };

    QList<Candidate> candidates;
    const qsizetype looked = qMin(good.size(), kLookedAt);
    for (qsizetype n = 0; n < looked; ++n) {
        const quint32 index = good[n * good.size() / looked];
        if (index == last)
            continue;
        const QByteArray bytes = fileBlock(index);
        candidates.append({index, bytes, qMin(valuesIn(bytes), kEnoughValues),
                           states[index] == BlockState::Good});
    }
    while (picked.size() < kBlocks && !candidates.isEmpty()) {
        const auto worth = [&](const Candidate& c) {
            quint32 distance = UINT32_MAX;
            bool newSegment = true;
            for (quint32 p : picked) {
                distance = qMin(distance, p > c.index ? p - c.index : c.index - p);
                newSegment = newSegment && segment(p) != segment(c.index);
            }
            return std::make_tuple(!pickedBytes.contains(c.bytes), c.values, newSegment, c.firstTry,
                                   distance);
        };
        qsizetype best = 0;
        for (qsizetype i = 1; i < candidates.size(); ++i)
            if (worth(candidates[i]) > worth(candidates[best]))
                best = i;
        picked << candidates[best].index;
        pickedBytes << candidates[best].bytes;
        candidates.removeAt(best);
    }
    return picked;
}
