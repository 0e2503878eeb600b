// The window as it is created: every control's kind, place, texts and start
// state, the frame, the fonts and the keyboard order.

#include "Application.h"
#include "TComComboBox.h"
#include "TComLed.h"
#include "TestSupport.h"
#include "uMain.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <memory>

namespace {

// Tries the text-bearing classes in turn; check boxes and push buttons both match QAbstractButton.
// A widget of no listed class, such as a panel, a lamp or the progress bar, gives an empty string,
// which is what its row expects. Combo boxes are compared in controls() instead.
QString TextOf(QWidget* widget) {
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget))
        return group->title();
    if (auto* pane = qobject_cast<QPlainTextEdit*>(widget))
        return pane->toPlainText();
    return {};
}

// The list keeps index order, so comparing it also checks the order of the entries.
QStringList ItemsOf(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

} // namespace

// Checks the start state of one TfmMain that is never shown. controls() and settingBoxes() run
// once per data row, and the row's name doubles as the object name of the widget to find. The
// other tests read the window's public members directly.
class TestLayout : public QObject {
    Q_OBJECT

private slots:
    // One window serves every test, so the tests only read it; a change made in one would show in
    // those that run after it.
    void initTestCase() { fm = std::make_unique<TfmMain>(); }
    void cleanupTestCase() { fm.reset(); }

    void controls_data();
    void controls();
    void settingBoxes_data();
    void settingBoxes();
    void windowFrameAndFonts();
    void pages();
    void tabOrder();

private:
    // findChild looks through descendants at any depth but not at the window itself, so "fmMain"
    // needs its own branch. An unknown name gives null.
    QWidget* Control(const QString& name) const {
        return name == QLatin1String("fmMain") ? fm.get() : fm->findChild<QWidget*>(name);
    }
    std::unique_ptr<TfmMain> fm;
};

