#include "BenchWindow.h"

#include "DriveSim.h"
#include "TComPort.h"
#include "uMain.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cstdio>
#include <exception>
#include <sys/stat.h>

void UseOffscreenPlatform() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

bool OpenOn(TfmMain& fm, DriveSim& sim, TBaudRate rate) {
    if (sim.SlavePath().isEmpty() && !sim.Start()) {
        std::fprintf(stderr, "The simulated drive did not start: %s\n",
                     qPrintable(sim.ErrorString()));
        return false;
    }
    if (!fm.isVisible())
        fm.show();
    try {
        if (fm.ComPort->Connected())
            fm.Button_OpenClick(nullptr);
        fm.ComPort->SetPort(sim.SlavePath());
        fm.ComPort->SetBaudRate(rate);
        fm.Button_OpenClick(nullptr);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Opening %s failed: %s\n", qPrintable(sim.SlavePath()), error.what());
        return false;
    }
    return fm.ComPort->Connected();
}

void PumpFor(int milliseconds) {
    const QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents,
                                        int(deadline.remainingTime()));
}

qint64 FileSize(const QString& path) {
    struct stat info {};
    return stat(path.toLocal8Bit().constData(), &info) == 0 ? qint64(info.st_size) : -1;
}
