#pragma once

#include "DriveSim.h"

#include <memory>

// A simulated drive that has started; a drive that cannot start ends the suite.
std::unique_ptr<DriveSim> startSim(DriveSimOptions options = {});
