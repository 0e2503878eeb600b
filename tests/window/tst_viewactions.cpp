// The pane's context menu, Save To File and the font choice, on the real window.

#include "Application.h"
#include "DriveSim.h"
#include "TComPort.h"
#include "TestSupport.h"
#include "uMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <memory>

namespace {

// Object names of the seven editing items in menu order. The captions, the actions and the enabled
// flags below are matched to them by index, so a change of order here must be made in those lists
// too.
const char* const kItems[] = {"SelectAll1", "Copy1",  "Cut1",       "Paste1",
                              "Delete1",    "Clear1", "SaveToFile1"};

// The 128 bytes 0x80 to 0xFF. The counter is an int, since an 8-bit one would wrap at 0xFF and the
// loop would not end.
QByteArray AllHighBytes() {
    QByteArray bytes;
    for (int b = 0x80; b <= 0xFF; ++b)
        bytes.append(char(b));
    return bytes;
}

// The pane's text with every character as it is held (toPlainText() would
// show a 0xA0 as a space).
QString PaneText(const QPlainTextEdit* pane) {
    // The raw text parts paragraphs with U+2029. Turned back into newlines, it can be compared
    // directly with the string given to setPlainText().
    return pane->document()->toRawText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
}

// Answers the save dialog with a path typed into its name box (selectFile()
// leaves a focused name box alone). Its overwrite question opens inside
// accept(), while the answerer's own timer is busy: a timer of its own says yes.
std::function<void(QDialog*)> SaveAs(const QString& path) {
    // The path is captured by value, so the returned function stays usable after the caller's
    // string is gone.
    return [path](QDialog* dialog) {
        auto* save = qobject_cast<QFileDialog*>(dialog);
        if (!save)
            return;
        // Lives on the stack: it stops once accept() has returned and cannot press a button in a
        // later box.
        QTimer confirm;
        QObject::connect(&confirm, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->button(QMessageBox::Yes)->click();
        });
        // Fires repeatedly, so it does not matter how long the question takes to open; until then
        // the cast gives null and nothing is pressed.
        confirm.start(5);
        // The name box is found by the object name it has in Qt's own widget dialog; a native
        // dialog has no such child.
        save->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path);
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own checks and its overwrite question still run.
        static_cast<QDialog*>(save)->accept();
    };
}

} // namespace

// Each test row runs on a new main window, shown and active, with the program folder and the
// clipboard emptied beforehand. Commands are picked through the menu items by object name and take
// effect through the event loop, so tests wait for a result instead of reading it at once. Modal
// dialogs block the code that opens them, which is why a ModalAnswerer is set up before the
// command that leads to one.
class TestViewActions : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void menuItemsAndActions();
    void enabledStates_data();
    void enabledStates();
    void commandsActOnFocusedControl_data();
    void commandsActOnFocusedControl();
    void commandDisabledWhenItRuns();
    void clearKeepsSharedState();
    void saveToFile_data();
    void saveToFile();
    void saveErrors_data();
    void saveErrors();
    void cancelledDialogsChangeNothing();
    void fontChoiceApplied();
    void fontDialogOkWithoutChangeKeepsFont();
    void pasteSendsNothingAndClearedPaneTakesNewText();

private:
    // A right-click on the pane: it takes the focus, then the menu opens.
    void RightClickPane();
    // Gives null for a name the menu does not have, and callers use the result unchecked, so names
    // must match kItems exactly.
    QAction* Item(const char* name) const { return fm->PopupMenu1->findChild<QAction*>(name); }
    // The trigger alone does not finish a command, as part of the work waits for the event loop.
    // One pass is made here; callers that need the result still use waitFor().
    void Pick(const char* item) {
        Item(item)->trigger();
        QCoreApplication::processEvents();
    }
    std::unique_ptr<TfmMain> fm;
};

// The folder and clipboard are emptied before the window is built, so its constructor already
// meets the clean state. The window must be active before a test starts, because without an active
// window no control has the focus and the editing commands have no target.
void TestViewActions::init() {
    TestFolders::current().clearProgramFolder();
    QGuiApplication::clipboard()->clear();
    fm = std::make_unique<TfmMain>();
    fm->show();
    fm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(fm.get()));
    // The pane takes input only while the port is open.
    fm->reTerm->setEnabled(true);
}

// Destroys the window first, then lets the events left behind run out before the next row builds
// another.
void TestViewActions::cleanup() {
    fm.reset();
    QCoreApplication::processEvents();
}

