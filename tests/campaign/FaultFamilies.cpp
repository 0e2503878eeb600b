/*
 * Finds which kinds of fault a scenario has and makes copies of it that lack one of them.
 * FamiliesOf asks Present about the families in enum order; Without copies the scenario and lets
 * Remove set one family's options back, leaving seed and steps alone. Present and Remove must
 * agree: an option that makes a family present but survives its removal would leave the fault in
 * the repeated run, and the family would wrongly seem to have no part in the finding.
 */
#include "FaultFamilies.h"

namespace {

// A drive with nothing set, used both to tell whether a layout was changed and to put it back, so
// the two follow the defaults of DriveSimOptions together.
const DriveSimOptions kDefaults;

bool HasLayout(const DriveSimOptions& d) {
    return d.lineEnd != kDefaults.lineEnd || d.promptOnNewLine ||
           d.textColumn != kDefaults.textColumn || d.lowerCaseHex || d.trailingSpaces > 0 ||
           d.spaceLines > 0 || !d.listingHeader.isEmpty();
}

// These four settings make pacing present; the gap, the bucket, the smallest chunk and the packet
// latency do not do so by themselves.
bool HasPacing(const DriveSimOptions& d) {
    return d.answerDelayMs > 0 || d.maxChunk > 0 || d.throttleBaud > 0 || d.packetBytes > 0;
}

// Judges by the first drive alone.
bool Present(const Scenario& s, FaultFamily family) {
    const DriveSimOptions& d = s.drive;
    switch (family) {
    case FaultFamily::ReadFaults:
        return !d.errorAt.isEmpty() || !d.errorFirst.isEmpty() || !d.garbledAt.isEmpty() ||
               !d.garbledFirst.isEmpty();
    case FaultFamily::Timing:
        return !d.lateAt.isEmpty() || !d.strayPromptBefore.isEmpty() ||
               !d.unaskedPromptAfter.isEmpty();
    case FaultFamily::Refusals:
        return !d.segRefusedFirst.isEmpty() || !d.adrRefusedFirst.isEmpty();
    case FaultFamily::Ignored:
        return !d.segIgnoredFirst.isEmpty() || !d.adrIgnoredFirst.isEmpty() ||
               d.losePlaceAfter >= 0;
    case FaultFamily::StatusLines:
        return d.statusEveryMs > 0 || d.statusBeforePrompt;
    case FaultFamily::NoEcho:
        return !d.echo;
    case FaultFamily::Numbering:
        return d.addressColumn != AddressColumn::Whole;
    case FaultFamily::Layout:
        return HasLayout(d);
    case FaultFamily::Pacing:
        return HasPacing(d);
    case FaultFamily::Flips:
        return !d.flippedAt.isEmpty();
    case FaultFamily::Image:
        return !d.images.isEmpty();
    }
    return false;
}

// The layout and pacing go for both drives, so that a second drive stays
// like the first but for its memory.
void Remove(DriveSimOptions& d, FaultFamily family) {
    switch (family) {
    case FaultFamily::ReadFaults:
        d.errorAt.clear();
        d.errorFirst.clear();
        d.garbledAt.clear();
        d.garbledFirst.clear();
        break;
    case FaultFamily::Timing:
        d.lateAt.clear();
        d.strayPromptBefore.clear();
        d.unaskedPromptAfter.clear();
        break;
    case FaultFamily::Refusals:
        d.segRefusedFirst.clear();
        d.adrRefusedFirst.clear();
        break;
    case FaultFamily::Ignored:
        d.segIgnoredFirst.clear();
        d.adrIgnoredFirst.clear();
        // Off is -1, as Present takes 0 for a drive that does lose its place.
        d.losePlaceAfter = -1;
        break;
    case FaultFamily::StatusLines:
        d.statusEveryMs = 0;
        d.statusBeforePrompt = false;
        break;
    // Present looks at the echo alone, but bareAnswers is switched off along with it.
    case FaultFamily::NoEcho:
        d.echo = true;
        d.bareAnswers = false;
        break;
    case FaultFamily::Numbering:
        d.addressColumn = AddressColumn::Whole;
        break;
    case FaultFamily::Layout:
        d.lineEnd = kDefaults.lineEnd;
        d.promptOnNewLine = false;
        d.textColumn = kDefaults.textColumn;
        d.lowerCaseHex = false;
        d.trailingSpaces = 0;
        d.spaceLines = 0;
        d.listingHeader.clear();
        break;
    case FaultFamily::Pacing:
        d.answerDelayMs = 0;
        d.minChunk = d.maxChunk = d.maxGapMicros = 0;
        d.throttleBaud = d.bucketMs = 0;
        // The packet latency can stay, since DriveSimArgs passes it only with a packet size above
        // 0.
        d.packetBytes = 0;
        break;
    case FaultFamily::Flips:
        d.flippedAt.clear();
        break;
    case FaultFamily::Image:
        // Without an image the drive holds memory generated from its seed, so the bytes a dump
        // should find change as well and must be worked out from the variant, not from the first
        // scenario.
        d.images.clear();
        break;
    }
}

} // namespace

// The report prints these names in a column 40 wide; the longest, for Timing, takes 39, and one
// above 40 would push its figures out of line.
QString FamilyName(FaultFamily family) {
    switch (family) {
    case FaultFamily::ReadFaults:
        return "read errors, garbled listings";
    case FaultFamily::Timing:
        return "late answers, stray and unasked prompts";
    case FaultFamily::Refusals:
        return "refused commands";
    case FaultFamily::Ignored:
        return "ignored commands, lost place";
    case FaultFamily::StatusLines:
        return "status lines";
    case FaultFamily::NoEcho:
        return "no echo";
    case FaultFamily::Numbering:
        return "segment or from-0 numbering";
    case FaultFamily::Layout:
        return "layout";
    case FaultFamily::Pacing:
        return "delay, chunks, pacing";
    case FaultFamily::Flips:
        return "flipped bytes";
    case FaultFamily::Image:
        return "memory image";
    }
    return {};
}

QList<FaultFamily> FamiliesOf(const Scenario& s) {
    QList<FaultFamily> families;
    // Image must stay the last enumerator, or a family added behind it would never be looked for.
    for (int f = 0; f <= int(FaultFamily::Image); ++f)
        if (Present(s, FaultFamily(f)))
            families << FaultFamily(f);
    return families;
}

Scenario Without(const Scenario& s, FaultFamily family) {
    Scenario variant = s;
    Remove(variant.drive, family);
    // The second drive keeps its image when the first loses its own, as its memory is what sets it
    // apart from the first.
    if (family != FaultFamily::Image)
        Remove(variant.second, family);
    return variant;
}
