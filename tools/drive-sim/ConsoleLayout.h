#pragma once

// The ways in which drive consoles lay out what they print, beside this
// console's own (CR LF, a separated text column, the whole address).

enum class LineEnd { CrLf, Cr, Lf, LfCr };

// The listing's text column: after one more space (so the byte column ends in
// a double space), right after the last pair's space, or none at all (the line
// ends after the last pair's space).
enum class TextColumn { Separated, Joined, None };

// What a listing line's address column counts: the whole 32-bit address, the
// offset in the segment (the low 16 bits, the high digits 0), or the lines of
// each listing from 0.
enum class AddressColumn { Whole, SegmentOffset, FromZero };
