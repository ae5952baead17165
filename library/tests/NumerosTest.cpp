/*
 * Checks the rounding, formatting, variant, range and word-splitting helpers of TDtmGnLibre
 * without connecting to a database or server. Most tests walk a table of literal inputs and
 * expected results through one method, so a new case is usually one more row. Tables mix long
 * double literals with plain double ones on purpose, as the same decimal can round differently in
 * each type. Tests that change the separators take a SettingsGuard first, because those settings
 * are shared beyond the test.
 */
#include "UGnLibre.h"
#include "ClientDataSet.h"
#include "Exceptions.h"
#include "Format.h"
#include "TestSupport.h"
#include <QDate>
#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new fixture object for each test, so no state of lib passes from one test to
// another.
class Numeros : public testing::Test {
protected:
    TDtmGnLibre lib;
};

// Rounds to a multiple of the unit. For 1225 and 50 the quotient is 24.5: normal and up give 25 ×
// 50 = 1250, down gives 24 × 50 = 1200. An exact multiple such as 1200 stays the same in the three
// modes.
TEST_F(Numeros, RedondearValorModes) {
    const struct { long double value; qint32 unit; long double normal, up, down; } cases[] = {
        {1250, 100, 1300, 1300, 1200},
        {1249, 100, 1200, 1300, 1200},
        {1200, 100, 1200, 1200, 1200},
        {-1250, 100, -1250, -1250, -1250},   // negative values come back unrounded
        {0.126L, 1, 0, 1, 0},
        {1225, 50, 1250, 1250, 1200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<double>(c.value) << " / " << c.unit);
        EXPECT_EQ(lib.RedondearValor(c.value, c.unit, trNormal), c.normal);
        EXPECT_EQ(lib.RedondearValor(c.value, c.unit, trPorArriba), c.up);
        EXPECT_EQ(lib.RedondearValor(c.value, c.unit, trPorAbajo), c.down);
    }
    // A unit of 0 must raise the exception rather than return infinity or the value itself.
    EXPECT_THROW(lib.RedondearValor(1250, 0, trNormal), EZeroDivide);
}

// The power names the decimal place that is kept: 2 rounds to hundreds, 0 to units and -1 to
// tenths. In the last case 1234.567 becomes 123457 hundredths, and 123457 times the
// single-precision 0.01 gives 1234.56997 instead of 1234.57.
TEST_F(Numeros, RedondearFloatUsesASingleFactor) {
    const struct { long double value; qint16 power; double expected; double tolerance; } cases[] = {
        {1234.5L, 0, 1235, 0},
        {1234.5L, 2, 1200, 0},
        {1234.5L, -1, 1234.5, 1e-3},
        {-1234.7L, 0, -1234, 0},             // negatives are cut toward zero
        {-1234.2L, 0, -1234, 0},
        // 0.01 in single precision is 0.0099999998: the result carries that error.
        {1234.567L, -2, 1234.5699724048376, 1e-9},
    };
    // A tolerance of 0 asks for the exact result where the factor is a whole number. The negative
    // powers need some room because their factor is inexact.
    for (const auto& c : cases)
        EXPECT_NEAR(static_cast<double>(lib.RedondearFloat(c.value, c.power)), c.expected, c.tolerance)
            << static_cast<double>(c.value) << " " << c.power;
}

