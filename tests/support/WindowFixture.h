#pragma once

// What window suites and benchmarks share: the window opened on a simulated
// drive and a click that waits for its handler.

#include "DriveSim.h"
#include "TComPort.h"
#include "TTermPane.h"
#include "TestSupport.h"
#include "uMain.h"

#include <QAbstractButton>
#include <QStringList>
#include <QTimer>
#include <exception>
#include <functional>
#include <optional>

// Shows the window (showing loads "Terminal.ini"), closes its port if it is
// open, points the port at the simulated drive, started here if it is not yet
// running, at the given rate (else the one it has) and opens it. True when the
// port is open; an error is printed and gives false.
inline bool openOn(TfmMain& fm, DriveSim& sim, std::optional<TBaudRate> rate = std::nullopt) {
    if (sim.SlavePath().isEmpty() && !sim.Start()) {
        qWarning("The simulated drive did not start: %s", qPrintable(sim.ErrorString()));
        return false;
    }
    if (!fm.isVisible())
        fm.show();
    try {
        if (fm.ComPort->Connected())
            fm.Button_OpenClick(nullptr);
        fm.ComPort->SetPort(sim.SlavePath());
        if (rate)
            fm.ComPort->SetBaudRate(*rate);
        fm.Button_OpenClick(nullptr);
    } catch (const std::exception& error) {
        qWarning("Opening %s failed: %s", qPrintable(sim.SlavePath()), error.what());
        return false;
    }
    return fm.ComPort->Connected();
}

// Clicks the button and processes events until the handler posted by the
// click has returned (an error box it raised included, answered by a
// ModalAnswerer).
inline void click(QAbstractButton* b) {
    b->click();
    if (!settle())
        qWarning("The handler of \"%s\" did not return", qPrintable(b->text()));
}

// The pane's lines as they read, without the empty line that follows a last
// line end (the program's own lines end in one).
inline QStringList paneLines(const TfmMain& fm) {
    QString text = fm.reTerm->toPlainText();
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.split(u'\n');
}

// Runs action once, from the event loop, as soon as cond holds: an operation
// runs inside the click that started it, and this looks from inside its waits.
inline void once(QObject* owner, std::function<bool()> cond, std::function<void()> action) {
    auto* timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, owner, [timer, cond, action] {
        if (!cond())
            return;
        timer->stop();
        action();
    });
    timer->start(2);
}
