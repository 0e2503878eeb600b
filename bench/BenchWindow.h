#pragma once

// The window under measurement, as a user has it: shown offscreen, its port
// on a simulated drive (openOn of the test support).

#include <QString>

// Before the Application: widgets without a display unless one was asked for.
void UseOffscreenPlatform();

// The traffic log's size, -1 when it does not exist.
qint64 FileSize(const QString& path);
