#pragma once

// The floor for a dump: the blocking client sends a dump's commands (the two
// start commands, then segment, address and read command for each block) to
// a simulated drive, as fast as the console answers them.

#include <QByteArray>
#include <QString>

// From the drive's last write of an answer to its first read of the next
// command, in microseconds.
struct Turnaround {
    double medianUs = 0;
    double meanUs = 0;
    // From the drive's first read of the dump's commands to its last write.
    double driveSpanS = 0;
};

struct FloorRun {
    double wall = 0;
    double cpu = 0;
    int timeouts = 0;
    qint64 answerBytes = 0;
    quint32 blocks = 0; // sent
    Turnaround turnaround;
    bool started = false;
    QString error;
    double BlocksPerSecond(quint32 blocks) const { return blocks / wall; }
};

FloorRun FloorDump(const QString& device, const QByteArray& readCmd, quint32 start, quint32 bytes);
