// The settings file "Terminal.ini": read rules, fallbacks and the written layout.

#include "AppError.h"
#include "Application.h"
#include "TComPort.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

namespace {

// The folder text must end with a separator, since none is added between it and the file name.
QString iniPath() {
    return TestFolders::current().programFolder() + "Terminal.ini";
}

// A failed check here returns from this helper only, so the calling test carries on. The file
// opens without text mode, so CR LF and binary bytes land exactly as given, and the destructor
// closes it before a port reads it.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The basic settings as one line of text: port|rate|custom|stop|data|parity|flow.
QString summary(const TComPort& port) {
    // The enum values index the text lists, so the order of each enum and of its list must agree.
    // The custom rate is listed even when another rate is chosen, which shows whether a load
    // touched it.
    return QStringList{port.Port(),
                       ComTexts::BaudRates()[int(port.BaudRate())],
                       QString::number(port.CustomBaudRate()),
                       ComTexts::StopBits()[int(port.StopBits())],
                       ComTexts::DataBits()[int(port.DataBits())],
                       ComTexts::Parities()[int(port.Parity())],
                       ComTexts::FlowControls()[int(port.FlowControlChoice())]}
        .join('|');
}

// A port whose every setting differs from the defaults and from the rows'
// fallbacks, so that an unchanged setting is visible.
void preset(TComPort& port) {
    port.SetPort("preset");
    port.SetCustomBaudRate(12345);
    port.SetBaudRate(TBaudRate::br115200);
    port.SetStopBits(TStopBits::sbTwoStopBits);
    port.SetDataBits(TDataBits::dbSeven);
    port.SetParity(TParity::prEven);
    port.SetFlowControlChoice(TFlowControl::fcHardware);
}

// This has to equal summary() of a port after preset(); rows that expect nothing to change compare
// against it.
const char* const kPreset = "preset|115200|12345|2|7|Even|Hardware";

} // namespace

