// The live terminal against the simulated drive: what a received chunk does
// to RxBuffer, the prompt flag, the pane and the traffic log, and where typed
// keys go.
#include "Application.h"
#include "DriveSim.h"
#include "TComPort.h"
#include "TTermPane.h"
#include "TestSupport.h"
#include "WindowFixture.h"
#include "uMain.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

namespace {

QString logPath() {
    return TestFolders::current().programFolder() + QStringLiteral("Logs.txt");
}

// Sends a chunk from the drive and waits until the window has taken it in.
bool receive(TfmMain& fm, DriveSim& sim, const QByteArray& chunk) {
    const qsizetype expected = fm.RxBuffer.size() + chunk.size();
    sim.SendRaw(chunk);
    const bool arrived = waitFor([&] { return fm.RxBuffer.size() >= expected; });
    fm.FlushPane(); // the pane shows received text at its next refresh
    return arrived;
}

// What the window's backing store holds for a widget, as the screen shows it.
QImage shownImage(const QWidget& widget) {
    const QPoint at = widget.mapTo(widget.window(), QPoint());
    return widget.screen()
        ->grabWindow(widget.window()->winId(), at.x(), at.y(), widget.width(), widget.height())
        .toImage();
}

// The widget as it draws itself whole now, in the format of what is shown.
QImage drawnWhole(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(shownImage(widget).format());
}

} // namespace

class TestTerminal : public QObject {
    Q_OBJECT

private slots:
    void init() { TestFolders::current().clearProgramFolder(); }

    void promptFlagPerChunk_data();
    void promptFlagPerChunk();
    void lineEndsInPaneAndLog_data();
    void lineEndsInPaneAndLog();
    void programLinesStandAlone_data();
    void programLinesStandAlone();
    void paneEmptiedPastTheLimit_data();
    void paneEmptiedPastTheLimit();
    void typedKeyGoesToTheDriveOnly();
    void tabMovesTheFocusAndSendsNothing();
    void undoKeysLeaveReceivedText_data();
    void undoKeysLeaveReceivedText();
    void logContinuesAcrossPortReopen();
    void logCreationFailure();
    void logHeldByAnotherInstance();
    void rxBufferKeepsItsLastMebibyte();
    void streamedTextDrawnAsAWhole();
};

void TestTerminal::promptFlagPerChunk_data() {
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QString>("flags"); // AnswerFlag after each chunk, 1 or 0
    QTest::newRow("no prompt, prompt, no prompt")
        << QByteArrayList{"BS1\r\n", "BS1\r\n>", "typed text"} << "010";
    QTest::newRow("listing text column")
        << QByteArrayList{"00000000  3E 41 42 43 3E 0D 0A 00  >ABC>...\r\n", "\r\n>"} << "01";
    QTest::newRow("line end in the previous chunk") << QByteArrayList{"BS1\r\n", ">"} << "01";
    QTest::newRow("CR alone ends a line") << QByteArrayList{"BS1\r", ">"} << "01";
    QTest::newRow("first byte received") << QByteArrayList{">"} << "1";
    QTest::newRow("inside a line across chunks") << QByteArrayList{"abc", ">", "d>e"} << "000";
    QTest::newRow("prompt followed by more text")
        << QByteArrayList{"a\r\n>\r\nrest", "more"} << "10";
}

void TestTerminal::promptFlagPerChunk() {
    QFETCH(QByteArrayList, chunks);
    QFETCH(QString, flags);
    DriveSim sim;
    TfmMain fm;
    QVERIFY(openOn(fm, sim));
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        QVERIFY(receive(fm, sim, chunks[i]));
        QVERIFY2(fm.AnswerFlag == (flags[i] == '1'), qPrintable(QString::number(i)));
    }
}

void TestTerminal::lineEndsInPaneAndLog_data() {
    QTest::addColumn<bool>("shown"); // "Log" checked
    QTest::newRow("Log checked") << true;
    QTest::newRow("Log unchecked") << false;
}

void TestTerminal::lineEndsInPaneAndLog() {
    QFETCH(bool, shown);
    DriveSim sim;
    TfmMain fm;
    QVERIFY(openOn(fm, sim));
    fm.cbToLog->setChecked(shown);
    click(fm.cbToFile);
    QVERIFY(fm.cbToFile->isChecked());
    QVERIFY(fm.LogFile);
    const QByteArray chunk("Code - 05\r\n>");
    QVERIFY(receive(fm, sim, chunk));
    QCOMPARE(fm.RxBuffer, chunk);
    QCOMPARE(fm.reTerm->toPlainText(), shown ? QStringLiteral("Code - 05\n\n>") : QString());
    QCOMPARE(readFile(logPath()), QByteArray("Code - 05\n\n>"));
}

