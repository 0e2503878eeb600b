// Every caption and every box entry of the window fits its control at the
// window's fixed size, in the faces that the set-up installs: the text's width
// in its control's font against the room the style leaves for it.

#include "Application.h"
#include "TComComboBox.h"
#include "TComPort.h"
#include "TestSupport.h"
#include "uMain.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTest>
#include <memory>

namespace {

// A text and the rectangle, in its control's coordinates, that it is drawn in.
struct Room {
    // The string as the control holds it; an empty one is kept here and passed over when widths
    // are compared.
    QString text;
    QRect rect;
};

// The room of a line edit's text, as the edit lays it out: inside the style's
// contents rectangle, less the text margins and 2 pixels at each side.
QRect LineEditRoom(const QLineEdit* edit) {
    // The option is filled by hand because the edit's own method for it is protected. The style
    // reads the frame width and the sunken state from it, so they have to match what the edit uses
    // when it paints.
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    // A frameless edit, such as the one inside an editable combo box, gives up no pixels to a
    // border.
    option.lineWidth = edit->hasFrame()
                           ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                           : 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents =
        edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    // With no text margins, a contents rectangle 100 pixels wide leaves 96 for the text.
    return contents.marginsRemoved(edit->textMargins()).adjusted(2, 0, -2, 0);
}

// The first matching class decides, so a subclass is measured like its Qt base. A widget of
// another class, or a list-only box without entries, gives an empty list, which is how
// TextControls tells what to leave out. A new kind of control needs a branch here, or the tests
// pass over it silently.
QList<Room> RoomsOf(QWidget* widget) {
    QStyle* style = widget->style();
    QList<Room> rooms;
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        // contentsRect() already leaves out the label's frame but not its margin, so the margin is
        // taken off each side here.
        const int margin = label->margin();
        rooms.append(
            {label->text(), label->contentsRect().adjusted(margin, margin, -margin, -margin)});
    } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
        QStyleOptionButton option;
        option.initFrom(check);
        option.text = check->text();
        rooms.append(
            {check->text(), style->subElementRect(QStyle::SE_CheckBoxContents, &option, check)});
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect contents =
            style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        rooms.append({button->text(), contents});
    } else if (auto* box = qobject_cast<QComboBox*>(widget)) {
        QRect room;
        if (box->isEditable()) {
            room = LineEditRoom(box->lineEdit());
            // LineEditRoom answers in the edit's coordinates; the shift turns them into the box's,
            // as Room requires.
            room.translate(box->lineEdit()->pos());
        } else {
            QStyleOptionComboBox option;
            option.initFrom(box);
            option.editable = false;
            option.frame = box->hasFrame();
            option.subControls = QStyle::SC_All;
            // The style's own label drawing keeps one pixel free at each side of the edit field,
            // so that pixel is not counted as room.
            room = style
                       ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                        box)
                       .adjusted(1, 0, -1, 0);
        }
        // A pick shows the entry in a list-only box; an editable box shows its
        // text, and its longer entries only in the list.
        if (box->isEditable())
            rooms.append({box->currentText(), room});
        else
            for (int i = 0; i < box->count(); ++i)
                rooms.append({box->itemText(i), room});
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        // The edit inside a combo box is already measured in the box's branch; taking it here too
        // would report the same text twice.
        if (!edit->parentWidget() || !qobject_cast<QComboBox*>(edit->parentWidget()))
            rooms.append({edit->text(), LineEditRoom(edit)});
    } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        option.textAlignment = group->alignment();
        const QRect label =
            style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        // The part of the title's rectangle that lies outside the group box is clipped on screen,
        // so only the overlap counts as room.
        rooms.append({group->title(), label & group->rect()});
    } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
        for (int i = 0; i < tabs->count(); ++i) {
            // The style's horizontal space is split between both sides of the tab. With a space of
            // 24, a tab 100 pixels wide leaves 76 for its text.
            const int space = style->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
            // A tab that runs past the end of the bar counts only with its visible part.
            const QRect tab = tabs->tabRect(i) & tabs->rect();
            rooms.append({tabs->tabText(i), tab.adjusted(space / 2, 0, -space / 2, 0)});
        }
    }
    return rooms;
}

// The controls that show text, each with the path of names that finds it.
QList<QWidget*> TextControls(QWidget* window) {
    // The search goes through all levels below the window. Children that are windows themselves,
    // such as a combo box's drop-down, are left out by the window() comparison.
    QList<QWidget*> controls;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->window() == window && !RoomsOf(widget).isEmpty())
            controls << widget;
    }
    return controls;
}

QString NameOf(const QWidget* widget) {
    // An unnamed label in a parent called "box" reads "QLabel in box". This needs a parent, which
    // the widgets passed in have as descendants of the window.
    return widget->objectName().isEmpty()
               ? QString::fromLatin1(widget->metaObject()->className()) + QLatin1String(" in ") +
                     widget->parentWidget()->objectName()
               : widget->objectName();
}

} // namespace