// The click goes to the native window, not to the pane widget, so Qt delivers it like a user's: it
// moves the focus and raises the context menu event. That is why the point is mapped from the
// viewport to window coordinates. A failed check here returns from this helper alone; the calling
// test goes on, already marked as failed.
void TestViewActions::RightClickPane() {
    const QPoint at = fm->reTerm->viewport()->mapTo(fm.get(), QPoint(40, 40));
    QTest::mouseClick(fm->windowHandle(), Qt::RightButton, {}, at);
    QVERIFY(waitFor([this] { return fm->PopupMenu1->isVisible(); }));
}

void TestViewActions::menuItemsAndActions() {
    const QList<QAction*> items = fm->PopupMenu1->actions();
    // The seven editing items, then the saved commands and the session log.
    QCOMPARE(items.size(), 9);
    QCOMPARE(items[7]->menu(), fm->Commands1);
    QCOMPARE(items[7]->text(), QStringLiteral("Commands"));
    QCOMPARE(items[8], fm->acSessionLog);
    QCOMPARE(items[8]->text(), QStringLiteral("Session Log"));
    QVERIFY(fm->acSessionLog->isCheckable());
    const QList<QAction*> actions = {fm->EditSelectAll1, fm->EditCopy1,   fm->EditCut1,
                                     fm->EditPaste1,     fm->EditDelete1, fm->acClear,
                                     fm->acSaveToFile};
    const QStringList actionNames = {"EditSelectAll1", "EditCopy1", "EditCut1",    "EditPaste1",
                                     "EditDelete1",    "acClear",   "acSaveToFile"};
    const QStringList captions = {"Select &All", "&Copy",  "Cu&t",         "&Paste",
                                  "&Delete",     "C&lear", "&Save To File"};
    const QStringList hints = {"Select All|Selects the entire document",
                               "Copy|Copies the selection and puts it on the Clipboard",
                               "Cut|Cuts the selection and puts it on the Clipboard",
                               "Paste|Inserts Clipboard contents", "Delete|Erases the selection"};
    for (int i = 0; i < 7; ++i) {
        QCOMPARE(items[i]->objectName(), QString::fromLatin1(kItems[i]));
        QCOMPARE(items[i]->text(), captions[i]);
        QVERIFY(!items[i]->isSeparator());
        QVERIFY(items[i]->shortcut().isEmpty());
        QVERIFY(items[i]->icon().isNull());
        QCOMPARE(actions[i]->objectName(), actionNames[i]);
        QCOMPARE(actions[i]->parent(), fm->ActionList1);
        QCOMPARE(actions[i]->text(), captions[i]);
        QVERIFY(actions[i]->shortcut().isEmpty());
        if (i < 5)
            QCOMPARE(actions[i]->statusTip(), hints[i]);
    }
    QCOMPARE(fm->ActionList1->objectName(), QStringLiteral("ActionList1"));
    // Until the dialog is wanted, no folder is watched and read: a file
    // dialog's model would read the files of the folder the program started
    // in, and every file that changes there, on the GUI thread.
    QCoreApplication::processEvents();
    QVERIFY(fm->findChildren<QFileSystemModel*>().isEmpty());
    QFileDialog& save = fm->SaveDialog();
    QCOMPARE(save.acceptMode(), QFileDialog::AcceptSave);
    QVERIFY(save.defaultSuffix().isEmpty());
    QVERIFY(!save.testOption(QFileDialog::DontConfirmOverwrite));
}

void TestViewActions::enabledStates_data() {
    QTest::addColumn<QString>("focus"); // the control right-clicked or focused
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QList<bool>>("enabled"); // the seven items in menu order

    using L = QList<bool>;
    // Select All and Paste are on, while Copy, Cut and Delete are off for want of a selection.
    // Clear and Save To File stay on in all rows, even with an empty pane.
    QTest::newRow("text, nothing selected, clipboard text")
        << "reTerm"
        << "drive> ready" << false << "x" << L{1, 0, 0, 1, 0, 1, 1};
    QTest::newRow("text, nothing selected, clipboard empty")
        << "reTerm"
        << "drive> ready" << false << "" << L{1, 0, 0, 0, 0, 1, 1};
    QTest::newRow("text selected") << "reTerm"
                                   << "drive> ready" << true << "" << L{1, 1, 1, 0, 1, 1, 1};
    QTest::newRow("empty pane, clipboard text") << "reTerm"
                                                << "" << false << "x" << L{0, 0, 0, 1, 0, 1, 1};
    QTest::newRow("empty pane, clipboard empty") << "reTerm"
                                                 << "" << false << "" << L{0, 0, 0, 0, 0, 1, 1};
    // The pane is empty here, yet Select All is on: the flags come from the edit's own text and
    // selection.
    QTest::newRow("edit focused, selected") << "edStart"
                                            << "" << true << "x" << L{1, 1, 1, 1, 1, 1, 1};
    // Pane and edit both hold selected text and the clipboard is filled, but a button can use none
    // of it, so the five editing commands are off.
    QTest::newRow("button focused") << "btRead"
                                    << "text" << true << "x" << L{0, 0, 0, 0, 0, 1, 1};
}

