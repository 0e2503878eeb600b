#include "ReceiveNap.h"

namespace ReceiveNap {

qint64 NapNs(const Situation& now) {
    if (now.byteNs <= 0 || now.mayEndNext)
        return 0;
    if (now.inExchange)
        return now.trickling ? qMin(kNapBytes * now.byteNs, kLongestNapNs) : 0;
    if (now.latencyMs <= 0 || (!now.trickling && now.batchBytes == 0))
        return 0;
    return qMax<qsizetype>(1, kBatchBytes - now.batchBytes) * now.byteNs;
}

} // namespace ReceiveNap
