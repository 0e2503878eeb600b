// The command line of marvoli-dump: what each option accepts, what it refuses
// with one line naming the problem, and the defaults.
#include "Application.h"
#include "DumpOptions.h"
#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {
// Puts the program name first, as in argv, then splits the rest as a shell-like line: blanks part
// the arguments, and double quotes keep a blank inside one. The rows with a blank in a number
// depend on those quotes.
QStringList command(const QString& line) {
    return QStringList{QStringLiteral("marvoli-dump")} + QProcess::splitCommand(line);
}

// The options as one comparable text per field.
QMap<QString, QString> fields(const DumpOptions& o) {
    // Start and len come out in hexadecimal without a prefix, so a row that gives decimal 4096
    // expects "1000". Paths are made relative to the current directory, so the expected texts hold
    // wherever the test runs. An unset map, json or from stays empty, and a json of "-" is passed
    // through because it is not a path.
    return {
        {"port", o.port},
        {"baud", QString::number(o.OpeningRate())},
        {"custom", o.baud == TBaudRate::brCustom ? "yes" : "no"},
        {"switch", QString::number(o.switchRate)},
        {"area", QString::fromLatin1(o.range.area)},
        {"seg", QString::fromLatin1(o.range.segCmd)},
        {"adr", QString::fromLatin1(o.range.adrCmd)},
        {"start", QString::number(o.range.start, 16)},
        {"len", QString::number(o.range.len, 16)},
        {"blocks", QString::number(o.range.Blocks())},
        {"out", QDir::current().relativeFilePath(o.out)},
        {"state", QDir::current().relativeFilePath(o.StatePath())},
        {"retries", QString::number(o.retries)},
        {"reconnect", QString::number(o.reconnect)},
        {"flags", QStringLiteral("%1%2%3%4")
                      .arg(o.resume ? "r" : "-", o.verify ? "v" : "-", o.force ? "f" : "-",
                           o.quiet ? "q" : "-")},
        {"map", o.map.isEmpty() ? QString() : QDir::current().relativeFilePath(o.map)},
        {"json",
         o.json == "-" || o.json.isEmpty() ? o.json : QDir::current().relativeFilePath(o.json)},
        {"from", o.from.isEmpty() ? QString() : QDir::current().relativeFilePath(o.from)},
    };
}
} // namespace

// Qt Test pairs a slot with the one of the same name ending in _data and runs it once for each
// row, so the two names must be changed together.
class TestDumpOptions : public QObject {
    Q_OBJECT
private slots:
    void accepts_data();
    void accepts();
    void refuses_data();
    void refuses();
    void helpListsEveryOptionWithItsDefault();
};