void TestViewActions::enabledStates() {
    QFETCH(QString, focus);
    QFETCH(QString, text);
    QFETCH(bool, selectAll);
    QFETCH(QString, clipboard);
    QFETCH(QList<bool>, enabled);

    fm->reTerm->setPlainText(text);
    // Selects in both controls, so the row's outcome depends on which of them has the focus.
    if (selectAll) {
        fm->reTerm->selectAll();
        fm->edStart->selectAll();
    }
    // init() has cleared the clipboard, so an empty value needs no step of its own.
    if (!clipboard.isEmpty())
        QGuiApplication::clipboard()->setText(clipboard);

    if (focus == QLatin1String("reTerm")) {
        // The focus is first moved away, so the check after the click proves that the click itself
        // brought it to the pane.
        fm->edStart->setFocus();
        RightClickPane();
        QCOMPARE(QApplication::focusWidget(), fm->reTerm);
    } else {
        // The menu is the pane's; opened with another control focused, the
        // commands follow that control.
        fm->findChild<QWidget*>(focus)->setFocus();
        // popup() returns at once, unlike exec(), so the test can go on while the menu is open.
        fm->PopupMenu1->popup(fm->mapToGlobal(QPoint(10, 10)));
        QVERIFY(waitFor([this] { return fm->PopupMenu1->isVisible(); }));
    }
    // Read while the menu is still open, as the user would see it; on a mismatch the message names
    // the item.
    for (int i = 0; i < 7; ++i)
        QVERIFY2(Item(kItems[i])->isEnabled() == enabled[i], kItems[i]);
    fm->PopupMenu1->hide();
}

void TestViewActions::commandsActOnFocusedControl_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selEnd");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<QString>("expectedClipboard");

    // Text "AB\nCD", clipboard "xy" before each command.
    QTest::newRow("pane copy") << "reTerm"
                               << "Copy1" << 0 << 5 << "AB\nCD"
                               << "AB\nCD";
    // Positions count the newline as one character: in "AB\nCD" the range 1 to 4 is "B\nC", which
    // leaves "AD".
    QTest::newRow("pane cut") << "reTerm"
                              << "Cut1" << 1 << 4 << "AD"
                              << "B\nC";
    QTest::newRow("pane delete") << "reTerm"
                                 << "Delete1" << 0 << 3 << "CD"
                                 << "xy";
    // Equal start and end give a bare caret: position 2 lies behind the B and before the newline.
    QTest::newRow("pane paste at caret") << "reTerm"
                                         << "Paste1" << 2 << 2 << "ABxy\nCD"
                                         << "xy";
    QTest::newRow("pane paste over selection") << "reTerm"
                                               << "Paste1" << 3 << 5 << "AB\nxy"
                                               << "xy";
    // The edit starts with "$00000000". Cutting its first character puts "$" on the clipboard and
    // leaves the eight zeros, and the pane's text must not change.
    QTest::newRow("edit cut") << "edStart"
                              << "Cut1" << 0 << 1 << "AB\nCD"
                              << "$";
    // The range 1 to 9 covers the eight digits after the "$", so pasting "xy" gives "$xy".
    QTest::newRow("edit paste") << "edStart"
                                << "Paste1" << 1 << 9 << "AB\nCD"
                                << "xy";
}

