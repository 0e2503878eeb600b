/*
 * Formats memory bytes as the console's hexadecimal listing and can damage one line of it on
 * purpose. The public functions go through Append, which cuts the bytes into lines of 16 and
 * passes the chosen damage to AppendLine for a single line index. The output depends only on the
 * arguments, so the same block with the same settings is always damaged the same way.
 */
#include "ConsoleListing.h"

#include <algorithm>

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";
constexpr int kBytesPerLine = 16;

enum class Damage { None, MissingPair, DoubleSpace, LostRun, DoubledPair };

quint32 LineAddress(const ListingLayout& layout, quint32 address, qsizetype offset) {
    switch (layout.addressColumn) {
    case AddressColumn::Whole:
        return quint32(address + offset);
    // Masking after the addition wraps within the segment: base 0x1FFF0 plus offset 0x10 shows as
    // 00000000.
    case AddressColumn::SegmentOffset:
        return quint32(address + offset) & 0xFFFF;
    case AddressColumn::FromZero:
        return quint32(offset);
    }
    return 0;
}

void AppendLine(QByteArray& out, quint32 address, const char* bytes, int count,
                const ListingLayout& layout, Damage damage) {
    const char* hex = layout.lowerCase ? kLowerHex : kUpperHex;
    // The longest line needs 78 characters: 8 address digits, 2 spaces, 48 for the pairs, 3 for a
    // doubled pair, 1 separator and 16 of text. Trailing spaces and line end have no fixed bound,
    // so they go straight to out.
    char line[96];
    char* p = line;
    for (int shift = 28; shift >= 0; shift -= 4)
        *p++ = hex[(address >> shift) & 0xF];
    *p++ = ' ';
    *p++ = ' ';
    const bool lost = damage == Damage::MissingPair || damage == Damage::LostRun;
    const int pairs = lost ? count - 1 : count;
    for (int i = 0; i < pairs; ++i) {
        const quint8 b = quint8(bytes[i]);
        *p++ = hex[b >> 4];
        *p++ = hex[b & 0xF];
        *p++ = ' ';
        if (damage == Damage::DoubleSpace && i == count / 2 - 1)
            *p++ = ' ';
        if (damage == Damage::DoubledPair && i == 0) {
            std::copy(p - 3, p, p);
            p += 3;
        }
    }
    // LostRun drops this separator as well as the last pair, yet the text column still shows count
    // characters.
    if (layout.textColumn == TextColumn::Separated && damage != Damage::LostRun)
        *p++ = ' ';
    if (layout.textColumn != TextColumn::None) {
        for (int i = 0; i < count; ++i) {
            const quint8 b = quint8(bytes[i]);
            *p++ = b >= 0x20 && b <= 0x7E ? char(b) : layout.unprintable;
        }
    }
    out.append(line, p - line);
    out.append(layout.trailingSpaces, ' ');
    out.append(layout.lineEnd);
}

void Append(QByteArray& out, quint32 address, const QByteArray& bytes, const ListingLayout& layout,
            int damagedLine, Damage damage) {
    for (qsizetype offset = 0, line = 0; offset < bytes.size(); offset += kBytesPerLine, ++line) {
        const int count = int(qMin<qsizetype>(kBytesPerLine, bytes.size() - offset));
        AppendLine(out, LineAddress(layout, address, offset), bytes.constData() + offset, count,
                   layout, line == damagedLine ? damage : Damage::None);
    }
}

} // namespace

void AppendListing(QByteArray& out, quint32 address, const QByteArray& bytes,
                   const ListingLayout& layout) {
    // Line indexes start at 0, so -1 matches none.
    Append(out, address, bytes, layout, -1, Damage::None);
}

void AppendListing(QByteArray& out, quint32 address, const QByteArray& bytes,
                   const QByteArray& lineEnd) {
    AppendListing(out, address, bytes, ListingLayout{.lineEnd = lineEnd});
}

void AppendGarbledListing(QByteArray& out, quint32 address, const QByteArray& bytes,
                          const ListingLayout& layout, Garble garble) {
    // Which line, and for Alternate which damage, follow from the block, so a
    // dump sees both kinds.
    const quint32 block = address >> 7;
    const int lines = int((bytes.size() + kBytesPerLine - 1) / kBytesPerLine);
    Damage damage = block & 1 ? Damage::DoubleSpace : Damage::MissingPair;
    if (garble == Garble::LostRun)
        damage = Damage::LostRun;
    else if (garble == Garble::DoubledPair)
        damage = Damage::DoubledPair;
    // Address 0x180 is block 3: odd, so Alternate doubles a space, and with eight lines index 3 is
    // hit. The qMax avoids a division by zero for an empty listing.
    Append(out, address, bytes, layout, int(block % quint32(qMax(lines, 1))), damage);
}
