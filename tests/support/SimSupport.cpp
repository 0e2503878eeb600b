/*
 * Hands over a simulator that has already started; a failed start aborts through qFatal.
 */
#include "SimSupport.h"

#include <QtGlobal>

std::unique_ptr<DriveSim> startSim(DriveSimOptions options) {
    auto sim = std::make_unique<DriveSim>(std::move(options));
    if (!sim->Start())
        qFatal("simulated drive: %s", qPrintable(sim->ErrorString()));
    return sim;
}
