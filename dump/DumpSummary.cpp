#include "DumpSummary.h"

#include "ConsoleText.h"
#include "DumpResult.h"

#include <QDir>
#include <QJsonArray>

namespace {

// The order in which the line prints its counts. A state left out here would be missing from the
// line and from the JSON counts.
const BlockState kStates[] = {BlockState::Good, BlockState::ReadAgain, BlockState::Filled,
                              BlockState::Unstable, BlockState::Unread};

QString jsonKey(BlockState state) {
    return BlockStateName(state).replace(u' ', u'_');
}
// How far the blocks' addresses were checked, as the JSON names it.
QString CheckedAs(ListingAddress::Numbering numbering) {
    switch (numbering) {
    case ListingAddress::Numbering::Whole:
        break;
    case ListingAddress::Numbering::FromSegment:
        return QStringLiteral("low 16 bits");
    case ListingAddress::Numbering::FromZero:
        return QStringLiteral("none");
    }
    return QStringLiteral("whole");
}
} // namespace

int DumpSummary::Count(BlockState state) const {
    return int(states.count(state));
}

QList<BlockRange> DumpSummary::Ranges(BlockState state) const {
    return RunsOf(states, [state](BlockState s) { return s == state; });
}

QString DumpSummary::Line() const {
    const DumpRange& range = options.range;
    QStringList counts;
    for (BlockState state : kStates)
        counts << QStringLiteral("%1 %2").arg(Count(state)).arg(BlockStateName(state));
    QString line = QStringLiteral("%1: %2 blocks: %3; %4 bytes read at %5 B/s, %6 s in all")
                       .arg(QDir::toNativeSeparators(options.out))
                       .arg(states.size())
                       .arg(counts.join(QStringLiteral(", ")))
                       .arg(bytesRead)
                       .arg(qint64(readingSeconds > 0 ? bytesRead / readingSeconds : 0))
                       .arg(seconds, 0, 'f', 1);
    for (BlockState state : {BlockState::Filled, BlockState::Unstable}) {
        QStringList spans;
        for (const BlockRange& r : Ranges(state))
            spans << QStringLiteral("%1-%2").arg(
                Hex8(range.BlockAddress(r.first)),
                Hex8(range.BlockAddress(r.last) + range.blockSize - 1));
        if (!spans.isEmpty())
            line += QStringLiteral("; %1 at %2").arg(BlockStateName(state), spans.join(u' '));
    }
    const QString check = AddressCheckNote(numbering, weakFrom);
    if (!check.isEmpty())
        line += QStringLiteral("; ") + check;
    if (!message.isEmpty())
        line = message + QStringLiteral(" ") + line;
    return line;
}

QJsonObject DumpSummary::Json() const {
    const DumpRange& range = options.range;
    QJsonObject opts{
        {QStringLiteral("port"), options.port},
        {QStringLiteral("baud"), options.OpeningRate()},
        {QStringLiteral("switch"),
         options.switchRate ? QJsonValue(options.switchRate) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("area"), QString::fromLatin1(range.area)},
        {QStringLiteral("start"), Hex8(range.start)},
        {QStringLiteral("len"), Hex8(range.len)},
        {QStringLiteral("seg_cmd"), QString::fromLatin1(range.segCmd)},
        {QStringLiteral("adr_cmd"), QString::fromLatin1(range.adrCmd)},
        {QStringLiteral("out"), QDir::toNativeSeparators(options.out)},
        {QStringLiteral("retries"), options.retries},
        {QStringLiteral("reconnect"),
         options.reconnect ? QJsonValue(options.reconnect) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("resume"), options.resume},
        {QStringLiteral("verify"), options.verify},
        {QStringLiteral("map"),
         options.map.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(options.map)},
    };
    QJsonObject counts;
    for (BlockState state : kStates)
        counts.insert(jsonKey(state), Count(state));
    const auto ranges = [&](BlockState state) {
        QJsonArray list;
        for (const BlockRange& r : Ranges(state))
            list.append(QJsonObject{
                {QStringLiteral("start"), Hex8(range.BlockAddress(r.first))},
                {QStringLiteral("end"), Hex8(range.BlockAddress(r.last) + range.blockSize - 1)},
                {QStringLiteral("blocks"), qint64(r.last - r.first + 1)},
            });
        return list;
    };
    return QJsonObject{
        {QStringLiteral("options"), opts},
        {QStringLiteral("exit_code"), exitCode},
        {QStringLiteral("message"), message},
        {QStringLiteral("duration_seconds"), seconds},
        {QStringLiteral("bytes_read"), qint64(bytesRead)},
        {QStringLiteral("reading_seconds"), readingSeconds},
        {QStringLiteral("bytes_per_second"), readingSeconds > 0 ? bytesRead / readingSeconds : 0.0},
        {QStringLiteral("blocks"), qint64(states.size())},
        {QStringLiteral("reconnects"), reconnects},
        {QStringLiteral("counts"), counts},
        {QStringLiteral("bad_ranges"), ranges(BlockState::Filled)},
        {QStringLiteral("unstable_ranges"), ranges(BlockState::Unstable)},
        {QStringLiteral("addresses_checked"), numbering == ListingAddress::Numbering::Whole},
        {QStringLiteral("addresses_checked_as"), CheckedAs(numbering)},
        {QStringLiteral("addresses_weak_from"),
         numbering == ListingAddress::Numbering::Whole ? QJsonValue() : QJsonValue(Hex8(weakFrom))},
    };
}
