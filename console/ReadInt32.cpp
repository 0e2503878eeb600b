/*
 * Converts typed text to a 32-bit value in one pass: blanks, sign, base prefix, then digits. Text
 * that breaks the grammar or the range gives 0, so a caller cannot tell it from a typed zero.
 */
#include "ReadInt32.h"

namespace {

int DigitValue(QChar c, int base) {
    const char16_t u = c.unicode();
    int value = -1;
    if (u >= u'0' && u <= u'9')
        value = u - u'0';
    else if (u >= u'a' && u <= u'f')
        value = u - u'a' + 10;
    else if (u >= u'A' && u <= u'F')
        value = u - u'A' + 10;
    // In base 10 this turns the letters a to f into -1, as 10 to 15 are not below 10.
    return value < base ? value : -1;
}

} // namespace

quint32 ReadInt32(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;

    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    int base = 10;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }

    if (i == n)
        return 0;
    // Decimal allows one more on the negative side (-2147483648); hexadecimal
    // takes any 32-bit pattern.
    const quint64 limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    quint64 value = 0;
    for (; i < n; ++i) {
        const int digit = DigitValue(text[i], base);
        if (digit < 0)
            return 0;
        // Checked after each digit, value is at most 0xFFFFFFFF here, so the 64-bit product cannot
        // wrap.
        value = value * base + digit;
        if (value > limit)
            return 0;
    }
    const quint32 magnitude = static_cast<quint32>(value);
    return negative ? 0u - magnitude : magnitude;
}
