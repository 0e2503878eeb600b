#pragma once

// Runs one scenario for real: drive-sim processes on ptys, marvoli-dump
// processes in a temporary folder of the run's own, steps one after another,
// kills where drawn; then takes the dump file, the state file and each
// step's JSON summary as they were left.

#include "Scenario.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

struct CampaignTools {
    QString dump;
    QString sim;
};

struct StepOutcome {
    int exitCode = -1;
    bool crashed = false;
    bool killed = false; // by the campaign, as the step was drawn
    bool hung = false;   // did not end within its time and was killed
    QByteArray err;
    QJsonObject json; // empty when the step wrote none
    double seconds = 0;
};

struct RunOutcome {
    QString error; // the run could not be set up (a drive that did not start)
    QList<StepOutcome> steps;
    QByteArray dump;
    QByteArray states; // one byte per block, from the state file
    double seconds = 0;
    bool secondDriveStarted = false; // the second drive took the link
    int goodBeforeSecond = 0;        // blocks good in the state file when it did
};

// The start of the image files' names of a run, in its folder.
QString ImagePrefix(const QString& folder, bool second);

// keepIn: a folder to run in and keep (empty: a temporary one, removed after).
RunOutcome RunScenario(const Scenario& scenario, const CampaignTools& tools,
                       const QString& keepIn = {});