void TestLayout::controls_data() {
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("checked"); // -1: not a check box
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items"); // editable combo boxes
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("toolTip");

    // For rows that are not combo boxes; controls() does not read items or selected there.
    const QStringList none;
    const auto row = [](const char* name, const char* cls, const char* parent, QRect geometry,
                        bool enabled, int checked, const QString& text, const QStringList& items,
                        int selected, const QString& toolTip) {
        // The values must be streamed in the order and with the types of the addColumn calls
        // above. The name is not a column: it becomes the row's tag.
        QTest::newRow(name) << QString::fromLatin1(cls) << QString::fromLatin1(parent) << geometry
                            << enabled << checked << text << items << selected << toolTip;
    };
    // Positions are relative to the parent. The pane's 437 pixels and Panel1's 174 add up to the
    // window's fixed width of 611. The pane starts disabled, as does btBaud2, while the port is
    // closed.
    row("reTerm", "QPlainTextEdit", "fmMain", {0, 0, 437, 393}, false, -1, "", none, -1, "");
    row("Panel1", "QWidget", "fmMain", {437, 0, 174, 393}, true, -1, "", none, -1, "");
    row("Panel2", "QWidget", "Panel1", {0, 0, 174, 55}, true, -1, "", none, -1, "");
    row("Button_Open", "QPushButton", "Panel2", {6, 5, 75, 25}, true, -1, "Open", none, -1, "");
    row("ComLed1", "TComLed", "Panel2", {83, 4, 25, 25}, true, -1, "", none, -1, "");
    // The negative top is intended: the lamp's box begins 4 pixels above the panel's edge.
    row("ComLed6", "TComLed", "Panel2", {120, -4, 25, 25}, true, -1, "", none, -1, "");
    row("ComLed5", "TComLed", "Panel2", {120, 14, 25, 25}, true, -1, "", none, -1, "");
    row("Label6", "QLabel", "Panel2", {146, 2, 13, 13}, true, -1, "Rx", none, -1, "");
    row("Label1", "QLabel", "Panel2", {146, 20, 12, 13}, true, -1, "Tx", none, -1, "");
    row("cbToLog", "QCheckBox", "Panel2", {8, 33, 47, 17}, true, 1, "Log", none, -1, "");
    row("cbToFile", "QCheckBox", "Panel2", {62, 33, 81, 17}, true, 0, "Log To File", none, -1, "");
    // Fills Panel1 below Panel2: 55 + 338 = 393, the height of the window.
    row("PageControl1", "QTabWidget", "Panel1", {0, 55, 174, 338}, true, -1, "", none, -1, "");
    row("edStart", "QLineEdit", "TabSheet2", {53, 11, 88, 21}, true, -1, "$00000000", none, -1, "");
    // The space at the end belongs to the caption and is compared too.
    row("edStartLabel", "QLabel", "TabSheet2", {25, 15, 25, 13}, true, -1, "Start ", none, -1, "");
    row("edLen", "QLineEdit", "TabSheet2", {52, 35, 89, 21}, true, -1, "$00080000", none, -1, "");
    row("edLenLabel", "QLabel", "TabSheet2", {28, 39, 21, 13}, true, -1, "Len ", none, -1, "");
    row("StaticText1", "QLabel", "TabSheet2", {23, 112, 46, 17}, true, -1, "Segment", none, -1, "");
    row("cbSegCom", "QComboBox", "TabSheet2", {72, 110, 75, 21}, true, -1, "BS", {"BS", "BB"}, 0,
        "Set Segment");
    row("StaticText2", "QLabel", "TabSheet2", {38, 136, 31, 17}, true, -1, "Adres", none, -1, "");
    row("cbAdrCom", "QComboBox", "TabSheet2", {72, 134, 73, 21}, true, -1, "ST", {"ST", "BT"}, 0,
        "");
    // For a combo box, text must be the entry at selected: index 2, counted from 0, is "DF -
    // Flash".
    row("cbReadCom", "QComboBox", "TabSheet2", {72, 158, 73, 21}, true, -1, "DF - Flash",
        {"DB - Buffer RAM", "DM - CPU RAM", "DF - Flash", "DT - ?"}, 2, "Command");
    row("cbLog", "QCheckBox", "TabSheet2", {72, 185, 73, 17}, true, 0, "Log", none, -1, "");
    row("btRead", "QPushButton", "TabSheet2", {83, 264, 75, 25}, true, -1, "Read", none, -1, "");
    row("pbTerm", "QProgressBar", "TabSheet2", {0, 298, 166, 12}, true, -1, "", none, -1, "");
    row("gpComPort", "QGroupBox", "tsSetting", {2, 0, 161, 169}, true, -1, "Com Port", none, -1,
        "");
    row("btBaud2", "QPushButton", "tsSetting", {9, 179, 75, 25}, false, -1, "Baud Rate", none, -1,
        "Set Drive`s Baud Rate");
    row("cbBaud", "QComboBox", "tsSetting", {88, 181, 74, 21}, true, -1, "9600",
        {"9600", "19200", "38400", "57600", "115200", "230400"}, 0, "");
    row("btFont", "QPushButton", "tsSetting", {8, 208, 75, 17}, true, -1, "Font", none, -1, "");
    row("Label2", "QLabel", "gpComPort", {17, 17, 19, 13}, true, -1, "Port", none, -1, "");
    row("Label3", "QLabel", "gpComPort", {17, 41, 46, 13}, true, -1, "Baud rate", none, -1, "");
    row("Label4", "QLabel", "gpComPort", {17, 65, 42, 13}, true, -1, "Data bits", none, -1, "");
    row("Label5", "QLabel", "gpComPort", {17, 89, 26, 13}, true, -1, "Parity", none, -1, "");
    row("Label7", "QLabel", "gpComPort", {17, 113, 41, 13}, true, -1, "Stop bits", none, -1, "");
    row("Label8", "QLabel", "gpComPort", {17, 137, 49, 13}, true, -1, "Flow cont.", none, -1, "");
}

