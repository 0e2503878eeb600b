#include "BlockVerifier.h"

#include "ConsoleText.h"

namespace {

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// Reads count hexadecimal digits at pos; false when one is not.
bool ReadHex(QByteArrayView text, qsizetype pos, int count, quint32* value) {
    if (pos + count > text.size())
        return false;
    quint32 v = 0;
    for (int i = 0; i < count; ++i) {
        const int digit = HexDigit(text[pos + i]);
        if (digit < 0)
            return false;
        v = v << 4 | quint32(digit);
    }
    *value = v;
    return true;
}

// One listing line at pos and its address; pos moves past the line's end (CR
// LF, CR or LF).
bool ReadLine(QByteArrayView text, qsizetype& pos, quint32* address) {
    if (!ReadHex(text, pos, 8, address))
        return false;
    pos += 8;
    if (pos + 2 > text.size() || text[pos] != ' ' || text[pos + 1] != ' ')
        return false;
    pos += 2;
    for (int i = 0; i < kPairsPerLine; ++i) {
        quint32 value = 0;
        if (!ReadHex(text, pos, 2, &value) || pos + 2 >= text.size() || text[pos + 2] != ' ')
            return false;
        pos += 3;
    }
    if (pos >= text.size() || text[pos] != ' ')
        return false;
    while (pos < text.size() && !IsLineEnd(text[pos]))
        ++pos;
    if (pos >= text.size())
        return false; // the line's end has not arrived
    if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n')
        ++pos;
    ++pos;
    return true;
}

} // namespace

VerifiedBlock VerifyBlock(QByteArrayView answer, std::optional<quint16> expectedAddress) {
    VerifiedBlock result;
    const qsizetype separator = answer.indexOf(QByteArrayView("  "));
    if (separator < 8)
        return result;
    qsizetype pos = separator - 8;
    if (pos > 0 && !IsLineEnd(answer[pos - 1]))
        return result;
    quint32 first = 0;
    for (int line = 0; line < kListingLines; ++line) {
        quint32 address = 0;
        if (!ReadLine(answer, pos, &address))
            return result;
        if (line == 0)
            first = address;
        else if (quint16(address) != quint16(first + 16 * line))
            return result;
    }
    if (pos >= answer.size() || answer[pos] != Prompt)
        return result;
    if (expectedAddress && quint16(first) != *expectedAddress)
        return result;
    result.ok = true;
    result.address = quint16(first);
    return result;
}
