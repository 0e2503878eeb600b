#pragma once

#include "ReadTime.h"
#include "SessionLines.h"
#include "TFileStream.h"

#include <QDateTime>
#include <QString>

// The time-stamped session log "Session-YYYYMMDD-HHMMSS.log", named after the
// local time it was started at. Lines are made as things happen and written
// by Write(), which its owner calls on a timer, so a received chunk costs a
// scan of its bytes and no system call; a flood that makes kWriteBytes before
// the timer's turn is written then. Turned on again within the same second,
// it goes on at the end of that second's file.
class SessionLog {
public:
    // Raises TFileStream's "Cannot create file" error.
    SessionLog(const QString& folder, const QDateTime& started);
    // Writes what is left, the open line too; a failure then is not reported.
    ~SessionLog();
    SessionLog(const SessionLog&) = delete;
    SessionLog& operator=(const SessionLog&) = delete;

    static QString FileName(const QDateTime& started);

    // Text waiting this much is written without waiting for the timer: a flood
    // at the 48 MiB/s the window takes in would hold 12 MiB by the timer's
    // turn, and this costs one write in every 5 ms of it.
    static constexpr qsizetype kWriteBytes = 256 * 1024;
    bool WriteDue() const { return m_lines.Pending() >= kWriteBytes; }

    // A received line is stamped with the time its first byte was read from
    // the line; times says when the chunk's bytes were (TComPort::ReadStr).
    void Received(const QByteArray& chunk, const ReadTimes& times);
    void Sent(const QByteArray& command) { m_lines.Sent(command, now()); }
    void Typed(char key) { m_lines.Typed(key, now()); }
    void Mark(const QString& text) { m_lines.Mark(text, now()); }

    // Cuts a line left open (SessionLines::Idle) and writes the lines made so
    // far; raises TFileStream's write error.
    void Write();

private:
    static qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

    TFileStream m_file;
    SessionLines m_lines;
};
