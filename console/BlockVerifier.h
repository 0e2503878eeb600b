#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// A dump block is taken only from a listing that is whole: eight lines, each
// an address column of eight hexadecimal digits, two spaces, sixteen pairs of
// two hexadecimal digits each followed by one space, then anything up to the
// line's end (a text column after a space, a text column right after the last
// pair's space, or nothing); then, after any number of empty lines or lines of
// spaces only, the prompt at a line start (what follows it is not looked at).
// Lines end with CR LF, LF CR, CR or LF, digits are of either case, and what a
// text column holds never matters. Before the listing may stand the command's
// echo and other lines, but no prompt: a listing after one answers another
// command. Between its lines may stand a chatty console's status lines (not
// empty, no prompt, not begun like a listing line). The eight addresses rise by
// 16 a line in their low 16 bits. A ninth listing line, an empty line or a
// prompt inside the listing, other text between the eighth line and the prompt,
// a pair that is not hexadecimal or an address column that is not a
// hexadecimal number make the answer no listing.
//
// A text column right after the pairs that itself begins like a pair and its
// space is taken for a seventeenth pair, unless it shows the line's printable
// bytes as themselves: so a listing with a byte too many never passes for one
// with sixteen.
struct VerifiedBlock {
    bool ok = false;
    quint32 address = 0; // the first line's address column
    QByteArray bytes;    // the 128 bytes listed
    qsizetype end = 0;   // just past the prompt
};

inline constexpr int kListingLines = 8;
inline constexpr int kPairsPerLine = 16;

// The listing of a command's answer.
VerifiedBlock VerifyBlock(QByteArrayView answer);

// Every whole listing in text gathered over several answers (prompts may
// stand before each), in order.
QList<VerifiedBlock> FindListings(QByteArrayView text);