void TestTerminal::programLinesStandAlone_data() {
    QTest::addColumn<QByteArray>("before"); // what the drive sent before the program's line
    QTest::addColumn<QString>("pane");
    QTest::newRow("empty pane") << QByteArray() << QStringLiteral("mine\nnext");
    QTest::newRow("text without a line end")
        << QByteArray("abc") << QStringLiteral("abc\nmine\nnext");
    QTest::newRow("a prompt") << QByteArray(">") << QStringLiteral(">\nmine\nnext");
    QTest::newRow("after LF") << QByteArray("abc\n") << QStringLiteral("abc\nmine\nnext");
    QTest::newRow("after CR LF") << QByteArray("abc\r\n") << QStringLiteral("abc\n\nmine\nnext");
}

// A line of the program's own ("Port ... is back", an entry's end) starts a
// line when the pane's last one holds text, and the drive's next text starts
// a line after it.
void TestTerminal::programLinesStandAlone() {
    QFETCH(QByteArray, before);
    DriveSim sim;
    TfmMain fm;
    QVERIFY(openOn(fm, sim));
    if (!before.isEmpty()) {
        sim.SendRaw(before);
        QVERIFY(waitFor([&] { return fm.RxBuffer.endsWith(before); }));
    }
    fm.AddPaneLine(QStringLiteral("mine"));
    sim.SendRaw("next");
    QVERIFY(waitFor([&] { return fm.RxBuffer.endsWith("next"); }));
    fm.FlushPane();
    QTEST(fm.reTerm->toPlainText(), "pane");
}

void TestTerminal::paneEmptiedPastTheLimit_data() {
    QTest::addColumn<int>("extra"); // characters beyond 100000
    QTest::addColumn<int>("left");  // pane length afterwards
    QTest::newRow("at the limit") << 0 << 100000;
    QTest::newRow("one past it") << 1 << 0;
}

void TestTerminal::paneEmptiedPastTheLimit() {
    QFETCH(int, extra);
    DriveSim sim;
    TfmMain fm;
    QVERIFY(openOn(fm, sim));
    QByteArray line(99, 'x');
    line += '\n';
    QVERIFY(receive(fm, sim, line.repeated(999)));
    QVERIFY(receive(fm, sim, line + QByteArray(extra, 'y')));
    QTEST(int(fm.reTerm->toPlainText().size()), "left");
    if (fm.reTerm->toPlainText().isEmpty()) {
        // An emptied pane goes on showing what comes next.
        QVERIFY(receive(fm, sim, "z"));
        QCOMPARE(fm.reTerm->toPlainText(), QStringLiteral("z"));
    }
}

void TestTerminal::typedKeyGoesToTheDriveOnly() {
    DriveSim sim({.echo = false});
    TfmMain fm;
    QVERIFY(openOn(fm, sim));
    sim.SendRaw("\r\n>");
    QVERIFY(waitFor([&] { return fm.AnswerFlag; }));
    fm.FlushPane();
    fm.reTerm->clear();
    sim.ClearRecords();
    QTest::keyClick(fm.reTerm, 'A');
    QVERIFY(waitFor([&] { return !sim.Received().isEmpty(); }));
    QTest::qWait(100);
    QCOMPARE(sim.Received(), QByteArray("\x41"));
    QVERIFY(!fm.AnswerFlag);
    QCOMPARE(fm.reTerm->toPlainText(), QString());
}

void TestTerminal::tabMovesTheFocusAndSendsNothing() {
    DriveSim sim({.echo = false});
    TfmMain fm;
    QVERIFY(openOn(fm, sim));
    fm.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&fm));
    fm.reTerm->setFocus();
    QVERIFY(waitFor([&] { return fm.reTerm->hasFocus(); }));
    QTest::keyClick(fm.reTerm, Qt::Key_Tab);
    QTest::qWait(100);
    QVERIFY(!fm.reTerm->hasFocus());
    QCOMPARE(sim.Received(), QByteArray());
    QCOMPARE(fm.reTerm->toPlainText(), QString());
}

