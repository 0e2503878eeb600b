#include "SessionLog.h"

SessionLog::SessionLog(const QString& folder, const QDateTime& started)
    : m_file(folder + FileName(started), TFileStream::Mode::Append) {}

SessionLog::~SessionLog() {
    m_lines.Finish();
    try {
        m_file.Write(m_lines.Take());
    } catch (...) {
        // The log is being closed (unchecked, or the program ends): nothing is
        // left to report the failure to.
    }
}

QString SessionLog::FileName(const QDateTime& started) {
    return QStringLiteral("Session-%1.log")
        .arg(started.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

void SessionLog::Write() {
    m_lines.Idle(now());
    const QByteArray text = m_lines.Take();
    if (!text.isEmpty())
        m_file.Write(text);
}