void TestDumpOptions::accepts_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");

    const QString port = QStringLiteral("/dev/ttyUSB0 ");
    // Defaults: the window's dump, at 9600.
    QTest::newRow("port") << port << "port"
                          << "/dev/ttyUSB0";
    QTest::newRow("default baud") << port << "baud"
                                  << "9600";
    QTest::newRow("default area") << port << "area"
                                  << "DF";
    QTest::newRow("default seg") << port << "seg"
                                 << "BS";
    QTest::newRow("default adr") << port << "adr"
                                 << "ST";
    QTest::newRow("default start") << port << "start"
                                   << "0";
    QTest::newRow("default len") << port << "len"
                                 << "80000";
    QTest::newRow("default blocks") << port << "blocks"
                                    << "4096";
    QTest::newRow("default out") << port << "out"
                                 << "DF_00000000.bin";
    QTest::newRow("default state") << port << "state"
                                   << "DF_00000000.bin.state";
    QTest::newRow("default retries") << port << "retries"
                                     << "3";
    QTest::newRow("default flags") << port << "flags"
                                   << "----";
    QTest::newRow("no switch") << port << "switch"
                               << "0";

    // Rates: the listed texts, and custom rates in decimal or hexadecimal.
    QTest::newRow("listed rate") << port + "--baud 115200"
                                 << "baud"
                                 << "115200";
    QTest::newRow("listed odd rate") << port + "--baud 208250"
                                     << "baud"
                                     << "208250";
    QTest::newRow("listed is not custom") << port + "--baud 921600"
                                          << "custom"
                                          << "no";
    QTest::newRow("custom decimal") << port + "--baud 100000"
                                    << "baud"
                                    << "100000";
    QTest::newRow("custom is custom") << port + "--baud 100000"
                                      << "custom"
                                      << "yes";
    QTest::newRow("custom 0x") << port + "--baud 0x186A0"
                               << "baud"
                               << "100000";
    QTest::newRow("custom dollar") << port + "--baud $186a0"
                                   << "baud"
                                   << "100000";
    QTest::newRow("switch") << port + "--switch 115200"
                            << "switch"
                            << "115200";
    QTest::newRow("switch from 19200") << port + "--baud 19200 --switch 230400"
                                       << "switch"
                                       << "230400";

    // Areas and commands, either case.
    QTest::newRow("area DB") << port + "--area DB"
                             << "area"
                             << "DB";
    QTest::newRow("area lower") << port + "--area dt"
                                << "area"
                                << "DT";
    QTest::newRow("area names the file") << port + "--area DM --start $1000"
                                         << "out"
                                         << "DM_00001000.bin";
    QTest::newRow("seg BB") << port + "--seg-cmd BB"
                            << "seg"
                            << "BB";
    QTest::newRow("adr BT") << port + "--adr-cmd bt"
                            << "adr"
                            << "BT";

    // Numbers as the window reads Start and Len.
    QTest::newRow("start hex $") << port + "--start $10000"
                                 << "start"
                                 << "10000";
    QTest::newRow("start hex 0x") << port + "--start 0x1F80"
                                  << "start"
                                  << "1f80";
    QTest::newRow("start hex x") << port + "--start xFF"
                                 << "start"
                                 << "ff";
    QTest::newRow("start decimal") << port + "--start 4096"
                                   << "start"
                                   << "1000";
    QTest::newRow("start zero") << port + "--start 0"
                                << "start"
                                << "0";
    QTest::newRow("start $0") << port + "--start $00000000"
                              << "start"
                              << "0";
    QTest::newRow("len negative is two's complement") << port + "--start 0 --len -$80000000"
                                                      << "len"
                                                      << "80000000";
    QTest::newRow("len rounds up") << port + "--len 129"
                                   << "blocks"
                                   << "2";
    QTest::newRow("len zero") << port + "--len 0"
                              << "blocks"
                              << "0";
    QTest::newRow("range to the top") << port + "--start $FFFFFF80 --len $80"
                                      << "blocks"
                                      << "1";
    QTest::newRow("leading blank") << port + "\"--len= $100\""
                                   << "len"
                                   << "100";

    QTest::newRow("out") << port + "--out sub/x.bin"
                         << "out"
                         << "sub/x.bin";
    QTest::newRow("out names the state") << port + "--out x.bin"
                                         << "state"
                                         << "x.bin.state";
    QTest::newRow("retries") << port + "--retries 0"
                             << "retries"
                             << "0";
    QTest::newRow("reconnect") << port + "--reconnect 30"
                               << "reconnect"
                               << "30";
    QTest::newRow("no reconnect by default") << port << "reconnect"
                                             << "0";
    QTest::newRow("flags") << port + "--resume --verify --force --quiet"
                           << "flags"
                           << "rvfq";
    QTest::newRow("map") << port + "--map m.png"
                         << "map"
                         << "m.png";
    QTest::newRow("json file") << port + "--json s.json"
                               << "json"
                               << "s.json";
    QTest::newRow("json stdout") << port + "--json -"
                                 << "json"
                                 << "-";
    QTest::newRow("map from a state") << "--map m.png --from x.bin.state"
                                      << "from"
                                      << "x.bin.state";
    QTest::newRow("port after options") << "--verify COM3"
                                        << "port"
                                        << "COM3";
    QTest::newRow("a bare port name is the system's device") << "ttyUSB0"
                                                             << "port"
                                                             << "ttyUSB0";
}