// Measures one shown window in all its tests. Each test gathers its misfits in a list and checks
// it at the end, so that one run names every control at fault.
class TestTextFit : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Destroys the window as soon as the last test is done, not with the test object: a widget
    // must not outlive the application object.
    void cleanupTestCase() { fm.reset(); }
    void textFitsItsControl();
    void controlStaysInsideItsParent();
    void labelsLeaveTheirNeighboursFree();
    void listShowsEveryEntry();

private:
    // Shared by the tests, which run in the order declared; the last one changes the port and so
    // leaves the others the window as it started.
    std::unique_ptr<TfmMain> fm;
};

void TestTextFit::initTestCase() {
    fm = std::make_unique<TfmMain>();
    fm->show();
    // Fonts, style and geometry are final only once the window is on screen. The check after it
    // keeps the tests from passing on an empty list.
    QVERIFY(QTest::qWaitForWindowExposed(fm.get()));
    QVERIFY(!TextControls(fm.get()).isEmpty());
}

void TestTextFit::textFitsItsControl() {
    QStringList cut;
    for (QWidget* widget : TextControls(fm.get())) {
        const QFontMetrics metrics = widget->fontMetrics();
        for (const Room& room : RoomsOf(widget)) {
            if (room.text.isEmpty())
                continue;
            // The whole string is measured as a single line in the control's own font.
            const int width = metrics.horizontalAdvance(room.text);
            const int height = metrics.height();
            // The width is strict, the height has 2 pixels of tolerance: a font 15 high passes in
            // a room of 13 but not of 12.
            if (width > room.rect.width() || height > room.rect.height() + 2)
                cut << QStringLiteral("%1 \"%2\": %3 x %4 in %5 x %6 (%7)")
                           .arg(NameOf(widget), room.text)
                           .arg(width)
                           .arg(height)
                           .arg(room.rect.width())
                           .arg(room.rect.height())
                           .arg(QFontInfo(widget->font()).family());
        }
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String("; "))));
}

void TestTextFit::controlStaysInsideItsParent() {
    QStringList outside;
    for (QWidget* widget : TextControls(fm.get())) {
        const QWidget* parent = widget->parentWidget();
        // Both values name the last pixel inside, in the parent's coordinates: a control at x 10
        // and 90 wide ends at 99, which still fits a parent 100 wide.
        if (widget->geometry().right() > parent->rect().right())
            outside << QStringLiteral("%1 ends at %2 in %3 of width %4")
                           .arg(NameOf(widget))
                           .arg(widget->geometry().right())
                           .arg(parent->objectName())
                           .arg(parent->width());
    }
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1String("; "))));
}

// A label that grows to fit its text must not run under the control beside it.
void TestTextFit::labelsLeaveTheirNeighboursFree() {
    QStringList overlaps;
    for (QLabel* label : fm->findChildren<QLabel*>()) {
        for (QWidget* sibling :
             label->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Hidden siblings cover nothing. isVisible() is true only while the window itself is
            // shown.
            if (sibling == label || !sibling->isVisible())
                continue;
            // Uses the width of the text, not of the label: a label at x 10 and 40 wide whose text
            // takes 60 reaches pixel 69 and so meets a sibling that starts at 60.
            const QRect text(
                label->pos(),
                QSize(label->fontMetrics().horizontalAdvance(label->text()), label->height()));
            if (text.intersects(sibling->geometry()))
                overlaps << NameOf(label) + QLatin1String(" over ") + NameOf(sibling);
        }
    }
    QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(QLatin1String("; "))));
}

// The drop-down list of each box is wide enough for its longest entry.
void TestTextFit::listShowsEveryEntry() {
    // A stable adapter name, which the port box adds to the system's ports.
    fm->ComPort->SetPort(
        QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZ1-if00-port0"));
    // Comes after SetPort and before the loop, so that the long name is among the entries
    // measured.
    fm->cbPort->UpdateSettings();
    QStringList cut;
    for (QComboBox* box : fm->findChildren<QComboBox*>()) {
        if (box->window() != fm.get() || box->count() == 0)
            continue;
        box->window()->activateWindow();
        box->showPopup();
        QAbstractItemView* list = box->view();
        // The list gets its real size only when it pops up, so rows are measured after it is
        // exposed.
        QVERIFY(QTest::qWaitForWindowExposed(list->window()));
        for (int i = 0; i < box->count(); ++i) {
            const QRect row = list->visualRect(list->model()->index(i, box->modelColumn()));
            const int width = list->fontMetrics().horizontalAdvance(box->itemText(i));
            // A row can be as wide as its longest entry and reach beyond the view, so only its
            // part inside the viewport, without frame and scroll bar, counts.
            if (width > (row & list->viewport()->rect()).width())
                cut << QStringLiteral("%1 \"%2\": %3 in %4")
                           .arg(NameOf(box), box->itemText(i))
                           .arg(width)
                           .arg(row.width());
        }
        box->hidePopup();
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String("; "))));
}

MARVOLI_TEST_MAIN(TestTextFit)
#include "tst_textfit.moc"
