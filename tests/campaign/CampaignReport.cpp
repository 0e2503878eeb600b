/*
 * Turns finished runs into a text report, and a scenario into the shell lines that make it again.
 * Print writes the totals, then the findings grouped by cause, then what the repeats without a
 * fault family showed, and last a section for each bad run, which ends with the lines from
 * ReproLines. Nothing here runs a tool or changes a record: verdicts, outcomes and cures come
 * complete with the records and are counted afresh at each call. Counts by kind of finding travel
 * in arrays of three indexed by Finding::Kind, and the bits of Cure::kinds follow the same order.
 */
#include "CampaignReport.h"

#include "DriveSimArgs.h"

#include <QMap>
#include <QRegularExpression>
#include <QVariant>
#include <algorithm>

namespace {

// The order must match Finding::Kind: PrintTotals pairs name k with the count of kind k, and
// PrintBadRun picks the name by the bit's place in Cure::kinds.
const char* const kKindNames[] = {"wrong blocks counted good", "needless fills", "wrong summaries"};

// An empty argument does not match, as the pattern wants at least one character, and so comes out
// as '' instead of vanishing from the line.
QString Quoted(const QString& arg) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:=,+-]+$"));
    if (plain.match(arg).hasMatch())
        return arg;
    // A quote cannot stand inside single quotes, so the text is closed, an escaped quote added and
    // the text opened again: it's becomes 'it'\''s'.
    return '\'' + QString(arg).replace('\'', QStringLiteral("'\\''")) + '\'';
}

QString Line(const QString& program, const QStringList& args) {
    QStringList words{program};
    for (const QString& arg : args)
        words << Quoted(arg);
    return words.join(' ');
}

// A table row: the name left-aligned in width, then the cells right-aligned.
QString TableRow(const QString& name, int width, const QList<QVariant>& cells) {
    // A negative field width aligns left. A name longer than the width is not cut but pushes its
    // cells to the right, so the widths passed in must fit the longest name.
    QString row = QStringLiteral("%1").arg(name, -width);
    for (const QVariant& cell : cells)
        row += QStringLiteral(" %1").arg(cell.toString(), 6);
    return row + '\n';
}

} // namespace

QStringList ReproLines(const Scenario& s) {
    const QString folder = QStringLiteral("$RUN");
    DriveSimOptions first = s.drive;
    DriveSimOptions second = s.second;
    // Both drives get the same link, the first drive's, so that the second can appear at the path
    // the first one had. This reads links[0], so a linked scenario needs at least one link.
    if (s.Linked())
        first.links = second.links = {folder + '/' + s.drive.links[0]};
    QStringList lines;
    lines << Line("drive-sim", DriveSimArgs(first, ImagePrefix(folder, false)));
    if (s.hasSecond)
        lines << "second drive, once the first has gone: " +
                     Line("drive-sim", DriveSimArgs(second, ImagePrefix(folder, true)));
    // A relative port is the bare link name, which resolves only when the tool runs in the run's
    // folder; otherwise a linked run names the link with its folder. A run without either has no
    // path to print.
    const QString port = s.relativePort ? s.drive.links[0]
                         : s.Linked()   ? first.links[0]
                                        : QStringLiteral("PORT");
    for (int i = 0; i < s.steps.size(); ++i) {
        const ToolStep& step = s.steps[i];
        // What the command line itself cannot say, such as a kill or a change of drive, is put
        // behind a # at its end, where a shell skips it.
        QStringList notes;
        if (step.restartDrive)
            notes << "drive-sim started anew first";
        if (step.waitForReturn)
            notes << "after the drive is back";
        if (step.secondDriveBefore)
            notes << "the second drive on the link";
        if (step.secondDriveDuring)
            notes << "the second drive takes the link while it runs";
        // Zero is a real setting here and is noted; a negative value means no kill.
        if (step.killAfterBlocks >= 0)
            notes << QStringLiteral("kill -9 after %1 blocks").arg(step.killAfterBlocks);
        if (step.killAfterMs >= 0)
            notes << QStringLiteral("kill -9 after %1 ms").arg(step.killAfterMs);
        lines << QStringLiteral("step %1: %2%3")
                     .arg(i + 1)
                     .arg(Line("marvoli-dump", QStringList{port} + step.args))
                     .arg(notes.isEmpty() ? QString() : "   # " + notes.join("; "));
    }
    return lines;
}

// With no runs at all this is true.
bool CampaignReport::Clean() const {
    return std::none_of(m_runs.begin(), m_runs.end(),
                        [](const RunRecord& r) { return r.verdict.Bad(); });
}

void CampaignReport::Print(QTextStream& out) const {
    PrintTotals(out);
    PrintCauses(out);
    PrintCures(out);
    for (const RunRecord& run : m_runs)
        if (run.verdict.Bad())
            PrintBadRun(out, run);
}

