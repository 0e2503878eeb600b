#include "BlockFile.h"

#include "FileError.h"
#include "FileLock.h"

#include <QDir>

BlockFile::BlockFile(const QString& path, quint32 blocks, quint32 blockSize, Mode mode)
    : m_file(path), m_blockSize(blockSize), m_size(qint64(blocks) * blockSize) {
    if (mode == Mode::Resume && !m_file.exists())
        fail(QStringLiteral("there is no such file to resume."));
    // Emptied only once it is ours: another program writing it keeps its work.
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        fail(m_file.errorString());
    if (const QString reason = LockForWriting(m_file); !reason.isEmpty())
        fail(QStringLiteral("another program is writing it (%1).").arg(reason));
    if (mode == Mode::Resume && m_file.size() != m_size)
        fail(QStringLiteral("it holds %1 bytes; its state file is for %2.")
                 .arg(m_file.size())
                 .arg(m_size));
}

void BlockFile::Empty() {
    if (!m_file.resize(0) || !m_file.resize(m_size))
        fail(m_file.errorString());
}

// The index must be below the block count: a later block would lengthen the file, and Resume would
// then refuse its size.
void BlockFile::Write(quint32 index, const QByteArray& block) {
    if (!m_file.seek(qint64(index) * m_blockSize) || m_file.write(block) != block.size())
        fail(m_file.errorString());
}

QByteArray BlockFile::Read(quint32 index) {
    if (!m_file.seek(qint64(index) * m_blockSize))
        fail(m_file.errorString());
    const QByteArray block = m_file.read(m_blockSize);
    if (block.size() != qsizetype(m_blockSize))
        fail(m_file.errorString());
    return block;
}

void BlockFile::fail(const QString& reason) const {
    throw FileError(QStringLiteral("Dump file \"%1\": %2")
                        .arg(QDir::toNativeSeparators(m_file.fileName()), reason));
}
