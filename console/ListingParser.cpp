#include "ListingParser.h"

#include <QByteArrayView>

namespace {

constexpr QByteArrayView kSeparator("  ");

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A pair of one or two hexadecimal digits; anything else (a space, a letter
// beyond F) stands for 0 and still counts as a byte.
char PairValue(QByteArrayView pair) {
    int value = 0;
    for (char c : pair) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return 0;
        value = value * 16 + digit;
    }
    return static_cast<char>(value);
}

// One line of the listing; false when the line ends the listing (nothing after
// its first double space, or a line of at most one character).
bool ParseLine(QByteArrayView line, ListingParse& parse) {
    const qsizetype q = line.indexOf(kSeparator);
    // Without a separator the line is read from its second character on.
    const qsizetype restStart = q < 0 ? 1 : q + 2;
    if (restStart >= line.size())
        return false;
    const QByteArrayView rest = line.sliced(restStart);
    const qsizetype r = rest.indexOf(kSeparator);
    // The byte column keeps the first space of the separator that ends it.
    const QByteArrayView hex = r < 0 ? rest : rest.first(r + 1);
    for (qsizetype k = 0; k < hex.size(); k += 3) {
        const QByteArrayView pair = hex.sliced(k, qMin<qsizetype>(2, hex.size() - k));
        if (parse.count < kBlockBufferSize)
            parse.buffer[parse.count] = PairValue(pair);
        ++parse.count;
    }
    return true;
}

} // namespace

ListingParse ParseListing(const QByteArray& answer) {
    ListingParse parse;
    parse.buffer = QByteArray(kBlockBufferSize, '\0');
    const qsizetype first = answer.indexOf(kSeparator);
    if (first < 0)
        return parse;
    parse.found = true;

    // The listing starts at the address column before the first double space and
    // leaves out the answer's last character (the prompt). An answer whose first
    // separator comes too early to have an address before it is read whole.
    QByteArrayView listing(answer);
    if (first >= 8)
        listing = listing.sliced(first - 8, answer.size() - 1 - (first - 8));

    // Lines end at CR LF, a lone CR or a lone LF; LF CR is two line ends.
    qsizetype pos = 0;
    while (pos < listing.size()) {
        qsizetype end = pos;
        while (end < listing.size() && listing[end] != '\r' && listing[end] != '\n')
            ++end;
        if (!ParseLine(listing.sliced(pos, end - pos), parse))
            break;
        pos = end;
        if (pos < listing.size() && listing[pos] == '\r')
            ++pos;
        if (pos < listing.size() && listing[pos] == '\n')
            ++pos;
    }
    return parse;
}

QByteArray BadSectorBlock(int expected) {
    if (expected <= 0)
        return {};
    QByteArray block(expected, '\0');
    const QByteArrayView mark("Bad sector");
    const qsizetype n = qMin<qsizetype>(mark.size(), expected);
    for (qsizetype i = 0; i < n; ++i)
        block[i] = mark[i];
    return block;
}

QByteArray BlockBytes(const ListingParse& parse, int expected) {
    if (parse.count == expected && expected >= 0 && expected <= parse.buffer.size())
        return parse.buffer.left(expected);
    return BadSectorBlock(expected);
}
