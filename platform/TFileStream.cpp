#include "TFileStream.h"

#include "AppError.h"
#include "FileLock.h"

#include <QDir>

namespace {
QString nativePath(const QFile& file) {
    return QDir::toNativeSeparators(file.fileName());
}
} // namespace

TFileStream::TFileStream(const QString& path, Mode mode) : m_file(path) {
    // Opened without truncating: the file is emptied only once it is ours, so
    // that another instance writing it keeps what it has written.
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        throw AppError(QStringLiteral("Cannot create file \"%1\". %2")
                           .arg(nativePath(m_file), m_file.errorString()));
    // Another program holding the file (or a second dump of the same name)
    // must not write into it at the same time.
    if (const QString reason = LockForWriting(m_file); !reason.isEmpty()) {
        m_file.close();
        throw AppError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(nativePath(m_file), reason));
    }
    const bool placed =
        mode == Mode::Append ? m_file.seek(m_file.size()) : m_file.size() == 0 || m_file.resize(0);
    if (!placed) {
        const QString reason = m_file.errorString();
        m_file.close();
        throw AppError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(nativePath(m_file), reason));
    }
}

TFileStream::~TFileStream() = default;

void TFileStream::Write(const QByteArray& bytes) {
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = m_file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            throw AppError(QStringLiteral("Cannot write file \"%1\". %2")
                               .arg(nativePath(m_file), m_file.errorString()));
        done += n;
    }
}