// Puts the selection and the focus on the row's target, runs one command, then checks the
// clipboard, the pane and both edits, so a command that reached the wrong control is noticed.
void TestViewActions::commandsActOnFocusedControl() {
    QFETCH(QString, target);
    QFETCH(QString, item);
    QFETCH(int, selStart);
    QFETCH(int, selEnd);
    QFETCH(QString, expectedText);
    QFETCH(QString, expectedClipboard);

    fm->reTerm->setPlainText(QStringLiteral("AB\nCD"));
    QGuiApplication::clipboard()->setText(QStringLiteral("xy"));
    if (target == QLatin1String("reTerm")) {
        QTextCursor cursor = fm->reTerm->textCursor();
        cursor.setPosition(selStart);
        // Keeping the anchor at selStart turns the second move into a selection.
        cursor.setPosition(selEnd, QTextCursor::KeepAnchor);
        fm->reTerm->setTextCursor(cursor);
        RightClickPane();
    } else {
        fm->edStart->setFocus();
        fm->edStart->setSelection(selStart, selEnd - selStart);
        fm->PopupMenu1->popup(fm->mapToGlobal(QPoint(10, 10)));
    }
    fm->PopupMenu1->hide();
    Pick(item.toLatin1().constData());
    // In the paste and delete rows the clipboard already holds the awaited text, so this returns
    // at once and the text checks rest on the event pass in Pick().
    QVERIFY(waitFor([&] { return QGuiApplication::clipboard()->text() == expectedClipboard; }));
    QCOMPARE(fm->reTerm->toPlainText(), expectedText);
    if (target == QLatin1String("edStart"))
        QCOMPARE(fm->edStart->text(), item == QLatin1String("Cut1") ? "00000000" : "$xy");
    // The neighbouring edit never has the focus here and must keep its value.
    QCOMPARE(fm->edLen->text(), QStringLiteral("$00080000"));
}

// The state is worked out again just before a picked command runs.
void TestViewActions::commandDisabledWhenItRuns() {
    fm->reTerm->setPlainText(QStringLiteral("keep me"));
    RightClickPane();
    fm->PopupMenu1->hide();
    fm->reTerm->selectAll();
    // The menu opened with nothing selected, so Cut was off, and trigger() does nothing on a
    // disabled action. It is forced on to get the command under way.
    fm->EditCut1->setEnabled(true);
    fm->EditCut1->trigger();
    fm->reTerm->moveCursor(QTextCursor::End); // the selection goes before the command runs
    // A fixed wait, because the expected outcome is that nothing changes and there is no event to
    // wait for.
    QTest::qWait(50);
    QCOMPARE(fm->reTerm->toPlainText(), QStringLiteral("keep me"));
    // It was forced on above, so finding it off shows that the state was worked out anew.
    QVERIFY(!fm->EditCut1->isEnabled());
    QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
}

// Clear empties the pane's document and nothing else: the received bytes and the answer flag,
// which exist apart from the pane, stay as they were, and no Logs.txt appears.
void TestViewActions::clearKeepsSharedState() {
    fm->reTerm->setPlainText(QStringLiteral("BS0000\n>"));
    fm->RxBuffer = "BS0000\r\n>";
    const bool answerFlag = fm->AnswerFlag;
    Pick("Clear1");
    QVERIFY(waitFor([this] { return fm->reTerm->document()->isEmpty(); }));
    QCOMPARE(fm->RxBuffer, QByteArray("BS0000\r\n>"));
    QCOMPARE(fm->AnswerFlag, answerFlag);
    QVERIFY(!QFile::exists(TestFolders::current().programFolder() + "Logs.txt"));
}

void TestViewActions::saveToFile_data() {
    QTest::addColumn<QString>("paneText");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("existing"); // "" : no file before
    QTest::addColumn<QByteArray>("expected");

    const QByteArray high = AllHighBytes();
    // Latin-1 maps each byte to the character of the same code, so the file must give back the
    // same 128 high bytes. A UTF-8 save would write two bytes for each of them.
    QTest::newRow("8-bit text, one file line per pane line")
        << QString::fromLatin1("DF>\n" + high + "\nend") << "Log.txt" << QByteArray()
        << QByteArray("DF>\n" + high + "\nend");
    QTest::newRow("empty pane gives 0 bytes") << ""
                                              << "Log.txt" << QByteArray() << QByteArray();
    QTest::newRow("name without extension used as typed")
        << "abc"
        << "capture" << QByteArray() << QByteArray("abc");
    // The old file has 1000 bytes and the new text 3, so a save that wrote over the start without
    // truncating would leave a long tail.
    QTest::newRow("existing file replaced")
        << "new"
        << "Log.txt" << QByteArray(1000, 'o') << QByteArray("new");
}

