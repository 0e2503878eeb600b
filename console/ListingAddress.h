#pragma once

#include <QByteArray>
#include <QtGlobal>

// How the console numbers its listings, as far as the listings so far show.
// Consoles number them in one of three ways: by the whole address, from the
// segment's start (the low 16 bits), or every listing from 0. Each listing
// that the dump takes rules out the numberings whose address for its block it
// contradicts, for the rest of the run (and of a resumed run: Save, Restore).
//
// The strongest numbering left is the one a listing is checked by. A listing
// that shows only what a weaker one predicts is also what a console at the
// wrong place shows (it ignored a segment or address command, or lost its
// place), so the dump takes it only once two reads of the block, each after
// the line went quiet and after the block's segment and address commands,
// show it alike (Adopt). No fault makes a console show what a stronger
// numbering predicts where a weaker one predicts otherwise: a weaker
// console cannot list the high bits it does not show, so the stronger
// numbering's listings never need a second read.
class ListingAddress {
public:
    enum class Numbering { Whole, FromSegment, FromZero };
    static constexpr int kNumberings = 3;

    // What a listing at listed says of the block at offset.
    enum class Verdict {
        Fits,    // the address that the strongest numbering left predicts
        Weaker,  // only what a weaker numbering left predicts
        Foreign, // no numbering left predicts it: another block's listing
    };
    Verdict Judge(quint32 listed, quint32 offset) const;
    // The listing was taken: the numberings it contradicts are ruled out.
    void Learn(quint32 listed, quint32 offset);
    // Judge() says Fits; then learns from it.
    bool Fits(quint32 listed, quint32 offset);

    bool Left(Numbering numbering) const { return m_left & Bit(numbering); }
    // The numbering that blocks are checked by: the strongest left.
    Numbering Strongest() const;
    // True when blocks are checked by their whole address.
    bool Whole() const { return Strongest() == Numbering::Whole; }
    // The first block taken that the strongest numbering left fitted: when it
    // is not Whole, addresses are checked only as far as it shows from there.
    quint32 WeakFrom() const { return m_firstFit[int(Strongest())]; }

    // "whole,segment,zero" (the numberings left), then per numbering left the
    // first block taken that fitted it: "whole:00000000,segment:00000000".
    QByteArray Save() const;
    // False, and nothing changed, when text is not what Save() writes.
    bool Restore(const QByteArray& text);

private:
    static quint8 Bit(Numbering n) { return quint8(1u << int(n)); }
    static quint32 Predicted(Numbering n, quint32 offset);

    quint8 m_left = 0b111;
    quint8 m_fitted = 0; // numberings with a first fitting block
    quint32 m_firstFit[kNumberings] = {};
};
