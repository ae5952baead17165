/*
 * Checks the date-time value against known serials, in both directions and at the ends of the
 * calendar. The cases before the epoch matter most, because there the day number is negative while
 * the time of day still counts forward.
 */
#include "TDateTime.h"
#include "Exceptions.h"
#include <gtest/gtest.h>

namespace {

// The serial is the expected result of encoding; the table of invalid dates fills it with 0 and
// does not read it.
struct DateCase { int y, m, d; double serial; };

TEST(DateTime, EncodeDecodeRoundTrip) {
    const DateCase cases[] = {
        {1899, 12, 30, 0}, {1899, 12, 29, -1}, {1900, 1, 1, 2}, {2000, 1, 1, 36526},
        {2024, 2, 29, 45351}, {2024, 3, 5, 45356}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
        const TDateTime dt = EncodeDate(c.y, c.m, c.d);
        // Exact comparison is fine here, since whole day numbers are represented exactly in a
        // double.
        EXPECT_EQ(dt.Value(), c.serial);
        quint16 y, m, d;
        DecodeDate(dt, y, m, d);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(d, c.d);
    }
}

TEST(DateTime, InvalidDatesAndTimesRaise) {
    const DateCase bad[] = {{2023, 2, 29, 0}, {2024, 13, 1, 0}, {2024, 0, 1, 0}, {0, 1, 1, 0},
                            {10000, 1, 1, 0}, {2024, 4, 31, 0}, {2024, 1, 0, 0}};
    for (const auto& c : bad) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.m << "-" << c.d);
        TDateTime out;
        EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, out));
        try {
            EncodeDate(c.y, c.m, c.d);
            // Reached when EncodeDate returns, so a missing exception fails the test.
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), InvalidDateMessage());
        }
    }
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    EXPECT_THROW(EncodeTime(10, 60, 0, 0), EConvertError);
}

TEST(DateTime, TimeOfDayAndNegativeDates) {
    // Before the epoch the fraction still reads as a positive time of day.
    const TDateTime dt(-1.25);
    quint16 y, m, d, h, n, s, ms;
    DecodeDate(dt, y, m, d);
    DecodeTime(dt, h, n, s, ms);
    // The whole part, -1, gives 29 December, and the fraction's size, 0.25 of 24 hours, gives
    // 06:00.
    EXPECT_EQ(y, 1899); EXPECT_EQ(m, 12); EXPECT_EQ(d, 29);
    EXPECT_EQ(h, 6); EXPECT_EQ(n, 0);

    const TDateTime t = EncodeTime(23, 59, 59, 999);
    DecodeTime(t, h, n, s, ms);
    EXPECT_EQ(h, 23); EXPECT_EQ(n, 59); EXPECT_EQ(s, 59); EXPECT_EQ(ms, 999);

    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 5)), 3);   // Tuesday
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 3)), 1);   // Sunday
    // Both operands convert to double, and the sum converts back to a TDateTime.
    const TDateTime full = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);
    EXPECT_DOUBLE_EQ(TDateTime::FromQDateTime(full.ToQDateTime()).Value(), full.Value());
}

// Multiplying the serial by the length of a day would be wrong before the epoch: -1.25 would give
// -108000000, while day -1 at 06:00 is -64800000.
TEST(DateTime, MillisecondsOfTheInstant) {
    const struct { TDateTime value; qint64 ms; } cases[] = {
        {TDateTime(0), 0},
        {EncodeTime(6, 0, 0, 1), 21600001},
        {TDateTime(-1.25), -86400000 + 21600000},   // day -1 at 06:00
        {EncodeDate(2079, 6, 4) + EncodeTime(8, 0, 0, 0), 65535LL * 86400000 + 28800000},
        {EncodeDate(9999, 12, 31) + EncodeTime(23, 59, 59, 999), 2958465LL * 86400000 + 86399999},
    };
    for (const auto& c : cases) EXPECT_EQ(DateTimeToMilliseconds(c.value), c.ms) << c.value.Value();
}

} // namespace
