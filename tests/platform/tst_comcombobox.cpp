// The setting boxes: start values, refresh, apply and the user's pick.

#include "Application.h"
#include "TComComboBox.h"
#include "TComPort.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

// The position here is also the index into Boxes::list, so the sequence must match the
// enumerators' values, which operator[] takes to run from 1. Swapping two entries would make every
// lookup of them return the wrong box.
const TComProperty kOrder[] = {TComProperty::cpPort,     TComProperty::cpBaudRate,
                               TComProperty::cpDataBits, TComProperty::cpParity,
                               TComProperty::cpStopBits, TComProperty::cpFlowControl};

// The six boxes of the window, created before the settings are read.
struct Boxes {
    // The property is set before the port, so the box knows which setting to take when it is
    // attached. Attaching already loads the port's value: applyWritesEveryBoxValue applies without
    // a refresh and still finds "COM1" in the port box.
    explicit Boxes(TComPort* port) {
        for (TComProperty property : kOrder) {
            auto box = std::make_unique<TComComboBox>();
            box->SetComProperty(property);
            box->SetComPort(port);
            list.push_back(std::move(box));
        }
    }
    // cpPort, the first entry of kOrder, has the value 1 and so reaches list[0]. There is no range
    // check.
    TComComboBox& operator[](TComProperty p) { return *list[size_t(p) - 1]; }
    void refresh() {
        for (auto& box : list)
            box->UpdateSettings();
    }
    void apply() {
        for (auto& box : list)
            box->ApplySettings();
    }
    // The user picks the entry with this text.
    void pick(TComProperty p, const QString& text) {
        // The text must match an entry exactly, case included. A missing one fails the test and
        // leaves only this helper, so the calling test still runs on to its next line.
        TComComboBox& box = (*this)[p];
        const int index = box.findText(text);
        QVERIFY(index >= 0);
        box.setCurrentIndex(index);
        // Qt emits activated only for a user's action, not for setCurrentIndex, so the signal is
        // sent by hand. The index is set first because a real pick has already changed the current
        // entry when the signal arrives.
        emit box.activated(index);
    }
    // Held by pointer because a widget can't be copied or moved; references from operator[] stay
    // good while the vector grows.
    std::vector<std::unique_ptr<TComComboBox>> list;
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for its
// namesake. No port is opened here, so the checks concern the values a TComPort stores, not a
// device.
class TestComComboBox : public QObject {
    Q_OBJECT
private slots:
    void startValues() {
        for (TComProperty property : kOrder) {
            TComComboBox box;
            box.SetComProperty(property);
            QVERIFY(!box.isEditable());
            // With no port attached, the port box lists the system's names but selects none, while
            // the other boxes start on their first entry.
            if (property == TComProperty::cpPort) {
                QCOMPARE(box.BoxValue(), QString());
                QCOMPARE(box.count(), TComPort::EnumComPorts().size());
            } else {
                QCOMPARE(box.BoxValue(), box.itemText(0));
            }
        }
        TComComboBox baud;
        baud.SetComProperty(TComProperty::cpBaudRate);
        // The count includes "Custom", which comes first and is therefore the start value.
        QCOMPARE(baud.count(), 34);
        QCOMPARE(baud.BoxValue(), QString("Custom"));
    }

    void portNamesSortedIgnoringCase() {
        const QStringList names = TComPort::EnumComPorts();
        // Starting at 1 lets a machine with no port or a single one pass without a comparison.
        for (qsizetype i = 1; i < names.size(); ++i)
            QVERIFY(names[i - 1].compare(names[i], Qt::CaseInsensitive) <= 0);
    }

    void refreshSelectsThePortsValue() {
        TComPort port;
        port.SetBaudRate(TBaudRate::brCustom);
        port.SetParity(TParity::prMark);
        port.SetStopBits(TStopBits::sbOne5StopBits);
        port.SetFlowControl(
            {true, false, TDTRFlowControl::dtrDisable, TRTSFlowControl::rtsDisable, false, false});
        Boxes boxes(&port);
        // The spy is attached after the boxes are created, so it counts only signals from the
        // refresh below.
        QSignalSpy picked(&boxes[TComProperty::cpParity], &TComComboBox::picked);
        boxes.refresh();
        QCOMPARE(boxes[TComProperty::cpBaudRate].currentText(), QString("Custom"));
        QCOMPARE(boxes[TComProperty::cpParity].BoxValue(), QString("Mark"));
        QCOMPARE(boxes[TComProperty::cpStopBits].BoxValue(), QString("1.5"));
        QCOMPARE(boxes[TComProperty::cpFlowControl].BoxValue(), QString("Custom"));
        QCOMPARE(boxes[TComProperty::cpDataBits].currentText(), QString("8"));
        QCOMPARE(picked.count(), 0);
    }

