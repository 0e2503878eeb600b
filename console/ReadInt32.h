#pragma once

#include <QString>

// Start and Len of a dump as 32-bit integers; anything unreadable is 0.
// Accepted: leading blanks, an optional sign directly before the number, then
// decimal digits in the signed 32-bit range, or hexadecimal digits after "$",
// "x", "X", "0x" or "0X" that fit in 32 bits. A negative value gives its 32-bit
// two's complement ("-$10" is 0xFFFFFFF0).
quint32 ReadInt32(const QString& text);
