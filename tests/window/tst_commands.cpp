// Saved commands: the "Commands" submenu as "Commands.txt" makes it, and an
// entry run against the simulated drive through the command exchange.
#include "Application.h"
#include "DriveSim.h"
#include "SavedCommands.h"
#include "TComPort.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "uMain.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QUrl>

namespace {

QString commandsPath() {
    return TestFolders::current().programFolder() + QStringLiteral("Commands.txt");
}

// A failed check here returns from this helper only; the case is marked as failed but runs on. The
// file closes on return, so the window reads the complete text.
void writeCommands(const QByteArray& text) {
    QFile file(commandsPath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(text), text.size());
}

// The submenu as it opens: each item's text, "-" for a separator, with "!"
// in front of a disabled one.
QStringList openCommandsMenu(TfmMain& fm) {
    // The signal alone makes the window fill the submenu again; no popup opens, so nothing blocks.
    emit fm.Commands1->aboutToShow();
    QStringList items;
    for (const QAction* item : fm.Commands1->actions())
        items << (item->isSeparator() ? QStringLiteral("-")
                  : item->isEnabled() ? item->text()
                                      : QLatin1Char('!') + item->text());
    return items;
}

// Fills the submenu again before searching, so the item belongs to the present state. The text
// must match exactly, with "&" doubled as the menu has it; null when there is no such item. A
// disabled item is found too, but triggering it does nothing.
QAction* commandsItem(TfmMain& fm, const QString& text) {
    openCommandsMenu(fm);
    for (QAction* item : fm.Commands1->actions())
        if (item->text() == text)
            return item;
    return nullptr;
}

QString lastPaneLines(const TfmMain& fm, int count) {
    const QStringList lines = paneLines(fm);
    return lines.sliced(qMax<qsizetype>(0, lines.size() - count)).join(QLatin1Char('|'));
}

const QString kEdit = QStringLiteral("Edit Commands...");
const QString kStop = QStringLiteral("Stop Commands");

} // namespace

class TestCommands : public QObject {
    Q_OBJECT

private slots:
    // Runs before each data row as well, so no Commands.txt or Terminal.ini is left over from the
    // row before.
    void init() { TestFolders::current().clearProgramFolder(); }

    void menuFromTheFile_data();
    void menuFromTheFile();
    void menuReadAgainEachTimeItOpens();
    void commandsHoldNoLineEnd_data();
    void commandsHoldNoLineEnd();
    void entryEndSaidInThePane_data();
    void entryEndSaidInThePane();
    void stopCommandsEndsTheEntryBetweenCommands();
    void entriesWaitWhileADumpRuns();
    void editCommands_data();
    void editCommands();
};

void TestCommands::menuFromTheFile_data() {
    QTest::addColumn<QByteArray>("file"); // "-": no file
    QTest::addColumn<bool>("open");       // the port
    QTest::addColumn<QStringList>("items");
    const QStringList none{QStringLiteral("-"), kEdit};
    QTest::newRow("missing") << QByteArray("-") << true << none;
    QTest::newRow("empty") << QByteArray() << true << none;
    QTest::newRow("comments and blank lines only")
        << QByteArray("# BK7F\n\n   \r\n\t# DF\n") << true << none;
    QTest::newRow("entries in file order")
        << QByteArray("Known state = BK7F ; BS0;ST0\r\nDF\nBK7F;DF\nR&D=BS=1\n# Off=BK7F\n") +
               QStringLiteral("Pr\u00fcfen=BK7F\n").toUtf8()
        << true
        << QStringList{"Known state", "DF", "BK7F;DF", "R&&D", QStringLiteral("Pr\u00fcfen"),
                       "-",           kEdit};
    QTest::newRow("malformed lines shown where they stand, disabled")
        << QByteArray("=BK7F\nSpin=\nTwo=BK7F;;DF\nGood=BK7F\nTrailing=BK7F;\n") << true
        << QStringList{"!Line 1: no label before \"=\"",
                       "!Line 2: Spin: no command",
                       "!Line 3: Two: an empty command",
                       "Good",
                       "!Line 5: Trailing: an empty command",
                       "-",
                       kEdit};
    QTest::newRow("port closed") << QByteArray("Good=BK7F\nDF\n") << false
                                 << QStringList{"!Good", "!DF", "-", kEdit};
    QTest::newRow("CR line ends (an old Mac's file)")
        << QByteArray("One=BK7F\r#Off=DF\rTwo=BS0;ST0\r\rDF\r") << true
        << QStringList{"One", "Two", "DF", "-", kEdit};
}

