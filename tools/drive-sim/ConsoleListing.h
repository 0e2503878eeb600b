#pragma once

#include "ConsoleLayout.h"

#include <QByteArray>

struct ListingLayout {
    QByteArray lineEnd = "\r\n";
    TextColumn textColumn = TextColumn::Separated;
    AddressColumn addressColumn = AddressColumn::Whole;
    bool lowerCase = false; // hex digits of the address and byte columns
    int trailingSpaces = 0; // spaces after the line's last column
    char unprintable = '.'; // how the text column shows a byte outside 0x20..0x7E
};

// How a garbled listing is damaged. Alternate: by the block, one line loses
// its last pair (even blocks) or gets a double space in its byte column (odd
// blocks). LostRun: one line loses its last pair with the spaces after it up
// to a separated text column, which then follows the pairs directly.
// DoubledPair: one line lists its first pair twice.
enum class Garble { Alternate, LostRun, DoubledPair };

// The console's hexadecimal listing: per 16 bytes one line of the address as
// eight hex digits, two spaces, sixteen pairs each followed by a space, the
// text column (bytes 0x20..0x7E as themselves, others as the layout's mark) as the layout
// places it, the trailing spaces, then the line end.
void AppendListing(QByteArray& out, quint32 address, const QByteArray& bytes,
                   const ListingLayout& layout);
// The same in this console's own layout, with the given line end.
void AppendListing(QByteArray& out, quint32 address, const QByteArray& bytes,
                   const QByteArray& lineEnd);

// A damaged listing whose byte count is wrong, one line of it damaged as
// garble says.
void AppendGarbledListing(QByteArray& out, quint32 address, const QByteArray& bytes,
                          const ListingLayout& layout, Garble garble = Garble::Alternate);
