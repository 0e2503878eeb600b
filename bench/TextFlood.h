#pragma once

// Chatty drive text for the receive benchmarks: lines ending in CR LF, some
// with ">" inside and some starting with it, made piece by piece from the
// piece's number so that a long run needs no copy of what it sent.

#include <QByteArray>
#include <QString>

class TextFlood {
public:
    // Without line ends a blank stands where each line end would: one line
    // that never ends.
    enum class LineEnds { CrLf, None };
    explicit TextFlood(qsizetype pieceSize, LineEnds ends = LineEnds::CrLf)
        : m_pieceSize(pieceSize), m_lineEnd(ends == LineEnds::CrLf ? "\r\n" : " ") {}
    qsizetype PieceSize() const { return m_pieceSize; }
    QByteArray Piece(qint64 index) const;

    // Compares the traffic log with the first pieces, each CR logged as LF.
    // False with a reason in *problem at the first difference.
    bool LogMatches(const QString& logPath, qint64 pieces, QString* problem) const;

private:
    qsizetype m_pieceSize;
    QByteArray m_lineEnd;
};