void TestViewActions::saveToFile() {
    QFETCH(QString, paneText);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, existing);
    QFETCH(QByteArray, expected);

    const QString folder = TestFolders::current().programFolder();
    const QString path = folder + fileName;
    if (!existing.isEmpty()) {
        // The file object closes at the end of this block, which flushes the old content before
        // the dialog opens.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(existing);
    }
    fm->reTerm->setPlainText(paneText);

    QString offeredFolder;
    QStringList offeredFiles;
    const auto answer = SaveAs(path);
    // Notes what the dialog offers before passing it on, because the answer changes the name and
    // closes the dialog.
    ModalAnswerer answerer([&](QDialog* dialog) {
        if (auto* save = qobject_cast<QFileDialog*>(dialog)) {
            // absolutePath() ends without a slash while the program folder's path ends with one,
            // so it is added for the comparison.
            offeredFolder = save->directory().absolutePath() + '/';
            offeredFiles = save->selectedFiles();
        }
        answer(dialog);
    });
    Pick("SaveToFile1");
    // Waits for the content and not just for the file, which may exist from before or be partly
    // written.
    QVERIFY(waitFor([&] { return QFile::exists(path) && readFile(path) == expected; }));
    // The short pause and second read would reveal a later write that spoils a file once correct.
    QTest::qWait(20);
    QCOMPARE(readFile(path), expected);
    QCOMPARE(offeredFolder, folder);
    QCOMPARE(offeredFiles, QStringList{folder + "Log.txt"});
    QCOMPARE(PaneText(fm->reTerm), paneText);
    if (fileName == QLatin1String("capture"))
        QVERIFY(!QFile::exists(path + ".txt"));
}

void TestViewActions::saveErrors_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    // The parent folder does not exist, so the file cannot be created there.
    const QString missing = TestFolders::current().programFolder() + "no such folder/Log.txt";
    QTest::newRow("cannot create") << missing
                                   << QString("Cannot create file \"%1\". No such file or "
                                              "directory.")
                                          .arg(missing);
    // On Linux this device opens for writing but fails writes with "no space left", which reaches
    // the error after a successful open.
    QTest::newRow("cannot write") << "/dev/full"
                                  << "Failed to Save Stream.";
}

void TestViewActions::saveErrors() {
    QFETCH(QString, path);
    QFETCH(QString, message);
    fm->reTerm->setPlainText(QStringLiteral("answer text"));
    ModalAnswerer answerer(SaveAs(path));
    Pick("SaveToFile1");
    QVERIFY(waitFor([&] { return answerer.texts().contains(message); }));
    QCOMPARE(fm->reTerm->toPlainText(), QStringLiteral("answer text"));
    // The save dialog comes earlier in the list; the error box is the last one seen.
    const auto& box = answerer.seen().last();
    QCOMPARE(box.title, QStringLiteral("Marvoli Terminal"));
    QCOMPARE(box.icon, QMessageBox::Critical);
}

void TestViewActions::cancelledDialogsChangeNothing() {
    fm->reTerm->setPlainText(QStringLiteral("text"));
    const QFont before = fm->reTerm->font();
    {
        // Given no handler of its own, unlike the answerers in the other tests. The count is
        // awaited after each command, so the two dialogs come one after the other and in a known
        // order.
        ModalAnswerer answerer;
        Pick("SaveToFile1");
        QVERIFY(waitFor([&] { return answerer.seen().size() == 1; }));
        fm->btFont->click();
        QVERIFY(waitFor([&] { return answerer.seen().size() == 2; }));
        QCOMPARE(answerer.seen()[0].className, QStringLiteral("QFileDialog"));
        QCOMPARE(answerer.seen()[1].className, QStringLiteral("QFontDialog"));
    }
    QCOMPARE(fm->reTerm->toPlainText(), QStringLiteral("text"));
    QCOMPARE(fm->reTerm->font(), before);
    // The save dialog offers Log.txt by default, so a cancel taken for a yes would leave a file
    // here.
    QVERIFY(QDir(TestFolders::current().programFolder()).entryList(QDir::Files).isEmpty());
}

