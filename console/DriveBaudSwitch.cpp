#include "DriveBaudSwitch.h"

#include "ConsoleExchange.h"
#include "ConsoleText.h"

#include <QByteArray>

namespace {
// The drive needs this pause after "MD" before it listens at the new rate.
constexpr int kSwitchPauseMs = 200;
// Further time, with events handled, for the drive to finish its switch.
constexpr int kSwitchSettleMs = 150;
} // namespace

void SwitchDriveBaud(ConsoleExchange& exchange, int index,
                     const std::function<void(int index)>& setPortRate) {
    const QByteArray cr(1, '\r');
    exchange.SendCommand(cr, QByteArray(1, Prompt));
    exchange.SendCommand("MD" + QByteArray::number(index) + cr, QByteArray());
    ConsoleExchange::Pause(kSwitchPauseMs);
    ConsoleExchange::Pause(kSwitchSettleMs);
    setPortRate(index);
    exchange.SendCommand(cr, QByteArray(1, Prompt));
}
