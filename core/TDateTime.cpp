/*
 * Converts between calendar fields, Qt dates and a day count held as a double: whole days from
 * 30/12/1899, with the time of day as the fraction. Dates pass through a count of days from
 * 1970-01-01, shifted by EpochUnixDays; Qt dates pass through Julian days. Before the epoch the
 * fraction's sign follows the day's, so -1.25 is 29/12/1899 at 06:00, and TimeMs and DayPart split
 * values by that rule for the other functions.
 */
#include "TDateTime.h"
#include "Exceptions.h"
#include <cmath>

namespace {
constexpr double MsPerDay = 86400000.0;
const qint64 EpochJulianDay = 2415019; // 30/12/1899

// Days from 01/01/0001 (day 1) — proleptic Gregorian, as the platform counts.
constexpr qint64 DaysFromCivil(qint64 y, unsigned m, unsigned d) {
    // January and February count with the year before, which puts the leap day at the end of the
    // counted year. For 30/12/1899 the result is -25569, the value of EpochUnixDays.
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<qint64>(doe) - 719468; // days since 1970-01-01
}

// Inverse of DaysFromCivil. Its months also run from March, so the last two lines turn them back
// and move January and February into the next year.
void CivilFromDays(qint64 z, qint64& y, unsigned& m, unsigned& d) {
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<qint64>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// constexpr: other files build dates during static initialisation.
constexpr qint64 EpochUnixDays = DaysFromCivil(1899, 12, 30);

// Milliseconds of the time of day; the fraction of a negative value is read
// as a positive time, as the platform does.
qint64 TimeMs(double v) {
    double frac = std::fabs(v - std::trunc(v));
    qint64 ms = static_cast<qint64>(std::llround(frac * MsPerDay));
    // Rounding may reach 24:00; it is held at the last millisecond because DayPart won't move to
    // the next day.
    if (ms >= 86400000) ms = 86399999;
    return ms;
}
qint64 DayPart(double v) {
    // Rounding can push 23:59:59.9999 into the next day; keep the same rule as TimeMs.
    return static_cast<qint64>(std::trunc(v));
}
} // namespace

bool IsLeapYear(int year) {
    return (year % 4 == 0) && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Month 0 or 13 gives 0 days and never indexes the table.
    if (month < 1 || month > 12) return 0;
    return (month == 2 && IsLeapYear(year)) ? 29 : days[month - 1];
}

QString InvalidDateMessage() { return QStringLiteral("Argumento inválido para codificar la fecha"); }
QString InvalidTimeMessage() { return QStringLiteral("Argumento inválido para codificar la hora"); }

// On failure out is left as it was. 1/1/1900 encodes as 2.
bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    out = TDateTime(static_cast<double>(DaysFromCivil(year, unsigned(month), unsigned(day)) - EpochUnixDays));
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime r;
    if (!TryEncodeDate(year, month, day, r)) throw EConvertError(InvalidDateMessage());
    return r;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out) {
    if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 || msec >= 1000)
        return false;
    // 06:00 is 21600000 ms of 86400000, so 0.25.
    out = TDateTime((hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / MsPerDay);
    return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    TDateTime r;
    if (!TryEncodeTime(hour, min, sec, msec, r)) throw EConvertError(InvalidTimeMessage());
    return r;
}

void DecodeDate(TDateTime dt, quint16& year, quint16& month, quint16& day) {
    qint64 y; unsigned m, d;
    CivilFromDays(DayPart(dt) + EpochUnixDays, y, m, d);
    year = static_cast<quint16>(y); month = static_cast<quint16>(m); day = static_cast<quint16>(d);
}

void DecodeTime(TDateTime dt, quint16& hour, quint16& min, quint16& sec, quint16& msec) {
    // Rounding to whole milliseconds comes before the split, so seconds and minutes can't show 60.
    qint64 ms = TimeMs(dt);
    hour = static_cast<quint16>(ms / 3600000); ms %= 3600000;
    min = static_cast<quint16>(ms / 60000); ms %= 60000;
    sec = static_cast<quint16>(ms / 1000);
    msec = static_cast<quint16>(ms % 1000);
}

qint64 DateTimeToMilliseconds(TDateTime dt) {
    // The time is added even to negative days: -1.25 gives -86400000 + 21600000 = -64800000, the
    // true distance from the epoch.
    return DayPart(dt) * static_cast<qint64>(MsPerDay) + TimeMs(dt);
}

int DayOfWeek(TDateTime dt) {
    // 30/12/1899 was a Saturday (7).
    qint64 d = DayPart(dt);
    // Adding 7 keeps the remainder of negative days from going below zero. Day 0 gives 6, returned
    // as 7 for Saturday; day 1 gives 0, returned as 1 for Sunday.
    int r = static_cast<int>(((d % 7) + 7 + 6) % 7); // 0 = Sunday
    return r + 1;
}

QDate TDateTime::ToQDate() const {
    return QDate::fromJulianDay(DayPart(m_value) + EpochJulianDay);
}

QDateTime TDateTime::ToQDateTime() const {
    QDate d = ToQDate();
    return QDateTime(d, QTime::fromMSecsSinceStartOfDay(static_cast<int>(TimeMs(m_value))));
}

TDateTime TDateTime::FromQDate(const QDate& d) {
    // An invalid date becomes 0, the same value as 30/12/1899.
    if (!d.isValid()) return TDateTime(0);
    return TDateTime(static_cast<double>(d.toJulianDay() - EpochJulianDay));
}

TDateTime TDateTime::FromQDateTime(const QDateTime& dt) {
    if (!dt.isValid()) return TDateTime(0);
    double days = static_cast<double>(dt.date().toJulianDay() - EpochJulianDay);
    double frac = dt.time().msecsSinceStartOfDay() / MsPerDay;
    // Before the epoch the fraction is subtracted, so 29/12/1899 06:00 becomes -1.25 and decodes
    // to the same moment.
    return TDateTime(days >= 0 ? days + frac : days - frac);
}

TDateTime Now() { return TDateTime::FromQDateTime(QDateTime::currentDateTime()); }
TDateTime Date() { return TDateTime::FromQDate(QDate::currentDate()); }
TDateTime Time() { return TimeOf(Now()); }
TDateTime DateOf(TDateTime dt) { return TDateTime(std::trunc(dt.Value())); }
// Never negative, and rounded to whole milliseconds. For -1.25 DateOf gives -1 and this gives
// 0.25, so their plain sum isn't the original value before the epoch.
TDateTime TimeOf(TDateTime dt) { return TDateTime(TimeMs(dt) / MsPerDay); }
