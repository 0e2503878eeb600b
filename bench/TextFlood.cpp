/*
 * Makes pseudo-random text in which a piece depends only on its index, the piece size and the line
 * end. Piece seeds a small generator from the index, and LogMatches calls it again to rebuild what
 * the log must hold. A log of any length is thus checked with one piece at a time in memory.
 */
#include "TextFlood.h"

#include <QFile>

namespace {
const char* const kWords[] = {"LBA", "status", "ok",  "seek", "retry", "head",  "zone", "servo",
                              "ECC", "err",    "cyl", "spin", "temp",  "SMART", "wr",   "rd"};
} // namespace

QByteArray TextFlood::Piece(qint64 index) const {
    QByteArray piece;
    // The longest line has 99 bytes: ">", 6 digits, 9 words of up to 10 with blank and " > ", then
    // CR LF. The overshoot therefore fits in 128.
    piece.reserve(m_pieceSize + 128);
    quint64 state = 0x9E3779B97F4A7C15ULL * quint64(index + 1);
    const auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return quint32(state >> 33);
    };
    while (piece.size() < m_pieceSize) {
        const quint32 kind = next() % 16;
        if (kind == 0)
            piece.append('>');
        piece.append(QByteArray::number(next() % 0x1000000, 16).toUpper().rightJustified(6, '0'));
        const int words = 2 + int(next() % 8);
        for (int i = 0; i < words; ++i) {
            piece.append(' ');
            piece.append(kWords[next() % std::size(kWords)]);
            if (next() % 5 == 0)
                piece.append(" > ");
        }
        piece.append(m_lineEnd);
    }
    // The cut can fall inside a line, even between CR and LF; the next piece still begins a new
    // line.
    piece.truncate(m_pieceSize);
    return piece;
}

bool TextFlood::LogMatches(const QString& logPath, qint64 pieces, QString* problem) const {
    QFile log(logPath);
    if (!log.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("cannot read %1").arg(logPath);
        return false;
    }
    const qint64 expected = pieces * m_pieceSize;
    if (log.size() != expected) {
        *problem = QStringLiteral("the log holds %1 bytes of %2").arg(log.size()).arg(expected);
        return false;
    }
    for (qint64 i = 0; i < pieces; ++i) {
        QByteArray want = Piece(i);
        // One byte replaces one, so CR LF becomes two LFs and the expected size holds.
        want.replace('\r', '\n');
        const QByteArray got = log.read(m_pieceSize);
        if (got != want) {
            qsizetype at = 0;
            while (at < got.size() && at < want.size() && got[at] == want[at])
                ++at;
            *problem = QStringLiteral("first difference at byte %1").arg(i * m_pieceSize + at);
            return false;
        }
    }
    return true;
}
