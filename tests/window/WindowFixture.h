#pragma once

// What window suites share: the window opened on a simulated drive, a click
// that waits for its handler, and a file read whole.

#include "Deferred.h"
#include "DriveSim.h"
#include "TComPort.h"
#include "uMain.h"

#include <QAbstractButton>
#include <QFile>
#include <QTest>
#include <exception>
#include <memory>

// Shows the window (showing loads "Terminal.ini"), points the port at the
// simulated drive, started here if it is not yet running, and opens it.
// True when the port is open; an error is printed and gives false.
inline bool openOn(TfmMain& fm, DriveSim& sim) {
    if (sim.SlavePath().isEmpty() && !sim.Start()) {
        qWarning("The simulated drive did not start: %s", qPrintable(sim.ErrorString()));
        return false;
    }
    fm.show();
    try {
        fm.ComPort->SetPort(sim.SlavePath());
        fm.Button_OpenClick(nullptr);
    } catch (const std::exception& error) {
        qWarning("Opening %s failed: %s", qPrintable(sim.SlavePath()), error.what());
        return false;
    }
    return fm.ComPort->Connected();
}

// Clicks the button and processes events until the handler posted by the
// click has returned (an error box it raised included, answered by a
// ModalAnswerer). Handlers posted in order run in order, so a marker posted
// after the click runs after the handler has started; the wait checks it only
// once the outermost event processing, and with it the handler, has returned.
inline void click(QAbstractButton* b) {
    b->click();
    auto ran = std::make_shared<bool>(false);
    Defer([ran] { *ran = true; });
    if (!QTest::qWaitFor([ran] { return *ran; }, 30000))
        qWarning("The handler of \"%s\" did not return", qPrintable(b->text()));
}

// The whole file, empty when it cannot be read.
inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