    // The mended fault: an unlisted port name survives a pick in another box.
    void unlistedPortKeptByPickElsewhere_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("pseudo-terminal") << "/dev/pts/97";
        QTest::newRow("stable name") << "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0";
        QTest::newRow("empty") << "";
    }
    void unlistedPortKeptByPickElsewhere() {
        QFETCH(QString, stored);
        TComPort port;
        Boxes boxes(&port); // refreshed from "COM1" at creation
        port.SetPort(stored);
        boxes.refresh();
        QCOMPARE(boxes[TComProperty::cpPort].currentText(), stored);
        QCOMPARE(boxes[TComProperty::cpPort].BoxValue(), stored);

        QSignalSpy picked(&boxes[TComProperty::cpBaudRate], &TComComboBox::picked);
        boxes.pick(TComProperty::cpBaudRate, "115200");
        QCOMPARE(picked.count(), 1);
        QCOMPARE(boxes[TComProperty::cpBaudRate].BoxValue(), QString("115200"));
        QCOMPARE(port.BaudRate(), TBaudRate::br9600); // never applies by itself
        // Groups the six writes as one change. The port box is written too, though nobody touched
        // it, so an unlisted name must survive in the box to come back unchanged.
        port.BeginUpdate();
        boxes.apply();
        port.EndUpdate();
        QCOMPARE(port.Port(), stored);
        QCOMPARE(port.BaudRate(), TBaudRate::br115200);
    }

    // The port that "Open" uses is the box's text: an unlisted name stands as
    // one entry after the system's ports, replaced or dropped by each refresh.
    void unlistedPortShownAfterTheList_data() {
        QTest::addColumn<QStringList>("refreshes"); // the port's names, refreshed in turn
        QTest::addColumn<QStringList>("extra");     // the entries after the system's ports
        QTest::newRow("one") << QStringList{"/dev/pts/97"} << QStringList{"/dev/pts/97"};
        QTest::newRow("replaced") << QStringList{"/dev/pts/97", "/dev/pts/98"}
                                  << QStringList{"/dev/pts/98"};
        QTest::newRow("dropped for empty") << QStringList{"/dev/pts/97", ""} << QStringList{};
        const QStringList system = TComPort::EnumComPorts();
        // The row needs a real port on the machine. Its name is lower-cased to show that listing
        // ignores case: "/dev/ttyS0" stored as "/dev/ttys0" must select the system's entry, not
        // add a second one.
        if (!system.isEmpty())
            QTest::newRow("dropped for a listed port")
                << QStringList{"/dev/pts/97", system.front().toLower()} << QStringList{};
    }
    void unlistedPortShownAfterTheList() {
        QFETCH(QStringList, refreshes);
        QFETCH(QStringList, extra);
        const QStringList system = TComPort::EnumComPorts();
        TComPort port;
        TComComboBox box;
        box.SetComProperty(TComProperty::cpPort);
        box.SetComPort(&port);
        QSignalSpy picked(&box, &TComComboBox::picked);
        for (const QString& name : refreshes) {
            port.SetPort(name);
            box.UpdateSettings();
        }
        QStringList entries;
        for (int i = 0; i < box.count(); ++i)
            entries << box.itemText(i);
        QCOMPARE(entries, system + extra);
        const QString last = refreshes.last();
        // Both sides are lower-cased because the box may show the system's spelling of a listed
        // port rather than the stored one.
        QCOMPARE(box.currentText().toLower(), last.toLower());
        QCOMPARE(box.BoxValue().toLower(), last.toLower());

        QCOMPARE(picked.count(), 0); // a refresh is never a pick
        // Picking the shown entry keeps the name.
        if (!extra.isEmpty()) {
            // The extra entry comes after the system's ports, so it has the last index. The
            // refresh has already made it current, so only the signal is needed.
            emit box.activated(box.count() - 1);
            QCOMPARE(box.BoxValue(), extra.last());
            box.ApplySettings();
            QCOMPARE(port.Port(), extra.last());
        }
    }

    void applyWritesEveryBoxValue() {
        TComPort port;
        Boxes boxes(&port);
        boxes.pick(TComProperty::cpBaudRate, "3125000");
        boxes.pick(TComProperty::cpDataBits, "6");
        boxes.pick(TComProperty::cpParity, "Space");
        boxes.pick(TComProperty::cpStopBits, "2");
        boxes.pick(TComProperty::cpFlowControl, "Hardware");
        boxes.apply();
        // No port was picked, so this is the name loaded when the box was attached, written back
        // unchanged.
        QCOMPARE(port.Port(), QString("COM1"));
        QCOMPARE(port.BaudRate(), TBaudRate::br3125000);
        QCOMPARE(port.DataBits(), TDataBits::dbSix);
        QCOMPARE(port.Parity(), TParity::prSpace);
        QCOMPARE(port.StopBits(), TStopBits::sbTwoStopBits);
        QCOMPARE(port.FlowControlChoice(), TFlowControl::fcHardware);
        // "Custom" leaves the line control as it is.
        boxes.pick(TComProperty::cpFlowControl, "Custom");
        // Only this box is applied, so the fcHardware read next can only be left from the earlier
        // apply.
        boxes[TComProperty::cpFlowControl].ApplySettings();
        QCOMPARE(port.FlowControlChoice(), TFlowControl::fcHardware);
    }
};

// The .moc include must stay at the end: the Q_OBJECT class is declared in a .cpp, so its
// generated code has to be compiled here, after the class.
MARVOLI_TEST_MAIN(TestComComboBox)
#include "tst_comcombobox.moc"
