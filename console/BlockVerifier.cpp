#include "BlockVerifier.h"

#include "ConsoleText.h"

namespace {

bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// The length of the line end at pos: CR LF and LF CR are one line end each.
qsizetype LineEndLength(QByteArrayView text, qsizetype pos) {
    if (pos + 1 < text.size() && IsLineEnd(text[pos + 1]) && text[pos + 1] != text[pos])
        return 2;
    return 1;
}

bool HexAt(QByteArrayView text, qsizetype pos, int count, quint32* value) {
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

// A pair and its space at pos.
bool PairAt(QByteArrayView text, qsizetype pos, quint32* value) {
    return HexAt(text, pos, 2, value) && pos + 2 < text.size() && text[pos + 2] == ' ';
}

bool IsPrintable(uchar c) {
    return c >= 0x20 && c < 0x7F;
}

bool AllSpaces(QByteArrayView text) {
    for (char c : text)
        if (c != ' ')
            return false;
    return true;
}

// One listing line as it stands: its address, the bytes of its sixteen pairs,
// and what follows the last pair's space up to the line end.
struct ListingLine {
    quint32 address = 0;
    char bytes[kPairsPerLine];
    QByteArrayView tail;
};

// One listing line at pos, up to and including its line end; pos moves past
// it. False when the line does not begin with an address and sixteen pairs or
// has not ended yet.
bool ReadListingLine(QByteArrayView text, qsizetype& pos, ListingLine* line) {
    qsizetype p = pos;
    if (!HexAt(text, p, 8, &line->address) || p + 10 > text.size() || text[p + 8] != ' ' ||
        text[p + 9] != ' ')
        return false;
    p += 10;
    for (int i = 0; i < kPairsPerLine; ++i, p += 3) {
        quint32 value = 0;
        if (!PairAt(text, p, &value))
            return false;
        line->bytes[i] = char(value);
    }
    const qsizetype tail = p;
    while (p < text.size() && !IsLineEnd(text[p]))
        ++p;
    if (p >= text.size())
        return false;
    line->tail = text.sliced(tail, p - tail);
    pos = p + LineEndLength(text, p);
    return true;
}

// Whether every line's tail is a text column of its own sixteen bytes at
// offset at, with spaces only before and after it: printable bytes as
// themselves, every other byte as one mark, the same on every line (the
// console's own, learned from the first such byte); a console of an 8-bit
// code page may show bytes above 0x7F as themselves instead.
bool TextColumnAt(const ListingLine (&lines)[kListingLines], qsizetype at) {
    bool markSeen = false;
    char mark = 0;
    for (const ListingLine& line : lines) {
        if (!AllSpaces(line.tail.first(at)) || !AllSpaces(line.tail.sliced(at + kPairsPerLine)))
            return false;
        for (int i = 0; i < kPairsPerLine; ++i) {
            const char shown = line.tail[at + i];
            const uchar byte = uchar(line.bytes[i]);
            if (IsPrintable(byte) || (byte > 0x7F && shown == char(byte))) {
                if (shown != char(byte))
                    return false;
                continue;
            }
            if (markSeen && shown != mark)
                return false;
            if (!markSeen) {
                markSeen = true;
                mark = shown;
            }
        }
    }
    return true;
}

// Whether the eight lines read as sixteen bytes each in one way only. A line
// that lost a pair, or has one too many, or lost a run of characters with a
// separator space in it, may still begin with sixteen pairs: the first letters
// of a text column can read as a pair, a lost separator can join the text to
// the pairs. What tells it apart is the layout the console prints every line
// in: one width for every line (each of those faults changes it), and after
// the pairs either spaces only (no text column) or the line's own bytes at
// one offset, the same on every line, after spaces only.
bool ReadsOneWay(const ListingLine (&lines)[kListingLines]) {
    const qsizetype width = lines[0].tail.size();
    qsizetype leading = width;
    for (const ListingLine& line : lines) {
        if (line.tail.size() != width)
            return false;
        qsizetype spaces = 0;
        while (spaces < width && line.tail[spaces] == ' ')
            ++spaces;
        leading = qMin(leading, spaces);
    }
    if (leading == width)
        return true;
    for (qsizetype at = 0; at <= leading && at + kPairsPerLine <= width; ++at)
        if (TextColumnAt(lines, at))
            return true;
    return false;
}

// A line a chatty console prints between its own (a status line): not
// empty, no prompt, and not begun like a listing line, so that it can hold
// no listing line's bytes. pos moves past such lines.
void SkipChatter(QByteArrayView text, qsizetype& pos) {
    for (;;) {
        qsizetype p = pos;
        quint32 address = 0;
        if (p >= text.size() || IsLineEnd(text[p]) || text[p] == Prompt ||
            (HexAt(text, p, 8, &address) && p + 10 <= text.size() && text[p + 8] == ' ' &&
             text[p + 9] == ' '))
            return;
        while (p < text.size() && !IsLineEnd(text[p]))
            ++p;
        if (p >= text.size())
            return;
        pos = p + LineEndLength(text, p);
    }
}

// The whole listing whose first line starts at pos, with its prompt.
VerifiedBlock ListingAt(QByteArrayView text, qsizetype pos) {
    VerifiedBlock block;
    ListingLine lines[kListingLines];
    for (int line = 0; line < kListingLines; ++line) {
        if (line > 0)
            SkipChatter(text, pos);
        if (!ReadListingLine(text, pos, &lines[line]))
            return {};
        if (line > 0 && quint16(lines[line].address) != quint16(lines[0].address + 16 * line))
            return {};
    }
    if (!ReadsOneWay(lines))
        return {};
    block.address = lines[0].address;
    block.bytes.reserve(kListingLines * kPairsPerLine);
    for (const ListingLine& line : lines)
        block.bytes.append(line.bytes, kPairsPerLine);
    // Empty lines, lines of spaces only and status lines, then the prompt.
    for (;;) {
        SkipChatter(text, pos);
        qsizetype p = pos;
        while (p < text.size() && text[p] == ' ')
            ++p;
        if (p >= text.size())
            return {};
        if (text[p] == Prompt && p == pos) {
            block.ok = true;
            block.end = p + 1;
            return block;
        }
        if (!IsLineEnd(text[p]))
            return {};
        pos = p + LineEndLength(text, p);
    }
}

// The first listing line at a line start from pos on; -1 when there is none.
// promptAt: where a prompt at a line start stands before it, else -1.
qsizetype NextListingLine(QByteArrayView text, qsizetype pos, qsizetype* promptAt) {
    *promptAt = -1;
    while (pos < text.size()) {
        if (text[pos] == Prompt && *promptAt < 0)
            *promptAt = pos;
        qsizetype probe = pos;
        ListingLine line;
        if (ReadListingLine(text, probe, &line))
            return pos;
        while (pos < text.size() && !IsLineEnd(text[pos]))
            ++pos;
        if (pos < text.size())
            pos += LineEndLength(text, pos);
    }
    return -1;
}

} // namespace

VerifiedBlock VerifyBlock(QByteArrayView answer) {
    qsizetype promptAt = -1;
    const qsizetype first = NextListingLine(answer, 0, &promptAt);
    if (first < 0 || promptAt >= 0)
        return {};
    return ListingAt(answer, first);
}

QList<VerifiedBlock> FindListings(QByteArrayView text) {
    QList<VerifiedBlock> found;
    qsizetype pos = 0;
    qsizetype promptAt = -1;
    while ((pos = NextListingLine(text, pos, &promptAt)) >= 0) {
        const VerifiedBlock block = ListingAt(text, pos);
        if (block.ok) {
            found << block;
            pos = block.end;
        } else {
            // On to the next line.
            while (pos < text.size() && !IsLineEnd(text[pos]))
                ++pos;
        }
    }
    return found;
}
