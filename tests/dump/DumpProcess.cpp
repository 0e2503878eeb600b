/*
 * Runs the program at MARVOLI_DUMP_PATH as a child process in the object's temporary folder and
 * gathers its exit code and output. Run is RunUntil with a condition that never holds;
 * RunOnTerminal has its own wait, and both ways end in finish, which kills a process that outlasts
 * its limit. A process that RunUntil cannot start gives a default DumpResult, with exitCode -1 and
 * crashed false.
 */
#include "DumpProcess.h"

#include "TestSupport.h"

#include <QElapsedTimer>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

QByteArray statesOf(const QString& statePath) {
    const QByteArray bytes = readFile(statePath);
    const qsizetype at = bytes.indexOf("\nstates\n");
    // The marker is 8 bytes long, so "\nstates\nab\n" gives "ab"; at least one byte must follow
    // the marker for chopped to remove.
    return at < 0 ? QByteArray() : bytes.mid(at + 8).chopped(1);
}

DumpProcess::DumpProcess() = default;

DumpResult DumpProcess::finish(QProcess& process, int timeoutMs) {
    DumpResult result;
    // waitForFinished also returns false for a process that has already ended, so the state is
    // asked first.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        qWarning("marvoli-dump did not end within %d ms", timeoutMs);
    }
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.crashed ? -1 : process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

DumpResult DumpProcess::Run(const QStringList& args, int timeoutMs) {
    return RunUntil(
        args, [](QProcess&) { return false; }, timeoutMs);
}

DumpResult DumpProcess::RunUntil(const QStringList& args,
                                 const std::function<bool(QProcess&)>& until, int timeoutMs) {
    QProcess process;
    process.setWorkingDirectory(Folder());
    process.start(QStringLiteral(MARVOLI_DUMP_PATH), args);
    if (!process.waitForStarted())
        return {};
    // The state comes first, so until is not asked about an ended process.
    waitFor([&] { return process.state() == QProcess::NotRunning || until(process); }, timeoutMs);
    return finish(process, timeoutMs);
}

DumpResult DumpProcess::RunOnTerminal(const QStringList& args, int timeoutMs) {
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return {};
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    QByteArray shown;
    const auto drain = [&] {
        char buffer[4096];
        ssize_t n;
        // The master does not block, so read returns -1 once nothing is waiting and the loop ends.
        while ((n = ::read(master, buffer, sizeof buffer)) > 0)
            shown.append(buffer, n);
    };
    QProcess process;
    process.setWorkingDirectory(Folder());
    process.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    process.start(QStringLiteral(MARVOLI_DUMP_PATH), args);
    ::close(slave);
    if (process.waitForStarted())
        waitFor(
            [&] {
                // Emptied during the wait, because a full terminal buffer would block the child in
                // its write.
                drain();
                return process.state() == QProcess::NotRunning;
            },
            timeoutMs);
    DumpResult result = finish(process, timeoutMs);
    // Takes what the child wrote just before its end; this must come before the master is closed.
    drain();
    ::close(master);
    result.err = shown;
    return result;
}