void TestViewActions::fontChoiceApplied() {
    // The button works while the pane is disabled too.
    fm->reTerm->setEnabled(false);
    // A text colour unlike the default, to show that choosing a font leaves the palette alone.
    QPalette colours = fm->reTerm->palette();
    colours.setColor(QPalette::Text, Qt::darkGreen);
    fm->reTerm->setPalette(colours);
    // The underline marks the pane's present font. Finding it in the dialog proves that the dialog
    // was loaded from the pane, and its absence afterwards that the choice replaced the whole
    // font.
    QFont underlined = fm->reTerm->font();
    underlined.setUnderline(true);
    fm->reTerm->setFont(underlined);

    QFont loaded;
    ModalAnswerer answerer([&](QDialog* dialog) {
        auto* fonts = qobject_cast<QFontDialog*>(dialog);
        if (!fonts)
            return;
        loaded = fonts->currentFont();
        QFont pick(QStringLiteral("DejaVu Serif"));
        pick.setPointSize(12);
        pick.setBold(true);
        pick.setItalic(true);
        pick.setStrikeOut(true);
        fonts->setCurrentFont(pick);
        fonts->accept();
    });
    fm->btFont->click();
    QVERIFY(waitFor([&] { return fm->reTerm->font().family() == "DejaVu Serif"; }));
    QVERIFY(loaded.underline());
    QVERIFY(!loaded.bold());
    const QFont font = fm->reTerm->font();
    // pixelSize() is -1 for a font set in points, so this also requires the chosen size to be
    // converted to pixels: 12 points at 96 dpi are 12 * 96 / 72 = 16.
    QCOMPARE(font.pixelSize(), qRound(12 * fm->reTerm->logicalDpiY() / 72.0));
    QVERIFY(font.bold());
    QVERIFY(font.italic());
    QVERIFY(!font.underline());
    QVERIFY(font.strikeOut());
    QCOMPARE(fm->reTerm->palette().color(QPalette::Text), QColor(Qt::darkGreen));
}

// "Courier New" is substituted here; the dialog lists only real faces, so
// taking its offer as it stands must not swap the pane's face or height.
void TestViewActions::fontDialogOkWithoutChangeKeepsFont() {
    const QFont before = fm->reTerm->font();
    QString offered;
    ModalAnswerer answerer([&](QDialog* dialog) {
        if (auto* fonts = qobject_cast<QFontDialog*>(dialog)) {
            offered = fonts->currentFont().family();
            fonts->accept();
        }
    });
    fm->btFont->click();
    // Success changes nothing in the pane, so the wait is for the dialog itself: it has been seen
    // and no modal window is left.
    QVERIFY(
        waitFor([&] { return !answerer.seen().isEmpty() && !QApplication::activeModalWidget(); }));
    QCoreApplication::processEvents();
    // QFontInfo tells the face really in use, while QFont::family() tells the one asked for; the
    // dialog offers the former and the pane must keep the latter.
    QCOMPARE(offered, QFontInfo(before).family());
    QCOMPARE(fm->reTerm->font(), before);
    QCOMPARE(fm->reTerm->font().family(), QStringLiteral("Courier New"));
    QCOMPARE(fm->reTerm->font().pixelSize(), 11);
}

// A real port on the simulated drive: pasting shows the text only, and after
// Clear the next received text starts the pane while RxBuffer keeps all.
void TestViewActions::pasteSendsNothingAndClearedPaneTakesNewText() {
    DriveSim sim;
    QVERIFY2(sim.Start(), qPrintable(sim.ErrorString()));
    fm->ComPort->SetPort(sim.SlavePath());
    fm->ComPort->Open();
    QVERIFY(fm->reTerm->isEnabled());

    QGuiApplication::clipboard()->setText(QStringLiteral("BS0000\nDF"));
    RightClickPane();
    fm->PopupMenu1->hide();
    Pick("Paste1");
    QVERIFY(waitFor([this] { return fm->reTerm->toPlainText() == "BS0000\nDF"; }));
    // Sent bytes would need time to cross the port, so an immediate look at the simulator could
    // miss them.
    QTest::qWait(200);
    QVERIFY(sim.Received().isEmpty());

    sim.SendRaw("old>");
    // The old text must have arrived before Clear is picked; otherwise it could reach the pane
    // afterwards and stand before "new".
    QVERIFY(waitFor([this] { return fm->RxBuffer.endsWith("old>"); }));
    Pick("Clear1");
    QVERIFY(waitFor([this] { return fm->reTerm->document()->isEmpty(); }));
    sim.SendRaw("new");
    QVERIFY(waitFor([this] { return fm->RxBuffer.endsWith("new"); }));
    // RxBuffer can hold text that the pane does not show yet, so the pane is brought up to date
    // before it is compared.
    fm->FlushPane();
    QCOMPARE(fm->reTerm->toPlainText(), QStringLiteral("new"));
    QCOMPARE(fm->RxBuffer, QByteArray("old>new"));
    QVERIFY(sim.Received().isEmpty());
    fm->ComPort->Close();
}

MARVOLI_TEST_MAIN(TestViewActions)
#include "tst_viewactions.moc"
