#pragma once

// A simulated drive's options as drive-sim's command line, so that the
// campaign runs drive-sim as a technician would and prints the exact line of
// a run that went wrong.

#include "DriveSim.h"

#include <QString>
#include <QStringList>

// The file an area's image is written to: imagePrefix, the area, ".img".
QString ImageFile(const QString& imagePrefix, const QByteArray& area);

QStringList DriveSimArgs(const DriveSimOptions& options, const QString& imagePrefix);