class TestComSettings : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row, so no row reads a file left
    // by the one before.
    void init() { TestFolders::current().clearProgramFolder(); }

    void firstStartWithoutFile() {
        TComPort port;
        // No preset() here: the expected text is a new port's own defaults, which a load without a
        // file must keep.
        port.LoadSettings(iniPath());
        QCOMPARE(summary(port), QString("COM1|9600|9600|1|8|None|None"));
        QVERIFY(!QFile::exists(iniPath()));
    }

    // Each row is loaded over preset(). A key that is absent keeps the preset value, while one
    // that is present with an unknown value takes a fixed fallback.
    void readRules_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");
        const QByteArray big(1 << 20, 'A');

        QTest::newRow("all keys") << QByteArray(
                                         "[ComPort]\nPort=COM7\nBaudRate=57600\nStopBits=1.5\n"
                                         "DataBits=5\nParity=Odd\nFlowControl=Software\n")
                                  << "COM7|57600|12345|1.5|5|Odd|Software";
        // Section, keys and listed values match in any case, but the port name keeps its own.
        // StopBits and DataBits are absent, so 2 and 7 stay.
        QTest::newRow("case ignored") << QByteArray("[comPORT]\nPORT=ttyUSB0\nbaudrate=CUSTOM\n"
                                                    "custombaudRATE=100000\nparity=odd\n"
                                                    "flowcontrol=nOnE\n")
                                      << "ttyUSB0|Custom|100000|2|7|Odd|None";
        QTest::newRow("hex 0x") << QByteArray(
                                       "[ComPort]\nBaudRate=Custom\nCustomBaudRate=0x186A0\n")
                                << "preset|Custom|100000|2|7|Even|Hardware";
        // Hex digits may be lower case: 0x2faf08 is 3125000.
        QTest::newRow("hex $") << QByteArray("[ComPort]\nBaudRate=Custom\nCustomBaudRate=$2faf08\n")
                               << "preset|Custom|3125000|2|7|Even|Hardware";
        // Unlike other absent keys, a missing CustomBaudRate does not keep the preset 12345: once
        // the rate is Custom it becomes 9600.
        QTest::newRow("custom missing")
            << QByteArray("[ComPort]\nBaudRate=Custom\n") << "preset|Custom|9600|2|7|Even|Hardware";
        // Trailing letters, a sign, zero, a prefix without digits, a value beyond 32 bits and an
        // inner blank each give 9600; no leading part such as the 12 of "12ab" is used.
        for (const char* bad : {"12ab", "-5", "0", "0x", "$", "99999999999", "1 000"})
            QTest::addRow("custom invalid %s", bad)
                << QByteArray("[ComPort]\nBaudRate=Custom\nCustomBaudRate=") + bad + "\n"
                << "preset|Custom|9600|2|7|Even|Hardware";
        QTest::newRow("custom ignored unless Custom")
            << QByteArray("[ComPort]\nBaudRate=300\nCustomBaudRate=100000\n")
            << "preset|300|12345|2|7|Even|Hardware";
        // A number outside the rate list does not turn into a custom rate: BaudRate=12345 gives
        // 9600. "Odd2" shows that a matching start is not enough.
        QTest::newRow("fallbacks")
            << QByteArray("[ComPort]\nBaudRate=12345\nStopBits=3\nDataBits=9\n"
                          "Parity=Odd2\nFlowControl=Xon\n")
            << "preset|9600|12345|1|8|None|Hardware";
        // An empty value counts as present, so the port name becomes empty and the listed settings
        // take their fallbacks.
        QTest::newRow("empty values") << QByteArray("[ComPort]\nPort=\nBaudRate=\nStopBits=\n"
                                                    "DataBits=\nParity=\nFlowControl=\n")
                                      << "|9600|12345|1|8|None|Hardware";
        // A null array makes readRules() write no file; the next row's "" is empty but not null,
        // so a file of zero bytes is written.
        QTest::newRow("no file") << QByteArray() << kPreset;
        QTest::newRow("empty file") << QByteArray("") << kPreset;
        QTest::newRow("other section only")
            << QByteArray("[Other]\nPort=COM9\nParity=Odd\n") << kPreset;
        QTest::newRow("keys before any section")
            << QByteArray("Port=COM9\n[ComPort]\n[Next]\nParity=Odd\n") << kPreset;
        QTest::newRow("CR LF") << QByteArray("[ComPort]\r\nPort=COM3\r\nParity=Mark\r\n")
                               << "COM3|115200|12345|2|7|Mark|Hardware";
        // Blanks go from around names and values, then one pair of quotes, double or single; the
        // blank inside "COM 9" stays.
        QTest::newRow("blanks and quotes")
            << QByteArray("  [ ComPort ]  \n  Port  =  \"COM 9\"  \n\tParity = 'space' \n")
            << "COM 9|115200|12345|2|7|Space|Hardware";
        // The second section is ignored as a whole: its Parity=Odd has no effect although the
        // first section has no Parity.
        QTest::newRow("first of duplicates") << QByteArray("[ComPort]\nPort=A\nPort=B\n"
                                                           "[ComPort]\nParity=Odd\n")
                                             << "A|115200|12345|2|7|Even|Hardware";
        // A header without its closing bracket opens no section, and lines without a usable key
        // are skipped without ending the section, so DataBits=6 still counts.
        QTest::newRow("comments and junk lines")
            << QByteArray("[ComPort\n;Port=X\n[ComPort]\n=9\n;Parity=Odd\nnoequals\n====\n"
                          "DataBits=6\n")
            << "preset|115200|12345|2|6|Even|Hardware";
        QTest::newRow("huge line") << QByteArray("[ComPort]\nPort=") + big + "\nParity=None\n"
                                   << QString::fromLatin1(big) + "|115200|12345|2|7|None|Hardware";
        QTest::newRow("huge line without end") << QByteArray("[ComPort]\nParity=Odd\n") + big
                                               << "preset|115200|12345|2|7|Odd|Hardware";
        QByteArray binary(1 << 16, '\0');
        // The fixed seed gives the same bytes on every run, so a failure can be repeated.
        QRandomGenerator rng(7);
        for (char& c : binary)
            c = char(rng.bounded(256));
        QTest::newRow("binary bytes") << binary + "\n[ComPort]\nDataBits=5\n" + binary
                                      << "preset|115200|12345|2|5|Even|Hardware";
        // Each byte becomes one Latin-1 character; these bytes are not valid UTF-8 and would not
        // survive being read as such.
        QTest::newRow("8-bit port name")
            << QByteArray("[ComPort]\nPort=\xe9t\xe9\n")
            << QString::fromLatin1("\xe9t\xe9") + "|115200|12345|2|7|Even|Hardware";
    }
    void readRules() {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        if (!file.isNull())
            writeFile(iniPath(), file);
        TComPort port;
        preset(port);
        port.LoadSettings(iniPath());
        QCOMPARE(summary(port), expected);
    }

    void unreadableFileReadsAsMissing() {
        QVERIFY(QDir().mkpath(iniPath())); // a folder where the file should be
        TComPort port;
        preset(port);
        port.LoadSettings(iniPath());
        QCOMPARE(summary(port), QString(kPreset));
        // rmdir removes only an empty folder, so this also shows that loading put nothing inside.
        QVERIFY(QDir().rmdir(iniPath()));
    }

    void loadingIsOneGroup() {
        writeFile(iniPath(), "[ComPort]\nBaudRate=115200\nParity=Odd\nDataBits=7\n");
        TComPort port;
        int changes = 0;
        connect(&port, &TComPort::settingsChanged, [&] { ++changes; });
        port.BeginUpdate();
        port.LoadSettings(iniPath());
        port.EndUpdate();
        // Three values differ from a new port's defaults: 9600 to 115200, None to Odd and 8 to 7.
        // The count is taken after the outer EndUpdate().
        QCOMPARE(changes, 3);
    }

    void writtenLayout_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("custom");
        QTest::addColumn<QByteArray>("after");
        // Keys the file lacks are added in this order, and CustomBaudRate follows BaudRate only
        // when the rate is Custom.
        const QByteArray keys = "Port=COM4\nBaudRate=9600\nStopBits=2\nDataBits=7\nParity=Odd\n"
                                "FlowControl=Software\n";

        QTest::newRow("new file") << QByteArray() << false << "[ComPort]\n" + keys;
        QTest::newRow("custom rate") << QByteArray() << true
                                     << QByteArray("[ComPort]\nPort=COM4\nBaudRate=Custom\n"
                                                   "CustomBaudRate=100000\nStopBits=2\nDataBits=7\n"
                                                   "Parity=Odd\nFlowControl=Software\n");
        // The last line has no line end, so storing must add one, then a blank line, before the
        // new section.
        QTest::newRow("other sections kept")
            << QByteArray("; note\n[Window]\nA=1\n\n[Last]\nB=2") << false
            << "; note\n[Window]\nA=1\n\n[Last]\nB=2\n\n[ComPort]\n" + keys;
        // Found keys keep their place and spelling but lose the blanks around "=". The missing
        // ones go after the section's last key, before the blank line. The old CustomBaudRate
        // stays, although the rate is not Custom.
        QTest::newRow("keys replaced in place")
            << QByteArray("[Window]\nA=1\n\n[comport]\nPARITY=Even\nExtra=x\nport = old\n"
                          "CustomBaudRate=100000\n\n[Last]\nB=2\n")
            << false
            << QByteArray("[Window]\nA=1\n\n[comport]\nPARITY=Odd\nExtra=x\nport=COM4\n"
                          "CustomBaudRate=100000\nBaudRate=9600\nStopBits=2\nDataBits=7\n"
                          "FlowControl=Software\n\n[Last]\nB=2\n");
        // Only the first Port changes, the same one that loading uses.
        QTest::newRow("first duplicate replaced")
            << QByteArray("[ComPort]\nPort=A\nPort=B\n") << false
            << QByteArray("[ComPort]\nPort=COM4\nPort=B\nBaudRate=9600\nStopBits=2\nDataBits=7\n"
                          "Parity=Odd\nFlowControl=Software\n");
        QTest::newRow("CR LF kept")
            << QByteArray("[X]\r\nA=1\r\n[ComPort]\r\nParity=None\r\n") << false
            << QByteArray("[X]\r\nA=1\r\n[ComPort]\r\nParity=Odd\r\n"
                          "Port=COM4\r\nBaudRate=9600\r\nStopBits=2\r\n"
                          "DataBits=7\r\nFlowControl=Software\r\n");
    }
    void writtenLayout() {
        QFETCH(QByteArray, before);
        QFETCH(bool, custom);
        QFETCH(QByteArray, after);
        if (!before.isNull())
            writeFile(iniPath(), before);
        TComPort port;
        port.SetPort("COM4");
        // Set in every row, so the rows without Custom show that this rate is then not written.
        port.SetCustomBaudRate(100000);
        port.SetBaudRate(custom ? TBaudRate::brCustom : TBaudRate::br9600);
        port.SetStopBits(TStopBits::sbTwoStopBits);
        port.SetDataBits(TDataBits::dbSeven);
        port.SetParity(TParity::prOdd);
        port.SetFlowControlChoice(TFlowControl::fcSoftware);
        port.StoreSettings(iniPath());
#ifdef Q_OS_WIN
        // A file the port makes on Windows ends its lines as Windows does.
        if (before.isNull())
            after.replace("\n", "\r\n");
#endif
        QCOMPARE(readFile(iniPath()), after);
    }

    void storedSettingsReadBack() {
        TComPort stored;
        preset(stored);
        stored.SetPort("/dev/serial/by-id/usb-FTDI_A1-if00-port0");
        // Only with Custom is 12345 written; otherwise the loaded port would keep its default 9600
        // and the summaries would differ.
        stored.SetBaudRate(TBaudRate::brCustom);
        stored.StoreSettings(iniPath());
        TComPort loaded;
        loaded.LoadSettings(iniPath());
        QCOMPARE(summary(loaded), summary(stored));
    }

    void storeFailure() {
        // A plain file stands where the path needs a folder, so opening fails without relying on
        // access rights.
        writeFile(iniPath(), "not a folder");
        TComPort port;
        try {
            port.StoreSettings(iniPath() + "/Terminal.ini");
            QFAIL("no error");
        } catch (const AppError& e) {
            QCOMPARE(e.message(), QString("Failed to store settings"));
        }
    }
};

MARVOLI_TEST_MAIN(TestComSettings)
#include "tst_comsettings.moc"