void TestCommands::menuFromTheFile() {
    QFETCH(QByteArray, file);
    QFETCH(bool, open);
    // "-" leaves the file out, which is a different case from the row with an empty file.
    if (file != "-")
        writeCommands(file);
    DriveSim sim;
    TfmMain fm;
    QVERIFY(openOn(fm, sim));
    // openOn() has opened the port, so this second click closes it.
    if (!open)
        fm.Button_OpenClick(nullptr);
    QTEST(openCommandsMenu(fm), "items");
}

void TestCommands::menuReadAgainEachTimeItOpens() {
    DriveSim sim;
    TfmMain fm;
    QVERIFY(openOn(fm, sim));
    // Written while the window is open: each opening must show the file as it is now, and removing
    // the file must clear the entries.
    writeCommands("First=BK7F\n");
    QCOMPARE(openCommandsMenu(fm), (QStringList{"First", "-", kEdit}));
    writeCommands("Second=BK7F\nThird=DF\n");
    QCOMPARE(openCommandsMenu(fm), (QStringList{"Second", "Third", "-", kEdit}));
    QVERIFY(QFile::remove(commandsPath()));
    QCOMPARE(openCommandsMenu(fm), (QStringList{"-", kEdit}));
}

void TestCommands::commandsHoldNoLineEnd_data() {
    QTest::addColumn<QByteArray>("file");
    // Each entry as "line: label=command|command", problems as "line: problem".
    QTest::addColumn<QStringList>("entries");
    const QStringList two{"1: One=BK7F", "2: Two=BS0|ST0", "4: =Line 4"};
    QTest::newRow("CR LF") << QByteArray("One=BK7F\r\nTwo=BS0;ST0\r\n\r\n=X\r\n") << two;
    QTest::newRow("LF") << QByteArray("One=BK7F\nTwo=BS0;ST0\n\n=X\n") << two;
    QTest::newRow("CR") << QByteArray("One=BK7F\rTwo=BS0;ST0\r\r=X\r") << two;
    QTest::newRow("mixed, no end after the last line")
        << QByteArray("One=BK7F\rTwo=BS0;ST0\r\n\n=X") << two;
}

// Whatever ends its lines, a file's command is sent as one console line: no
// command holds a CR or an LF, and problems name the line as an editor counts it.
void TestCommands::commandsHoldNoLineEnd() {
    QFETCH(QByteArray, file);
    QStringList entries;
    for (const SavedCommand& entry : ParseSavedCommands(file)) {
        QStringList commands;
        for (const QByteArray& command : entry.commands) {
            QVERIFY(!command.contains('\r') && !command.contains('\n'));
            commands << QString::fromLatin1(command);
        }
        entries << QStringLiteral("%1: %2=%3")
                       .arg(entry.line)
                       .arg(entry.label, entry.problem.isEmpty()
                                             ? commands.join(u'|')
                                             : QStringLiteral("Line %1").arg(entry.line));
    }
    QTEST(entries, "entries");
}

