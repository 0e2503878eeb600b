#include "StopSignals.h"

// What every system shares; the system's handler is each system's own
// (StopSignalsPosix.cpp, StopSignalsWindows.cpp).

void StopSignals::countRequest() {
    ++m_count;
    if (OnStop)
        OnStop(m_count);
}
