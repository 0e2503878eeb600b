// The port as the window drives it: open and close with the window's states,
// the settings file at start and exit, the setting boxes, and port errors as
// the user sees them.
#include "Application.h"
#include "DriveSim.h"
#include "TComComboBox.h"
#include "TComPort.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "uMain.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace {

QString iniPath() {
    return TestFolders::current().programFolder() + QStringLiteral("Terminal.ini");
}

void writeIni(const QByteArray& body) {
    QFile file(iniPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[ComPort]\n" + body);
}

// Closes the window with the main loop running, as the user does; true when
// the program then ended the loop itself. Ending it outside a running loop
// would make every later modal box return at once.
bool closeInMainLoop(TfmMain& fm) {
    bool cutOff = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&cutOff] {
        cutOff = true;
        QCoreApplication::exit(1);
    });
    limit.start(5000);
    QTimer::singleShot(0, &fm, [&fm] { fm.close(); });
    QCoreApplication::exec();
    return !cutOff;
}

} // namespace

class TestPortWindow : public QObject {
    Q_OBJECT

private slots:
    void init() { TestFolders::current().clearProgramFolder(); }

    void openCloseStates_data();
    void openCloseStates();
    void firstStartWithoutSettingsFile();
    void storedRateOpensAndExitStores9600();
    void pickKeepsUnlistedPort();
    void openErrorShownInTheBox_data();
    void openErrorShownInTheBox();
    void errorBoxText_data();
    void errorBoxText();
    void vanishedDeviceReportedOnceAtOnce();
};

void TestPortWindow::openCloseStates_data() {
    QTest::addColumn<int>("clicks");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("settingsEnabled");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("logBoxesEnabled");
    QTest::addColumn<bool>("terminalEnabled"); // reTerm and btBaud2
    QTest::newRow("at start") << 0 << false << true << "Open" << true << false;
    QTest::newRow("after Open") << 1 << true << false << "Close" << true << true;
    QTest::newRow("after Close") << 2 << false << true << "Open" << false << false;
    QTest::newRow("after Open again") << 3 << true << false << "Close" << true << true;
}

void TestPortWindow::openCloseStates() {
    QFETCH(int, clicks);
    DriveSim sim;
    QVERIFY(sim.Start());
    TfmMain fm;
    fm.show();
    fm.ComPort->SetPort(sim.SlavePath());
    ModalAnswerer answerer;
    for (int i = 0; i < clicks; ++i)
        click(fm.Button_Open);
    QVERIFY2(answerer.seen().isEmpty(), qPrintable(answerer.texts().join('|')));
    QTEST(fm.ComPort->Connected(), "connected");
    QTEST(fm.gpComPort->isEnabled(), "settingsEnabled");
    QTEST(fm.Button_Open->text(), "caption");
    QTEST(fm.cbToLog->isEnabled(), "logBoxesEnabled");
    QTEST(fm.cbToFile->isEnabled(), "logBoxesEnabled");
    QTEST(fm.reTerm->isEnabled(), "terminalEnabled");
    QTEST(fm.btBaud2->isEnabled(), "terminalEnabled");
    // The log boxes keep their checked state whatever the port does.
    QVERIFY(fm.cbToLog->isChecked());
    QVERIFY(!fm.cbToFile->isChecked());
}

void TestPortWindow::firstStartWithoutSettingsFile() {
    if (TComPort::EnumComPorts().contains(QStringLiteral("COM1")))
        QSKIP("This system lists COM1");
    TfmMain fm;
    fm.show();
    QCOMPARE(fm.ComPort->Port(), QStringLiteral("COM1"));
    // The port "Open" will try is shown although the system does not list it.
    QCOMPARE(fm.cbPort->currentText(), QStringLiteral("COM1"));
    QCOMPARE(fm.cbBaudRate->currentText(), QStringLiteral("9600"));
    QCOMPARE(fm.cbDataBits->currentText(), QStringLiteral("8"));
    QCOMPARE(fm.cbParity->currentText(), QStringLiteral("None"));
    QCOMPARE(fm.cbStopBits->currentText(), QStringLiteral("1"));
    QCOMPARE(fm.cbFlowControl->currentText(), QStringLiteral("None"));
    QCOMPARE(fm.TimeoutTicks, 50u);
    QVERIFY(!QFile::exists(iniPath()));
}

void TestPortWindow::storedRateOpensAndExitStores9600() {
    DriveSim sim;
    QVERIFY(sim.Start());
    writeIni("Port=" + sim.SlavePath().toUtf8() +
             "\nBaudRate=115200\nStopBits=2\nDataBits=8\nParity=None\nFlowControl=Software\n");
    TfmMain fm;
    fm.show();
    QCOMPARE(fm.cbBaudRate->currentText(), QStringLiteral("115200"));
    QCOMPARE(fm.cbStopBits->currentText(), QStringLiteral("2"));
    QCOMPARE(fm.cbFlowControl->currentText(), QStringLiteral("Software"));
    ModalAnswerer answerer;
    click(fm.Button_Open);
    QVERIFY(fm.ComPort->Connected());
    QCOMPARE(sim.ReadLineSettings().speed, 115200);

    QVERIFY(closeInMainLoop(fm));
    QVERIFY2(answerer.seen().isEmpty(), qPrintable(answerer.texts().join('|')));
    // The open port drops to 9600 at once; the drive is not told.
    QCOMPARE(sim.ReadLineSettings().speed, 9600);
    QSettings ini(iniPath(), QSettings::IniFormat);
    QCOMPARE(ini.value("ComPort/BaudRate").toString(), QStringLiteral("9600"));
    QCOMPARE(ini.value("ComPort/Port").toString(), sim.SlavePath());
    QCOMPARE(ini.value("ComPort/StopBits").toString(), QStringLiteral("2"));
    QCOMPARE(ini.value("ComPort/DataBits").toString(), QStringLiteral("8"));
    QCOMPARE(ini.value("ComPort/Parity").toString(), QStringLiteral("None"));
    QCOMPARE(ini.value("ComPort/FlowControl").toString(), QStringLiteral("Software"));
}

