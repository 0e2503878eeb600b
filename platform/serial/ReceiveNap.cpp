#include "ReceiveNap.h"

namespace ReceiveNap {

namespace {
bool lineEnd(char c) {
    return c == '\r' || c == '\n';
}

qint64 exchangeNapNs(const Situation& now) {
    if (now.answerDueNs >= kShortestDueNapNs)
        return now.answerDueNs;
    if (now.byteNs <= 0 || now.mayEndNext)
        return 0;
    const qint64 predictedNs = (now.lineRest - 1) * now.byteNs - kWakeLateNs;
    if (now.paced && now.lineRest > kNapBytes && predictedNs > 0)
        return predictedNs;
    return now.trickling ? qMin(kNapBytes * now.byteNs, kTrickleNapNs) : 0;
}
} // namespace

qsizetype LineRest(const QByteArray& recent) {
    // Walk back: the current line, its line end, the line before and its
    // start, which must not reach back past a prompt at a line start.
    qsizetype i = recent.size();
    while (i > 0 && !lineEnd(recent[i - 1]))
        --i;
    const qsizetype current = recent.size() - i;
    if (i == 0 || (current > 0 && recent[i] == '>'))
        return -1;
    while (i > 0 && lineEnd(recent[i - 1]))
        --i;
    const qsizetype previousEnd = i;
    while (i > 0 && !lineEnd(recent[i - 1]))
        --i;
    const qsizetype previous = previousEnd - i;
    // The line before must start after a line end seen here, and not be a
    // prompt that ended the last answer.
    if (i == 0 || previous == 0 || recent[i] == '>' || current >= previous)
        return -1;
    return previous - current;
}

qint64 NapNs(const Situation& now) {
    if (now.inExchange)
        return qMin(exchangeNapNs(now), kLongestNapNs);
    if (now.byteNs <= 0 || now.latencyMs <= 0)
        return 0;
    return now.trickling || now.streaming || now.batchBytes > 0 ? kLongestNapNs : 0;
}

} // namespace ReceiveNap
