/*
 * Fixes the exact texts that the formatters produce and the readers accept. Most checks are tables
 * of pattern or input against result, so a new rule is usually one more row. Tests that change the
 * process-wide settings hold a SettingsGuard, while others pass a local TFormatSettings and leave
 * the shared one alone. The expected texts rely on the default settings, with Spanish names,
 * unless a test changes them.
 */
#include "Format.h"
#include "Exceptions.h"
#include "TestSupport.h"
#include <gtest/gtest.h>

namespace {

// Both texts are UTF-8 and go through QString::fromUtf8 before use.
struct TextCase { const char* pattern; const char* expected; };

// A Tuesday afternoon.
TDateTime Sample() { return EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45); }

// Letter case does not matter in the date fields, and mm means month unless it follows an hour. An
// am/pm mark turns the hour to twelve-hour form, so 14 becomes 2. Quoted text is copied as it
// stands, and an empty pattern acts like c.
TEST(FormatDateTime, PatternLetters) {
    const TextCase cases[] = {
        {"dd/mm/yyyy", "05/03/2024"},
        {"d/m/yy", "5/3/24"},
        {"DD/MM/YYYY", "05/03/2024"},
        {"yyyy-mm-dd hh:nn:ss", "2024-03-05 14:07:09"},
        {"hh:mm", "14:07"},                       // m after h is minutes
        {"mm/dd/yyyy hh:mm", "03/05/2024 14:07"},
        {"h:nn am/pm", "2:07 pm"},
        {"hh AM/PM", "02 PM"},
        {"h a/p", "2 p"},
        {"h ampm", "2 p.m."},
        {"dddd d 'de' mmmm", "martes 5 de marzo"},
        {"ddd mmm", "mar mar"},
        {"z zzz", "45 045"},
        {"\"yyyy\" yyyy", "yyyy 2024"},
        {"c", "05/03/2024 14:07:09"},
        {"", "05/03/2024 14:07:09"},
        {"ddddd", "05/03/2024"},
        {"yyyymmdd", "20240305"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.pattern), Sample()), QString::fromUtf8(c.expected)) << c.pattern;
}

// The slash and colon in a pattern stand for the session's separators, which is why dd/mm/yyyy
// gives dashes here.
TEST(FormatDateTime, SessionSeparatorsNamesAndMidnight) {
    TFormatSettings fs;
    fs.DateSeparator = QLatin1Char('-');
    fs.TimeSeparator = QLatin1Char('.');
    EXPECT_EQ(FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), Sample(), fs), QStringLiteral("05-03-2024 14.07"));
    const TDateTime midnight = EncodeDate(2024, 8, 31);   // a Saturday
    // The c pattern leaves out the time when it is exactly midnight.
    EXPECT_EQ(FormatDateTime(QStringLiteral("c"), midnight), QStringLiteral("31/08/2024"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("ddd dddd mmm"), midnight), QStringLiteral("sáb sábado ago"));
    // Hour 0 reads as 12 on the twelve-hour clock.
    EXPECT_EQ(FormatDateTime(QStringLiteral("h am/pm"), midnight), QStringLiteral("12 am"));
}

// The value is a long double, so a literal with the L suffix keeps its extra digits where the
// platform has them. One without it is rounded to a double first, and the table uses both on
// purpose.
struct NumberCase { const char* pattern; long double value; const char* expected; };

