#include "DumpOptions.h"

#include "BlockMap.h"
#include "ComTexts.h"
#include "ConsoleText.h"
#include "ReadInt32.h"

#include <QCommandLineParser>
#include <QDir>
#include <QRegularExpression>

namespace {

// Start and Len follow the dump's number rules, except that text those rules
// would read as 0 is an error here unless it is a zero.
bool readNumber(const QString& text, quint32* value) {
    // ReadInt32() can give 0 for a zero and for text it cannot read; this pattern tells the two
    // apart. "$0000" matches, so its 0 is a number. A lone "$" has no digit and does not match, so
    // a 0 from it is an error.
    static const QRegularExpression zero(QStringLiteral("^[ \\t]*[+-]?(\\$|x|X|0x|0X)?0+$"));
    *value = ReadInt32(text);
    // The value has been written even when this gives false, so a caller must not use it then.
    return *value != 0 || zero.match(text).hasMatch();
}

// A rate as the port's settings file takes it: one of the listed texts (case
// ignored, "Custom" excepted), or any other rate in decimal or after "0x"/"$".
bool readRate(const QString& text, TBaudRate* rate, int* custom) {
    const QString t = text.trimmed();
    // indexOf() gives -1 for a text that is not in the list and 0 for "Custom", which names no
    // rate. Both go on to the number rules below.
    const qsizetype listed = ComTexts::BaudRates().indexOf(t, Qt::CaseInsensitive);
    if (listed > 0) {
        *rate = ComTexts::BaudRateOf(t);
        *custom = ComTexts::BaudRateValue(*rate);
        return true;
    }
    // Anchored at both ends and without a sign, so "-300" and "300 baud" are refused before
    // CustomBaudRateOf() sees them.
    static const QRegularExpression plain(QStringLiteral("^([0-9]+|(0[xX]|\\$)[0-9A-Fa-f]+)$"));
    if (!plain.match(t).hasMatch())
        return false;
    // "0x1C200" gets this far, since it is no listed text although it means 115200. It comes back
    // as brCustom with 115200 beside it.
    const int value = ComTexts::CustomBaudRateOf(t);
    // CustomBaudRateOf gives 9600 for what it cannot read; a real 9600 is listed.
    if (value == 9600)
        return false;
    *rate = TBaudRate::brCustom;
    *custom = value;
    return true;
}

// Accepts either case, so "df" is stored as "DF", but does not trim: " DF" is refused. On failure
// the output keeps its old value.
bool oneOf(const QString& text, const QStringList& choices, QByteArray* letters) {
    const QString upper = text.toUpper();
    if (!choices.contains(upper))
        return false;
    *letters = upper.toLatin1();
    return true;
}

// The options inside an error result are plain defaults and not what was parsed so far; the text
// is all that counts.
DumpOptionsParse error(const QString& text) {
    DumpOptionsParse parse;
    parse.outcome = DumpOptionsParse::Outcome::Error;
    parse.text = text;
    return parse;
}

} // namespace

// For brCustom the enumeration value does not tell the rate, so the number comes from customBaud.
// A switched dump returns to this rate at its end.
int DumpOptions::OpeningRate() const {
    return baud == TBaudRate::brCustom ? customBaud : ComTexts::BaudRateValue(baud);
}

// The position in this list is the index handed to the drive: 115200 stands at 4. Reordering the
// list, or putting a rate into the middle, would send the drive to another rate than the port.
const QList<int>& DriveRates() {
    static const QList<int> rates{9600, 19200, 38400, 57600, 115200, 230400};
    return rates;
}

