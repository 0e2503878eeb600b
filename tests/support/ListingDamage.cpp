#include "ListingDamage.h"

#include <QList>

namespace {

constexpr int kAddressColumn = 10; // eight digits and two spaces

QList<qsizetype> Spaces(const QByteArray& line) {
    QList<qsizetype> spaces;
    for (qsizetype i = 0; i < line.size(); ++i)
        if (line[i] == ' ')
            spaces << i;
    return spaces;
}

void Damage(QByteArray& line, const ListingDamage& damage, bool lowerCase) {
    const qsizetype pair = kAddressColumn + 3 * qsizetype(damage.pair % 16);
    switch (damage.kind) {
    case LineDamage::None:
        return;
    case LineDamage::RemovedPair:
        line.remove(pair, 3);
        return;
    case LineDamage::DoubledPair:
        line.insert(pair, line.mid(pair, 3));
        return;
    case LineDamage::InsertedPair: {
        QByteArray inserted = QByteArray::number(damage.value, 16).rightJustified(2, '0') + ' ';
        line.insert(kAddressColumn + 3 * qsizetype(damage.pair % 17),
                    lowerCase ? inserted : inserted.toUpper());
        return;
    }
    case LineDamage::LostRun: {
        const QList<qsizetype> spaces = Spaces(line);
        const qsizetype space = spaces[damage.space % spaces.size()];
        const qsizetype from = qMax<qsizetype>(0, space - damage.before);
        const qsizetype to = qMin(line.size(), space + 1 + damage.after);
        line.remove(from, to - from);
        return;
    }
    case LineDamage::PairAndSpace: {
        line.remove(pair, 3);
        if (damage.space % 2 == 0) {
            line.insert(damage.space / 2 % (line.size() + 1), ' ');
        } else {
            const QList<qsizetype> spaces = Spaces(line);
            line.remove(spaces[damage.space / 2 % spaces.size()], 1);
        }
        return;
    }
    }
}

} // namespace

QByteArray DamagedListing(quint32 address, const QByteArray& bytes, const ListingLayout& layout,
                          const ListingDamage& damage) {
    QByteArray listing;
    AppendListing(listing, address, bytes, layout);
    QList<QByteArray> lines;
    for (qsizetype at = 0, end; at < listing.size(); at = end + layout.lineEnd.size()) {
        end = listing.indexOf(layout.lineEnd, at);
        lines << listing.mid(at, end - at);
    }
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (damage.line < 0 || damage.line % lines.size() == i)
            Damage(lines[i], damage, layout.lowerCase);
    QByteArray answer = "DF" + layout.lineEnd;
    for (const QByteArray& line : lines)
        answer += line + layout.lineEnd;
    return answer + '>';
}
