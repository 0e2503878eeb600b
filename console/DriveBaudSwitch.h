#pragma once

#include <functional>

class ConsoleExchange;

// Moves the drive's console to another rate and then the PC port with it:
// "MD" and the rate index, a pause while the drive switches, the port's new
// rate through setPortRate(index), then a CR at the new rate. Whether the
// drive took the new rate is not checked; a line error leaves it as raised.
void SwitchDriveBaud(ConsoleExchange& exchange, int index,
                     const std::function<void(int index)>& setPortRate);