DumpOptionsParse ParseDumpOptions(const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Dumps a range of a disk drive's memory through its serial service console into a "
        "file, 128 bytes a block. Resumable, with a state file beside the dump."));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    const QCommandLineOption baud(
        QStringLiteral("baud"),
        QStringLiteral("Line rate at open: a listed rate (110 .. 3125000) or any other rate in "
                       "decimal or after 0x or $ (default 9600)."),
        QStringLiteral("RATE"));
    const QCommandLineOption switchTo(
        QStringLiteral("switch"),
        QStringLiteral("Move drive and port to RATE for the dump, and back to the opening rate "
                       "at the end: 9600, 19200, 38400, 57600, 115200 or 230400 (default: no "
                       "switch)."),
        QStringLiteral("RATE"));
    const QCommandLineOption area(QStringLiteral("area"),
                                  QStringLiteral("Memory area: DB, DM, DF or DT (default DF)."),
                                  QStringLiteral("AREA"));
    const QCommandLineOption start(
        QStringLiteral("start"),
        QStringLiteral("First address: decimal, or hexadecimal after $, x or 0x (default 0)."),
        QStringLiteral("ADDR"));
    const QCommandLineOption len(QStringLiteral("len"),
                                 QStringLiteral("Number of bytes, rounded up to whole blocks of "
                                                "128 (default $80000)."),
                                 QStringLiteral("BYTES"));
    const QCommandLineOption segCmd(QStringLiteral("seg-cmd"),
                                    QStringLiteral("Segment command: BS or BB (default BS)."),
                                    QStringLiteral("CMD"));
    const QCommandLineOption adrCmd(QStringLiteral("adr-cmd"),
                                    QStringLiteral("Address command: ST or BT (default ST)."),
                                    QStringLiteral("CMD"));
    const QCommandLineOption out(QStringLiteral("out"),
                                 QStringLiteral("The dump file (default AREA_START.bin in the "
                                                "current folder, e.g. DF_00000000.bin)."),
                                 QStringLiteral("FILE"));
    const QCommandLineOption retries(
        QStringLiteral("retries"),
        QStringLiteral("Reads of a failing block after its first, before it is filled "
                       "(default 3)."),
        QStringLiteral("N"));
    const QCommandLineOption reconnect(
        QStringLiteral("reconnect"),
        QStringLiteral("When the port is lost, wait up to SECONDS for the same device, open it "
                       "again and go on in the same run (default: exit 5 at once)."),
        QStringLiteral("SECONDS"));
    const QCommandLineOption resume(
        QStringLiteral("resume"),
        QStringLiteral("Go on with the dump that FILE.state describes: read only the blocks not "
                       "yet good (default: off)."));
    const QCommandLineOption verify(
        QStringLiteral("verify"),
        QStringLiteral("Read the range a second time and compare (default: off)."));
    const QCommandLineOption map(QStringLiteral("map"),
                                 QStringLiteral("Draw the blocks' states into a PNG picture "
                                                "(default: none)."),
                                 QStringLiteral("FILE.png"));
    const QCommandLineOption from(
        QStringLiteral("from"),
        QStringLiteral("With --map: draw the picture from a state file alone, without a port."),
        QStringLiteral("FILE.state"));
    const QCommandLineOption json(
        QStringLiteral("json"),
        QStringLiteral("Write a JSON summary to FILE, or to standard output with - (default: "
                       "none)."),
        QStringLiteral("FILE"));
    const QCommandLineOption force(
        QStringLiteral("force"),
        QStringLiteral("Overwrite an existing dump file that is not being resumed "
                       "(default: refuse)."));
    const QCommandLineOption quiet(
        QStringLiteral("quiet"),
        QStringLiteral("No progress line; the final summary line is still printed (default: "
                       "off)."));
    parser.addOptions({help, baud, switchTo, area, start, len, segCmd, adrCmd, out, retries,
                       reconnect, resume, verify, map, from, json, force, quiet});
    parser.addPositionalArgument(
        QStringLiteral("PORT"),
        QStringLiteral("The serial device, e.g. /dev/ttyUSB0, ttyUSB0 or COM3; a "
                       "path with a slash is that path."));

    if (!parser.parse(args))
        return error(parser.errorText());
    if (parser.isSet(help)) {
        DumpOptionsParse parse;
        parse.outcome = DumpOptionsParse::Outcome::Help;
        // The parser names the program only once an application exists, which
        // the options decide.
        parse.text = QStringLiteral("Usage: marvoli-dump [options] PORT\n") +
                     parser.helpText().section(u'\n', 1);
        return parse;
    }

    DumpOptions o;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return error(QStringLiteral("One port only, not \"%1\".").arg(positional.join(' ')));

    o.from = parser.value(from);
    o.map = parser.value(map);
    if (!o.from.isEmpty()) {
        if (o.map.isEmpty())
            return error(QStringLiteral("--from draws a map: it needs --map FILE.png."));
        if (!positional.isEmpty())
            return error(
                QStringLiteral("--from reads no port; leave out \"%1\".").arg(positional[0]));
        o.from = QDir::current().absoluteFilePath(o.from);
        o.map = QDir::current().absoluteFilePath(o.map);
        DumpOptionsParse parse;
        parse.outcome = DumpOptionsParse::Outcome::Run;
        parse.options = o;
        return parse;
    }
    if (positional.isEmpty())
        return error(QStringLiteral("No port given (marvoli-dump PORT [options]; see --help)."));
    // A bare name is a device of the system's folder (ttyUSB0, COM3), as the
    // port opens it; a relative path is a path from the current folder.
    o.port = positional[0];
    if (o.port.contains(u'/') && QDir::isRelativePath(o.port))
        o.port = QDir::cleanPath(QDir::current().absoluteFilePath(o.port));

    if (parser.isSet(baud) && !readRate(parser.value(baud), &o.baud, &o.customBaud))
        return error(QStringLiteral("--baud: \"%1\" is not a rate.").arg(parser.value(baud)));
    if (parser.isSet(switchTo)) {
        bool ok = false;
        o.switchRate = parser.value(switchTo).trimmed().toInt(&ok);
        if (!ok || !DriveRates().contains(o.switchRate))
            return error(QStringLiteral("--switch: \"%1\" is not a rate the drive can switch to "
                                        "(9600, 19200, 38400, 57600, 115200, 230400).")
                             .arg(parser.value(switchTo)));
        if (!DriveRates().contains(o.OpeningRate()))
            return error(QStringLiteral("--switch needs an opening rate the drive can switch "
                                        "back to, not %1.")
                             .arg(o.OpeningRate()));
    }
    if (parser.isSet(area) && !oneOf(parser.value(area),
                                     {QStringLiteral("DB"), QStringLiteral("DM"),
                                      QStringLiteral("DF"), QStringLiteral("DT")},
                                     &o.range.area))
        return error(
            QStringLiteral("--area: \"%1\" is not DB, DM, DF or DT.").arg(parser.value(area)));
    if (parser.isSet(segCmd) &&
        !oneOf(parser.value(segCmd), {QStringLiteral("BS"), QStringLiteral("BB")}, &o.range.segCmd))
        return error(
            QStringLiteral("--seg-cmd: \"%1\" is not BS or BB.").arg(parser.value(segCmd)));
    if (parser.isSet(adrCmd) &&
        !oneOf(parser.value(adrCmd), {QStringLiteral("ST"), QStringLiteral("BT")}, &o.range.adrCmd))
        return error(
            QStringLiteral("--adr-cmd: \"%1\" is not ST or BT.").arg(parser.value(adrCmd)));
    if (parser.isSet(start) && !readNumber(parser.value(start), &o.range.start))
        return error(QStringLiteral("--start: \"%1\" is not a number.").arg(parser.value(start)));
    if (parser.isSet(len) && !readNumber(parser.value(len), &o.range.len))
        return error(QStringLiteral("--len: \"%1\" is not a number.").arg(parser.value(len)));
    if (const QString problem = o.range.Plan().RangeProblem(); !problem.isEmpty())
        return error(problem + u'.');
    if (parser.isSet(retries)) {
        bool ok = false;
        o.retries = parser.value(retries).trimmed().toInt(&ok);
        if (!ok || o.retries < 0 || o.retries > 99)
            return error(QStringLiteral("--retries: \"%1\" is not a count from 0 to 99.")
                             .arg(parser.value(retries)));
    }
    if (parser.isSet(reconnect)) {
        bool ok = false;
        o.reconnect = parser.value(reconnect).trimmed().toInt(&ok);
        if (!ok || o.reconnect < 1 || o.reconnect > 86400)
            return error(QStringLiteral("--reconnect: \"%1\" is not a number of seconds from 1 "
                                        "to 86400.")
                             .arg(parser.value(reconnect)));
    }
    if (parser.isSet(out) && parser.value(out).isEmpty())
        return error(QStringLiteral("--out: the file name is empty."));
    o.out = QDir::current().absoluteFilePath(
        parser.isSet(out) ? parser.value(out)
                          : DumpFileName(QString::fromLatin1(o.range.area), o.range.start));
    o.resume = parser.isSet(resume);
    o.verify = parser.isSet(verify);
    o.force = parser.isSet(force);
    o.quiet = parser.isSet(quiet);
    if (!o.map.isEmpty() && o.range.Blocks() > BlockMap::kMaxBlocks)
        return error(QStringLiteral("--map draws at most %1 blocks; the range has %2.")
                         .arg(BlockMap::kMaxBlocks)
                         .arg(o.range.Blocks()));
    if (parser.isSet(map) && o.map.isEmpty())
        return error(QStringLiteral("--map: the file name is empty."));
    if (!o.map.isEmpty())
        o.map = QDir::current().absoluteFilePath(o.map);
    o.json = parser.value(json);
    if (parser.isSet(json) && o.json.isEmpty())
        return error(QStringLiteral("--json: the file name is empty (- for standard output)."));
    if (!o.json.isEmpty() && o.json != QStringLiteral("-"))
        o.json = QDir::current().absoluteFilePath(o.json);

    DumpOptionsParse parse;
    parse.outcome = DumpOptionsParse::Outcome::Run;
    parse.options = o;
    return parse;
}