// A # hides a digit that is not needed, so 0 under #.## gives an empty text, while 0 forces one.
// Up to three sections serve positive, negative and zero values. The choice of zero follows
// rounding: 0.001 becomes 0.00 and takes the third section, giving cero. An empty negative section
// falls back to the first with a minus sign, and a value that rounds to zero loses its sign.
TEST(FormatFloat, PatternTable) {
    const NumberCase cases[] = {
        {"0.00", 1234.5L, "1234.50"},
        {"#,##0.00", 1234567.891L, "1,234,567.89"},
        {"#,##0.00", -1234.5L, "-1,234.50"},
        {"#,##0", 999999.5L, "1,000,000"},
        {"0.00", 1.005, "1.01"},             // doubles that print as a half still round up
        {"0.00", 2.675, "2.68"},
        // Past 15 significant digits nothing is lost and halves still go away from zero.
        {"#,##0.00", 12345678901234.56L, "12,345,678,901,234.56"},
        {"0.00", 12345678901234.56, "12345678901234.56"},
        {"0.00", 1234567890123.125L, "1234567890123.13"},
        {"0.00", -1234567890123.125L, "-1234567890123.13"},
        {"0", 123456789012345678.0L, "123456789012345678"},
        {"0.000", 2.0004999999999999L, "2.000"},
        {"0", 2.5L, "3"},
        {"0", -2.5L, "-3"},
        {"0.00", -0.001L, "0.00"},
        {"#.##", 0, ""},
        {"#.##", 0.5L, ".5"},
        {"0.##", 1, "1"},
        {"0.0#", 1.5L, "1.5"},
        {"0.0#", 1.256L, "1.26"},
        {"000", 7, "007"},
        {".00", 12.5L, "12.50"},
        {"00-00", 1234, "12-34"},
        {"\"$ \"#,##0", 1500, "$ 1,500"},
        {"0.00E+00", 1234.5L, "1.23E+03"},
        {"0.0E-0", 0.00012L, "1.2E-4"},
        {"0.00e+00", 0, "0.00e+00"},
        {"0.00;(0.00);'cero'", 5, "5.00"},
        {"0.00;(0.00);'cero'", -5, "(5.00)"},
        {"0.00;(0.00);'cero'", 0, "cero"},
        {"0.00;(0.00);'cero'", 0.001L, "cero"},
        {"0;;'nada'", -3, "-3"},
        {"", 1.5L, "1.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloat(QString::fromUtf8(c.pattern), c.value), QString::fromUtf8(c.expected))
            << c.pattern << " " << static_cast<double>(c.value);
}

TEST(FormatFloat, SessionSeparators) {
    // The lines below write to the shared settings; without the guard, later tests would see a
    // decimal comma.
    SettingsGuard guard;
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    FormatSettings().ThousandSeparator = QLatin1Char('.');
    // In the pattern the comma and point keep their fixed roles, and the session decides which
    // characters are printed.
    EXPECT_EQ(FormatFloat(QStringLiteral("#,##0.00"), 1234.5L), QStringLiteral("1.234,50"));
    EXPECT_EQ(FloatToStr(1.5L), QStringLiteral("1,5"));
}

// At most 15 significant digits are kept, so a third ends after fifteen threes. Plain notation
// holds up to 15 digits before the point: 123456789012345 is printed in full and 1e15 becomes
// 1E15. On the small side 0.0001 stays plain and 0.00001 becomes 1E-5.
TEST(FloatToStr, GeneralForm) {
    const struct { long double value; const char* expected; } cases[] = {
        {0, "0"}, {1.5L, "1.5"}, {-1234.5L, "-1234.5"}, {0.1, "0.1"},
        {1.0L / 3.0L, "0.333333333333333"}, {1e15L, "1E15"}, {123456789012345.0L, "123456789012345"}, {1e16L, "1E16"},
        {0.0001L, "0.0001"}, {0.00001L, "1E-5"}, {2.5e-10L, "2.5E-10"},
        {123456789012345678.0L, "1.23456789012346E17"}, {100, "100"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStr(c.value), QString::fromUtf8(c.expected)) << c.expected;
}

// A number may lack digits on one side of the point, but an exponent needs digits after it, and
// thousand separators or inner blanks are refused.
TEST(Readers, Numbers) {
    const struct { const char* text; bool ok; long double value; } cases[] = {
        {"1.5", true, 1.5L}, {" -2.25 ", true, -2.25L}, {"1e3", true, 1000}, {"+.5", true, 0.5L},
        {"5.", true, 5}, {"1,5", false, 0}, {"", false, 0}, {"abc", false, 0}, {"1.2.3", false, 0},
        {"1e", false, 0}, {"1 000", false, 0}, {"-", false, 0},
    };
    for (const auto& c : cases) {
        // Starts from a value that no row expects, so a reader that answers true without storing a
        // result is caught.
        long double v = -99;
        EXPECT_EQ(TryStrToFloat(QString::fromUtf8(c.text), v), c.ok) << c.text;
        // The value is compared after a success alone; what a failed read leaves in the variable
        // is not fixed by this test.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    TFormatSettings comma;
    comma.DecimalSeparator = QLatin1Char(',');
    long double v = 0;
    EXPECT_TRUE(TryStrToFloat(QStringLiteral("1,5"), v, comma));
    EXPECT_EQ(v, 1.5L);
    // The point is not a second choice when the session's separator is a comma.
    EXPECT_FALSE(TryStrToFloat(QStringLiteral("1.5"), v, comma));

    try {
        StrToFloat(QStringLiteral("abc"));
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'abc' no es un valor de punto flotante válido"));
    }
    EXPECT_EQ(StrToInt(QStringLiteral(" -7 ")), -7);
    // A leading dollar sign marks hexadecimal.
    EXPECT_EQ(StrToInt(QStringLiteral("$FF")), 255);
    try {
        // The integer reader does not round: a text with a fraction raises, and the message quotes
        // the text.
        StrToInt(QStringLiteral("1.5"));
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'1.5' no es un valor entero válido"));
    }
}

// The order of day, month and year comes from ShortDateFormat, so 05/03/2024 and 03/05/2024 name
// the same day under different formats. The two-digit year 24 reads as 2024. An impossible day or
// a trailing character rejects the whole text.
TEST(Readers, DatesFollowShortDateFormat) {
    SettingsGuard guard;
    const struct { const char* format; const char* text; bool ok; int y, m, d; } cases[] = {
        {"dd/mm/yyyy", "05/03/2024", true, 2024, 3, 5},
        {"dd/mm/yyyy", " 5/3/24 ", true, 2024, 3, 5},
        {"mm/dd/yyyy", "03/05/2024", true, 2024, 3, 5},
        {"yyyy/mm/dd", "2024/03/05", true, 2024, 3, 5},
        {"yyyy-mm-dd", "2024-03-05", true, 2024, 3, 5},   // the format's own separator
        {"yyyy-mm-dd", "2024/03/05", true, 2024, 3, 5},
        {"dd/mm/yyyy", "31/02/2024", false, 0, 0, 0},
        {"dd/mm/yyyy", "x", false, 0, 0, 0},
        {"dd/mm/yyyy", "05/03/2024x", false, 0, 0, 0},
        {"dd/mm/yyyy", "", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        FormatSettings().ShortDateFormat = QString::fromUtf8(c.format);
        TDateTime dt;
        const bool ok = TryStrToDate(QString::fromUtf8(c.text), dt);
        EXPECT_EQ(ok, c.ok) << c.format << " " << c.text;
        // The date is checked when both agree on success; a disagreement has already been reported
        // above.
        if (ok && c.ok) {
            EXPECT_EQ(dt.Value(), EncodeDate(c.y, c.m, c.d).Value()) << c.text;
        }
    }
    // Set again so that the checks below do not depend on the last row of the table.
    FormatSettings().ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    try {
        StrToDate(QStringLiteral("31/02/2024"));
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'31/02/2024' no es una fecha válida"));
    }
    // No milliseconds here, because the texts below stop at seconds.
    const double expected = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0);
    EXPECT_DOUBLE_EQ(StrToDateTime(QStringLiteral("05/03/2024 14:07:09")), expected);
    EXPECT_DOUBLE_EQ(StrToDateTime(QStringLiteral("05/03/2024 2:07:09 pm")), expected);
    // A time without a date gives the fraction alone, with day number 0.
    EXPECT_DOUBLE_EQ(StrToDateTime(QStringLiteral("14:07")), EncodeTime(14, 7, 0, 0));
    EXPECT_THROW(StrToDateTime(QStringLiteral("05/03/2024 25:00")), EConvertError);
    EXPECT_EQ(DateTimeToStr(expected), QStringLiteral("05/03/2024 14:07:09"));
    EXPECT_EQ(DateToStr(expected), QStringLiteral("05/03/2024"));
}

} // namespace
