#pragma once

#include "ConsoleLayout.h"

#include <QByteArray>

struct ListingLayout {
    QByteArray lineEnd = "\r\n";
    TextColumn textColumn = TextColumn::Separated;
    AddressColumn addressColumn = AddressColumn::Whole;
    bool lowerCase = false; // hex digits of the address and byte columns
    int trailingSpaces = 0; // spaces after the line's last column
};

// The console's hexadecimal listing: per 16 bytes one line of the address as
// eight hex digits, two spaces, sixteen pairs each followed by a space, the
// text column (bytes 0x20..0x7E as themselves, others as ".") as the layout
// places it, the trailing spaces, then the line end.
void AppendListing(QByteArray& out, quint32 address, const QByteArray& bytes,
                   const ListingLayout& layout);
// The same in this console's own layout, with the given line end.
void AppendListing(QByteArray& out, quint32 address, const QByteArray& bytes,
                   const QByteArray& lineEnd);

// A damaged listing whose byte count is wrong: one line loses its last pair, or
// gets a double space in the middle of its byte column.
void AppendGarbledListing(QByteArray& out, quint32 address, const QByteArray& bytes,
                          const ListingLayout& layout);
