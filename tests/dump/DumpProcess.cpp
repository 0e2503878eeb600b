#include "DumpProcess.h"

#include "TestSupport.h"

#include <QElapsedTimer>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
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

void DumpProcess::start(QProcess& process, const QStringList& args, int standardError) {
    process.setWorkingDirectory(Folder());
    const qint64 limit = m_fileSizeLimit;
    process.setChildProcessModifier([standardError, limit] {
        if (standardError >= 0)
            ::dup2(standardError, STDERR_FILENO);
        if (limit > 0) {
            const rlimit size{rlim_t(limit), rlim_t(limit)};
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_FSIZE, &size);
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::signal(SIGXFSZ, SIG_DFL);
        }
    });
    process.start(QStringLiteral(MARVOLI_DUMP_PATH), args);
}

DumpResult DumpProcess::Run(const QStringList& args, int timeoutMs) {
    return RunUntil(
        args, [](QProcess&) { return false; }, timeoutMs);
}

DumpResult DumpProcess::RunUntil(const QStringList& args,
                                 const std::function<bool(QProcess&)>& until, int timeoutMs) {
    QProcess process;
    start(process, args);
    if (!process.waitForStarted())
        return {};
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
        while ((n = ::read(master, buffer, sizeof buffer)) > 0)
            shown.append(buffer, n);
    };
    QProcess process;
    start(process, args, slave);
    ::close(slave);
    if (process.waitForStarted())
        waitFor(
            [&] {
                drain();
                return process.state() == QProcess::NotRunning;
            },
            timeoutMs);
    DumpResult result = finish(process, timeoutMs);
    drain();
    ::close(master);
    result.err = shown;
    return result;
}
