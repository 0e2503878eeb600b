/*
 * Plays a scenario in one folder: images are written, the simulated drive is started, the tool's
 * steps run one after another, and what they leave is read once the drives are stopped. Runner
 * shares the two processes and the count of good blocks between Run and RunStep, because the
 * second drive may take the link either between steps or while a step is running.
 */
#include "ScenarioRun.h"

#include "DriveSimArgs.h"
#include "SimProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr int kPollMs = 20;

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The states follow a line that reads states; 8 is the length of that marker with both its
// newlines. A file that is missing or has no marker gives an empty result, which counts as nothing
// done.
QByteArray StatesOf(const QString& statePath) {
    const QByteArray bytes = ReadAll(statePath);
    const qsizetype at = bytes.indexOf("\nstates\n");
    if (at < 0)
        return {};
    QByteArray states = bytes.mid(at + 8);
    while (states.endsWith('\n') || states.endsWith('\r'))
        states.chop(1);
    return states;
}

bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Long enough for a sound tool that fills every block after its tries, each
// followed by a quiet wait, on a loaded machine.
int StepTimeoutMs(const Scenario& s) {
    const DriveSimOptions& d = s.drive;
    int late = 0;
    for (const TimedFault& fault : d.lateAt)
        late = qMax(late, fault.ms);
    // With no delay and no late answer a try gets 3 * 50 + 1500 = 1650 ms; 3 blocks with 3 retries
    // then get 30000 + 3 * 4 * 1650 = 49800 ms.
    const int perTry = 3 * (d.answerDelayMs + 50) + 1500 + late;
    return 30000 + s.Blocks() * (1 + s.retries) * perTry;
}

bool WriteImages(const DriveSimOptions& drive, const QString& prefix) {
    for (auto it = drive.images.begin(); it != drive.images.end(); ++it)
        if (!WriteAll(ImageFile(prefix, it.key()), it.value()))
            return false;
    return true;
}

bool WaitForLink(const QString& link, bool present, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    // A new QFileInfo in each round sees the link as it is now, and isSymLink() holds even when
    // the link's target is gone.
    while (QFileInfo(link).isSymLink() != present) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(kPollMs);
    }
    return true;
}

struct Drives {
    SimProcess first;
    SimProcess second;
    bool secondStarted = false;
};

class Runner {
public:
    Runner(const Scenario& s, const CampaignTools& tools, const QString& folder)
        : m_s(s), m_tools(tools), m_folder(folder) {
        // Copies, because the links become paths in the run's folder here while the scenario keeps
        // the relative one that relativePort needs.
        m_drive = s.drive;
        m_second = s.second;
        if (s.Linked())
            m_drive.links = m_second.links = {QDir(folder).filePath(s.drive.links[0])};
    }

    RunOutcome Run();

private:
    bool StartSecond(QString* error);
    StepOutcome RunStep(const ToolStep& step, const QString& port);

    const Scenario& m_s;
    const CampaignTools& m_tools;
    const QString m_folder;
    DriveSimOptions m_drive;
    DriveSimOptions m_second;
    Drives m_drives;
    int m_goodBeforeSecond = 0;
};

bool Runner::StartSecond(QString* error) {
    // Set before the start, so that a failed start is not tried again at each poll. The blocks are
    // counted before the second drive runs, so those found good came from the first.
    m_drives.secondStarted = true;
    const QByteArray states = StatesOf(QDir(m_folder).filePath("dump.bin.state"));
    m_goodBeforeSecond = int(states.count('G') + states.count('R'));
    if (!m_drives.second.Start(m_tools.sim, DriveSimArgs(m_second, ImagePrefix(m_folder, true)))) {
        *error = m_drives.second.Error();
        return false;
    }
    return true;
}

