#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// A dump block is taken only from a listing that is whole: eight lines, each
// an address column of eight hexadecimal digits, two spaces, sixteen pairs of
// two hexadecimal digits each followed by one space, then what the console
// prints after the pairs, up to the line's end; then, after any number of
// empty lines or lines of spaces only, the prompt at a line start (what
// follows it is not looked at). Lines end with CR LF, LF CR, CR or LF, digits
// are of either case. Before the listing may stand the command's echo and
// other lines, but no prompt: a listing after one answers another command.
// Between its lines, and between its last line and the prompt, may stand a
// chatty console's status lines (not empty, no prompt, not begun like a
// listing line). The eight addresses rise by 16 a line in their low 16 bits.
// A ninth listing line, an empty line or a prompt inside the listing, a pair
// that is not hexadecimal or an address column that is not a hexadecimal
// number make the answer no listing.
//
// Each line must read as its sixteen bytes in one way only, so that a line
// that lost a pair or has one too many never passes for one with sixteen:
// the eight lines are of one width, and after the pairs stand either spaces
// only (no text column) or, at the same offset on every line and after spaces
// only, a text column of the line's own bytes (printable ones as themselves,
// every other byte as the one mark the listing shows for all of them), then
// spaces only.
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
