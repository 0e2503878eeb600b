// The window's layout: every control with its name, place, size, tab order,
// texts and start state. Positions are pixels inside the parent's client area
// and are not scaled for the screen's density.

#include "uMain.h"

#include "TComComboBox.h"
#include "TComLed.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

namespace {

template <typename T>
T* Place(T* control, const char* name, int left, int top, int width, int height) {
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(left, top, width, height);
    return control;
}

// Labels size themselves to their text, as the widths laid out for "MS Sans
// Serif" were: in a wider substitute face they grow to the right, never clip.
QLabel* PlaceLabel(QWidget* parent, const char* name, const QString& text, int left, int top,
                   int width, int height) {
    auto* label = Place(new QLabel(text, parent), name, left, top, width, height);
    label->resize(qMax(width, label->sizeHint().width()), height);
    return label;
}

QComboBox* PlaceEditableCombo(QWidget* parent, const char* name, const QStringList& items,
                              int selected, int left, int top, int width, int height) {
    auto* box = Place(new QComboBox(parent), name, left, top, width, height);
    box->setEditable(true);
    // Typed text stays text: Enter adds no entry to the list.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(items);
    // The drop-down list widens to the longest entry, which the box is too
    // narrow to show whole.
    QAbstractItemView* list = box->view();
    list->setMinimumWidth(list->sizeHintForColumn(0) + 2 * list->frameWidth());
    box->setCurrentIndex(selected);
    // Show the text from its start, as an unfocused edit does.
    box->lineEdit()->setCursorPosition(0);
    return box;
}

QFont PixelFont(const QString& family, int pixelSize) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

void TfmMain::CreateControls() {
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(QStringLiteral("Marvoli Terminal"));
    // A dialog frame: caption and close box only, no sizing border.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(611, 393);
    move(171, 111);
    // Where "MS Sans Serif" is missing (off Windows), a narrow sans keeps the
    // texts close to the widths laid out for it. Its letters run taller and
    // wider than the original's at the same size, so it is one pixel smaller:
    // at 11 pixels "DF - Flash" no longer fits its box.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"),
                                QStringLiteral("DejaVu Sans Condensed"),
                                QStringLiteral("DejaVu Sans")});
    QFont windowFont = PixelFont(QStringLiteral("MS Sans Serif"), 11);
    if (!QFontInfo(windowFont).family().contains(QLatin1String("Sans Serif")))
        windowFont.setPixelSize(10);
    setFont(windowFont);

    // Created in keyboard order, so that the focus chain already runs through
    // the window as the tab order below states it.
    reTerm = Place(new QPlainTextEdit(this), "reTerm", 0, 0, 437, 393);
    reTerm->setFont(PixelFont(QStringLiteral("Courier New"), 11));
    reTerm->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    reTerm->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    reTerm->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    reTerm->setTabChangesFocus(true);
    reTerm->setEnabled(false);

    Panel1 = Place(new QWidget(this), "Panel1", 437, 0, 174, 393);

    PageControl1 = Place(new QTabWidget(Panel1), "PageControl1", 0, 55, 174, 338);
    PageControl1->setTabPosition(QTabWidget::North);

    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet2, QStringLiteral("ROM"));

    pbTerm = Place(new QProgressBar(TabSheet2), "pbTerm", 0, 298, 166, 12);
    pbTerm->setTextVisible(false);
    cbReadCom =
        PlaceEditableCombo(TabSheet2, "cbReadCom",
                           {QStringLiteral("DB - Buffer RAM"), QStringLiteral("DM - CPU RAM"),
                            QStringLiteral("DF - Flash"), QStringLiteral("DT - ?")},
                           2, 72, 158, 73, 21);
    cbReadCom->setToolTip(QStringLiteral("Command"));
    cbSegCom = PlaceEditableCombo(TabSheet2, "cbSegCom",
                                  {QStringLiteral("BS"), QStringLiteral("BB")}, 0, 72, 110, 75, 21);
    cbSegCom->setToolTip(QStringLiteral("Set Segment"));
    edStart =
        Place(new QLineEdit(QStringLiteral("$00000000"), TabSheet2), "edStart", 53, 11, 88, 21);
    PlaceLabel(TabSheet2, "edStartLabel", QStringLiteral("Start "), 25, 15, 25, 13)
        ->setBuddy(edStart);
    edLen = Place(new QLineEdit(QStringLiteral("$00080000"), TabSheet2), "edLen", 52, 35, 89, 21);
    PlaceLabel(TabSheet2, "edLenLabel", QStringLiteral("Len "), 28, 39, 21, 13)->setBuddy(edLen);
    btRead = Place(new QPushButton(QStringLiteral("Read"), TabSheet2), "btRead", 83, 264, 75, 25);
    cbAdrCom = PlaceEditableCombo(TabSheet2, "cbAdrCom",
                                  {QStringLiteral("ST"), QStringLiteral("BT")}, 0, 72, 134, 73, 21);
    StaticText1 = PlaceLabel(TabSheet2, "StaticText1", QStringLiteral("Segment"), 23, 112, 46, 17);
    StaticText2 = PlaceLabel(TabSheet2, "StaticText2", QStringLiteral("Adres"), 38, 136, 31, 17);
    cbLog = Place(new QCheckBox(QStringLiteral("Log"), TabSheet2), "cbLog", 72, 185, 73, 17);

    tsSetting = new QWidget;
    tsSetting->setObjectName(QStringLiteral("tsSetting"));
    PageControl1->addTab(tsSetting, QStringLiteral("Setting"));

    gpComPort =
        Place(new QGroupBox(QStringLiteral("Com Port"), tsSetting), "gpComPort", 2, 0, 161, 169);
    struct SettingRow {
        QLabel*& label;
        const char* labelName;
        const char* text;
        int labelTop;
        int labelWidth;
        TComComboBox*& box;
        const char* boxName;
        int boxTop;
        TComProperty property;
    };
    const SettingRow rows[] = {
        {Label2, "Label2", "Port", 17, 19, cbPort, "cbPort", 15, TComProperty::cpPort},
        {Label3, "Label3", "Baud rate", 41, 46, cbBaudRate, "cbBaudRate", 39,
         TComProperty::cpBaudRate},
        {Label4, "Label4", "Data bits", 65, 42, cbDataBits, "cbDataBits", 63,
         TComProperty::cpDataBits},
        {Label5, "Label5", "Parity", 89, 26, cbParity, "cbParity", 87, TComProperty::cpParity},
        {Label7, "Label7", "Stop bits", 113, 41, cbStopBits, "cbStopBits", 111,
         TComProperty::cpStopBits},
        {Label8, "Label8", "Flow cont.", 137, 49, cbFlowControl, "cbFlowControl", 135,
         TComProperty::cpFlowControl},
    };
    for (const SettingRow& row : rows) {
        row.label = PlaceLabel(gpComPort, row.labelName, QString::fromLatin1(row.text), 17,
                               row.labelTop, row.labelWidth, 13);
        row.box = Place(new TComComboBox(gpComPort), row.boxName, 70, row.boxTop, 78, 21);
        row.box->SetComProperty(row.property);
    }
    btBaud2 =
        Place(new QPushButton(QStringLiteral("Baud Rate"), tsSetting), "btBaud2", 9, 179, 75, 25);
    btBaud2->setToolTip(QStringLiteral("Set Drive`s Baud Rate"));
    btBaud2->setEnabled(false);
    btFont = Place(new QPushButton(QStringLiteral("Font"), tsSetting), "btFont", 8, 208, 75, 17);
    cbBaud = PlaceEditableCombo(tsSetting, "cbBaud",
                                {QStringLiteral("9600"), QStringLiteral("19200"),
                                 QStringLiteral("38400"), QStringLiteral("57600"),
                                 QStringLiteral("115200"), QStringLiteral("230400")},
                                0, 88, 181, 74, 21);

    PageControl1->setCurrentWidget(TabSheet2);

    Panel2 = Place(new QWidget(Panel1), "Panel2", 0, 0, 174, 55);
    Button_Open =
        Place(new QPushButton(QStringLiteral("Open"), Panel2), "Button_Open", 6, 5, 75, 25);
    const struct {
        TComLed*& led;
        const char* name;
        int left;
        int top;
        TLedSignal signal;
    } leds[] = {
        {ComLed1, "ComLed1", 83, 4, TLedSignal::lsConn},
        {ComLed6, "ComLed6", 120, -4, TLedSignal::lsRx},
        {ComLed5, "ComLed5", 120, 14, TLedSignal::lsTx},
    };
    for (const auto& lamp : leds) {
        lamp.led = Place(new TComLed(Panel2), lamp.name, lamp.left, lamp.top, 25, 25);
        lamp.led->SetComPort(ComPort);
        lamp.led->SetLedSignal(lamp.signal);
    }
    Label6 = PlaceLabel(Panel2, "Label6", QStringLiteral("Rx"), 146, 2, 13, 13);
    Label1 = PlaceLabel(Panel2, "Label1", QStringLiteral("Tx"), 146, 20, 12, 13);
    cbToLog = Place(new QCheckBox(QStringLiteral("Log"), Panel2), "cbToLog", 8, 33, 47, 17);
    cbToLog->setChecked(true);
    cbToFile =
        Place(new QCheckBox(QStringLiteral("Log To File"), Panel2), "cbToFile", 62, 33, 81, 17);

    // Tab order, each parent's controls in turn, depth first: the pane, the
    // page control and its pages, then the buttons above it.
    const QList<QWidget*> tabOrder = {
        reTerm,        PageControl1, cbReadCom, cbSegCom,   edStart,     edLen,    btRead,
        cbAdrCom,      cbLog,        cbPort,    cbBaudRate, cbDataBits,  cbParity, cbStopBits,
        cbFlowControl, btBaud2,      btFont,    cbBaud,     Button_Open, cbToLog,  cbToFile,
    };
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
}
