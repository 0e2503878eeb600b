#pragma once

// The dump file, written block by block at each block's own offset. It has the
// range's whole length from the moment it is created, so a block never moves
// whatever order the blocks come in and however the run ends. Errors raise
// FileError with the file's name and the reason.

#include <QByteArray>
#include <QFile>
#include <QString>

class BlockFile {
public:
    enum class Mode { Create, Resume };
    // Both take the file's lock before anything else. Create makes the file
    // where there is none and leaves what it holds until Empty(); Resume opens
    // it as it is and raises unless it has blocks * blockSize bytes.
    BlockFile(const QString& path, quint32 blocks, quint32 blockSize, Mode mode);

    // Empties the file and sizes it to blocks * blockSize.
    void Empty();
    void Write(quint32 index, const QByteArray& block);
    QByteArray Read(quint32 index);

private:
    [[noreturn]] void fail(const QString& reason) const;
    QFile m_file;
    quint32 m_blockSize;
    qint64 m_size;
};
