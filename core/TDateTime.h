#pragma once
#include "zuldar_core_export.h"
// Date-time value: days since 30 December 1899, time of day as the fraction.
#include <QDateTime>
#include <QtGlobal>

class ZULDAR_CORE_EXPORT TDateTime {
public:
    constexpr TDateTime() = default;
    constexpr TDateTime(double v) : m_value(v) {}
    constexpr operator double() const { return m_value; }
    constexpr double Value() const { return m_value; }

    QDateTime ToQDateTime() const;            // local time, invalid when out of range
    QDate ToQDate() const;
    static TDateTime FromQDateTime(const QDateTime& dt);
    static TDateTime FromQDate(const QDate& d);

    TDateTime& operator+=(double d) { m_value += d; return *this; }
    TDateTime& operator-=(double d) { m_value -= d; return *this; }
private:
    double m_value = 0.0;
};

// Day number of 1 January 0001 relative to the epoch (for range checks).
constexpr double MinDateTime = -693593.0;   // 01/01/0001
constexpr double MaxDateTime = 2958465.99999999; // 31/12/9999 23:59:59.999

ZULDAR_CORE_EXPORT bool IsLeapYear(int year);
ZULDAR_CORE_EXPORT int DaysInMonth(int year, int month);

// Gregorian calendar. Encode* fail with EConvertError (the invalid-date and
// invalid-time messages); TryEncode* answer false instead.
ZULDAR_CORE_EXPORT bool TryEncodeDate(int year, int month, int day, TDateTime& out);
ZULDAR_CORE_EXPORT TDateTime EncodeDate(int year, int month, int day);
ZULDAR_CORE_EXPORT bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
ZULDAR_CORE_EXPORT TDateTime EncodeTime(int hour, int min, int sec, int msec);
ZULDAR_CORE_EXPORT void DecodeDate(TDateTime dt, quint16& year, quint16& month, quint16& day);
ZULDAR_CORE_EXPORT void DecodeTime(TDateTime dt, quint16& hour, quint16& min, quint16& sec, quint16& msec);
// Whole milliseconds from the epoch to the instant: the day count and the time
// of day to the nearest millisecond, as DecodeDate and DecodeTime read them.
// Spans between date-times are worked on these, never on differences of serials.
ZULDAR_CORE_EXPORT qint64 DateTimeToMilliseconds(TDateTime dt);
// 1 = Sunday ... 7 = Saturday.
ZULDAR_CORE_EXPORT int DayOfWeek(TDateTime dt);

ZULDAR_CORE_EXPORT TDateTime Now();
ZULDAR_CORE_EXPORT TDateTime Date();    // today, midnight
ZULDAR_CORE_EXPORT TDateTime Time();    // now, time of day only
ZULDAR_CORE_EXPORT TDateTime DateOf(TDateTime dt);
ZULDAR_CORE_EXPORT TDateTime TimeOf(TDateTime dt);

// Messages of the platform's conversion errors.
ZULDAR_CORE_EXPORT QString InvalidDateMessage();
ZULDAR_CORE_EXPORT QString InvalidTimeMessage();