void TestLayout::controls() {
    QFETCH(QString, className);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(bool, enabled);
    QFETCH(int, checked);
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QFETCH(int, selected);
    QFETCH(QString, toolTip);

    // The tag of the current row is the control's object name.
    QWidget* widget = Control(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(widget);
    // An exact match on the class name; qobject_cast would also accept a derived class.
    QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
    // Control() finds a widget at any depth, so the direct parent has to be checked separately.
    QCOMPARE(widget->parentWidget(), Control(parent));
    if (qobject_cast<QLabel*>(widget)) {
        // A label fits its text: the width laid out, or more in a wider face.
        QCOMPARE(widget->pos(), geometry.topLeft());
        QCOMPARE(widget->height(), geometry.height());
        QVERIFY(widget->width() >= geometry.width());
        // Guards against a caption cut off in a wider font, which the laid out width alone would
        // not show.
        QVERIFY(widget->width() >= widget->fontMetrics().horizontalAdvance(text));
    } else {
        QCOMPARE(widget->geometry(), geometry);
    }
    // Qt reports a widget as disabled when any ancestor is, so this covers the panels and pages
    // above it as well.
    QCOMPARE(widget->isEnabled(), enabled);
    // isVisible() would be false here because the window is not shown. isHidden() tells only
    // whether the control itself was hidden, so controls on the page that is not current pass too.
    QVERIFY(!widget->isHidden());
    QCOMPARE(widget->toolTip(), toolTip);
    // A row with 0 or 1 here must name a button, since the cast is used without a null check.
    if (checked >= 0)
        QCOMPARE(qobject_cast<QAbstractButton*>(widget)->isChecked(), checked == 1);
    if (auto* box = qobject_cast<QComboBox*>(widget)) {
        // The six port setting boxes are not editable, which is why settingBoxes() handles them.
        QVERIFY(box->isEditable());
        QCOMPARE(ItemsOf(box), items);
        QCOMPARE(box->currentIndex(), selected);
        QCOMPARE(box->currentText(), text);
    } else {
        QCOMPARE(TextOf(widget), text);
    }
}

// The boxes stand 24 pixels apart, from 15 to 135, each 2 pixels above the top of its label: 15
// for cbPort against 17 for Label2.
void TestLayout::settingBoxes_data() {
    QTest::addColumn<int>("top");
    QTest::addColumn<TComProperty>("property");
    QTest::newRow("cbPort") << 15 << TComProperty::cpPort;
    QTest::newRow("cbBaudRate") << 39 << TComProperty::cpBaudRate;
    QTest::newRow("cbDataBits") << 63 << TComProperty::cpDataBits;
    QTest::newRow("cbParity") << 87 << TComProperty::cpParity;
    QTest::newRow("cbStopBits") << 111 << TComProperty::cpStopBits;
    QTest::newRow("cbFlowControl") << 135 << TComProperty::cpFlowControl;
}

void TestLayout::settingBoxes() {
    QFETCH(int, top);
    QFETCH(TComProperty, property);
    // The lookup is by type and name, so a plain QComboBox with the right name gives null and
    // fails the next check.
    auto* box = fm->findChild<TComComboBox*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(box);
    QCOMPARE(box->parentWidget(), fm->gpComPort);
    QCOMPARE(box->geometry(), QRect(70, top, 78, 21));
    QCOMPARE(box->ComProperty(), property);
    QVERIFY(!box->isEditable());
    QVERIFY(box->isEnabled());
}

void TestLayout::windowFrameAndFonts() {
    QCOMPARE(fm->objectName(), QStringLiteral("fmMain"));
    QCOMPARE(fm->windowTitle(), QStringLiteral("Marvoli Terminal"));
    const Qt::WindowFlags flags = fm->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(fm->minimumSize(), QSize(611, 393));
    // Equal minimum and maximum sizes keep the window from being resized.
    QCOMPARE(fm->maximumSize(), QSize(611, 393));
    QCOMPARE(fm->pos(), QPoint(171, 111));

    // The original face at its 11 pixels; a substitute, wider, at 10.
    const bool original = QFontInfo(fm->font()).family().contains(QLatin1String("Sans Serif"));
    // QFont::family() returns the family asked for, while QFontInfo above reports the one really
    // used. This holds even where a substitute is drawn.
    QCOMPARE(fm->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(fm->font().pixelSize(), original ? 11 : 10);
    QCOMPARE(fm->btRead->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(fm->cbPort->font().pixelSize(), fm->font().pixelSize());
    QCOMPARE(fm->reTerm->font().family(), QStringLiteral("Courier New"));
    // The pane's font stays at 11 pixels in both cases; it does not follow the window's 10 or 11.
    QCOMPARE(fm->reTerm->font().pixelSize(), 11);

    QPlainTextEdit* pane = fm->reTerm;
    QCOMPARE(pane->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // Tab moves on to the next control instead of typing a tab character, so the keyboard order
    // does not stop at the pane.
    QVERIFY(pane->tabChangesFocus());
    // The pane is disabled at the start, yet not read-only, so enabling it is enough to allow
    // typing.
    QVERIFY(!pane->isReadOnly());
    QCOMPARE(pane->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QVERIFY(!fm->pbTerm->isTextVisible());

    for (TComLed* lamp : {fm->ComLed1, fm->ComLed5, fm->ComLed6})
        QVERIFY(!lamp->IsOn());
    QCOMPARE(qobject_cast<QLabel*>(Control("edStartLabel"))->buddy(), fm->edStart);
    QCOMPARE(qobject_cast<QLabel*>(Control("edLenLabel"))->buddy(), fm->edLen);
}

// Checks each page by index, caption and object name; the controls() rows use those object names
// as parents.
void TestLayout::pages() {
    QTabWidget* pages = fm->PageControl1;
    QCOMPARE(pages->tabPosition(), QTabWidget::North);
    QCOMPARE(pages->count(), 2);
    QCOMPARE(pages->widget(0), fm->TabSheet2);
    QCOMPARE(pages->tabText(0), QStringLiteral("ROM"));
    QCOMPARE(pages->widget(1), fm->tsSetting);
    QCOMPARE(pages->tabText(1), QStringLiteral("Setting"));
    QCOMPARE(pages->currentWidget(), fm->TabSheet2);
    QCOMPARE(fm->TabSheet2->objectName(), QStringLiteral("TabSheet2"));
    QCOMPARE(fm->tsSetting->objectName(), QStringLiteral("tsSetting"));
}

// The focus chain, followed once round the window, meets the controls that
// take the focus in the keyboard order of each parent: the pane, the page
// control with its pages' controls, then the buttons above the pages.
void TestLayout::tabOrder() {
    // This is not the order on screen: cbReadCom comes before edStart though it lies lower on the
    // page. A new control must be added here for its place to be checked.
    const QStringList expected = {
        "reTerm",      "PageControl1", "cbReadCom",     "cbSegCom", "edStart",    "edLen",
        "btRead",      "cbAdrCom",     "cbLog",         "cbPort",   "cbBaudRate", "cbDataBits",
        "cbParity",    "cbStopBits",   "cbFlowControl", "btBaud2",  "btFont",     "cbBaud",
        "Button_Open", "cbToLog",      "cbToFile",
    };
    QStringList seen;
    QWidget* widget = fm->reTerm;
    // The chain is a ring that starts and ends at the pane, so the body has to run once before the
    // end test.
    do {
        const QString name = widget->objectName();
        // The chain also passes through labels, panels and inner parts of controls, which are
        // skipped. A name counts at its first appearance only.
        if (expected.contains(name) && !seen.contains(name))
            seen << name;
        widget = widget->nextInFocusChain();
    } while (widget != fm->reTerm);
    // Fails on a control out of order and also on one the chain never reached.
    QCOMPARE(seen, expected);
}

MARVOLI_TEST_MAIN(TestLayout)
#include "tst_layout.moc"