RunOutcome Runner::Run() {
    RunOutcome outcome;
    QElapsedTimer clock;
    clock.start();
    if (!WriteImages(m_drive, ImagePrefix(m_folder, false)) ||
        !WriteImages(m_second, ImagePrefix(m_folder, true))) {
        outcome.error = QStringLiteral("cannot write the images in %1").arg(m_folder);
        return outcome;
    }
    const QStringList simArgs = DriveSimArgs(m_drive, ImagePrefix(m_folder, false));
    if (!m_drives.first.Start(m_tools.sim, simArgs)) {
        outcome.error = m_drives.first.Error();
        return outcome;
    }
    for (const ToolStep& step : m_s.steps) {
        if (step.restartDrive && !m_drives.first.Start(m_tools.sim, simArgs)) {
            outcome.error = m_drives.first.Error();
            break;
        }
        if (step.waitForReturn)
            WaitForLink(m_drive.links[0], true, m_drive.returnAfterMs + 10000);
        if (step.secondDriveBefore && !m_drives.secondStarted) {
            // Both drives use the same link, so the first should have given it up before the
            // second starts.
            WaitForLink(m_drive.links[0], false, 10000);
            if (!StartSecond(&outcome.error))
                break;
        }
        // Chosen anew at each step, as a drive started again may have another device path. The
        // relative path works because the tool runs in the run's folder.
        const QString port = m_s.relativePort ? m_s.drive.links[0]
                             : m_s.Linked()   ? m_drive.links[0]
                                              : m_drives.first.SlavePath();
        outcome.steps << RunStep(step, port);
        if (!outcome.error.isEmpty())
            break;
    }
    m_drives.first.Stop();
    m_drives.second.Stop();
    outcome.secondDriveStarted = m_drives.secondStarted;
    outcome.goodBeforeSecond = m_goodBeforeSecond;
    outcome.dump = ReadAll(QDir(m_folder).filePath("dump.bin"));
    outcome.states = StatesOf(QDir(m_folder).filePath("dump.bin.state"));
    outcome.seconds = clock.elapsed() / 1000.0;
    return outcome;
}

StepOutcome Runner::RunStep(const ToolStep& step, const QString& port) {
    StepOutcome result;
    const QDir folder(m_folder);
    const QString json = step.args[step.args.indexOf("--json") + 1];
    // A kept folder can hold the summary of an earlier run, which must not pass for this step's.
    QFile::remove(folder.filePath(json));
    const QString state = folder.filePath("dump.bin.state");
    QProcess tool;
    tool.setWorkingDirectory(m_folder);
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    tool.start(m_tools.dump, QStringList{port} + step.args);
    QElapsedTimer clock;
    clock.start();
    if (!tool.waitForStarted()) {
        result.err = tool.errorString().toLocal8Bit();
        return result;
    }
    const int timeoutMs = StepTimeoutMs(m_s);
    while (!tool.waitForFinished(kPollMs)) {
        // The wait also returns false for a process that has already ended, so the state is asked
        // before anything is killed.
        if (tool.state() == QProcess::NotRunning)
            break;
        bool kill = step.killAfterMs >= 0 && clock.elapsed() >= step.killAfterMs;
        if (step.killAfterBlocks >= 0) {
            const QByteArray states = StatesOf(state);
            // All states but the dots count as done: GG.F.. gives 6 - 3 = 3.
            kill = kill || states.size() - states.count('.') >= step.killAfterBlocks;
        }
        if (kill) {
            result.killed = true;
            tool.kill();
            // Waits until the tool is gone, so that the next step does not find it still at the
            // port or the files.
            tool.waitForFinished();
            break;
        }
        if (step.secondDriveDuring && !m_drives.secondStarted &&
            !QFileInfo(m_drive.links[0]).isSymLink()) {
            QString error;
            StartSecond(&error);
        }
        if (clock.elapsed() > timeoutMs) {
            result.hung = true;
            tool.kill();
            tool.waitForFinished();
            break;
        }
    }
    result.seconds = clock.elapsed() / 1000.0;
    // A kill by the runner also shows as CrashExit, so those two cases are taken out first.
    result.crashed = !result.killed && !result.hung && tool.exitStatus() == QProcess::CrashExit;
    result.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    result.err = tool.readAllStandardError();
    result.json = QJsonDocument::fromJson(ReadAll(folder.filePath(json))).object();
    return result;
}

} // namespace

// Separate prefixes keep the images of the two drives apart, as both may have one for the same
// area.
QString ImagePrefix(const QString& folder, bool second) {
    return QDir(folder).filePath(second ? "drive-b-" : "drive-a-");
}

RunOutcome RunScenario(const Scenario& scenario, const CampaignTools& tools,
                       const QString& keepIn) {
    if (!keepIn.isEmpty()) {
        QDir().mkpath(keepIn);
        return Runner(scenario, tools, keepIn).Run();
    }
    // Removed with its files when this function returns; the outcome has read what it needs into
    // memory by then.
    QTemporaryDir folder;
    if (!folder.isValid())
        return RunOutcome{.error = QStringLiteral("cannot make a temporary folder")};
    return Runner(scenario, tools, folder.path()).Run();
}
