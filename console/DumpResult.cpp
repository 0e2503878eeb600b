#include "DumpResult.h"

#include "ConsoleText.h"

#include <QStringList>

namespace {
QString blocks(quint32 count) {
    return count == 1 ? QStringLiteral("1 block") : QStringLiteral("%1 blocks").arg(count);
}
} // namespace

QString CompletionNotice(const DumpResult& result) {
    QString notice = QStringLiteral("Reading is complete");
    if (result.readAgain > 0 || result.filled > 0) {
        notice += QStringLiteral("\n\n") + blocks(result.readAgain) + QStringLiteral(" read again");
        if (result.filled > 0) {
            QStringList addresses;
            for (quint32 address : result.filledAt)
                addresses << Hex8(address);
            if (result.filled > quint32(result.filledAt.size()))
                addresses << QStringLiteral("...");
            notice += QStringLiteral(", ") + blocks(result.filled) + QStringLiteral(" filled: ") +
                      addresses.join(QStringLiteral(", "));
        }
    }
    const QString check = AddressCheckNote(result.numbering, result.weakFrom);
    if (!check.isEmpty())
        notice += QStringLiteral("\n\n") + check;
    return notice;
}

QString AddressCheckNote(ListingAddress::Numbering numbering, quint32 weakFrom) {
    switch (numbering) {
    case ListingAddress::Numbering::Whole:
        break;
    case ListingAddress::Numbering::FromSegment:
        return QStringLiteral("From block %1 on, addresses were checked on their low 16 bits "
                              "only: the console numbers its listings from the segment's start, "
                              "so a segment command that it ignored would not show.")
            .arg(Hex8(weakFrom));
    case ListingAddress::Numbering::FromZero:
        return QStringLiteral("From block %1 on, addresses were not checked: the console lists "
                              "every block at address 0, so no listing shows where it was read.")
            .arg(Hex8(weakFrom));
    }
    return QString();
}
