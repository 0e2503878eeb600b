// However a dump, a baud switch or a saved entry ends (normally, by Stop,
// through an error box, a lost port that comes back, or the close box), the
// window is left as it was before it began: captions, checks, enabled states
// and lamps. Afterwards a typed line's echo shows and one click on Read
// starts a dump.
#include "Application.h"
#include "DriveSim.h"
#include "TComLed.h"
#include "TComPort.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "uMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// The window as the user sees it: each named control's enabled state, a
// button's caption and check, a lamp's light.
QStringList windowState(const TfmMain& fm) {
    QStringList state;
    for (const QWidget* control : fm.findChildren<QWidget*>()) {
        const QString name = control->objectName();
        if (name.isEmpty() || name.startsWith(QStringLiteral("qt_")))
            continue;
        QString line = name + (control->isEnabled() ? " enabled" : " disabled");
        if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
            line += " \"" + button->text() + '"';
            if (button->isCheckable())
                line += button->isChecked() ? " checked" : " unchecked";
        }
        if (const auto* lamp = qobject_cast<const TComLed*>(control))
            line += lamp->IsOn() ? " lit" : " dark";
        state << line;
    }
    state.sort();
    return state;
}

enum class End { Done, Stop, Refused, TimedOut, ErrorBox, PortLost, CloseBox };

} // namespace

Q_DECLARE_METATYPE(End)

class TestOperationEnds : public QObject {
    Q_OBJECT

private slots:
    void init() { TestFolders::current().clearProgramFolder(); }

    void windowAsBefore_data();
    void windowAsBefore();
};

void TestOperationEnds::windowAsBefore_data() {
    QTest::addColumn<QString>("operation"); // "dump", "baud" or "commands"
    QTest::addColumn<End>("end");
    QTest::addColumn<QStringList>("boxes"); // "%1" stands for the port
    QTest::addColumn<QString>("said");      // a saved entry's last word in the pane
    const QStringList none;
    const QStringList complete{QStringLiteral("Reading is complete")};
    const QStringList lost{QStringLiteral("Port %1 was lost (Error: 5)")};
    QTest::newRow("dump, done") << "dump" << End::Done << complete << QString();
    QTest::newRow("dump, Stop") << "dump" << End::Stop << complete << QString();
    QTest::newRow("dump, error box")
        << "dump" << End::ErrorBox << QStringList{QStringLiteral("The drive does not answer.")}
        << QString();
    QTest::newRow("dump, port lost") << "dump" << End::PortLost << lost << QString();
    QTest::newRow("dump, close box") << "dump" << End::CloseBox << none << QString();
    QTest::newRow("baud switch, done") << "baud" << End::Done << none << QString();
    QTest::newRow("baud switch, error box")
        << "baud" << End::ErrorBox << QStringList{QStringLiteral("Port Not Open.")} << QString();
    QTest::newRow("baud switch, port lost") << "baud" << End::PortLost << lost << QString();
    QTest::newRow("baud switch, close box") << "baud" << End::CloseBox << none << QString();
    const QString entry = QStringLiteral("Commands \"Entry\" ");
    QTest::newRow("saved entry, done") << "commands" << End::Done << none << entry + "done";
    QTest::newRow("saved entry, Stop Commands")
        << "commands" << End::Stop << none << entry + "stopped by you before \"BS0\"";
    QTest::newRow("saved entry, refused")
        << "commands" << End::Refused << none << entry + "stopped at \"ST40\": refused";
    QTest::newRow("saved entry, timed out")
        << "commands" << End::TimedOut << none << entry + "stopped at \"BK7F\": no prompt in time";
    QTest::newRow("saved entry, port lost")
        << "commands" << End::PortLost << lost << entry + "stopped at \"BK7F\": port lost";
    QTest::newRow("saved entry, close box")
        << "commands" << End::CloseBox << none
        << entry + "stopped before \"BS0\": the window was closed";
}