void TestCommands::entryEndSaidInThePane_data() {
    QTest::addColumn<bool>("silent");  // the drive never answers
    QTest::addColumn<bool>("refused"); // the drive refuses "ST40"
    QTest::addColumn<bool>("log");     // "Log" checked: the drive's text is in the pane
    QTest::addColumn<QList<QByteArray>>("sent");
    // The pane's last lines, joined by "|"; the drive's CR LF shows as two line ends.
    QTest::addColumn<QString>("paneEnd");
    const QList<QByteArray> all{"BK7F", "BS0", "ST40"};
    QTest::newRow("done") << false << false << true << all
                          << QStringLiteral(">ST40||>|Commands \"Three\" done");
    QTest::newRow("refused, Log on: the drive's own line alone")
        << false << true << true << all
        << QStringLiteral("Code - 05||>|Commands \"Three\" stopped at \"ST40\": refused");
    QTest::newRow("refused, Log off: the program's copy")
        << false << true << false << all
        << QStringLiteral("Code - 05|Commands \"Three\" stopped at \"ST40\": refused");
    QTest::newRow("no prompt") << true << false << true << QList<QByteArray>{"BK7F"}
                               << QStringLiteral("Commands \"Three\" stopped at \"BK7F\": no "
                                                 "prompt in time");
}

// The entry runs to its end, or the drive refuses "ST40" or does not answer
// at all: the pane says how it ended, on a line of its own, a refusal shows
// once, and no command after a failed one is sent.
void TestCommands::entryEndSaidInThePane() {
    QFETCH(bool, silent);
    QFETCH(bool, refused);
    QFETCH(bool, log);
    QFETCH(QString, paneEnd);
    writeCommands("Three=BK7F;BS0;ST40\n");
    DriveSimOptions options{.silent = silent};
    if (refused)
        options.adrRefusedFirst = {{0x40, 1}};
    DriveSim sim(options);
    TfmMain fm;
    QVERIFY(openOn(fm, sim));
    fm.TimeoutTicks = 5; // a second
    fm.cbToLog->setChecked(log);
    QAction* entry = commandsItem(fm, QStringLiteral("Three"));
    QVERIFY(entry);
    ModalAnswerer boxes;
    entry->trigger();
    QVERIFY(settle());
    QTEST(sim.Commands(), "sent");
    QCOMPARE(lastPaneLines(fm, int(paneEnd.count(u'|')) + 1), paneEnd);
    QCOMPARE(paneLines(fm).count(QStringLiteral("Code - 05")), refused ? 1 : 0);
    QVERIFY(boxes.seen().isEmpty());
    // Done: the entries are offered again, and what the drive sends next
    // starts a line of its own.
    QCOMPARE(openCommandsMenu(fm), (QStringList{"Three", "-", kEdit}));
    if (log && !silent) {
        sim.SendRaw("next");
        QVERIFY(waitFor([&] { return fm.reTerm->toPlainText().contains("next"); }));
        fm.FlushPane();
        QCOMPARE(paneLines(fm).last(), QStringLiteral("next"));
    }
}

// "Stop Commands" picked while the first command waits for its (slow) answer:
// that command finishes, no other is sent, the pane says so, and a Read click
// meanwhile starts no dump and says why.
void TestCommands::stopCommandsEndsTheEntryBetweenCommands() {
    writeCommands("Four=BK7F;BS0;ST0;BK7F\n");
    DriveSim sim({.answerDelayMs = 400});
    TfmMain fm;
    QVERIFY(openOn(fm, sim));
    QAction* entry = commandsItem(fm, QStringLiteral("Four"));
    QVERIFY(entry);
    // The steps run from a timer, inside the entry's waits.
    int step = 0;
    QStringList running, stopping;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &fm, [&] {
        if (step == 0 && sim.Commands().size() == 1) {
            running = openCommandsMenu(fm);
            fm.btRead->click();
            commandsItem(fm, kStop)->trigger();
            step = 1;
        } else if (step == 1 && openCommandsMenu(fm).front() == '!' + kStop) {
            stopping = openCommandsMenu(fm);
            step = 2;
        }
    });
    ModalAnswerer boxes;
    poll.start(10);
    entry->trigger();
    QVERIFY(settle());
    poll.stop();
    QCOMPARE(step, 2);
    QCOMPARE(running, (QStringList{kStop, "-", kEdit}));
    QCOMPARE(stopping, (QStringList{'!' + kStop, "-", kEdit}));
    QCOMPARE(boxes.texts(),
             QStringList{QStringLiteral("Commands \"Four\" are running; Read starts "
                                        "no dump until they end or you stop them.")});
    QTest::qWait(600);
    QCOMPARE(sim.Commands(), (QList<QByteArray>{"BK7F"}));
    QCOMPARE(paneLines(fm).last(),
             QStringLiteral("Commands \"Four\" stopped by you before \"BS0\""));
    QCOMPARE(openCommandsMenu(fm), (QStringList{"Four", "-", kEdit}));
}

