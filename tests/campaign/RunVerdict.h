#pragma once

// What a run's files and summaries say, held against what is true: the dump
// block by block against the drive's memory, the state file's claims, the
// exit code and the JSON summary. Each finding names its cause, from the
// faults that the run drew and from whose bytes a wrong block holds.

#include "Scenario.h"
#include "ScenarioRun.h"

#include <QList>
#include <QString>

struct Finding {
    enum Kind { WrongBlock, NeedlessFill, WrongSummary };
    Kind kind = WrongBlock;
    QString cause;
    QString detail;
};

struct RunVerdict {
    QList<Finding> findings;
    int Count(Finding::Kind kind) const;
    bool Bad() const { return !findings.isEmpty(); }
};

RunVerdict Judge(const Scenario& scenario, const RunOutcome& outcome);
