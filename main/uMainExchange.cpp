// The window's command exchange: the console engine's, at raised priority.
#include "uMain.h"

#include "ThreadPriority.h"

namespace {
// Built on first use and shared by all calls, so a raise and its later restore act on the same
// object.
ThreadPriority& priority() {
    static ThreadPriority instance;
    return instance;
}
} // namespace

void TfmMain::Timer1Timer(QObject*) {
    m_console.Tick();
}

// Switching off asks for a restore through RestoreWhenIdle.
void TfmMain::SetHighPriority(bool On) {
    if (On)
        priority().Raise();
    else
        priority().RestoreWhenIdle();
}

bool TfmMain::SendCommand(const QByteArray& Command, const QByteArray& Awaited) {
    return m_console.SendCommand(Command, Awaited);
}

bool TfmMain::WaitAnswer(const QByteArray& Awaited) {
    return m_console.WaitAnswer(Awaited);
}
