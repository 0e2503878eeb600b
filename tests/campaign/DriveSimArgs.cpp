/*
 * Writes a drive's options as drive-sim's argument list. Helpers append to one list according to
 * the shape of the value: address sets, counted faults, timed faults and plain numbers. Settings
 * that are off add nothing, while the seed is written in any case, so that the line repeats the
 * same drive. The arguments are not quoted for a shell; a caller that prints them has to do that.
 * Images are only named here, so their contents must be written under the names ImageFile gives.
 */
#include "DriveSimArgs.h"

namespace {

// Upper case with no 0x and no leading zeros: 0x1f80 gives 1F80.
QString Hex(quint32 value) {
    return QString::number(value, 16).toUpper();
}

// Every read (the set) or the first N reads (the map).
void AddReadFaults(QStringList& args, const QString& option, const QSet<quint32>& always,
                   const QMap<quint32, int>& first) {
    // A QSet has no fixed order, so these options may change places from one process to the next;
    // those from the map come sorted by address.
    for (quint32 address : always)
        args << option << Hex(address);
    for (auto it = first.begin(); it != first.end(); ++it)
        args << option << QStringLiteral("%1:%2").arg(Hex(it.key())).arg(it.value());
}

// VALUE:N, or VALUE alone where a count of 0 means every command.
void AddCounted(QStringList& args, const QString& option, const QMap<quint32, int>& faults) {
    for (auto it = faults.begin(); it != faults.end(); ++it)
        args << option
             << (it.value() > 0 ? QStringLiteral("%1:%2").arg(Hex(it.key())).arg(it.value())
                                : Hex(it.key()));
}

// The address is hexadecimal, the milliseconds and reads decimal: 0x400 late by 300 ms for 2 reads
// gives 400:300:2, and with reads at 0 the last part is dropped.
void AddTimed(QStringList& args, const QString& option, const QMap<quint32, TimedFault>& faults) {
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        QString value = QStringLiteral("%1:%2").arg(Hex(it.key())).arg(it->ms);
        if (it->reads > 0)
            value += QStringLiteral(":%1").arg(it->reads);
        args << option << value;
    }
}

// unset is the value that means "not given": 0 for many options, but -1 where 0 is a setting of
// its own, as with losePlaceAfter.
void AddNumber(QStringList& args, const QString& option, int value, int unset) {
    if (value != unset)
        args << option << QString::number(value);
}

} // namespace

// Nothing is put between the prefix and the area, so a prefix that names a folder must end with
// its slash.
QString ImageFile(const QString& imagePrefix, const QByteArray& area) {
    return imagePrefix + QString::fromLatin1(area) + QStringLiteral(".img");
}

QStringList DriveSimArgs(const DriveSimOptions& o, const QString& imagePrefix) {
    // These tables are indexed by the enums' numbers and must keep their order; an enum reordered
    // alone would pass a wrong word without any error.
    static const char* const kLineEnds[] = {"crlf", "cr", "lf", "lfcr"};
    static const char* const kTextColumns[] = {"separated", "joined", "none"};
    static const char* const kAddressColumns[] = {"whole", "segment", "zero"};
    QStringList args;
    if (!o.echo)
        args << "--no-echo";
    if (o.lineEnd != LineEnd::CrLf)
        args << "--line-end" << kLineEnds[int(o.lineEnd)];
    if (o.promptOnNewLine)
        args << "--prompt-on-new-line";
    if (o.textColumn != TextColumn::Separated)
        args << "--text-column" << kTextColumns[int(o.textColumn)];
    if (o.addressColumn != AddressColumn::Whole)
        args << "--address-column" << kAddressColumns[int(o.addressColumn)];
    if (o.lowerCaseHex)
        args << "--lower-case";
    AddNumber(args, "--trailing-spaces", o.trailingSpaces, 0);
    AddNumber(args, "--space-lines", o.spaceLines, 0);
    if (!o.listingHeader.isEmpty())
        args << "--header" << QString::fromLatin1(o.listingHeader);
    AddNumber(args, "--delay-ms", o.answerDelayMs, 0);
    // The upper bound switches chunking on and carries the lower one with it in one value; the
    // packet size does the same for the packet latency.
    if (o.maxChunk > 0)
        args << "--chunks" << QStringLiteral("%1:%2").arg(o.minChunk).arg(o.maxChunk);
    AddNumber(args, "--gap-us", o.maxGapMicros, 0);
    AddNumber(args, "--throttle", o.throttleBaud, 0);
    AddNumber(args, "--bucket", o.bucketMs, 0);
    if (o.packetBytes > 0)
        args << "--packets" << QStringLiteral("%1:%2").arg(o.packetBytes).arg(o.packetLatencyMs);
    args << "--seed" << QString::number(o.seed);
    // Both parts go into a single arg call, which fills them in at once, so a % in the area's name
    // is not taken for a place to fill.
    for (auto it = o.images.begin(); it != o.images.end(); ++it)
        args << "--image"
             << QStringLiteral("%1=%2").arg(QString::fromLatin1(it.key()),
                                            ImageFile(imagePrefix, it.key()));
    AddReadFaults(args, "--error-at", o.errorAt, o.errorFirst);
    AddReadFaults(args, "--garbled-at", o.garbledAt, o.garbledFirst);
    if (o.garble != Garble::Alternate)
        args << "--garble" << (o.garble == Garble::LostRun ? "run" : "double");
    AddTimed(args, "--late-at", o.lateAt);
    AddTimed(args, "--stray-prompt-at", o.strayPromptBefore);
    AddTimed(args, "--prompt-after", o.unaskedPromptAfter);
    for (quint32 address : o.flippedAt)
        args << "--flip-at" << Hex(address);
    AddCounted(args, "--seg-refused", o.segRefusedFirst);
    AddCounted(args, "--adr-refused", o.adrRefusedFirst);
    AddCounted(args, "--seg-ignored", o.segIgnoredFirst);
    AddCounted(args, "--adr-ignored", o.adrIgnoredFirst);
    AddNumber(args, "--lose-place-after", o.losePlaceAfter, -1);
    AddNumber(args, "--status-every", o.statusEveryMs, 0);
    // The text is passed only when status lines are on and it differs from a fresh drive's, whose
    // default is read from DriveSimOptions and not repeated here.
    if ((o.statusEveryMs > 0 || o.statusBeforePrompt) &&
        o.statusLine != DriveSimOptions().statusLine)
        args << "--status-line" << QString::fromLatin1(o.statusLine);
    if (o.statusBeforePrompt)
        args << "--status-before-prompt";
    if (o.bareAnswers)
        args << "--bare-answers";
    AddNumber(args, "--disappear-after", o.disappearAfter, -1);
    AddNumber(args, "--return-after", o.returnAfterMs, -1);
    for (const QString& link : o.links)
        args << "--link" << link;
    return args;
}
