#pragma once

// When a filled block is needless. The dump may fill a block only where the
// drive spoiled every one of the block's tries (its first read and its
// retries). A try is spoiled by:
// - a read fault at the block: "Code - 0B" or a garbled listing, on every
//   read (the block can never be read) or on its first N reads (N tries);
// - a positioning fault on the value that the block's segment or address
//   command asks for: refused with "Code - 05" or ignored, the first N times
//   (N tries) or always (the block can never be read). Such a fault counts
//   N commands in all: the range's first block that asks for the value meets
//   them, up to all of its tries, the next one the rest, and so on; where a
//   step starts the drive anew (its counts fresh, and a resume's first block
//   may be any), every block that asks for it meets all N;
// - a console that has lost its place: every block may be filled;
// - a console that shows no whole addresses (segment offsets, or numbers from
//   0), where the block holds the bytes of a place that such a console would
//   have listed had it ignored the block's segment or address command (the
//   block before it, the block's offset in that block's segment, that block's
//   offset in the block's segment, or the same with segment or offset 0): no
//   read can prove the console moved, as where a small memory mirrors.
// Late answers, stray and unasked prompts, status lines, chunking and pacing
// never spoil a try: the answer comes within the time-out, and the block's
// own listing is there to be taken. Flipped bytes read as a valid listing.
// Faults count per drive for its whole life, over the steps of a run, so a
// block that met some of them in an earlier step meets fewer later: the rule
// asks for no more than one step's worth.

#include "DriveArea.h"
#include "Scenario.h"

bool FillAllowed(const Scenario& scenario, int block, const DriveArea& area);
