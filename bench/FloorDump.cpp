/*
 * Replays a dump's command sequence through BlockingClient, one exchange at a time, and totals
 * time, answer bytes and time-outs. Timing starts once the device is open, so opening it is not
 * measured.
 */
#include "FloorDump.h"

#include "BlockingClient.h"
#include "Measure.h"

FloorRun FloorDump(const QString& device, const QByteArray& readCmd, quint32 start, quint32 bytes) {
    constexpr quint32 kBlock = 128;
    FloorRun run;
    BlockingClient client;
    if (!client.Open(device)) {
        run.error = client.ErrorString();
        return run;
    }
    run.started = true;
    const auto exchange = [&](const QByteArray& command) {
        run.answerBytes += client.Exchange(command + '\r').size();
        run.timeouts += client.TimedOut() ? 1 : 0;
    };
    const Span span;
    exchange(QByteArray());
    exchange("BK7F");
    for (quint32 offset = start; offset - start < bytes; offset += kBlock) {
        // The address goes out in two halves: offset 0x12380 sends BS1, then ST2380.
        exchange("BS" + QByteArray::number(offset >> 16, 16).toUpper());
        exchange("ST" + QByteArray::number(offset & 0xFFFF, 16).toUpper());
        exchange(readCmd);
        ++run.blocks;
    }
    run.wall = span.Wall();
    run.cpu = span.ThreadCpu();
    return run;
}