void CampaignReport::PrintTotals(QTextStream& out) const {
    int blocks = 0, steps = 0, bad = 0, kinds[3] = {0, 0, 0};
    double seconds = 0;
    QMap<QString, QPair<int, int>> flows; // runs, bad runs
    // A run's blocks are added once, however many steps it has, while its tool runs are counted
    // step by step.
    for (const RunRecord& run : m_runs) {
        blocks += run.scenario.Blocks();
        steps += int(run.outcome.steps.size());
        seconds += run.outcome.seconds;
        bad += run.verdict.Bad();
        for (int k = 0; k < 3; ++k)
            kinds[k] += run.verdict.Count(Finding::Kind(k));
        // The first run of a flow creates its pair with both counts at 0. The map keeps the flows
        // sorted by name, which is the order of the table.
        auto& flow = flows[run.scenario.flow];
        ++flow.first;
        flow.second += run.verdict.Bad();
    }
    out << QStringLiteral("runs %1, tool runs %2, blocks in the ranges %3, %4 s of runs\n")
               .arg(m_runs.size())
               .arg(steps)
               .arg(blocks)
               .arg(seconds, 0, 'f', 0);
    out << QStringLiteral("bad runs %1; %2 %3; %4 %5; %6 %7\n\n")
               .arg(bad)
               .arg(kKindNames[0])
               .arg(kinds[0])
               .arg(kKindNames[1])
               .arg(kinds[1])
               .arg(kKindNames[2])
               .arg(kinds[2]);
    out << TableRow("flow", 28, {"runs", "bad"});
    for (auto it = flows.begin(); it != flows.end(); ++it)
        out << TableRow(it.key(), 28, {it.value().first, it.value().second});
    out << '\n';
}

void CampaignReport::PrintCauses(QTextStream& out) const {
    struct Row {
        int runs = 0;
        int count[3] = {0, 0, 0};
    };
    QMap<QString, Row> rows;
    for (const RunRecord& run : m_runs) {
        // Starts empty for each run, so that a cause counts a run once but every finding: two
        // wrong blocks and one needless fill of one cause in one run give runs 1, wrong 2, fills
        // 1.
        QSet<QString> seen;
        for (const Finding& f : run.verdict.findings) {
            Row& row = rows[f.cause];
            ++row.count[f.kind];
            if (!seen.contains(f.cause)) {
                seen.insert(f.cause);
                ++row.runs;
            }
        }
    }
    if (rows.isEmpty())
        return;
    QList<QString> causes = rows.keys();
    // The most widespread causes come first; the order among causes with equal runs is not fixed,
    // as std::sort is not stable. The names are the keys of rows, so these lookups add no entries.
    std::sort(causes.begin(), causes.end(),
              [&](const QString& a, const QString& b) { return rows[a].runs > rows[b].runs; });
    out << TableRow("cause", 76, {"runs", "wrong", "fills", "summ."});
    for (const QString& cause : causes) {
        const Row& row = rows[cause];
        out << TableRow(cause, 76, {row.runs, row.count[0], row.count[1], row.count[2]});
    }
    out << '\n';
}

void CampaignReport::PrintCures(QTextStream& out) const {
    struct Row {
        int present = 0; // bad runs made again without it
        int cured[3] = {0, 0, 0};
    };
    // Keyed by the family's number, so the table follows the order of FaultFamily.
    QMap<int, Row> rows;
    int isolated = 0;
    for (const RunRecord& run : m_runs) {
        if (!run.isolated)
            continue;
        ++isolated;
        for (const Cure& cure : run.cures) {
            Row& row = rows[int(cure.family)];
            // A family that was taken out and cured nothing still counts as tried, which makes the
            // cured columns readable as shares of this one.
            ++row.present;
            // Takes bit k of the mask: kinds 5, binary 101, adds 1 to wrong blocks and to wrong
            // summaries and 0 to needless fills.
            for (int k = 0; k < 3; ++k)
                row.cured[k] += (cure.kinds >> k) & 1;
        }
    }
    if (isolated == 0)
        return;
    out << QStringLiteral("%1 bad runs made again without each fault family; runs cured of "
                          "each kind of finding:\n")
               .arg(isolated);
    out << TableRow("family", 40, {"tried", "wrong", "fills", "summ."});
    for (auto it = rows.begin(); it != rows.end(); ++it)
        out << TableRow(FamilyName(FaultFamily(it.key())), 40,
                        {it->present, it->cured[0], it->cured[1], it->cured[2]});
    out << '\n';
}

void CampaignReport::PrintBadRun(QTextStream& out, const RunRecord& run) const {
    const Scenario& s = run.scenario;
    out << QStringLiteral("bad run, seed %1 (%2): %3 wrong, %4 needless fills, %5 wrong summaries")
               .arg(s.seed)
               .arg(s.flow)
               .arg(run.verdict.Count(Finding::WrongBlock))
               .arg(run.verdict.Count(Finding::NeedlessFill))
               .arg(run.verdict.Count(Finding::WrongSummary));
    QStringList exits;
    // A killed step shows the word in place of its exit code, so that the kill is not read as a
    // result of the tool.
    for (const StepOutcome& step : run.outcome.steps)
        exits << (step.killed ? QStringLiteral("killed") : QString::number(step.exitCode));
    out << "; exits " << exits.join(' ') << "; states " << run.outcome.states << '\n';
    for (const Finding& f : run.verdict.findings)
        out << "  " << f.cause << (f.detail.isEmpty() ? QString() : ": " + f.detail) << '\n';
    QStringList cured;
    for (const Cure& cure : run.cures) {
        QStringList kinds;
        for (int k = 0; k < 3; ++k)
            if ((cure.kinds >> k) & 1)
                kinds << kKindNames[k];
        // Families tried without effect are left out here, though PrintCures counts them as tried.
        if (!kinds.isEmpty())
            cured << FamilyName(cure.family) + " (" + kinds.join(", ") + ")";
    }
    // The line is missing for a run that was not made again, so that "no single family" is said
    // only where the families were really tried one by one.
    if (run.isolated)
        out << "  cured without: "
            << (cured.isEmpty() ? QStringLiteral("no single family") : cured.join("; ")) << '\n';
    out << "  repeat: fault-campaign --only " << s.seed
        << " --keep DIR, or by hand in RUN=DIR (the tool run in it):\n";
    for (const QString& line : ReproLines(s))
        out << "    " << line << '\n';
}
