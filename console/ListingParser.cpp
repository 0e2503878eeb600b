#include "ListingParser.h"

#include "ConsoleText.h"

#include <QByteArrayView>

namespace {

constexpr QByteArrayView kSeparator("  ");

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

    // The listing starts at the address column before the first double space
    // (at the answer's start when the separator comes too early for one) and
    // ends before the prompt at a line start that closes it, if it came: a
    // listing cut short keeps its last digit.
    const qsizetype start = first >= 8 ? first - 8 : 0;
    qsizetype end = answer.size();
    for (qsizetype i = answer.indexOf(Prompt, start); i >= 0; i = answer.indexOf(Prompt, i + 1)) {
        if (i == 0 || answer[i - 1] == '\r' || answer[i - 1] == '\n') {
            end = i;
            break;
        }
    }
    const QByteArrayView listing = QByteArrayView(answer).sliced(start, end - start);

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