void TestOperationEnds::windowAsBefore() {
    QFETCH(QString, operation);
    QFETCH(End, end);
    QFETCH(QStringList, boxes);
    QFETCH(QString, said);
    const bool dump = operation == "dump";
    const bool baud = operation == "baud";

    // The port is a stable name, so that a lost drive comes back under it.
    const QString name = TestFolders::current().configFolder() + QStringLiteral("/drive");
    DriveSimOptions options;
    options.silent = end == End::TimedOut || (dump && end == End::ErrorBox);
    // A slow drive, so that an end can come while a command waits.
    options.answerDelayMs = operation == "commands" ? 300 : 2;
    if (end == End::Refused)
        options.adrRefusedFirst = {{0x40, 1}};
    options.returnAfterMs = 1000;
    options.links = {name};
    DriveSim sim(options);
    QVERIFY(sim.Start());
    QFile commands(TestFolders::current().programFolder() + QStringLiteral("Commands.txt"));
    QVERIFY(commands.open(QIODevice::WriteOnly));
    commands.write("Entry=BK7F;BS0;ST40;BK7F\n");
    commands.close();

    TfmMain fm;
    fm.show();
    fm.ComPort->SetPort(name);
    fm.Button_OpenClick(nullptr);
    QVERIFY(fm.ComPort->Connected());
    // Time-outs of a silent drive in 600 ms; others keep their 10 s, far
    // beyond the time a lost port takes to be noticed.
    if (options.silent)
        fm.TimeoutTicks = 3;
    fm.edLen->setText(QStringLiteral("$800"));
    fm.cbBaud->setCurrentIndex(4);
    // "Log" is checked and the "ROM" page's "Log" is not: the dump turns the
    // pane's traffic off for its run.
    QVERIFY(fm.cbToLog->isChecked());
    const QStringList before = windowState(fm);

    // The end comes from inside the operation's waits.
    const auto started = [&] {
        if (dump)
            return sim.Commands().size() >= 8;
        if (baud)
            return sim.Commands().contains("MD4");
        return !sim.Commands().isEmpty();
    };
    once(&fm, started, [&] {
        switch (end) {
        case End::Stop:
            if (dump)
                fm.btRead->click();
            else
                fm.acStopCommands->trigger();
            break;
        case End::ErrorBox:
            if (baud)
                fm.Button_Open->click();
            break;
        case End::PortLost:
            sim.Disappear();
            break;
        case End::CloseBox:
            fm.close();
            break;
        default:
            break;
        }
    });
    ModalAnswerer answered;
    if (dump) {
        click(fm.btRead);
    } else if (baud) {
        click(fm.btBaud2);
    } else {
        emit fm.Commands1->aboutToShow();
        QAction* item = fm.Commands1->actions().front();
        QCOMPARE(item->text(), QStringLiteral("Entry"));
        item->trigger();
        QVERIFY(settle());
    }
    if (end == End::PortLost)
        QVERIFY(waitFor([&] { return fm.ComPort->Connected(); }, 10000));
    if (baud && end == End::ErrorBox)
        click(fm.Button_Open);
    QVERIFY(settle());

    waitFor([&] { return windowState(fm) == before; }, 2000);
    QCOMPARE(windowState(fm), before);
    for (QString& box : boxes)
        box.replace(QStringLiteral("%1"), name);
    QCOMPARE(answered.texts(), boxes);
    if (!said.isEmpty()) {
        QStringList ends = paneLines(fm).filter(QStringLiteral("Commands \"Entry\" "));
        QCOMPARE(ends, QStringList{said});
    }
    // A closed window starts nothing more; a silent drive echoes nothing.
    if (end == End::CloseBox || options.silent)
        return;

    // A typed line's echo shows, and one click on Read starts a dump.
    QVERIFY(!fm.reTerm->toPlainText().contains(QStringLiteral("BS1")));
    QTest::keyClicks(fm.reTerm, QStringLiteral("BS1\r"));
    QVERIFY(waitFor([&] {
        fm.FlushPane();
        return fm.reTerm->toPlainText().contains(QStringLiteral("BS1"));
    }));
    fm.edLen->setText(QStringLiteral("$100"));
    ModalAnswerer again;
    sim.ClearRecords();
    click(fm.btRead);
    QCOMPARE(again.texts(), QStringList{QStringLiteral("Reading is complete")});
    QVERIFY(sim.Commands().contains("DF"));
}

MARVOLI_TEST_MAIN(TestOperationEnds)
#include "tst_operationends.moc"
