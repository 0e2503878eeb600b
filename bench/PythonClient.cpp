/*
 * Runs the reference script as a child process and turns the JSON it prints into run records.
 * Launch() starts it and waits for its "ready" line, Figures() waits for the end and parses what
 * follows, and Dump() does both in one call. StartCapture() and FinishCapture() split the two, so
 * the caller can send text in between. One QProcess and one error text serve all runs, so a run
 * must end before the next starts.
 */
#include "PythonClient.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QStandardPaths>

namespace {
// What every run of the script reports; false when it failed (error says why).
template <typename Run> bool readRun(const QJsonObject& figures, const QString& error, Run& run) {
    // The error goes in before the test, so a failed run carries its reason.
    run.error = error;
    if (figures.isEmpty())
        return false;
    run.started = true;
    run.wall = figures[QLatin1String("wall")].toDouble();
    run.cpu = figures[QLatin1String("cpu")].toDouble();
    return true;
}
} // namespace

FloorRun PythonClient::Dump(const QString& device, int baud, const QByteArray& readCmd,
                            quint32 start, quint32 bytes) {
    const QStringList arguments = {QStringLiteral("dump"),    device,
                                   QString::number(baud),     QString::number(bytes),
                                   QStringLiteral("--read"),  QString::fromLatin1(readCmd),
                                   QStringLiteral("--start"), QString::number(start)};
    // Figures() is skipped after a failed launch, which keeps the reason Launch() set.
    const QJsonObject figures = Launch(arguments) ? Figures() : QJsonObject();
    FloorRun run;
    if (readRun(figures, m_error, run)) {
        run.timeouts = figures[QLatin1String("timeouts")].toInt();
        run.answerBytes = figures[QLatin1String("answer_bytes")].toInteger();
        run.blocks = quint32(figures[QLatin1String("blocks")].toInteger());
    }
    return run;
}

bool PythonClient::StartCapture(const QString& device, int baud, qint64 bytes, const QString& log) {
    return Launch(
        {QStringLiteral("capture"), device, QString::number(baud), QString::number(bytes), log});
}

CaptureRun PythonClient::FinishCapture() {
    const QJsonObject figures = Figures();
    CaptureRun run;
    if (readRun(figures, m_error, run))
        run.bytes = figures[QLatin1String("bytes")].toInteger();
    return run;
}

bool PythonClient::Launch(const QStringList& arguments) {
    // The set-up installs pyserial for the system's interpreter; a python3
    // earlier on PATH (a pyenv one, say) may lack it.
    QString python =
        QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
    if (python.isEmpty())
        python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        m_error = QStringLiteral("python3 is not on PATH");
        return false;
    }
    const QString script =
        QCoreApplication::applicationDirPath() + QStringLiteral("/technician_dump.py");
    m_process.start(python, QStringList{script} + arguments);
    WaitForLine();
    // Reading the line here also takes it out of the buffer, leaving the JSON for Figures().
    if (m_process.canReadLine() && m_process.readLine().trimmed() == "ready")
        return true;
    Fail();
    return false;
}

QJsonObject PythonClient::Figures() {
    WaitForEnd();
    // An exit code means something after a normal exit alone, so a crash is tested first.
    if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0) {
        Fail();
        return {};
    }
    QJsonParseError parsed;
    const QJsonObject figures =
        QJsonDocument::fromJson(m_process.readAllStandardOutput(), &parsed).object();
    if (figures.isEmpty())
        m_error = QStringLiteral("the script's figures do not read as JSON: %1")
                      .arg(parsed.errorString());
    return figures;
}

void PythonClient::WaitForLine() {
    // A script that has already spoken or failed to start may send no further signal, and the loop
    // would wait for good.
    if (m_process.canReadLine() || m_process.state() == QProcess::NotRunning)
        return;
    QEventLoop loop;
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &loop, [this, &loop] {
        // Output can arrive in the middle of a line, so the loop goes on until a line break is
        // there.
        if (m_process.canReadLine())
            loop.quit();
    });
    QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
    // A process that fails to start emits errorOccurred but not finished.
    QObject::connect(&m_process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    loop.exec();
}

void PythonClient::WaitForEnd() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    QEventLoop loop;
    QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

// The reason is the last line the script wrote to its error output (a
// traceback ends with it), else how it ended.
void PythonClient::Fail() {
    if (m_process.state() != QProcess::NotRunning) {
        // A script whose first line was not "ready" may still be running; ending it first
        // completes its error output and frees the QProcess.
        m_process.kill();
        WaitForEnd();
    }
    const QList<QByteArray> lines = m_process.readAllStandardError().trimmed().split('\n');
    // Splitting empty text still yields one empty element, so back() is valid.
    if (!lines.back().isEmpty())
        m_error = QString::fromLocal8Bit(lines.back());
    else if (m_process.error() == QProcess::FailedToStart)
        m_error = m_process.errorString();
    else
        m_error = QStringLiteral("the script ended with exit code %1").arg(m_process.exitCode());
}
