#pragma once

// What a run of marvoli-dump did, for its last line and its JSON summary.

#include "BlockState.h"
#include "DumpOptions.h"
#include "ListingAddress.h"

#include <QJsonObject>
#include <QList>
#include <QString>

struct DumpSummary {
    DumpOptions options;
    QList<BlockState> states;
    double seconds = 0;        // the whole run
    double readingSeconds = 0; // from the drive's answer to the start, on
    quint64 bytesRead = 0;     // block bytes read in this run, re-reads and verify included
    int reconnects = 0;        // a lost port opened again
    int exitCode = 0;
    QString message; // why the run ended early; empty when it ran to its end
    // The numbering the file's blocks were checked by, and from which block on
    // when it is weaker than the whole address.
    ListingAddress::Numbering numbering = ListingAddress::Numbering::Whole;
    quint32 weakFrom = 0;

    int Count(BlockState state) const;
    // Runs of consecutive blocks in the state.
    QList<BlockRange> Ranges(BlockState state) const;
    QString Line() const;
    QJsonObject Json() const;
};
