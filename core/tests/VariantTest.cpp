/*
 * Checks how QVariant values convert to text, numbers, booleans and dates, and which conversions
 * are refused. The tests compare results with literal values, and the refusals run from a table
 * that pairs a call with the type names expected in the error text. Day numbers are doubles whose
 * fraction is the time of day.
 */
#include "Variants.h"
#include "Exceptions.h"
#include "TestSupport.h"
#include <QDate>
#include <gtest/gtest.h>

namespace {

// Both names are filled in by one arg call. The wording must match the library's message exactly,
// since the rejection test compares whole strings.
QString VariantFailure(const char* from, const char* to) {
    return QStringLiteral("No se pudo convertir la variante de tipo (%1) al tipo (%2)")
        .arg(QLatin1String(from), QLatin1String(to));
}

TEST(Variants, NullAndText) {
    EXPECT_TRUE(VarIsNull(QVariant()));
    // A QVariant built from a type alone has a type but no value and counts as null, unlike
    // QVariant(0).
    EXPECT_TRUE(VarIsNull(QVariant(QVariant::Int)));
    EXPECT_TRUE(VarIsNull(QVariant(QString())));
    EXPECT_FALSE(VarIsNull(QVariant(0)));
    EXPECT_FALSE(VarIsNull(QVariant(QStringLiteral(""))));
    EXPECT_TRUE(VarIsNumeric(QVariant(1.5)));
    EXPECT_TRUE(VarIsNumeric(QVariant(qint64(3))));
    EXPECT_FALSE(VarIsNumeric(QVariant(QStringLiteral("3"))));

    SettingsGuard guard;
    const struct { QVariant v; const char* text; } cases[] = {
        {QVariant(), ""}, {QVariant(42), "42"}, {QVariant(1.5), "1.5"}, {QVariant(true), "True"},
        {QVariant(QDate(2024, 3, 5)), "05/03/2024"},
        {QVariant(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))), "05/03/2024 14:07:09"},
        {QVariant(QStringLiteral("año")), "año"},
    };
    for (const auto& c : cases) EXPECT_EQ(VarToStr(c.v), QString::fromUtf8(c.text)) << c.text;
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    EXPECT_EQ(VarToStr(QVariant(1.5)), QStringLiteral("1,5"));
    EXPECT_EQ(VarToFloat(QVariant(QStringLiteral("2,25"))), 2.25L);
}

TEST(Variants, NumbersAndRejections) {
    EXPECT_EQ(VarToFloat(QVariant(QStringLiteral(" 1.5 "))), 1.5L);
    // True converts to -1, not 1.
    EXPECT_EQ(VarToFloat(QVariant(true)), -1.0L);
    // An untyped empty variant reads as 0, while a typed null is refused, as the table below shows
    // for Int.
    EXPECT_EQ(VarToFloat(QVariant()), 0.0L);
    // Day 0 is 30 December 1899, so 5 March 2024 is day 45356.
    EXPECT_EQ(VarToFloat(QVariant(QDate(2024, 3, 5))), 45356.0L);
    EXPECT_EQ(VarToInt(QVariant(2.5)), 2);      // ties to even
    EXPECT_EQ(VarToInt(QVariant(3.5)), 4);
    EXPECT_EQ(VarToInt(QVariant(QStringLiteral("12"))), 12);
    // Text with decimals is rounded, not cut: 12.7 gives 13.
    EXPECT_EQ(VarToInt(QVariant(QStringLiteral("12.7"))), 13);
    EXPECT_TRUE(VarToBool(QVariant(QStringLiteral("true"))));
    EXPECT_FALSE(VarToBool(QVariant(QStringLiteral("False"))));
    EXPECT_TRUE(VarToBool(QVariant(2)));
    EXPECT_FALSE(VarToBool(QVariant(0.0)));

    const struct { std::function<void()> call; const char* from; const char* to; } failures[] = {
        {[] { VarToFloat(QVariant(QStringLiteral("abc"))); }, "String", "Double"},
        {[] { VarToFloat(QVariant(QVariant::Int)); }, "Null", "Double"},
        {[] { VarToInt(QVariant(QStringLiteral("x"))); }, "String", "Integer"},
        {[] { VarToDateTime(QVariant(QStringLiteral("abc"))); }, "String", "Date"},
        {[] { VarToDateTime(QVariant(QVariant::Double)); }, "Null", "Date"},
        {[] { VarToBool(QVariant(QStringLiteral("quizá"))); }, "String", "Boolean"},
    };
    for (const auto& f : failures) {
        try {
            f.call();
            // Reached only when the call returns without throwing. Exceptions of unrelated types
            // are not caught here, so the framework reports them as failures.
            ADD_FAILURE() << "no error for " << f.from << " to " << f.to;
        } catch (const EVariantError& e) {
            EXPECT_EQ(e.Message(), VariantFailure(f.from, f.to));
        }
    }
}

TEST(Variants, DateTimes) {
    const TDateTime dt = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);
    const QVariant v = VarFromDateTime(dt);
    EXPECT_EQ(v.userType(), QMetaType::QDateTime);
    EXPECT_DOUBLE_EQ(VarToDateTime(v), dt);
    EXPECT_DOUBLE_EQ(VarToDateTime(QVariant(QStringLiteral("05/03/2024"))), EncodeDate(2024, 3, 5));
    EXPECT_DOUBLE_EQ(VarToDateTime(QVariant(45356.5)), 45356.5);
    // A time without a date is a fraction of a day: 6 of 24 hours is 0.25.
    EXPECT_DOUBLE_EQ(VarToDateTime(QVariant(QTime(6, 0))), 0.25);
}

} // namespace