// Rounding goes in two steps: first to thousandths, then up a cent when that digit is 5 or more.
// So 10.0049 becomes 10.005 and then 10.01, where plain rounding would give 10.00. Negative values
// do not move away from zero: -1.2346 gives -1.23.
TEST_F(Numeros, RedondearVenez) {
    const struct { long double value; double expected; } cases[] = {
        {10.0049L, 10.01}, {10.0044L, 10.00}, {10, 10}, {1.2346L, 1.24}, {1.2344L, 1.23},
        {-1.2346L, -1.23}, {1.2346, 1.24}, {0.995L, 1.00},
        // Thousandths ties of extended values: the fraction is a double and so
        // is its tenfold, 4.5 rounds to the even 4 and the cents stay.
        {1.2345L, 1.23}, {1.2345, 1.23}, {2.0045L, 2.00}, {7.8845L, 7.88}, {1.2355L, 1.24}, {1.2365L, 1.24},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(static_cast<double>(lib.RedondearVenez(c.value)), c.expected, 1e-12) << static_cast<double>(c.value);
}

// Cutting with 'D' drops characters on the right and with 'I' on the left. Justifying with 'D'
// puts the fill on the left and with 'I' on the right. An unknown letter gives an empty text, but
// only if that letter is needed: "abc" at length 3 comes back unchanged with 'X' in both. Lengths
// of 0 or less give an empty text.
TEST_F(Numeros, CorregirLongitud) {
    const struct { qint16 len; const char* text; char cut, fill, justify; const char* expected; } cases[] = {
        {5, "abc", 'D', '0', 'D', "00abc"},
        {5, "abc", 'D', '0', 'I', "abc00"},
        {5, "abc", 'D', '0', 'X', ""},
        {5, "abc", 'D', '0', 'd', ""},       // letters are upper case only
        {4, "abcdef", 'D', ' ', 'D', "abcd"},
        {4, "abcdef", 'I', ' ', 'D', "cdef"},
        {4, "abcdef", 'X', ' ', 'D', ""},
        {3, "abc", 'X', ' ', 'X', "abc"},
        {0, "abc", 'I', ' ', 'D', ""},
        {-2, "abc", 'D', ' ', 'D', ""},
        {3, "", 'D', '*', 'I', "***"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lib.CorregirLongitud(c.len, QString::fromUtf8(c.text), QLatin1Char(c.cut), QLatin1Char(c.fill),
                                       QLatin1Char(c.justify)),
                  QString::fromUtf8(c.expected))
            << c.len << " " << c.text << " " << c.cut << c.justify;
}

TEST_F(Numeros, FStFormatearFlotanteWritesAPoint) {
    // Must stand before the assignments: FormatSettings() outlives the test, and changed
    // separators would reach the ones that follow.
    SettingsGuard guard;
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    FormatSettings().ThousandSeparator = QLatin1Char('.');
    // The plain double 0.1 is slightly more than 0.1 when widened to long double. Writing "0.1"
    // shows that those extra digits are not printed.
    const struct { long double value; const char* text; } cases[] = {
        {1234.5L, "1234.5"}, {-0.25L, "-0.25"}, {1e20L, "1E20"}, {42, "42"}, {0.1, "0.1"},
    };
    for (const auto& c : cases) EXPECT_EQ(lib.FStFormatearFlotante(c.value), QString::fromUtf8(c.text));
    FormatSettings().DecimalSeparator = QLatin1Char('.');
    EXPECT_EQ(lib.FStFormatearFlotante(2.5L), QStringLiteral("2.5"));
}

// An empty separator removes the mark but keeps the decimals, so 12.05 becomes "1205". With 0
// decimals the separator is left out. The double 1.005 lies just below that value and still gives
// 1.01, because it is rounded as typed. A negative value that rounds to zero loses its sign.
TEST_F(Numeros, FormatearNumero) {
    const struct { long double value; const char* sep; qint16 decimals; const char* text; } cases[] = {
        {1234.5L, ",", 2, "1234,50"}, {12.05L, "", 2, "1205"}, {12.999L, ".", 2, "13.00"},
        {7, ",", 3, "7,000"}, {12.6L, ",", 2, "12,60"}, {1.005, ".", 2, "1.01"},
        {0.05L, ",", 2, "0,05"}, {-12.5L, ",", 2, "-12,50"}, {2.5L, ",", 0, "3"},
        {1234567.891L, "", 2, "123456789"}, {-0.001L, ".", 2, "0.00"},
        // More than 15 significant digits: no digit lost, one rounding only.
        {12345678901234.56L, ".", 2, "12345678901234.56"}, {1234567890123.125L, ".", 2, "1234567890123.13"},
        {1234567890123.125, ",", 2, "1234567890123,13"}, {-98765432109876.545L, ".", 2, "-98765432109876.54"},   // holds ...876.5449981689...

        {123456789012345678.0L, ",", 0, "123456789012345678"},
        // A binary fraction held exactly, at 15 or more integer digits: its
        // shortest form has 16 digits and is not what the value holds.
        {740805395561151.75L, ",", 3, "740805395561151,750"}, {740805395561151.75, ",", 2, "740805395561151,75"},
        {536956361112662.125L, ",", 2, "536956361112662,13"}, {536956361112662.125, ".", 3, "536956361112662.125"},
        {-536956361112662.125L, ",", 2, "-536956361112662,13"}, {4503599627370495.5L, ",", 1, "4503599627370495,5"},
        // At most 15 significant digits: the value as typed.
        {999999999999.995, ",", 2, "1000000000000,00"}, {0.285, ",", 2, "0,29"},
    };
    SettingsGuard guard;
    FormatSettings().DecimalSeparator = QLatin1Char(',');   // the session's separator plays no part
    FormatSettings().ThousandSeparator = QLatin1Char('.');
    for (const auto& c : cases)
        EXPECT_EQ(lib.FormatearNumero(c.value, QString::fromUtf8(c.sep), c.decimals), QString::fromUtf8(c.text))
            << static_cast<double>(c.value) << " " << c.sep << " " << c.decimals;
}

// The value is written with the pattern and the text is then read back as a number, so the pattern
// decides the rounding. A pattern that adds thousands separators or a currency sign produces text
// that cannot be read back.
TEST_F(Numeros, FormatearFloatReadsBackOrFails) {
    EXPECT_EQ(lib.FormatearFloat(QStringLiteral("0.00"), 3.14159L), 3.14L);
    EXPECT_EQ(lib.FormatearFloat(QStringLiteral("0"), 2.5L), 3.0L);
    EXPECT_EQ(lib.FormatearFloat(QStringLiteral("0.###"), 2.5L), 2.5L);
    EXPECT_EQ(lib.FormatearFloat(QStringLiteral("0.00"), 12345678901234.56L), 12345678901234.56L);
    EXPECT_EQ(lib.FormatearFloat(QStringLiteral("0.00"), 1234567890123.125L), 1234567890123.13L);
    // Needs long double all the way: 123456789012345679 is odd and above 2^53, so a double cannot
    // hold it.
    EXPECT_EQ(lib.FormatearFloat(QStringLiteral("0"), 123456789012345678.5L), 123456789012345679.0L);
    const struct { const char* pattern; long double value; const char* text; } failures[] = {
        {"#,##0.00", 1234.5L, "1,234.50"}, {"\"$\"0", 5, "$5"},
    };
    for (const auto& f : failures) {
        try {
            lib.FormatearFloat(QString::fromUtf8(f.pattern), f.value);
            ADD_FAILURE() << "no error for " << f.pattern;
        } catch (const EConvertError& e) {
            // The error quotes the formatted text, such as "1,234.50", not the original value.
            EXPECT_EQ(e.Message(), InvalidFloatMessage(QString::fromUtf8(f.text)));
        }
    }
}

TEST_F(Numeros, FormatFloatDefAndEsNumero) {
    const QString p = QStringLiteral("0.00");
    EXPECT_EQ(lib.FormatFloatDef(p, QVariant(QStringLiteral("abc")), 0), QStringLiteral("0.00"));
    EXPECT_EQ(lib.FormatFloatDef(p, QVariant(3.14159), 0), QStringLiteral("3.14"));
    EXPECT_EQ(lib.FormatFloatDef(p, QVariant(QStringLiteral("2.5")), 0), QStringLiteral("2.50"));
    // A null integer converts to 0 in Qt, so a default of 7 shows that the null was noticed and
    // not read as zero.
    EXPECT_EQ(lib.FormatFloatDef(p, QVariant(QVariant::Int), 7), QStringLiteral("7.00"));
    {
        // The default is written with the session's separator too. The inner block keeps the comma
        // away from the cases below, which expect the point.
        SettingsGuard guard;
        FormatSettings().DecimalSeparator = QLatin1Char(',');
        EXPECT_EQ(lib.FormatFloatDef(p, QVariant(QStringLiteral("abc")), 0), QStringLiteral("0,00"));
    }
    // Blanks around a number are accepted, and a date counts as a number. 1e400 is refused because
    // it exceeds the range of a double, and a typed null is refused although it has a numeric
    // type.
    const struct { QVariant v; bool numeric; } cases[] = {
        {QVariant(1.5), true}, {QVariant(42), true}, {QVariant(QStringLiteral(" 1.5 ")), true},
        {QVariant(QDate(2024, 3, 5)), true}, {QVariant(QStringLiteral("abc")), false},
        {QVariant(QVariant::Double), false}, {QVariant(QStringLiteral("1e400")), false},
        {QVariant(QStringLiteral("1,5")), false},
    };
    for (const auto& c : cases) EXPECT_EQ(lib.EsNumero(c.v), c.numeric) << c.v.toString().toStdString();
}

// A null column reads as the value its field gives, whatever the column type:
// no number, no date, so FormatFloatDef writes the default.
TEST_F(Numeros, NullFieldsAreNeitherNumbersNorDates) {
    TClientDataSet ds;
    // One column for each kind of field, since a null could turn into 0, an empty text or a zero
    // date depending on the type.
    const struct { const char* name; TFieldType type; int size; } columns[] = {
        {"VAL_FLOT", ftFloat, 0}, {"VAL_CURR", ftCurrency, 0}, {"COD_SMAL", ftSmallint, 0},
        {"COD_INTE", ftInteger, 0}, {"COD_LARG", ftLargeint, 0}, {"FEC_DATE", ftDate, 0},
        {"HOR_TIME", ftTime, 0}, {"ACT_HORA", ftDateTime, 0}, {"NOM_TEXT", ftString, 20},
        {"IND_BOOL", ftBoolean, 0},
    };
    for (const auto& c : columns) ds.AddField(QLatin1String(c.name), c.type, c.size);
    ds.CreateDataSet();
    // Posting the record without setting a field leaves all its columns null.
    ds.Append();
    ds.Post();
    for (const auto& c : columns) {
        const TField* f = ds.FieldByName(QLatin1String(c.name));
        // ASSERT, as the checks after it prove nothing if the column holds a value.
        ASSERT_TRUE(f->IsNull()) << c.name;
        EXPECT_FALSE(lib.EsNumero(f->Value())) << c.name;
        EXPECT_FALSE(lib.EsFecha(f->Value())) << c.name;
        EXPECT_EQ(lib.FormatFloatDef(QStringLiteral("0.00"), f->Value(), 7), QStringLiteral("7.00")) << c.name;
    }
    // The same fields with values still answer as before.
    ds.Edit();
    // Positive control: the same fields must be recognised once they hold a value, so a helper
    // that refused whatever it got would fail here.
    ds.FieldByName(QStringLiteral("VAL_FLOT"))->SetValue(2.5);
    ds.FieldByName(QStringLiteral("ACT_HORA"))->SetValue(QDateTime(QDate(2024, 3, 5), QTime(10, 0)));
    ds.Post();
    EXPECT_EQ(lib.FormatFloatDef(QStringLiteral("0.00"), ds.FieldByName(QStringLiteral("VAL_FLOT"))->Value(), 7),
              QStringLiteral("2.50"));
    EXPECT_TRUE(lib.EsFecha(ds.FieldByName(QStringLiteral("ACT_HORA"))->Value()));
}

TEST_F(Numeros, FormatearFechaIgnoresCase) {
    const TDateTime dt = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0);
    // Letters work in either case, and NN stands for minutes, as MM is the month: 14:07 and not
    // 14:03.
    EXPECT_EQ(lib.FormatearFecha(dt, QStringLiteral("DD/MM/YYYY HH:NN:SS")), QStringLiteral("05/03/2024 14:07:09"));
    // Quoted text is put in lower case along with the rest of the pattern, so "DE" comes out as
    // "de".
    EXPECT_EQ(lib.FormatearFecha(dt, QStringLiteral("dd \"DE\" MMMM")), QStringLiteral("05 de marzo"));
}

// The result goes from the larger lower bound to the smaller upper bound: 1..10 and 5..20 give
// 5..10. Ends are included, so 1..5 and 5..9 still share 5. Separate ranges, or a null bound, give
// null in both positions.
TEST_F(Numeros, IntersecRangNum) {
    const QVariant null;
    const struct { QVariant a1, b1, a2, b2, lo, hi; } cases[] = {
        {1, 10, 5, 20, 5, 10},
        {5, 20, 1, 10, 5, 10},
        {1, 5, 5, 9, 5, 5},       // touching ranges meet in one point
        {1, 4, 5, 9, null, null},
        {2.5, 7.5, 3, 9, 3, 7.5},
        {1, 10, null, 20, null, null},
    };
    for (const auto& c : cases) {
        const TArrayVar r = lib.IntersecRangNum(c.a1, c.b1, c.a2, c.b2);
        EXPECT_EQ(r[0], c.lo) << c.a1.toString().toStdString() << ".." << c.b1.toString().toStdString();
        EXPECT_EQ(r[1], c.hi) << c.a1.toString().toStdString() << ".." << c.b1.toString().toStdString();
        // Variants may compare equal when one is null and the other holds 0, so being null is
        // checked apart from the value.
        EXPECT_EQ(r[0].isNull(), c.lo.isNull());
    }
}

// Words are separated by the space character only, so a tab between two words stays inside one.
// Repeated spaces give no empty words, and pieces made only of tabs or line breaks are dropped
// too.
TEST_F(Numeros, SepararPalabras) {
    const struct { const char* phrase; QStringList words; } cases[] = {
        {"  uno  dos tres ", {QStringLiteral("uno"), QStringLiteral("dos"), QStringLiteral("tres")}},
        {"", {}},
        {"a", {QStringLiteral("a")}},
        {"uno\tdos tres", {QStringLiteral("uno\tdos"), QStringLiteral("tres")}},
        {" \t  \n ", {}},
        {"año  cañón", {QStringLiteral("año"), QStringLiteral("cañón")}},
    };
    for (const auto& c : cases) EXPECT_EQ(lib.SepararPalabras(QString::fromUtf8(c.phrase)), c.words) << c.phrase;
}

} // namespace
