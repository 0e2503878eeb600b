// Moves the drive's console and the PC port to another rate together.
#include "uMain.h"

#include "DriveBaudSwitch.h"
#include "OperationScope.h"
#include "TComComboBox.h"
#include "TComPort.h"

#include <QComboBox>
#include <QPushButton>
#include <QScopeGuard>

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
    OperationScope operation(*this, OperationScope::Kind::BaudSwitch);
    // The box shows the port's rate also when the switch failed after moving it.
    auto shown = qScopeGuard([this] { cbBaudRate->UpdateSettings(); });
    SetDriveBaud(selectedIndex(cbBaud));
}

void TfmMain::SetDriveBaud(int Index) {
    SwitchDriveBaud(m_console, Index,
                    [this](int index) { ComPort->SetBaudRate(rateForIndex(index)); });
}
