#pragma once

// The blocks that a run reads again before it adds to a dump (on a resume,
// and after a reconnect) to show that the drive answering is the one whose
// memory the dump file holds: up to three blocks already good, compared with
// the file. The last one written comes first (the file's newest word from
// that drive; where it is not known, the last good block in address order,
// as a pass writes them). The others are picked, one after the other, for what
// a comparison can tell: bytes unlike every block picked (two equal blocks
// say no more than one), then many different byte values (erased flash, all
// 0xFF, matches any erased flash), then another segment, then read at the
// first try (a block read again is the likelier to read otherwise), then the
// farthest from the blocks picked, then the lower address. Of a large dump
// 4096 good blocks spread over the range are looked at, 512 KiB of the file.

#include "BlockState.h"

#include <QByteArray>
#include <QList>
#include <functional>
#include <optional>

// fileBlock gives the dump file's bytes of a block.
QList<quint32> ProofBlocks(const QList<BlockState>& states, std::optional<quint32> lastWritten,
                           const DumpRange& range,
                           const std::function<QByteArray(quint32)>& fileBlock);
