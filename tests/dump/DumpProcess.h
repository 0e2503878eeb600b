#pragma once

// marvoli-dump run as a real process in a folder of its own, against a
// simulated drive that the suite runs.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

struct DumpResult {
    int exitCode = -1;
    bool crashed = false;
    QByteArray out;
    QByteArray err;
};

// The block states of a state file: what follows its "states" line, without the line end.
QByteArray statesOf(const QString& statePath);

class DumpProcess {
public:
    DumpProcess();
    QString Folder() const { return m_folder.path(); }
    QString Path(const QString& name) const { return m_folder.filePath(name); }

    // Runs to its end (at most timeoutMs), standard error to a pipe.
    DumpResult Run(const QStringList& args, int timeoutMs = 60000);
    // Starts it; while waiting, until(process) is asked on every event and the
    // run ends when it returns true (the callback may signal or kill it).
    DumpResult RunUntil(const QStringList& args, const std::function<bool(QProcess&)>& until,
                        int timeoutMs = 60000);
    // As Run, with standard error on a pseudo-terminal; err is what it showed.
    DumpResult RunOnTerminal(const QStringList& args, int timeoutMs = 60000);
    // The later runs may make no file larger than bytes (0: no limit): the
    // system kills the process (SIGXFSZ) at the write or resize that would.
    void LimitFileSize(qint64 bytes) { m_fileSizeLimit = bytes; }

private:
    DumpResult finish(QProcess& process, int timeoutMs);
    void start(QProcess& process, const QStringList& args, int standardError = -1);
    QTemporaryDir m_folder;
    qint64 m_fileSizeLimit = 0;
};
