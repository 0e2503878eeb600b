// drive-sim: the simulated drive console on a pseudo-terminal, for trying the
// program by hand. Prints the slave device on its first line, then plays the
// console until SIGINT or SIGTERM.

#include "DriveSim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>

namespace {

// Ends the program with status 2 and the message on stderr, so a script that reads stdout gets no
// line it could take for the device path. As it never returns, the parsers below use their values
// right after a check, with no else branch. std::exit does not unwind the stack: locals of the
// callers are not destroyed.
[[noreturn]] void Fail(const QString& message) {
    std::fprintf(stderr, "drive-sim: %s\n", qPrintable(message));
    std::exit(2);
}

// Decimal only. An empty text, trailing letters or a number beyond int make toInt clear ok, and
// negative numbers are refused as well. Zero passes, so a caller for which 0 makes no sense has to
// test for it. The option name comes without its dashes and serves only the message.
int ParseInt(const QString& text, const QString& option) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 0)
        Fail(QStringLiteral("--%1 needs a number, not \"%2\"").arg(option, text));
    return value;
}

// Base 16, with or without 0x, up to FFFFFFFF; a larger value clears ok instead of wrapping. Here
// "10" means 16, whereas ParseInt reads the same text as ten.
quint32 ParseAddress(const QString& text) {
    bool ok = false;
    const quint32 value = text.toUInt(&ok, 16);
    if (!ok)
        Fail(QStringLiteral("\"%1\" is not a hexadecimal address").arg(text));
    return value;
}

// ADDR or ADDR:N (the first N reads only; N > 0).
void AddReadFault(const QString& text, const QString& option, QSet<quint32>& always,
                  QMap<quint32, int>& first) {
    // split keeps empty parts, so there is at least one and parts[0] exists even for an empty
    // text. "1000:" gives two parts, and ParseInt then refuses the empty second one.
    const QStringList parts = text.split(':');
    if (parts.size() > 2)
        Fail(QStringLiteral("--%1 needs ADDR or ADDR:N, not \"%2\"").arg(option, text));
    const quint32 address = ParseAddress(parts[0]);
    // The two forms go to separate containers: "1000" puts 0x1000 into always, "1000:3" maps
    // 0x1000 to 3 in first. An address given in both forms ends up in both.
    if (parts.size() == 1) {
        always.insert(address);
        return;
    }
    // The address is hexadecimal but the count decimal: "1000:10" means ten reads at 0x1000.
    const int reads = ParseInt(parts[1], option);
    if (reads == 0)
        Fail(QStringLiteral("--%1 needs N above 0").arg(option));
    // insert replaces, so when an address is repeated with a count the last count holds; the
    // counts are not added up.
    first.insert(address, reads);
}

// ADDR:MS or ADDR:MS:N (the first N reads only).
void AddTimedFault(const QString& text, const QString& option, QMap<quint32, TimedFault>& faults) {
    const QStringList parts = text.split(':');
    if (parts.size() < 2 || parts.size() > 3)
        Fail(QStringLiteral("--%1 needs ADDR:MS or ADDR:MS:N, not \"%2\"").arg(option, text));
    // Without a third part, reads keeps the value TimedFault gives it, which stands for no limit
    // on the reads.
    TimedFault fault;
    fault.ms = ParseInt(parts[1], option);
    if (parts.size() == 3)
        fault.reads = ParseInt(parts[2], option);
    // One fault per address and option: a later value for the same address replaces both its delay
    // and its count.
    faults.insert(ParseAddress(parts[0]), fault);
}

// VALUE:N, VALUE hexadecimal, N > 0.
void AddRefusal(const QString& text, const QString& option, QMap<quint32, int>& refusals) {
    // The count is mandatory here, unlike in AddReadFault and AddIgnored: a refusal has no form
    // without a limit.
    const QStringList parts = text.split(':');
    if (parts.size() != 2)
        Fail(QStringLiteral("--%1 needs VALUE:N, not \"%2\"").arg(option, text));
    const int count = ParseInt(parts[1], option);
    if (count == 0)
        Fail(QStringLiteral("--%1 needs N above 0").arg(option));
    refusals.insert(ParseAddress(parts[0]), count);
}

