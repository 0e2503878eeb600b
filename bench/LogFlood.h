#pragma once

// Feeds a simulated drive's output with TextFlood pieces while the window
// runs its event loop, and follows the traffic log until it holds them all.
// The feeder keeps only a bounded amount sent but not yet logged, and clears
// the drive's records as it goes, so that neither the text nor the records
// count in the process's memory figures.

#include <QString>
#include <functional>

class DriveSim;
class TextFlood;

struct FloodPlan {
    qint64 pieces = -1;       // this many pieces; -1: as many as feedSeconds allows
    double feedSeconds = 0;   // with pieces -1: go on feeding for this long
    qint64 aheadBytes = 0;    // at most this much fed and not yet in the log
    int checkMs = 20;         // how often the feeder looks at the log
    double stallSeconds = 15; // the log not growing for this long ends the run
};

struct FloodResult {
    qint64 pieces = 0;     // pieces fed
    qint64 bytes = 0;      // bytes fed
    qint64 logged = 0;     // bytes in the log at the end
    bool complete = false; // the log reached every byte fed
    double seconds = 0;    // from the first byte fed to the check that saw the log complete
    double guiCpu = 0;     // GUI thread, the feeder's own work taken out
    double feederCpu = 0;  // the feeder's work on the GUI thread
    double processCpu = 0; // every thread
    double programCpu = 0; // the program's threads, the feeder's work taken out
};

// onCheck runs at every look with the seconds since the start and the bytes logged.
FloodResult RunFlood(DriveSim& sim, const TextFlood& text, const QString& logPath,
                     const FloodPlan& plan,
                     const std::function<void(double, qint64)>& onCheck = {});
