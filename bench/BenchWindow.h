#pragma once

// The window under measurement, as a user has it: shown offscreen, its port
// on a simulated drive.

#include <QString>

class DriveSim;
class TfmMain;
enum class TBaudRate;

// Before the Application: widgets without a display unless one was asked for.
void UseOffscreenPlatform();

// Starts the simulated drive, closes the window's port if it is open, points
// it at the drive at the given rate and opens it. Prints why and returns false
// when that fails.
bool OpenOn(TfmMain& fm, DriveSim& sim, TBaudRate rate);

// Handles events for this long.
void PumpFor(int milliseconds);

// The traffic log's size, -1 when it does not exist.
qint64 FileSize(const QString& path);
