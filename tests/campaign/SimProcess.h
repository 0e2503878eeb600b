#pragma once

// drive-sim as a process of its own, as a technician starts it: the campaign
// prints its exact command line for a run that went wrong.

#include <QProcess>
#include <QString>
#include <QStringList>

class SimProcess {
public:
    ~SimProcess() { Stop(); }
    // Starts it and waits for the slave's path on its first line; false with error() otherwise.
    bool Start(const QString& program, const QStringList& args);
    // SIGTERM, so that it removes its links, and the end awaited.
    void Stop();
    bool Running() const { return m_process.state() != QProcess::NotRunning; }
    QString SlavePath() const { return m_slave; }
    QString Error() const { return m_error; }

private:
    QProcess m_process;
    QString m_slave;
    QString m_error;
};
