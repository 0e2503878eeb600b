#include "DumpResult.h"

#include <QStringList>

namespace {
QString blocks(quint32 count) {
    return count == 1 ? QStringLiteral("1 block") : QStringLiteral("%1 blocks").arg(count);
}
} // namespace

QString CompletionNotice(const DumpResult& result) {
    QString notice = QStringLiteral("Reading is complete");
    if (result.readAgain == 0 && result.filled == 0)
        return notice;
    notice += QStringLiteral("\n\n") + blocks(result.readAgain) + QStringLiteral(" read again");
    if (result.filled == 0)
        return notice;
    QStringList addresses;
    for (quint32 address : result.filledAt)
        addresses << QString::number(address, 16).toUpper().rightJustified(8, u'0');
    if (result.filled > quint32(result.filledAt.size()))
        addresses << QStringLiteral("...");
    return notice + QStringLiteral(", ") + blocks(result.filled) + QStringLiteral(" filled: ") +
           addresses.join(QStringLiteral(", "));
}
