/*
 * Checks ReadInt32 against a table: each row pairs a typed text with the quint32 it must give, and
 * the test function runs once per row. Decimal text has the signed 32-bit range, prefixed
 * hexadecimal the full 32 bits, and a minus sign gives the two's complement pattern. Text that
 * does not fit these forms as a whole gives 0, so a result of 0 does not tell a typed zero from
 * refused text.
 */
#include "Application.h"
#include "ReadInt32.h"
#include "TestSupport.h"

#include <QTest>

class TestReadInt32 : public QObject {
    Q_OBJECT
private slots:
    void readsStartAndLen_data();
    void readsStartAndLen();
};

void TestReadInt32::readsStartAndLen_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("value");

    // Decimal, within the signed 32-bit range.
    QTest::newRow("zero") << "0" << 0u;
    QTest::newRow("decimal") << "524288" << 524288u;
    QTest::newRow("leading zeros") << "000128" << 128u;
    QTest::newRow("plus") << "+17" << 17u;
    QTest::newRow("minus") << "-1" << 0xFFFFFFFFu;
    QTest::newRow("max") << "2147483647" << 0x7FFFFFFFu;
    QTest::newRow("min") << "-2147483648" << 0x80000000u;
    // The value would fit a quint32 as 0x80000000, the very pattern that the row "min" expects,
    // but decimal text is held to the signed range, so it gives 0 and is neither wrapped nor
    // clamped.
    QTest::newRow("max plus one") << "2147483648" << 0u;
    QTest::newRow("min minus one") << "-2147483649" << 0u;
    QTest::newRow("huge decimal") << "99999999999999999999999" << 0u;

    // Hexadecimal after each prefix, either letter case.
    QTest::newRow("dollar default Start") << "$00000000" << 0u;
    QTest::newRow("dollar default Len") << "$00080000" << 0x80000u;
    QTest::newRow("x") << "x1f" << 0x1Fu;
    QTest::newRow("X") << "XfF" << 0xFFu;
    QTest::newRow("0x") << "0xABCDEF01" << 0xABCDEF01u;
    QTest::newRow("0X") << "0X10" << 0x10u;
    QTest::newRow("all ones") << "$FFFFFFFF" << 0xFFFFFFFFu;
    // The limit is on the value, not on the number of digits: sixteen digits pass here, while the
    // nine of the next row need a 33rd bit and give 0.
    QTest::newRow("many leading zeros") << "$0000000000000080" << 0x80u;
    QTest::newRow("33 bits") << "$100000000" << 0u;
    // The sign applies to the hexadecimal value modulo 2^32: 0x100000000 - 0x10 = 0xFFFFFFF0, and
    // in the next row 0x100000000 - 0xFFFFFFFF = 1.
    QTest::newRow("negative hex") << "-$10" << 0xFFFFFFF0u;
    QTest::newRow("negative all ones") << "-$FFFFFFFF" << 1u;
    QTest::newRow("plus 0x") << "+0x7F" << 0x7Fu;

    // Blanks: leading only.
    QTest::newRow("leading spaces") << "   $80" << 0x80u;
    QTest::newRow("leading tab") << "\t12" << 12u;
    QTest::newRow("trailing space") << "$80 " << 0u;
    QTest::newRow("space after sign") << "- 1" << 0u;
    QTest::newRow("space after prefix") << "$ 80" << 0u;

    // Anything else is 0.
    QTest::newRow("empty") << "" << 0u;
    QTest::newRow("blanks only") << "   " << 0u;
    QTest::newRow("sign only") << "-" << 0u;
    QTest::newRow("prefix only") << "$" << 0u;
    QTest::newRow("0x alone") << "0x" << 0u;
    QTest::newRow("double sign") << "--1" << 0u;
    QTest::newRow("sign after prefix") << "$-10" << 0u;
    QTest::newRow("trailing letter") << "128k" << 0u;
    // A letter neither turns unprefixed text into hexadecimal nor ends the number early with 12.
    QTest::newRow("hex digit in decimal") << "12A" << 0u;
    QTest::newRow("non-hex digit") << "$12G" << 0u;
    QTest::newRow("double prefix") << "$0x10" << 0u;
    QTest::newRow("hex suffix") << "10h" << 0u;
    // Unicode counts these as decimal digits too, so a reader that asks only for the digit
    // category would take them for 12.
    QTest::newRow("non-ASCII digits") << QString::fromUtf8("\u0661\u0662") << 0u;
    QTest::newRow("full-width digits") << QString::fromUtf8("\uFF11\uFF12") << 0u;
}

void TestReadInt32::readsStartAndLen() {
    QFETCH(QString, text);
    QFETCH(quint32, value);
    QCOMPARE(ReadInt32(text), value);
}

MARVOLI_TEST_MAIN(TestReadInt32)
#include "tst_readint32.moc"
