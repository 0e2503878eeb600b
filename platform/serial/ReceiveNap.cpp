/*
 * Sets the nap by the awaited answer's due time in an exchange, else by whether bytes keep coming.
 */
#include "ReceiveNap.h"

namespace ReceiveNap {

qint64 NapNs(const Situation& now) {
    if (now.inExchange)
        return now.answerDueNs > 0 ? qMin(now.answerDueNs, kLongestNapNs) : 0;
    if (now.byteNs <= 0 || now.latencyMs <= 0)
        return 0;
    return now.streaming || now.batchBytes > 0 ? kLongestNapNs : 0;
}

} // namespace ReceiveNap