// During a dump the entries are offered greyed, and one picked from a menu
// that was filled before the dump began sends nothing.
void TestCommands::entriesWaitWhileADumpRuns() {
    writeCommands("Spin=BK7F\n");
    // The paced line makes the 32 blocks of $1000 last long enough for the timer to catch the dump
    // running.
    DriveSim sim({.throttleBaud = 115200});
    TfmMain fm;
    QVERIFY(openOn(fm, sim));
    QAction* entry = commandsItem(fm, QStringLiteral("Spin"));
    QVERIFY(entry && entry->isEnabled());
    fm.edLen->setText(QStringLiteral("$1000"));
    QStringList during;
    qsizetype sentBefore = -1;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &fm, [&] {
        // Acts once, and only from the third command on. A dump starts with "", "BK7F" and "BS0",
        // so its own "BK7F" is already counted in sentBefore and cannot be mistaken for the saved
        // entry's.
        if (!during.isEmpty() || sim.Commands().size() < 3)
            return;
        sentBefore = sim.Commands().size();
        during = openCommandsMenu(fm);
        // Called directly because opening the menu has just greyed the item; this stands for a
        // pick from the older menu.
        fm.RunSavedCommand(ParseSavedCommands("Spin=BK7F\n").front());
    });
    ModalAnswerer boxes;
    poll.start(10);
    click(fm.btRead);
    poll.stop();
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Reading is complete")});
    QCOMPARE(during, (QStringList{"!Spin", "-", kEdit}));
    // Only commands after the attempt are searched.
    QVERIFY(!sim.Commands().mid(sentBefore).contains("BK7F"));
}

void TestCommands::editCommands_data() {
    QTest::addColumn<QByteArray>("file"); // "-": no file
    QTest::addColumn<bool>("editorOpens");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("error");
    const QString noEditor = QStringLiteral("No text editor opened \"%1\"")
                                 .arg(QDir::toNativeSeparators(commandsPath()));
    QTest::newRow("missing: the example is written")
        << QByteArray("-") << true << SavedCommandsExample() << QString();
    QTest::newRow("present: left as it is")
        << QByteArray("Mine=BK7F\n") << true << QByteArray("Mine=BK7F\n") << QString();
    // The example is written before the editor is tried, so the file is there even when none
    // opens.
    QTest::newRow("no editor") << QByteArray("-") << false << SavedCommandsExample() << noEditor;
}

void TestCommands::editCommands() {
    QFETCH(QByteArray, file);
    QFETCH(bool, editorOpens);
    QFETCH(QString, error);
    if (file != "-")
        writeCommands(file);
    TfmMain fm;
    QList<QUrl> opened;
    fm.OpenInEditor = [&](const QUrl& url) {
        opened << url;
        return editorOpens;
    };
    fm.show();
    ModalAnswerer boxes;
    commandsItem(fm, kEdit)->trigger();
    QVERIFY(settle());
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(commandsPath())});
    QTEST(readFile(commandsPath()), "after");
    QCOMPARE(boxes.texts(), error.isEmpty() ? QStringList() : QStringList{error});
    // The example's one entry is offered at once (greyed: the port is closed).
    if (file == "-")
        QCOMPARE(openCommandsMenu(fm), (QStringList{"!Known state", "-", kEdit}));
}

MARVOLI_TEST_MAIN(TestCommands)
#include "tst_commands.moc"