// VALUE or VALUE:N, VALUE hexadecimal: the first N commands for it (all when
// no N is given, kept as 0).
void AddIgnored(const QString& text, const QString& option, QMap<quint32, int>& ignored) {
    const QStringList parts = text.split(':');
    if (parts.size() > 2)
        Fail(QStringLiteral("--%1 needs VALUE or VALUE:N, not \"%2\"").arg(option, text));
    // 0 is the stored mark for "no limit", so a typed 0 must not get through as one. That is why
    // the next test looks at the number of parts again: "8000" stores 0, "8000:2" stores 2, and
    // "8000:0" is refused.
    const int count = parts.size() == 2 ? ParseInt(parts[1], option) : 0;
    if (parts.size() == 2 && count == 0)
        Fail(QStringLiteral("--%1 needs N above 0").arg(option));
    ignored.insert(ParseAddress(parts[0]), count);
}

// One of names, which are in the order of the enum's values.
template <typename Enum>
Enum ParseChoice(const QString& text, const QString& option, const QStringList& names) {
    // The position in names becomes the enum value: with alternate, run, double, the text "run"
    // has index 1 and yields Enum(1). The enumerators must therefore count up from 0 without gaps,
    // and a new or moved one needs the same change in the caller's list, since the compiler cannot
    // notice a mismatch. The match is exact, case included.
    const qsizetype index = names.indexOf(text);
    if (index < 0)
        Fail(QStringLiteral("--%1 needs one of %2, not \"%3\"")
                 .arg(option, names.join(QStringLiteral(", ")), text));
    return Enum(index);
}