void TestDumpOptions::accepts() {
    QFETCH(QString, line);
    QFETCH(QString, field);
    QFETCH(QString, value);
    // The error text is compared before the outcome, so a line refused by mistake fails with the
    // parser's own message in the log and not just with two unequal numbers.
    const DumpOptionsParse parse = ParseDumpOptions(command(line));
    QCOMPARE(parse.text, QString());
    QCOMPARE(int(parse.outcome), int(DumpOptionsParse::Outcome::Run));
    // QMap::value() gives an empty text for an unknown key, so a misspelt field name in a row
    // shows up as an empty actual value.
    QCOMPARE(fields(parse.options).value(field), value);
}

// The second column is a piece of the message, matched with its case. It is the bad value where
// that tells the user most, and the option's name where the value is empty or says little.
void TestDumpOptions::refuses_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("names"); // what the one-line error must name

    const QString port = QStringLiteral("/dev/ttyUSB0 ");
    QTest::newRow("no port") << "--verify"
                             << "No port";
    QTest::newRow("two ports") << "a b"
                               << "One port";
    QTest::newRow("unknown option") << port + "--speed 9600"
                                    << "speed";
    QTest::newRow("missing value") << port + "--baud"
                                   << "baud";
    QTest::newRow("rate text") << port + "--baud fast"
                               << "fast";
    // The parser has a custom kind of rate, but it is reached by giving a number. The word itself
    // is no rate.
    QTest::newRow("rate Custom") << port + "--baud Custom"
                                 << "Custom";
    QTest::newRow("rate negative") << port + "--baud -9600"
                                   << "-9600";
    QTest::newRow("rate zero") << port + "--baud 0"
                               << "--baud";
    // The rates for --switch are a narrower set than those for --baud: 921600 is accepted as an
    // opening rate in accepts_data() and refused here.
    QTest::newRow("switch to an unknown rate") << port + "--switch 921600"
                                               << "921600";
    // Each rate is accepted alone, but not this pair. The message must name 100000, the opening
    // rate that the drive would have to be switched back to, and not the 115200 asked for.
    QTest::newRow("switch back to a custom rate") << port + "--baud 100000 --switch 115200"
                                                  << "100000";
    QTest::newRow("area") << port + "--area DX"
                          << "DX";
    QTest::newRow("area long") << port + "--area DFF"
                               << "DFF";
    // ST is valid for --adr-cmd and BS for --seg-cmd, so this row and the next make sure that the
    // two sets of commands are not mixed.
    QTest::newRow("seg") << port + "--seg-cmd ST"
                         << "--seg-cmd";
    QTest::newRow("adr") << port + "--adr-cmd BS"
                         << "--adr-cmd";
    QTest::newRow("start letters") << port + "--start 12k"
                                   << "12k";
    // The equals sign passes an empty value. Without it the option would have no value at all,
    // which is the separate case of "missing value".
    QTest::newRow("start empty") << port + "--start="
                                 << "--start";
    QTest::newRow("start sign only") << port + "--start -"
                                     << "--start";
    QTest::newRow("start prefix only") << port + "--start $"
                                       << "--start";
    QTest::newRow("start trailing blank") << port + "\"--start=$80 \""
                                          << "--start";
    // $100000000 is 2^32, one more than 32 bits hold. It must be refused and not cut down to 0.
    QTest::newRow("start 33 bits") << port + "--start $100000000"
                                   << "$100000000";
    // 2147483648 is 2^31, one above the largest signed 32-bit number.
    QTest::newRow("len decimal too large") << port + "--len 2147483648"
                                           << "2147483648";
    // $FFFFFF00 + $200 is $100000100, so the range itself runs $100 bytes beyond the 32-bit space.
    QTest::newRow("range past the top") << port + "--start $FFFFFF00 --len $200"
                                        << "top of the address space";
    // The range ends exactly at 2^32, but whole blocks are read: the one block from $FFFFFFC0
    // covers $80 bytes and would end at $100000040. The check must use the rounded length, not the
    // given one.
    QTest::newRow("last block past the top") << port + "--start $FFFFFFC0 --len $40"
                                             << "top of the address space";
    QTest::newRow("retries text") << port + "--retries many"
                                  << "many";
    QTest::newRow("retries negative") << port + "--retries -1"
                                      << "--retries";
    // Zero is what the field holds when the option is absent, yet it is refused when written out.
    // Retries differ: there 0 is a valid value.
    QTest::newRow("reconnect zero") << port + "--reconnect 0"
                                    << "--reconnect";
    QTest::newRow("reconnect text") << port + "--reconnect soon"
                                    << "soon";
    QTest::newRow("out empty") << port + "--out="
                               << "--out";
    QTest::newRow("json empty") << port + "--json="
                                << "--json";
    QTest::newRow("map empty") << port + "--map="
                               << "--map";
    // A saved state is read here to draw a picture, so --from needs --map, and the message names
    // the option to add.
    QTest::newRow("from without map") << "--from x.state"
                                      << "--map";
    QTest::newRow("from with a port") << port + "--map m.png --from x.state"
                                      << "port";
    // $10000000 / 128 is 2097152 blocks, too many for the picture. The message must name --map,
    // since that is what cannot be done with this length.
    QTest::newRow("map of too many blocks") << port + "--len $10000000 --map m.png"
                                            << "--map";
}

