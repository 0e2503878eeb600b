/*
 * Builds the closing text of a dump from its counters, adding a paragraph only where there is
 * something to report; how the dump ended is not looked at here.
 */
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
            // The count covers every filled block but the list is capped: 10 filled with 8
            // addresses kept ends in "...", 8 with 8 does not.
            if (result.filled > quint32(result.filledAt.size()))
                addresses << QStringLiteral("...");
            notice += QStringLiteral(", ") + blocks(result.filled) + QStringLiteral(" filled: ") +
                      addresses.join(QStringLiteral(", "));
        }
    }
    if (result.addressesUnchecked)
        notice += QStringLiteral("\n\n") + kAddressesUnchecked;
    return notice;
}
