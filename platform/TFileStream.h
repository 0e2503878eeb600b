#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A file created fresh (an existing one is truncated, or with Append written
// on at its end) and held for exclusive use while open. Writes go straight to
// the system, with no buffering of ours, so the file holds everything written
// also when the program ends abruptly.
class TFileStream {
public:
    enum class Mode { Truncate, Append };

    // Raises "Cannot create file "<path>". <reason>".
    explicit TFileStream(const QString& path, Mode mode = Mode::Truncate);
    ~TFileStream();
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // Writes all bytes or raises "Cannot write file "<path>". <reason>".
    void Write(const QByteArray& bytes);

private:
    QFile m_file;
};
