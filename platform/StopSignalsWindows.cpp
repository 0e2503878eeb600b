// StopSignals on Windows: the console's control events. The system calls the
// handler on a thread of its own, which queues the request to the event loop.
// Ctrl-C and Ctrl-Break return at once. Closing the console (and logging off,
// shutting down) ends the process as soon as the handler returns, so for
// those the handler does not return: it waits while the tool finishes its
// block, saves the state and switches the drive back, and the tool's exit
// ends the process (Windows allows a few seconds for it).
#include "StopSignals.h"

#include <QMetaObject>

#include <io.h>
#include <windows.h>

namespace {
StopSignals* g_instance = nullptr;

BOOL WINAPI consoleHandler(DWORD event) {
    QMetaObject::invokeMethod(g_instance, "countRequest", Qt::QueuedConnection);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(INFINITE);
    return TRUE;
}
} // namespace

StopSignals::StopSignals() {
    g_instance = this;
    SetConsoleCtrlHandler(consoleHandler, TRUE);
}

StopSignals::~StopSignals() {
    SetConsoleCtrlHandler(consoleHandler, FALSE);
    g_instance = nullptr;
}

bool IsTerminal(int fd) {
    return _isatty(fd) != 0;
}