// The editor's undo keys take back nothing the drive sent, whether the
// system gives them a character (sent to the drive as any typed key) or none.
void TestTerminal::undoKeysLeaveReceivedText_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::newRow("Ctrl+Z, no character")
        << int(Qt::Key_Z) << int(Qt::ControlModifier) << QString();
    QTest::newRow("Ctrl+Z as ^Z") << int(Qt::Key_Z) << int(Qt::ControlModifier)
                                  << QStringLiteral("\x1a");
    QTest::newRow("Alt+Backspace, no character")
        << int(Qt::Key_Backspace) << int(Qt::AltModifier) << QString();
}

void TestTerminal::undoKeysLeaveReceivedText() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    DriveSim sim({.echo = false});
    TfmMain fm;
    QVERIFY(openOn(fm, sim));
    QVERIFY(receive(fm, sim, "one\r\n>"));
    QVERIFY(receive(fm, sim, "two\r\n>"));
    fm.FlushPane();
    const QString shown = fm.reTerm->toPlainText();
    sim.ClearRecords();
    fm.reTerm->setFocus();
    QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
    QCoreApplication::sendEvent(fm.reTerm, &press);
    QTest::qWait(50);
    QCOMPARE(fm.reTerm->toPlainText(), shown);
    QCOMPARE(sim.Received(), text.toLatin1());
}

void TestTerminal::logContinuesAcrossPortReopen() {
    DriveSim sim;
    TfmMain fm;
    QVERIFY(openOn(fm, sim));
    click(fm.cbToFile);
    QVERIFY(receive(fm, sim, "one\r\n>"));
    click(fm.Button_Open);
    QVERIFY(!fm.ComPort->Connected());
    QVERIFY(fm.cbToFile->isChecked());
    QVERIFY(!fm.cbToFile->isEnabled());
    click(fm.Button_Open);
    QVERIFY(fm.ComPort->Connected());
    QVERIFY(receive(fm, sim, "two\r"));
    QCOMPARE(readFile(logPath()), QByteArray("one\n\n>two\n"));
}

// "Logs.txt" cannot be created where a folder of that name stands.
void TestTerminal::logCreationFailure() {
    QVERIFY(QDir(TestFolders::current().programFolder()).mkdir(QStringLiteral("Logs.txt")));
    auto removeFolder = qScopeGuard([] { QDir().rmdir(logPath()); });
    DriveSim sim;
    TfmMain fm;
    QVERIFY(openOn(fm, sim));
    ModalAnswerer answerer;
    click(fm.cbToFile);
    QCOMPARE(answerer.seen().size(), 1);
    const QString prefix =
        QStringLiteral("Cannot create file \"%1\". ").arg(QDir::toNativeSeparators(logPath()));
    const QString text = answerer.texts().front();
    QVERIFY2(text.startsWith(prefix) && text.size() > prefix.size() + 1, qPrintable(text));
    QVERIFY(fm.cbToFile->isChecked());
    QVERIFY(!fm.LogFile);

    QVERIFY(receive(fm, sim, "after\r\n>"));
    QTest::qWait(50);
    QCOMPARE(answerer.seen().size(), 1);
    QVERIFY(QFileInfo(logPath()).isDir());
    QCOMPARE(fm.reTerm->toPlainText(), QStringLiteral("after\n\n>"));
}

// A second window logging to the same folder, as a second instance would:
// it gets its error box, and the first window's log goes on untouched.
void TestTerminal::logHeldByAnotherInstance() {
    DriveSim firstSim;
    TfmMain first;
    QVERIFY(openOn(first, firstSim));
    click(first.cbToFile);
    QVERIFY(receive(first, firstSim, "one\r\n>"));

    DriveSim secondSim;
    TfmMain second;
    QVERIFY(openOn(second, secondSim));
    ModalAnswerer answerer;
    click(second.cbToFile);
    QCOMPARE(answerer.seen().size(), 1);
    QVERIFY2(
        answerer.texts().front().startsWith(
            QStringLiteral("Cannot create file \"%1\". ").arg(QDir::toNativeSeparators(logPath()))),
        qPrintable(answerer.texts().front()));
    QVERIFY(!second.LogFile);
    QCOMPARE(readFile(logPath()), QByteArray("one\n\n>"));

    QVERIFY(receive(first, firstSim, "two\r"));
    QCOMPARE(readFile(logPath()), QByteArray("one\n\n>two\n"));
}

