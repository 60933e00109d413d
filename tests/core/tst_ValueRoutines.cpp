/*
 * Checks RoundHalfEven and LeadingNumber against tables of inputs and expected results. Qt Test
 * runs a _data slot first, then the slot of the same name once for each row, where QFETCH reads
 * the columns by name. A new case therefore needs only a new row, with its values in the order of
 * the addColumn calls.
 */
#include "ValueRoutines.h"

#include <QTest>

#include <limits>

class tst_ValueRoutines : public QObject
{
    Q_OBJECT

private slots:
    void roundHalfEven_data();
    void roundHalfEven();
    void leadingNumber_data();
    void leadingNumber();
};

void tst_ValueRoutines::roundHalfEven_data()
{
    QTest::addColumn<double>("value");
    // Rows must supply exactly this type, hence the LL suffixes: a plain int stops the run with a
    // type mismatch.
    QTest::addColumn<qlonglong>("rounded");
    QTest::newRow("0.5 to 0") << 0.5 << 0LL;
    QTest::newRow("1.5 to 2") << 1.5 << 2LL;
    QTest::newRow("2.5 to 2") << 2.5 << 2LL;
    QTest::newRow("3.5 to 4") << 3.5 << 4LL;
    QTest::newRow("-0.5 to 0") << -0.5 << 0LL;
    QTest::newRow("-1.5 to -2") << -1.5 << -2LL;
    QTest::newRow("-2.5 to -2") << -2.5 << -2LL;
    QTest::newRow("below half") << 2.4999 << 2LL;
    QTest::newRow("above half") << 2.5001 << 3LL;
    QTest::newRow("negative above half") << -2.5001 << -3LL;
    QTest::newRow("whole") << 7.0 << 7LL;
    // 2^32 + 0.5 is exact in a double, so this is a true tie beyond 32 bits, and it goes down to
    // the even 2^32.
    QTest::newRow("large half") << 4294967296.5 << 4294967296LL;
}

void tst_ValueRoutines::roundHalfEven()
{
    QFETCH(double, value);
    QFETCH(qlonglong, rounded);
    QCOMPARE(RoundHalfEven(value), rounded);
}

void tst_ValueRoutines::leadingNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("decimal") << "4.0" << 4.0;
    QTest::newRow("leading blank, trailing letter") << " 3x" << 3.0;
    QTest::newRow("letters") << "abc" << 0.0;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("blanks only") << "   " << 0.0;
    QTest::newRow("minus") << "-2" << -2.0;
    QTest::newRow("plus") << "+7" << 7.0;
    QTest::newRow("sign alone") << "-" << 0.0;
    QTest::newRow("double sign") << "--1" << 0.0;
    // A blank does not end the number, unlike the comma in "1,5", which leaves 1.
    QTest::newRow("blanks inside are skipped") << "1 2 3" << 123.0;
    QTest::newRow("tab and line feed") << "\t12\n" << 12.0;
    QTest::newRow("fraction only") << ".5" << 0.5;
    QTest::newRow("trailing point") << "5." << 5.0;
    QTest::newRow("point alone") << "." << 0.0;
    QTest::newRow("negative fraction") << "-.25" << -0.25;
    QTest::newRow("exponent") << "1.5e1" << 15.0;
    QTest::newRow("exponent with D") << "1D2" << 100.0;
    QTest::newRow("negative exponent") << "25E-1" << 2.5;
    QTest::newRow("exponent without digits") << "2e" << 2.0;
    QTest::newRow("exponent sign without digits") << "2e+" << 2.0;
    QTest::newRow("second point ends") << "1.2.3" << 1.2;
    QTest::newRow("minus inside ends") << "3-1" << 3.0;
    QTest::newRow("comma ends") << "1,5" << 1.0;
    QTest::newRow("full-width digit is no digit") << QString::fromUtf8("１") << 0.0;
    QTest::newRow("hexadecimal prefix is not read") << "&H10" << 0.0;
    QTest::newRow("C hexadecimal") << "0x10" << 0.0;
    QTest::newRow("minutes with suffix") << QString::fromUtf8("5分") << 5.0;
    // Overflow is expected to give the largest finite double, not infinity.
    QTest::newRow("too large") << "1e400" << std::numeric_limits<double>::max();
    QTest::newRow("too large negative") << "-1e400" << -std::numeric_limits<double>::max();
    QTest::newRow("too small") << "1e-400" << 0.0;
    QTest::newRow("half-width kana ends") << QString::fromUtf8("3ｶ") << 3.0;
}

void tst_ValueRoutines::leadingNumber()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    // toStdString passes UTF-8 bytes. QCOMPARE allows doubles a small relative error, but an
    // expected 0.0 is matched by zero alone.
    QCOMPARE(LeadingNumber(text.toStdString()), value);
}

// No application object is created, so the tests must not depend on one.
QTEST_APPLESS_MAIN(tst_ValueRoutines)
#include "tst_ValueRoutines.moc"
