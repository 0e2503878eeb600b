// Moves the drive's console and the PC port to another rate together.
#include "uMain.h"

#include "BusyScope.h"
#include "DriveBaudSwitch.h"
#include "TComComboBox.h"
#include "TComPort.h"

#include <QComboBox>
#include <QPushButton>

namespace {
TBaudRate rateForIndex(int index) {
    switch (index) {
    case 1:
        return TBaudRate::br19200;
    case 2:
        return TBaudRate::br38400;
    case 3:
        return TBaudRate::br57600;
    case 4:
        return TBaudRate::br115200;
    case 5:
        return TBaudRate::br230400;
    default:
        return TBaudRate::br9600;
    }
}

// Typed text that is not the selected entry selects none.
int selectedIndex(const QComboBox* box) {
    const int index = box->currentIndex();
    return index >= 0 && box->itemText(index) == box->currentText() ? index : -1;
}
} // namespace

void TfmMain::btBaud2Click(QObject*) {
    BusyScope busy(*this);
    btBaud2->setEnabled(false);
    SetDriveBaud(selectedIndex(cbBaud));
    cbBaudRate->UpdateSettings();
    btBaud2->setEnabled(true);
}

void TfmMain::SetDriveBaud(int Index) {
    SwitchDriveBaud(m_console, Index,
                    [this](int index) { ComPort->SetBaudRate(rateForIndex(index)); });
}
