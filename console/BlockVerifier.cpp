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

// A text column right after the pairs that shows this line's bytes: each
// printable one as itself (others may stand as anything).
bool ShowsBytes(QByteArrayView text, QByteArrayView bytes) {
    if (text.size() < bytes.size())
        return false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        if (b >= 0x20 && b < 0x7F && text[i] != char(b))
            return false;
    }
    return true;
}

// One listing line at pos, up to and including its line end, its bytes into
// bytes; pos moves past it. False when the line is no listing line or has not
// ended yet.
bool ReadListingLine(QByteArrayView text, qsizetype& pos, quint32* address,
                     char (&bytes)[kPairsPerLine]) {
    qsizetype p = pos;
    if (!HexAt(text, p, 8, address) || p + 10 > text.size() || text[p + 8] != ' ' ||
        text[p + 9] != ' ')
        return false;
    p += 10;
    for (int i = 0; i < kPairsPerLine; ++i, p += 3) {
        quint32 value = 0;
        if (!PairAt(text, p, &value))
            return false;
        bytes[i] = char(value);
    }
    quint32 extra = 0;
    if (p < text.size() && !IsLineEnd(text[p]) && text[p] != ' ' && PairAt(text, p, &extra) &&
        !ShowsBytes(text.sliced(p), QByteArrayView(bytes, kPairsPerLine)))
        return false;
    while (p < text.size() && !IsLineEnd(text[p]))
        ++p;
    if (p >= text.size())
        return false;
    pos = p + LineEndLength(text, p);
    return true;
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
    block.bytes.reserve(kListingLines * kPairsPerLine);
    for (int line = 0; line < kListingLines; ++line) {
        if (line > 0)
            SkipChatter(text, pos);
        quint32 address = 0;
        char bytes[kPairsPerLine];
        if (!ReadListingLine(text, pos, &address, bytes))
            return {};
        block.bytes.append(bytes, kPairsPerLine);
        if (line == 0)
            block.address = address;
        else if (quint16(address) != quint16(block.address + 16 * line))
            return {};
    }
    // Empty lines and lines of spaces only, then the prompt.
    for (;;) {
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
        quint32 address = 0;
        char bytes[kPairsPerLine];
        if (ReadListingLine(text, probe, &address, bytes))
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
