/*
 * Launches a child program, takes its first output line as the slave path, and ends it with
 * SIGTERM before resorting to SIGKILL.
 */
#include "SimProcess.h"

#include <QElapsedTimer>

#include <csignal>
#include <sys/prctl.h>

bool SimProcess::Start(const QString& program, const QStringList& args) {
    // QProcess refuses to start while its process is still running, so a repeated Start ends the
    // earlier one first.
    Stop();
    m_slave.clear();
    // A campaign stopped with Ctrl-C leaves no drive behind, nor its links.
    m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start(program, args);
    QElapsedTimer clock;
    clock.start();
    // The state check ends the wait early when the program exits without printing a line; only a
    // live, silent one uses the ten seconds.
    while (!m_process.canReadLine() && m_process.state() != QProcess::NotRunning &&
           clock.elapsed() < 10000)
        m_process.waitForReadyRead(100);
    if (!m_process.canReadLine()) {
        m_error = QStringLiteral("drive-sim did not start: %1")
                      .arg(QString::fromLocal8Bit(m_process.readAllStandardError()).trimmed());
        Stop();
        return false;
    }
    m_slave = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    return true;
}

void SimProcess::Stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}
