/*
 * Converts settings to and from text by position: a text's index in its list is cast directly to
 * the enum value. The order of each list must therefore match its enum, and an entry added to one
 * needs its counterpart in the other. Custom baud rates are the exception and are parsed as
 * numbers.
 */
#include "ComTexts.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace {

// Indexed by TBaudRate and also the source of the BaudRates() texts, so both follow one order. The
// 0 at the front pairs with "Custom".
const int kBaudRateValues[] = {0,       110,     300,     600,     1200,    2400,   4800,
                               7200,    9600,    14400,   19200,   38400,   56000,  57600,
                               115200,  128000,  208250,  230400,  256000,  347000, 447500,
                               460800,  568000,  625000,  781250,  890750,  921000, 921600,
                               1041000, 1228000, 1250000, 1565500, 2080000, 3125000};

// The index of text in list ignoring case, or fallback.
template <typename T> T entryOf(const QStringList& list, const QString& text, T fallback) {
    // The text is compared untrimmed, so " 9600" with a leading blank matches nothing and gives
    // the fallback.
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list[i].compare(text, Qt::CaseInsensitive) == 0)
            return T(i);
    return fallback;
}

} // namespace

namespace ComTexts {

const QStringList& BaudRates() {
    static const QStringList list = [] {
        QStringList texts{QStringLiteral("Custom")};
        // Starts at 1 because entry 0 is already in the list as "Custom".
        for (size_t i = 1; i < std::size(kBaudRateValues); ++i)
            texts << QString::number(kBaudRateValues[i]);
        return texts;
    }();
    return list;
}

const QStringList& DataBits() {
    static const QStringList list{"5", "6", "7", "8"};
    return list;
}

const QStringList& Parities() {
    static const QStringList list{"None", "Odd", "Even", "Mark", "Space"};
    return list;
}

const QStringList& StopBits() {
    static const QStringList list{"1", "1.5", "2"};
    return list;
}

const QStringList& FlowControls() {
    static const QStringList list{"Hardware", "Software", "None", "Custom"};
    return list;
}

int BaudRateValue(TBaudRate rate) {
    // There is no range check: rate must be one of the table's indices.
    return kBaudRateValues[int(rate)];
}

TBaudRate BaudRateOf(const QString& text) {
    return entryOf(BaudRates(), text, TBaudRate::br9600);
}

TDataBits DataBitsOf(const QString& text) {
    return entryOf(DataBits(), text, TDataBits::dbEight);
}

TParity ParityOf(const QString& text) {
    return entryOf(Parities(), text, TParity::prNone);
}

TStopBits StopBitsOf(const QString& text) {
    return entryOf(StopBits(), text, TStopBits::sbOneStopBit);
}

TFlowControl FlowControlOf(const QString& text) {
    return entryOf(FlowControls(), text, TFlowControl::fcCustom);
}

int CustomBaudRateOf(const QString& text) {
    const QString t = text.trimmed();
    int base = 10;
    // A view into t, which has to outlive it; dropping a prefix copies nothing. "$1C200" leaves
    // "1C200" in base 16, which is 115200.
    QStringView digits(t);
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        digits = digits.mid(2);
    } else if (digits.startsWith(QLatin1Char('$'))) {
        base = 16;
        digits = digits.mid(1);
    }
    // Digits only: no sign, no second prefix, no blanks inside.
    const bool plain = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [&](QChar c) {
        const char16_t u = c.unicode();
        // The test against 128 comes first because the C character functions are defined only for
        // unsigned char values and EOF.
        return u < 128 && (base == 10 ? std::isdigit(u) : std::isxdigit(u));
    });
    bool ok = false;
    const int rate = plain ? digits.toInt(&ok, base) : 0;
    // Digits alone do not make a valid rate: "3000000000" overflows int and clears ok, and "0" is
    // not positive, so both give 9600.
    return ok && rate > 0 ? rate : 9600;
}

} // namespace ComTexts
