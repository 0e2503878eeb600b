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

void SessionLog::Received(const QByteArray& chunk, const ReadTimes& times) {
    // The read times are on the steady clock; the log's on the wall clock.
    const qint64 wallMs = now();
    const qint64 steadyNs = SteadyNowNs();
    qsizetype start = 0;
    for (qsizetype i = 0; i < times.size() && start < chunk.size(); ++i) {
        const qsizetype end = i + 1 < times.size() ? times[i + 1].offset : chunk.size();
        if (end <= start)
            continue;
        const qint64 readMs = wallMs - (steadyNs - times[i].ns) / 1000000;
        m_lines.Received(QByteArray::fromRawData(chunk.constData() + start, end - start), readMs);
        start = end;
    }
    if (start < chunk.size())
        m_lines.Received(QByteArray::fromRawData(chunk.constData() + start, chunk.size() - start),
                         wallMs);
}

void SessionLog::Write() {
    m_lines.Idle(now());
    const QByteArray text = m_lines.Take();
    if (!text.isEmpty())
        m_file.Write(text);
}