// Works in three steps: declare the options, let the parser read the command line, then copy what
// was set into DriveSimOptions. Most fields are written only when their option is present, so the
// defaults live in DriveSimOptions and not here. Bad input ends the program inside this function;
// a returned value has passed the checks below.
DriveSimOptions ParseOptions(const QCoreApplication& app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Simulated drive service console on a pseudo-terminal. Prints the slave "
                       "device on its first line, then runs until interrupted."));
    parser.addHelpOption();
    // An option declared without a value name, like this one, is a plain switch read with isSet; a
    // third argument, as in the image option, makes it take a value.
    const QCommandLineOption noEcho("no-echo", "Do not echo received bytes.");
    const QCommandLineOption crOnly("cr", "End lines with CR alone instead of CR LF.");
    const QCommandLineOption image("image", "Memory area from a file, e.g. DF=flash.bin.",
                                   "AREA=FILE");
    const QCommandLineOption seed("seed", "Seed of the generated memory and of the chunking.", "N");
    const QCommandLineOption chunks("chunks", "Cut answers into chunks of MIN..MAX bytes.",
                                    "MIN:MAX");
    const QCommandLineOption gap("gap-us", "Random gaps of up to N microseconds between chunks.",
                                 "N");
    const QCommandLineOption throttle("throttle", "Pace the line to BAUD (8N1).", "BAUD");
    const QCommandLineOption packets(
        "packets", "Deliver as a USB adapter: packets of N bytes, a short one every MS ms.",
        "N:MS");
    const QCommandLineOption fifo(
        "fifo",
        "With --throttle: deliver as a 16550 UART's receive FIFO: N bytes at a time as they "
        "cross the line, the rest after 4 character times without a byte.",
        "N");
    const QCommandLineOption bucket(
        "bucket",
        "With --throttle: pace output with a token bucket of MS ms of line time, written "
        "whatever it holds each time the loop wakes (on input, else 1 ms after a write).",
        "MS");
    const QCommandLineOption delay("delay-ms", "Wait N ms before each answer.", "N");
    const QCommandLineOption silent("silent", "Never answer.");
    const QCommandLineOption errorAt(
        "error-at", "Answer reads at ADDR (hex) with \"Code - 0B\"; only the first N with :N.",
        "ADDR[:N]");
    const QCommandLineOption garbledAt(
        "garbled-at", "Garble the listing at ADDR (hex); only the first N reads with :N.",
        "ADDR[:N]");
    const QCommandLineOption garble(
        "garble",
        "How --garbled-at damages a listing: alternate (a line loses its last pair on even "
        "blocks, gets a double space on odd ones; default), run (a line loses its last pair "
        "and the separator before the text column) or double (a line lists its first "
        "pair twice).",
        "KIND");
    const QCommandLineOption lateAt(
        "late-at", "Answer reads at ADDR (hex) MS late; only the first N with :N.", "ADDR:MS[:N]");
    const QCommandLineOption promptAfter(
        "prompt-after",
        "An unasked line end and prompt MS after the answer to reads at ADDR (hex); only the "
        "first N with :N.",
        "ADDR:MS[:N]");
    const QCommandLineOption strayPrompt(
        "stray-prompt-at",
        "An unasked line end and prompt MS after the echo of reads at ADDR (hex), ahead of "
        "their answer, which stays as late as --delay-ms and --late-at make it; only the first "
        "N with :N.",
        "ADDR:MS[:N]");
    const QCommandLineOption flipAt(
        "flip-at", "The first read at ADDR (hex) lists a byte with a bit flipped.", "ADDR");
    const QCommandLineOption disappear("disappear-after", "Close the line after N commands.", "N");
    const QCommandLineOption strictBaud("strict-baud",
                                        "After MDn answer only at the rate asked for.");
    const QCommandLineOption lineEnd("line-end", "Line ends: crlf (default), cr, lf or lfcr.",
                                     "END");
    const QCommandLineOption promptOnNewLine(
        "prompt-on-new-line", "Print the prompt after a line end of its own (an empty line "
                              "between an answer's last line and \">\").");
    const QCommandLineOption textColumn(
        "text-column",
        "The listing's text column: separated (after a double space, default), joined (after "
        "the last pair's space) or none.",
        "KIND");
    const QCommandLineOption addressColumn(
        "address-column",
        "The listing's address column: whole (32-bit address, default), segment (offset in "
        "the segment) or zero (every listing from 0).",
        "KIND");
    const QCommandLineOption lowerCase("lower-case", "Lower-case hex digits in listings.");
    const QCommandLineOption trailingSpaces("trailing-spaces",
                                            "N spaces at the end of every listing line.", "N");
    const QCommandLineOption spaceLines("space-lines",
                                        "N lines of spaces between a listing and its prompt.", "N");
    const QCommandLineOption header("header", "A line of TEXT between the echo and a listing.",
                                    "TEXT");
    const QCommandLineOption segRefused(
        "seg-refused",
        "Refuse the first N segment commands for SEG (hex) with \"Code - 05\", keeping the "
        "old segment.",
        "SEG:N");
    const QCommandLineOption adrRefused(
        "adr-refused",
        "Refuse the first N address commands for ADDR (hex, low 16 bits) with \"Code - 05\", "
        "keeping the old address.",
        "ADDR:N");
    const QCommandLineOption segIgnored(
        "seg-ignored",
        "Answer the segment commands for SEG (hex) with the prompt alone but ignore them; only "
        "the first N with :N.",
        "SEG[:N]");
    const QCommandLineOption adrIgnored(
        "adr-ignored",
        "Answer the address commands for ADDR (hex, low 16 bits) with the prompt alone but "
        "ignore them; only the first N with :N.",
        "ADDR[:N]");
    const QCommandLineOption losePlace(
        "lose-place-after",
        "After N commands list the memory at 0, numbered from 0, and ignore segment and "
        "address commands.",
        "N");
    const QCommandLineOption statusEvery(
        "status-every", "Print an unasked status line every MS ms (between lines).", "MS");
    const QCommandLineOption statusLine("status-line", "The status line's text.", "TEXT");
    const QCommandLineOption statusBeforePrompt(
        "status-before-prompt",
        "End every answer without a listing with the status line and the prompt right after "
        "it, without a line end between them.");
    const QCommandLineOption bareAnswers(
        "bare-answers", "With --no-echo: no line end before an answer (a positioning command "
                        "is answered with the prompt alone).");
    const QCommandLineOption returnAfter(
        "return-after",
        "After disappearing, return on a new pty MS ms later (use --link to find it).", "MS");
    const QCommandLineOption disappearances(
        "disappearances", "Disappear after --disappear-after commands N times (default 1).", "N");
    const QCommandLineOption link(
        "link",
        "Keep a symbolic link at PATH to the current slave, removed while the drive is away.",
        "PATH");
    // Each option declared above has to appear in one of these calls. The parser treats one left
    // out as unknown and ends the program when it is used, although the declaration still
    // compiles.
    parser.addOptions(
        {noEcho,         crOnly,      image,           seed,        chunks,        gap,
         throttle,       packets,     bucket,          delay,       silent,        errorAt,
         garbledAt,      lateAt,      promptAfter,     strayPrompt, flipAt,        disappear,
         strictBaud,     lineEnd,     promptOnNewLine, textColumn,  addressColumn, lowerCase,
         trailingSpaces, spaceLines,  header,          segRefused,  adrRefused,    statusEvery,
         statusLine,     returnAfter, disappearances,  link,        segIgnored,    adrIgnored,
         losePlace,      fifo});
    parser.addOption(garble);
    parser.addOptions({statusBeforePrompt, bareAnswers});
    // Does not return on --help or on a parse error such as an unknown option or a missing value:
    // Qt prints its text and exits by itself, with status 1 for errors rather than the 2 of Fail.
    parser.process(app);
    // All input comes through options, so a leftover word is a mistake, for instance a value typed
    // after a switch that takes none.
    if (!parser.positionalArguments().isEmpty())
        Fail(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments()[0]));

    DriveSimOptions options;
    options.echo = !parser.isSet(noEcho);
    options.crOnly = parser.isSet(crOnly);
    // values() returns each occurrence in the order given, which is what lets an option be
    // repeated; value(), used for the single settings, returns the last one.
    for (const QString& value : parser.values(image)) {
        // Cuts at the first equals sign, so the file name may contain more of them: "DF=a=b.bin"
        // gives area DF and file a=b.bin. The test below catches both a missing sign (-1) and an
        // empty area name (0).
        const qsizetype eq = value.indexOf('=');
        if (eq <= 0)
            Fail(QStringLiteral("--image needs AREA=FILE, not \"%1\"").arg(value));
        QFile file(value.mid(eq + 1));
        if (!file.open(QIODevice::ReadOnly))
            Fail(QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
        // The whole file is read into memory now; later changes to it do not reach the running
        // simulation.
        options.images.insert(value.left(eq).toLatin1(), file.readAll());
    }
    // ParseInt narrows the range: seeds run from 0 to 2147483647 although the field is unsigned.
    if (parser.isSet(seed))
        options.seed = quint32(ParseInt(parser.value(seed), "seed"));
    if (parser.isSet(chunks)) {
        const QStringList range = parser.value(chunks).split(':');
        if (range.size() != 2)
            Fail(QStringLiteral("--chunks needs MIN:MAX"));
        options.minChunk = ParseInt(range[0], "chunks");
        options.maxChunk = ParseInt(range[1], "chunks");
    }
    if (parser.isSet(gap))
        options.maxGapMicros = ParseInt(parser.value(gap), "gap-us");
    // Must stay ahead of the fifo and bucket options, which test throttleBaud. Their order on the
    // command line does not matter, since parsing is already over.
    if (parser.isSet(throttle))
        options.throttleBaud = ParseInt(parser.value(throttle), "throttle");
    if (parser.isSet(packets)) {
        const QStringList packet = parser.value(packets).split(':');
        if (packet.size() != 2)
            Fail(QStringLiteral("--packets needs N:MS"));
        options.packetBytes = ParseInt(packet[0], "packets");
        options.packetLatencyMs = ParseInt(packet[1], "packets");
    }
    if (parser.isSet(fifo)) {
        options.fifoBytes = ParseInt(parser.value(fifo), "fifo");
        // Tests the rate and not the presence of the option, so "--throttle 0" is refused here
        // just like no throttle at all. The bucket option follows the same rule.
        if (options.throttleBaud <= 0)
            Fail(QStringLiteral("--fifo needs --throttle"));
    }
    if (parser.isSet(bucket)) {
        options.bucketMs = ParseInt(parser.value(bucket), "bucket");
        if (options.throttleBaud <= 0)
            Fail(QStringLiteral("--bucket needs --throttle"));
    }
    if (parser.isSet(delay))
        options.answerDelayMs = ParseInt(parser.value(delay), "delay-ms");
    options.silent = parser.isSet(silent);
    // Each value names one address, so several faulty addresses take several uses of the option.
    for (const QString& value : parser.values(errorAt))
        AddReadFault(value, "error-at", options.errorAt, options.errorFirst);
    for (const QString& value : parser.values(garbledAt))
        AddReadFault(value, "garbled-at", options.garbledAt, options.garbledFirst);
    if (parser.isSet(garble))
        options.garble =
            ParseChoice<Garble>(parser.value(garble), "garble", {"alternate", "run", "double"});
    for (const QString& value : parser.values(lateAt))
        AddTimedFault(value, "late-at", options.lateAt);
    for (const QString& value : parser.values(promptAfter))
        AddTimedFault(value, "prompt-after", options.unaskedPromptAfter);
    for (const QString& value : parser.values(strayPrompt))
        AddTimedFault(value, "stray-prompt-at", options.strayPromptBefore);
    // Takes a bare address only: there is no count to split off, and ParseAddress refuses a text
    // with a colon.
    for (const QString& value : parser.values(flipAt))
        options.flippedAt.insert(ParseAddress(value));
    if (parser.isSet(disappear))
        options.disappearAfter = ParseInt(parser.value(disappear), "disappear-after");
    options.strictBaud = parser.isSet(strictBaud);
    if (parser.isSet(lineEnd))
        options.lineEnd =
            ParseChoice<LineEnd>(parser.value(lineEnd), "line-end", {"crlf", "cr", "lf", "lfcr"});
    options.promptOnNewLine = parser.isSet(promptOnNewLine);
    if (parser.isSet(textColumn))
        options.textColumn = ParseChoice<TextColumn>(parser.value(textColumn), "text-column",
                                                     {"separated", "joined", "none"});
    if (parser.isSet(addressColumn))
        options.addressColumn = ParseChoice<AddressColumn>(
            parser.value(addressColumn), "address-column", {"whole", "segment", "zero"});
    options.lowerCaseHex = parser.isSet(lowerCase);
    if (parser.isSet(trailingSpaces))
        options.trailingSpaces = ParseInt(parser.value(trailingSpaces), "trailing-spaces");
    if (parser.isSet(spaceLines))
        options.spaceLines = ParseInt(parser.value(spaceLines), "space-lines");
    // Needs no isSet test: an option that was not given yields an empty string, and so an empty
    // header.
    options.listingHeader = parser.value(header).toLatin1();
    for (const QString& value : parser.values(segRefused))
        AddRefusal(value, "seg-refused", options.segRefusedFirst);
    for (const QString& value : parser.values(adrRefused))
        AddRefusal(value, "adr-refused", options.adrRefusedFirst);
    for (const QString& value : parser.values(segIgnored))
        AddIgnored(value, "seg-ignored", options.segIgnoredFirst);
    for (const QString& value : parser.values(adrIgnored))
        AddIgnored(value, "adr-ignored", options.adrIgnoredFirst);
    if (parser.isSet(losePlace))
        options.losePlaceAfter = ParseInt(parser.value(losePlace), "lose-place-after");
    if (parser.isSet(statusEvery))
        options.statusEveryMs = ParseInt(parser.value(statusEvery), "status-every");
    if (parser.isSet(returnAfter))
        options.returnAfterMs = ParseInt(parser.value(returnAfter), "return-after");
    if (parser.isSet(disappearances))
        options.disappearances = ParseInt(parser.value(disappearances), "disappearances");
    // May be given several times; without it the list is empty.
    options.links = parser.values(link);
    // Tested first, unlike the header, because the empty value of an absent option would overwrite
    // the text the field starts with.
    if (parser.isSet(statusLine))
        options.statusLine = parser.value(statusLine).toLatin1();
    options.statusBeforePrompt = parser.isSet(statusBeforePrompt);
    options.bareAnswers = parser.isSet(bareAnswers);
    return options;
}

} // namespace

int main(int argc, char** argv) {
    // Blocked before any thread starts, so that only sigwait() sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // New threads inherit this mask, which is why it comes before anything that may start one.
    // With the signals unblocked in some thread, their default action would end the process at
    // once, without running the destructor of sim. A signal that arrives during start-up stays
    // pending and is picked up by sigwait() below.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    const DriveSimOptions options = ParseOptions(app);

    // options is declared before sim and so destroyed after it. Keep that order: ReadFaults stores
    // only a reference to its DriveSimOptions.
    DriveSim sim(options);
    if (!sim.Start())
        Fail(sim.ErrorString());
    std::printf("%s\n", qPrintable(sim.SlavePath()));
    // Into a pipe or a file stdout is fully buffered, so without the flush a script waiting for
    // the path would see nothing until the program ends.
    std::fflush(stdout);

    int signal = 0;
    // The main thread sleeps here and runs no Qt event loop, so nothing may rely on events or
    // queued calls being delivered to it. Either signal ends the wait, and returning then destroys
    // sim before app.
    sigwait(&stopSignals, &signal);
    return 0;
}
