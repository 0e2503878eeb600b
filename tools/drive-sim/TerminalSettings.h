#pragma once

#include "DriveSim.h"

// The line settings held by the terminal attributes of fd. A pty's master and
// slave share one set, so reading them on the master shows what the program set
// on its port.
LineSettings ReadTerminalSettings(int fd);