void TestDumpOptions::refuses() {
    QFETCH(QString, line);
    QFETCH(QString, names);
    const DumpOptionsParse parse = ParseDumpOptions(command(line));
    QCOMPARE(int(parse.outcome), int(DumpOptionsParse::Outcome::Error));
    QVERIFY2(parse.text.contains(names), qPrintable(parse.text));
    // Checked apart from the content, so that a message with the right words still fails if it
    // spreads over several lines.
    QVERIFY2(!parse.text.contains(u'\n'), qPrintable(parse.text));
}

void TestDumpOptions::helpListsEveryOptionWithItsDefault() {
    const DumpOptionsParse parse = ParseDumpOptions(command(QStringLiteral("--help")));
    // There is no port on this line, yet the outcome is Help: the request for help must be settled
    // before the check for a missing port.
    QCOMPARE(int(parse.outcome), int(DumpOptionsParse::Outcome::Help));
    QVERIFY2(parse.text.startsWith("Usage: marvoli-dump [options] PORT\n"), qPrintable(parse.text));
    // A new option has to be added here by hand; the count at the end also depends on the size of
    // this list.
    const QStringList options{"--baud",    "--switch",  "--area", "--start",   "--len",
                              "--seg-cmd", "--adr-cmd", "--out",  "--retries", "--reconnect",
                              "--resume",  "--verify",  "--map",  "--from",    "--json",
                              "--force",   "--quiet"};
    for (const QString& option : options)
        QVERIFY2(parse.text.contains(option), qPrintable(option));
    // Every option but --help and --from says its default.
    const QString text = QString(parse.text).replace(QRegularExpression("\\s+"), " ");
    // The list has 17 names and --from is the one without a default, so 16 are expected. An option
    // added to the help with a default but not to the list makes the count fail.
    QCOMPARE(text.count(QStringLiteral("(default")), options.size() - 1);
}

// The moc output is included after this line because the Q_OBJECT class is declared in a source
// file and not in a header.
MARVOLI_TEST_MAIN(TestDumpOptions)
#include "tst_dumpoptions.moc"
