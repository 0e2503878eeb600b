#include "ConsoleListing.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr int kBytesPerLine = 16;

enum class Damage { None, MissingPair, DoubleSpace };

void AppendLine(QByteArray& out, quint32 address, const char* bytes, int count,
                const QByteArray& lineEnd, Damage damage) {
    char line[96];
    char* p = line;
    for (int shift = 28; shift >= 0; shift -= 4)
        *p++ = kHex[(address >> shift) & 0xF];
    *p++ = ' ';
    *p++ = ' ';
    const int pairs = damage == Damage::MissingPair ? count - 1 : count;
    for (int i = 0; i < pairs; ++i) {
        const quint8 b = quint8(bytes[i]);
        *p++ = kHex[b >> 4];
        *p++ = kHex[b & 0xF];
        *p++ = ' ';
        if (damage == Damage::DoubleSpace && i == count / 2 - 1)
            *p++ = ' ';
    }
    *p++ = ' ';
    for (int i = 0; i < count; ++i) {
        const quint8 b = quint8(bytes[i]);
        *p++ = b >= 0x20 && b <= 0x7E ? char(b) : '.';
    }
    out.append(line, p - line);
    out.append(lineEnd);
}

void Append(QByteArray& out, quint32 address, const QByteArray& bytes, const QByteArray& lineEnd,
            int damagedLine, Damage damage) {
    for (qsizetype offset = 0, line = 0; offset < bytes.size(); offset += kBytesPerLine, ++line) {
        const int count = int(qMin<qsizetype>(kBytesPerLine, bytes.size() - offset));
        AppendLine(out, quint32(address + offset), bytes.constData() + offset, count, lineEnd,
                   line == damagedLine ? damage : Damage::None);
    }
}

} // namespace

void AppendListing(QByteArray& out, quint32 address, const QByteArray& bytes,
                   const QByteArray& lineEnd) {
    Append(out, address, bytes, lineEnd, -1, Damage::None);
}

void AppendGarbledListing(QByteArray& out, quint32 address, const QByteArray& bytes,
                          const QByteArray& lineEnd) {
    // Which line and which damage follow from the block, so a dump sees both kinds.
    const quint32 block = address >> 7;
    const int lines = int((bytes.size() + kBytesPerLine - 1) / kBytesPerLine);
    Append(out, address, bytes, lineEnd, int(block % quint32(qMax(lines, 1))),
           block & 1 ? Damage::DoubleSpace : Damage::MissingPair);
}