// Between command exchanges a chatty drive must not fill memory.
void TestTerminal::rxBufferKeepsItsLastMebibyte() {
    constexpr qsizetype kKeep = 1024 * 1024;
    constexpr qsizetype kMost = kKeep + 64 * 1024;
    DriveSim sim;
    TfmMain fm;
    QVERIFY(openOn(fm, sim));
    fm.cbToLog->setChecked(false);
    QByteArray flood;
    for (int line = 0; flood.size() < 3 * kKeep; ++line)
        flood += QByteArray::number(line, 16).rightJustified(8, '0') + " >text\r\n";
    sim.SendRaw(flood);
    qsizetype largest = 0;
    QVERIFY(waitFor(
        [&] {
            largest = qMax(largest, fm.RxBuffer.size());
            return fm.RxBuffer.endsWith(flood.right(64));
        },
        20000));
    QVERIFY2(largest <= kMost, qPrintable(QString::number(largest)));
    QVERIFY(fm.RxBuffer.size() >= kKeep);
    QVERIFY(flood.endsWith(fm.RxBuffer));
}

// Text shown chunk by chunk, with partial lines, lines that wrap and empty
// ones, in chunks of a few lines and of more than the view holds, leaves the pane's view as a pane
// given all of it at once draws it at its end, and its scroll bar as the bar draws itself whole:
// whatever it repaints of them, nothing stale is left, and the last line is in view.
void TestTerminal::streamedTextDrawnAsAWhole() {
    TfmMain fm;
    fm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fm));
    TTermPane& pane = *fm.reTerm;
    pane.setEnabled(true); // as once the port is open
    QWidget wholeWindow;
    wholeWindow.resize(fm.size());
    auto* whole = new TTermPane(&wholeWindow);
    whole->setGeometry(pane.geometry());
    whole->setFont(pane.font());
    whole->setPalette(pane.palette());
    whole->setLineWrapMode(pane.lineWrapMode());
    // Neither draws a caret: it blinks.
    whole->setFocusPolicy(Qt::NoFocus);
    pane.clearFocus();
    wholeWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wholeWindow));

    QRandomGenerator random(20);
    QByteArray text;
    for (int line = 0; line < 400; ++line) {
        const int length = line % 7 == 3 ? 0 : int(random.bounded(1, 140));
        for (int i = 0; i < length; ++i)
            text += char(random.bounded(4) == 0 ? ' ' : 'A' + random.bounded(26));
        text += '\n';
    }
    QByteArray shown;
    int barSteps = 0;
    for (int step = 0; shown.size() < text.size(); ++step) {
        // Now and then a chunk that takes the view past all it showed.
        const QByteArray chunk =
            text.mid(shown.size(), random.bounded(1, step % 5 == 4 ? 6000 : 400));
        shown += chunk;
        // A caret the user put elsewhere goes back to the end with the text.
        if (step == 3)
            pane.moveCursor(QTextCursor::Start);
        // A view the user took far back, over lines that went by unseen, is
        // brought to the end too.
        if (step % 5 == 1 && step > 5) {
            pane.verticalScrollBar()->setValue(0);
            QCoreApplication::processEvents();
        }
        pane.ShowReceived(chunk);
        fm.FlushPane();
        QVERIFY(pane.textCursor().atEnd());
        whole->setPlainText(QString::fromLatin1(shown));
        whole->moveCursor(QTextCursor::End);
        whole->verticalScrollBar()->setValue(whole->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        QVERIFY2(shownImage(*pane.viewport()) == shownImage(*whole->viewport()),
                 qPrintable(QString::number(step)));
        // The scroll bar as shown against the same bar drawn whole now.
        QScrollBar& bar = *pane.verticalScrollBar();
        if (bar.isVisible()) {
            QVERIFY2(shownImage(bar) == drawnWhole(bar), qPrintable(QString::number(step)));
            ++barSteps;
        }
    }
    QVERIFY(barSteps > 10);
    // And as the user moves it, far and near.
    QScrollBar& bar = *pane.verticalScrollBar();
    for (const int value : {0, bar.maximum() / 2, bar.maximum() / 2 + 1, bar.maximum()}) {
        bar.setValue(value);
        QCoreApplication::processEvents();
        QVERIFY2(shownImage(bar) == drawnWhole(bar), qPrintable(QString::number(value)));
    }
}

MARVOLI_TEST_MAIN(TestTerminal)
#include "tst_terminal.moc"
