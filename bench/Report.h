#pragma once

// What a benchmark prints: one figure a line, then PASS or FAIL for each goal
// and each correctness check. A failed check makes the exit code 1; a missed
// speed goal only prints FAIL.

#include <QString>

class Report {
public:
    void Section(const QString& title);
    void Note(const QString& text);
    void Figure(const QString& name, double value, const QString& unit, int decimals = 3);
    void Goal(const QString& goal, bool met, const QString& measured);
    void Check(const QString& check, bool ok, const QString& detail = {});
    int ExitCode() const;

private:
    int m_goalsMissed = 0;
    int m_checksFailed = 0;
};

// "12.3 MB" style sizes of KiB figures.
QString MiB(qint64 kb);
