// The Start/Len reader on arbitrary text, read both as Latin-1 and as UTF-8,
// against a reference written differently (by text length, not by overflow
// checks), and against values formatted the ways a user types them.
#include "ReadInt32.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition)
        abort();
}

bool IsHexDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

quint32 Reference(const QString& text) {
    QString s = text;
    while (!s.isEmpty() && (s[0] == u' ' || s[0] == u'\t'))
        s.remove(0, 1);
    bool negative = false;
    if (s.startsWith(u'+') || s.startsWith(u'-')) {
        negative = s[0] == u'-';
        s.remove(0, 1);
    }
    bool hex = false;
    for (const char* prefix : {"0x", "0X", "$", "x", "X"}) {
        if (s.startsWith(QLatin1String(prefix))) {
            hex = true;
            s.remove(0, static_cast<qsizetype>(strlen(prefix)));
            break;
        }
    }
    if (s.isEmpty())
        return 0;
    for (QChar c : s) {
        if (hex ? !IsHexDigit(c.unicode()) : !(c >= u'0' && c <= u'9'))
            return 0;
    }
    while (s.size() > 1 && s[0] == u'0')
        s.remove(0, 1);
    if (s.size() > (hex ? 8 : 10))
        return 0;
    const unsigned long long magnitude = std::stoull(s.toStdString(), nullptr, hex ? 16 : 10);
    if (!hex && magnitude > (negative ? 2147483648ull : 2147483647ull))
        return 0;
    const auto value = static_cast<quint32>(magnitude);
    return negative ? 0u - value : value;
}

void CheckText(const QString& text) {
    const quint32 value = ReadInt32(text);
    Check(value == Reference(text));
    // Trailing characters and blanks make any text unreadable.
    Check(ReadInt32(text + QLatin1Char(' ')) == 0);
    Check(ReadInt32(text + QLatin1Char('g')) == 0);
    // Leading blanks are skipped.
    Check(ReadInt32(QLatin1String("  \t") + text) == value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const auto length = static_cast<qsizetype>(size);
    CheckText(QString::fromLatin1(bytes, length));
    CheckText(QString::fromUtf8(bytes, length));

    // The input's first four bytes as a number, written as a user would.
    if (size >= 4) {
        quint32 bits = 0;
        memcpy(&bits, data, 4);
        const auto signedValue = static_cast<qint32>(bits);
        Check(ReadInt32(QString::number(signedValue)) == bits);
        Check(ReadInt32(QLatin1String("+") + QString::number(bits & 0x7FFFFFFF)) ==
              (bits & 0x7FFFFFFF));
        const QString hex = QString::number(bits, 16);
        Check(ReadInt32(QLatin1String("$") + hex) == bits);
        Check(ReadInt32(QLatin1String("0X") + hex.toUpper()) == bits);
        Check(ReadInt32(QLatin1String("x0000") + hex) == bits);
        Check(ReadInt32(QLatin1String("-$") + hex) == 0u - bits);
        Check(ReadInt32(QString::number(static_cast<qint64>(signedValue) + (qint64(1) << 32))) ==
              0);
        Check(ReadInt32(QLatin1String("$1") + hex.rightJustified(8, QLatin1Char('0'))) == 0);
    }
    return 0;
}
