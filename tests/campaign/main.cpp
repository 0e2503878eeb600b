// fault-campaign: seeded random runs of marvoli-dump against simulated drives
// on ptys, with layouts, pacing and faults drawn for each run; every run's
// dump, state file and summary are checked against the drive's memory.
// Prints the figures by cause and, for each bad run, how to repeat it. Exit
// 0 when no run went wrong.

#include "CampaignReport.h"
#include "FaultFamilies.h"
#include "RunVerdict.h"
#include "Scenario.h"
#include "ScenarioRun.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QProcess>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

SimFeatures FeaturesOf(const QString& sim) {
    QProcess help;
    help.start(sim, {"--help"});
    help.waitForFinished();
    const QByteArray text = help.readAllStandardOutput();
    return {.ignoredCommands = text.contains("--seg-ignored") && text.contains("--adr-ignored"),
            .losePlace = text.contains("--lose-place-after"),
            .garbleKinds = text.contains("--garble "),
            .bareAnswers =
                text.contains("--bare-answers") && text.contains("--status-before-prompt")};
}

int Number(const QCommandLineParser& parser, const QString& name) {
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < 0) {
        std::fprintf(stderr, "fault-campaign: --%s needs a number\n", qPrintable(name));
        std::exit(2);
    }
    return value;
}

// Whether making the run again without its families can tell more than its
// findings do: not when another drive's bytes are all that is wrong (the
// flow itself is the cause) or a port refused for its relative path, nor after a hang (each try
// would hang again).
bool WorthIsolating(const RunRecord& record) {
    bool open = false;
    for (const Finding& f : record.verdict.findings) {
        if (f.cause.startsWith("tool did not end"))
            return false;
        open = open || !(f.cause.contains("another drive") || f.cause.contains("relative path") ||
                         f.cause.startsWith("exit 0 with"));
    }
    return open;
}

// The bad run made again without each of its families in turn.
void Isolate(RunRecord& record, const CampaignTools& tools) {
    record.isolated = true;
    for (FaultFamily family : FamiliesOf(record.scenario)) {
        const Scenario variant = Without(record.scenario, family);
        const RunVerdict verdict = Judge(variant, RunScenario(variant, tools));
        Cure cure{family};
        for (int k = 0; k < 3; ++k)
            if (record.verdict.Count(Finding::Kind(k)) > 0 && verdict.Count(Finding::Kind(k)) == 0)
                cure.kinds |= 1 << k;
        record.cures << cure;
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Seeded random runs of marvoli-dump against simulated drives, checked against the "
        "drives' memory.");
    parser.addHelpOption();
    parser.addOptions({
        {"runs", "Runs to make (default 40).", "N", "40"},
        {"jobs", "Runs at a time (default 3).", "N", "3"},
        {"seed", "The campaign's seed: run i has seed SEED * 100000 + i (default 1).", "SEED", "1"},
        {"only", "Make the one run of this run seed.", "SEED"},
        {"keep", "With --only: run in FOLDER and keep it.", "FOLDER"},
        {"no-isolate", "Do not make bad runs again without each of their fault families."},
        {"dump", "The marvoli-dump program.", "PATH", MARVOLI_DUMP_PATH},
        {"sim", "The drive-sim program.", "PATH", DRIVE_SIM_PATH},
    });
    parser.process(app);

    const CampaignTools tools{parser.value("dump"), parser.value("sim")};
    const SimFeatures features = FeaturesOf(tools.sim);
    QList<quint32> seeds;
    if (parser.isSet("only")) {
        seeds << quint32(Number(parser, "only"));
    } else {
        const quint32 base = quint32(Number(parser, "seed")) * 100000;
        for (int i = 0; i < Number(parser, "runs"); ++i)
            seeds << base + quint32(i);
    }
    const QString keep = parser.isSet("only") ? parser.value("keep") : QString();
    const int jobs = qMax(1, Number(parser, "jobs"));
    const bool isolate = !parser.isSet("no-isolate");
    std::fprintf(
        stderr, "fault-campaign: %lld runs, %d at a time%s%s%s%s\n", qsizetype(seeds.size()), jobs,
        features.ignoredCommands ? ", ignored commands" : "",
        features.losePlace ? ", lost place" : "", features.garbleKinds ? ", kinds of garbling" : "",
        features.bareAnswers ? ", bare answers" : "");

    QList<RunRecord> records(seeds.size());
    std::atomic<int> next{0};
    std::mutex printing;
    int done = 0;
    const auto work = [&] {
        for (int i = next++; i < seeds.size(); i = next++) {
            RunRecord record;
            record.scenario = Scenario::Draw(seeds[i], features);
            record.outcome = RunScenario(record.scenario, tools, keep);
            record.verdict = Judge(record.scenario, record.outcome);
            if (isolate && WorthIsolating(record))
                Isolate(record, tools);
            std::lock_guard lock(printing);
            std::fprintf(stderr, "[%d/%lld] seed %u %s: %s, %.1f s\n", ++done,
                         qsizetype(seeds.size()), seeds[i], qPrintable(record.scenario.flow),
                         record.verdict.Bad() ? "BAD" : "ok", record.outcome.seconds);
            records[i] = std::move(record);
        }
    };
    std::vector<std::thread> threads;
    for (int j = 0; j < qMin<int>(jobs, int(seeds.size())); ++j)
        threads.emplace_back(work);
    for (std::thread& thread : threads)
        thread.join();

    CampaignReport report(records);
    QTextStream out(stdout);
    report.Print(out);
    return report.Clean() ? 0 : 1;
}
