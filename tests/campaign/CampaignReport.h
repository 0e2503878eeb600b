#pragma once

// The campaign's figures: totals, findings by cause, and for every bad run
// its seed and the exact command lines that repeat it.

#include "FaultFamilies.h"
#include "RunVerdict.h"
#include "Scenario.h"
#include "ScenarioRun.h"

#include <QList>
#include <QTextStream>

// A family whose removal cured kinds of finding (bits by Finding::Kind).
struct Cure {
    FaultFamily family;
    int kinds = 0;
};

struct RunRecord {
    Scenario scenario;
    RunOutcome outcome;
    RunVerdict verdict;
    bool isolated = false; // made again without each of its families
    QList<Cure> cures;
};

class CampaignReport {
public:
    explicit CampaignReport(QList<RunRecord> runs) : m_runs(std::move(runs)) {}
    void Print(QTextStream& out) const;
    bool Clean() const;

private:
    void PrintTotals(QTextStream& out) const;
    void PrintCauses(QTextStream& out) const;
    void PrintCures(QTextStream& out) const;
    void PrintBadRun(QTextStream& out, const RunRecord& run) const;
    QList<RunRecord> m_runs;
};

// A run's command lines, for a shell: the drives and the tool's steps.
QStringList ReproLines(const Scenario& scenario);