// A stored port that the system does not list (here a pseudo-terminal)
// survives a pick in another box, which applies all six.
void TestPortWindow::pickKeepsUnlistedPort() {
    DriveSim sim;
    QVERIFY(sim.Start());
    writeIni("Port=" + sim.SlavePath().toUtf8() + "\nBaudRate=9600\n");
    TfmMain fm;
    fm.show();
    QCOMPARE(fm.cbPort->currentText(), sim.SlavePath());
    fm.PageControl1->setCurrentWidget(fm.tsSetting);
    // The user steps the baud rate box one entry down with the keyboard.
    QTest::keyClick(fm.cbBaudRate, Qt::Key_Down);
    QVERIFY(settle());
    QCOMPARE(fm.cbBaudRate->currentText(), QStringLiteral("14400"));
    QCOMPARE(fm.ComPort->BaudRate(), TBaudRate::br14400);
    QCOMPARE(fm.ComPort->Port(), sim.SlavePath());
    ModalAnswerer answerer;
    click(fm.Button_Open);
    QVERIFY2(answerer.seen().isEmpty(), qPrintable(answerer.texts().join('|')));
    QVERIFY(fm.ComPort->Connected());
    QCOMPARE(sim.ReadLineSettings().speed, 14400);
}

void TestPortWindow::openErrorShownInTheBox_data() {
    QTest::addColumn<bool>("held"); // another open holds the simulated drive's port
    QTest::addColumn<QString>("message");
    QTest::newRow("absent device") << false << "Unable to open com port (Error: 2)";
    QTest::newRow("device in use") << true << "Unable to open com port (Error: 16)";
}

void TestPortWindow::openErrorShownInTheBox() {
    QFETCH(bool, held);
    QFETCH(QString, message);
    DriveSim sim;
    QVERIFY(sim.Start());
    TComPort holder;
    if (held) {
        holder.SetPort(sim.SlavePath());
        holder.Open();
    }
    TfmMain fm;
    fm.show();
    fm.ComPort->SetPort(held ? sim.SlavePath() : QStringLiteral("/dev/marvoli-absent-port"));
    ModalAnswerer answerer;
    click(fm.Button_Open);
    QCOMPARE(answerer.texts().size(), 1);
    // The port's message first, then one line of advice (its texts have their own suite).
    QCOMPARE(answerer.texts().front().section(u'\n', 0, 0), message);
    QCOMPARE(answerer.texts().front().count(u'\n'), 1);
    QCOMPARE(answerer.seen().front().title, QStringLiteral("Marvoli Terminal"));
    QCOMPARE(answerer.seen().front().icon, QMessageBox::Critical);
    QVERIFY(!fm.ComPort->Connected());
    QVERIFY(fm.gpComPort->isEnabled());
    QCOMPARE(fm.Button_Open->text(), QStringLiteral("Open"));
    QVERIFY(!fm.reTerm->isEnabled());
    QVERIFY(!fm.btBaud2->isEnabled());
    QVERIFY(fm.cbToLog->isEnabled());
    QVERIFY(fm.cbToFile->isEnabled());
}

void TestPortWindow::errorBoxText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Port Not Open"
                            << "Port Not Open.";
    QTest::newRow("closing parenthesis") << "Unable to open com port (Error: 2)"
                                         << "Unable to open com port (Error: 2)";
    QTest::newRow("full stop") << "Failed."
                               << "Failed.";
    QTest::newRow("digit sorts after the full stop") << "Error 5"
                                                     << "Error 5.";
    QTest::newRow("quote sorts before it") << "Cannot create \"x\""
                                           << "Cannot create \"x\"";
    QTest::newRow("empty") << ""
                           << "";
}

void TestPortWindow::errorBoxText() {
    QFETCH(QString, message);
    QTEST(Application::ErrorBoxText(message), "shown");
}

void TestPortWindow::vanishedDeviceReportedOnceAtOnce() {
    DriveSim sim({.echo = false});
    TfmMain fm;
    QVERIFY(openOn(fm, sim));
    ModalAnswerer answerer;
    sim.Disappear();
    // The port closes itself and says so at once, in one box, with no key typed.
    QVERIFY(waitFor([&] { return !answerer.seen().isEmpty(); }));
    QVERIFY(!fm.ComPort->Connected());
    QCOMPARE(fm.Button_Open->text(), QStringLiteral("Open"));
    QTest::qWait(200);
    QCOMPARE(answerer.texts(),
             QStringList{QStringLiteral("Port %1 was lost (Error: 5)").arg(sim.SlavePath())});
    QVERIFY(!fm.reTerm->isEnabled());
    QVERIFY(fm.gpComPort->isEnabled());

    DriveSim next({.echo = false});
    QVERIFY(next.Start());
    fm.ComPort->SetPort(next.SlavePath());
    click(fm.Button_Open);
    QCOMPARE(answerer.seen().size(), 1);
    QVERIFY(fm.ComPort->Connected());
    QTest::keyClick(fm.reTerm, 'B');
    QVERIFY(waitFor([&] { return next.Received() == "B"; }));
}

MARVOLI_TEST_MAIN(TestPortWindow)
#include "tst_portwindow.moc"
