#pragma once

#include <QByteArray>

// The console's hexadecimal listing: per 16 bytes one line of the address as
// eight upper-case hex digits, two spaces, sixteen pairs each followed by a
// space, one more space and the text column (bytes 0x20..0x7E as themselves,
// others as "."), then the line end.
void AppendListing(QByteArray& out, quint32 address, const QByteArray& bytes,
                   const QByteArray& lineEnd);

// A damaged listing whose byte count is wrong: one line loses its last pair, or
// gets a double space in the middle of its byte column.
void AppendGarbledListing(QByteArray& out, quint32 address, const QByteArray& bytes,
                          const QByteArray& lineEnd);
