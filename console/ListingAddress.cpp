#include "ListingAddress.h"

#include <QByteArrayList>

namespace {
const char* const kNames[ListingAddress::kNumberings] = {"whole", "segment", "zero"};
} // namespace

quint32 ListingAddress::Predicted(Numbering n, quint32 offset) {
    switch (n) {
    case Numbering::Whole:
        return offset;
    case Numbering::FromSegment:
        return offset & 0xFFFF;
    case Numbering::FromZero:
        break;
    }
    return 0;
}

ListingAddress::Numbering ListingAddress::Strongest() const {
    for (int n = 0; n < kNumberings; ++n)
        if (m_left & Bit(Numbering(n)))
            return Numbering(n);
    return Numbering::FromZero;
}

ListingAddress::Verdict ListingAddress::Judge(quint32 listed, quint32 offset) const {
    const Numbering strongest = Strongest();
    if (listed == Predicted(strongest, offset))
        return Verdict::Fits;
    for (int n = int(strongest) + 1; n < kNumberings; ++n)
        if ((m_left & Bit(Numbering(n))) && listed == Predicted(Numbering(n), offset))
            return Verdict::Weaker;
    return Verdict::Foreign;
}

void ListingAddress::Learn(quint32 listed, quint32 offset) {
    for (int n = 0; n < kNumberings; ++n) {
        const quint8 bit = Bit(Numbering(n));
        if (!(m_left & bit))
            continue;
        if (listed != Predicted(Numbering(n), offset)) {
            m_left &= quint8(~bit);
        } else if (!(m_fitted & bit)) {
            m_fitted |= bit;
            m_firstFit[n] = offset;
        }
    }
}

bool ListingAddress::Fits(quint32 listed, quint32 offset) {
    if (Judge(listed, offset) != Verdict::Fits)
        return false;
    Learn(listed, offset);
    return true;
}

QByteArray ListingAddress::Save() const {
    QByteArrayList left, fitted;
    for (int n = 0; n < kNumberings; ++n) {
        const quint8 bit = Bit(Numbering(n));
        if (!(m_left & bit))
            continue;
        left << kNames[n];
        if (m_fitted & bit)
            fitted << kNames[n] + QByteArray(":") +
                          QByteArray::number(m_firstFit[n], 16).rightJustified(8, '0').toUpper();
    }
    QByteArray text = left.join(',');
    if (!fitted.isEmpty())
        text += ' ' + fitted.join(',');
    return text;
}

bool ListingAddress::Restore(const QByteArray& text) {
    const QByteArrayList parts = text.trimmed().split(' ');
    if (parts.isEmpty() || parts.size() > 2)
        return false;
    const auto index = [](const QByteArray& name) {
        for (int n = 0; n < kNumberings; ++n)
            if (name == kNames[n])
                return n;
        return -1;
    };
    ListingAddress restored;
    restored.m_left = 0;
    for (const QByteArray& name : parts[0].split(',')) {
        const int n = index(name);
        if (n < 0)
            return false;
        restored.m_left |= Bit(Numbering(n));
    }
    if (parts.size() == 2) {
        for (const QByteArray& item : parts[1].split(',')) {
            const qsizetype colon = item.indexOf(':');
            const int n = colon < 0 ? -1 : index(item.left(colon));
            bool ok = false;
            const QByteArray digits = item.mid(colon + 1);
            const quint32 offset = digits.toUInt(&ok, 16);
            if (n < 0 || !ok || digits.size() != 8 || !(restored.m_left & Bit(Numbering(n))))
                return false;
            restored.m_fitted |= Bit(Numbering(n));
            restored.m_firstFit[n] = offset;
        }
    }
    *this = restored;
    return true;
}
