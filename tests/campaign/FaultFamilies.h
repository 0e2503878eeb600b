#pragma once

// The kinds of fault and layout a run drew, and the same run without one of
// them: a bad run is made again without each in turn, and a kind whose
// removal cures a finding is named as its cause. Timing varies from one run
// to the next, so a cure is evidence, not proof.

#include "Scenario.h"

#include <QList>
#include <QString>

enum class FaultFamily {
    ReadFaults,  // read errors and garbled listings
    Timing,      // late answers, stray and unasked prompts
    Refusals,    // refused segment and address commands
    Ignored,     // ignored commands and a console that loses its place
    StatusLines, // unasked status lines
    NoEcho,      // the console does not echo
    Numbering,   // segment offsets or numbers from 0 in the address column
    Layout,      // line ends, prompt line, text column, case, spaces, header
    Pacing,      // answer delay, chunks, throttle, packets
    Flips,       // flipped bytes
    Image,       // an image instead of generated memory
};

QString FamilyName(FaultFamily family);
// The families present in the scenario, that a run can be made without.
QList<FaultFamily> FamiliesOf(const Scenario& scenario);
Scenario Without(const Scenario& scenario, FaultFamily family);
