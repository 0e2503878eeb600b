#pragma once

// One run of the campaign, drawn from its seed: the drive (and the second
// drive that may take its link), the range and the marvoli-dump steps run
// against it one after another (a dump, a kill, a resume, a verify, a forced
// rerun).

#include "DriveSim.h"

#include <QList>
#include <QString>
#include <QStringList>

struct ToolStep {
    QString name;
    QStringList args;           // after the port
    int killAfterBlocks = -1;   // SIGKILL once the state file has this many blocks done
    int killAfterMs = -1;       // SIGKILL this long after the start
    bool restartDrive = false;  // the drive is started anew first: a power cycle, its faults fresh
    bool waitForReturn = false; // the yanked drive's link is back before the step starts
    bool secondDriveBefore = false; // the second drive holds the link when the step starts
    bool secondDriveDuring = false; // the second drive takes the link once the first has gone
};

// What drive-sim can do beyond its long-standing options, found from its --help.
struct SimFeatures {
    bool ignoredCommands = false;
    bool losePlace = false;
    bool garbleKinds = false;
    bool bareAnswers = false; // and a prompt right after a status line
};

struct Scenario {
    quint32 seed = 0;
    QString flow;
    QByteArray area = "DF";
    DriveSimOptions drive;
    bool hasSecond = false;
    DriveSimOptions second;
    quint32 start = 0;
    quint32 len = 0;
    int retries = 3;
    QList<ToolStep> steps;
    // The tool is given the drive's link as a path relative to its folder.
    bool relativePort = false;

    int Blocks() const { return int((quint64(len) + 127) / 128); }
    quint32 BlockAddress(int index) const { return start + quint32(index) * 128; }
    bool Linked() const { return !drive.links.isEmpty(); }
    // Whether a later step starts the drive anew, so that any block may meet
    // the first of its positioning faults.
    bool RestartsDrive() const;
    bool EndsWithVerify() const;

    static Scenario Draw(quint32 seed, const SimFeatures& features);
};
