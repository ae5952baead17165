/*
 * Pins down the date and time arithmetic of TDtmGnLibre with tables of inputs and expected
 * results, so that a change in rounding, clipping or letter case shows up as a failed row. Most
 * tests follow one pattern: build dates with D and DT, call the method on the fixture's lib, and
 * compare through Text; ExpectFailure handles the calls that must raise an error. Two tests reach
 * beyond their own object: FechaServidor reads a file found through an environment variable, and
 * the stopwatches share one table between objects.
 */
#include "UGnLibre.h"
#include "Exceptions.h"
#include "Format.h"
#include "IniFile.h"
#include "Paths.h"
#include "TestSupport.h"
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>

namespace {

TDateTime D(int y, int m, int d) { return EncodeDate(y, m, d); }
// A date-time is a count of days with the time as its fraction, so the two parts are simply added.
TDateTime DT(int y, int m, int d, int h, int n, int s = 0, int ms = 0) {
    return EncodeDate(y, m, d) + EncodeTime(h, n, s, ms);
}
// Comparing as text down to the millisecond keeps differences in the last bits of the
// floating-point serials from failing a test.
QString Text(TDateTime dt) { return FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss.zzz"), dt); }

// Runs the call and checks it fails with the given kind and message.
template <class E>
void ExpectFailure(const std::function<void()>& call, const QString& message) {
    // A derived error type also passes, since the catch is by reference; an unrelated type escapes
    // and the framework reports it. The message must match in full.
    try {
        call();
        ADD_FAILURE() << "no error, expected " << message.toStdString();
    } catch (const E& e) {
        EXPECT_EQ(e.Message(), message);
    }
}

class Fechas : public testing::Test {
protected:
    TDtmGnLibre lib;
};

// The month may lie outside 1 to 12 and carries into the year, then the day is cut to the month's
// length: month 14 of 2024 is February 2025, and day 31 becomes 28. Month 0 is December of the
// year before, so -13 is November 2022.
TEST_F(Fechas, EncodeDateCNormalisesMonthAndDay) {
    const struct { qint16 y, m, d; TDateTime expected; } cases[] = {
        {2024, 14, 31, D(2025, 2, 28)}, {2024, 0, 15, D(2023, 12, 15)}, {2023, 2, 30, D(2023, 2, 28)},
        {2024, 2, 31, D(2024, 2, 29)}, {2024, -13, 5, D(2022, 11, 5)}, {2024, 4, 31, D(2024, 4, 30)},
        {2024, 13, 1, D(2025, 1, 1)}, {2024, 12, 31, D(2024, 12, 31)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(lib.EncodeDateC(c.y, c.m, c.d)), Text(c.expected)) << c.y << "/" << c.m << "/" << c.d;
    // Only days up to 31 are cut. Day 32, day 0 and years outside 1 to 9999 are errors.
    const struct { qint16 y, m, d; } bad[] = {{2024, 1, 32}, {2024, 1, 0}, {0, 1, 1}, {10000, 1, 1}};
    for (const auto& b : bad)
        ExpectFailure<EConvertError>([&] { lib.EncodeDateC(b.y, b.m, b.d); }, InvalidDateMessage());
}

// Letters work in either case: D for days, S for weeks, M for months, A or Y for years. The adjust
// flag moves the start one day on before adding: 31 January plus 2 days counts from 1 February and
// gives 3 February. Days keep the time of day, while months and years drop it.
TEST_F(Fechas, SumaAFechaUnits) {
    const TDateTime jan31 = DT(2024, 1, 31, 10, 0);
    const struct { qint16 n; char unit; TDateTime from; bool adjust; TDateTime expected; } cases[] = {
        {1, 'm', jan31, false, D(2024, 2, 29)},               // months drop the time of day
        {2, 'd', jan31, true, DT(2024, 2, 3, 10, 0)},
        {1, 'S', D(2024, 3, 1), false, D(2024, 3, 8)},
        {1, 'y', D(2024, 2, 29), false, D(2025, 2, 28)},
        {-1, 'A', DT(2024, 3, 15, 8, 0), false, D(2023, 3, 15)},
        {12, 'M', D(2024, 1, 31), false, D(2025, 1, 31)},
        {-1, 'M', D(2024, 3, 31), false, D(2024, 2, 29)},
        {1, 'M', D(2024, 1, 30), true, D(2024, 2, 29)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(lib.SumaAFecha(c.n, QLatin1Char(c.unit), c.from, c.adjust)), Text(c.expected))
            << c.n << c.unit;
    const QString message = QStringLiteral("Unidad de Tiempo inválida para la función SumaAFecha");
    // Both functions must reject an unknown unit with the same text, which names SumaAFecha even
    // when SumaAFechaComerc was called.
    for (char u : {'X', 'Z', 'b', '1', ' '}) {
        ExpectFailure<Exception>([&] { lib.SumaAFecha(1, QLatin1Char(u), jan31, false); }, message);
        ExpectFailure<Exception>([&] { lib.SumaAFechaComerc(1, QLatin1Char(u), jan31, false, QLatin1Char('C')); },
                                 message);
    }
    // The month after December 9999 falls in year 10000, which a date can't hold.
    ExpectFailure<EConvertError>([&] { lib.SumaAFecha(1, QLatin1Char('M'), D(9999, 12, 1), false); },
                                 InvalidDateMessage());
}

// With calendar 'C', a 31st met on the way adds one day to a sum in days. 15 January plus 30 is 14
// February, and the 31 January passed makes it the 15th; a start on the 31st counts too, so adding
// 0 days gives 1 February. Sums in months are not changed.
TEST_F(Fechas, SumaAFechaComercCountsThe31sts) {
    const struct { qint16 n; char unit; TDateTime from; bool adjust; char cal; TDateTime expected; } cases[] = {
        {0, 'D', D(2024, 1, 31), false, 'C', D(2024, 2, 1)},
        {30, 'D', D(2024, 1, 15), false, 'C', D(2024, 2, 15)},
        {30, 'd', DT(2024, 1, 15, 9, 30), false, 'C', DT(2024, 2, 15, 9, 30)},
        {0, 'D', D(2024, 1, 30), true, 'C', D(2024, 2, 1)},     // the adjusted start is the 31st
        {30, 'D', D(2024, 1, 15), false, 'A', D(2024, 2, 14)},
        {30, 'D', D(2024, 1, 15), false, 'c', D(2024, 2, 14)},  // only upper-case C is commercial
        {-5, 'D', D(2024, 2, 2), false, 'C', D(2024, 1, 28)},   // nothing examined going back
        {60, 'D', D(2024, 1, 1), false, 'C', D(2024, 3, 2)},    // 31 Jan counted, February not corrected
        {1, 'M', D(2024, 1, 31), false, 'C', D(2024, 2, 29)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(lib.SumaAFechaComerc(c.n, QLatin1Char(c.unit), c.from, c.adjust, QLatin1Char(c.cal))),
                  Text(c.expected))
            << c.n << c.unit << " " << c.cal;
}

// Both methods count the two end days. Type "C" uses 30-day months: 1 January to 31 December is 11
// * 30 + 29 + 1 = 360. Type "A" uses whole calendar days, and there the methods part when the
// dates are reversed: from 5 to 1 March DiasEntre gives 4 + 1 = 5 and DiasEntreConsol gives -4 + 1
// = -3. A type starting with neither capital gives 0.
TEST_F(Fechas, DiasEntreBothCalendars) {
    const struct { TDateTime from, to; const char* type; qint16 plain, consol; } cases[] = {
        {D(2024, 1, 1), D(2024, 12, 31), "C", 360, 360},
        {D(2024, 2, 1), D(2024, 2, 29), "C", 30, 30},
        {D(2023, 2, 28), D(2024, 2, 28), "C", 360, 362},
        {D(2024, 1, 31), D(2024, 2, 28), "C", 29, 29},
        {D(2024, 2, 29), D(2024, 3, 31), "C", 32, 32},
        {D(2024, 1, 31), D(2024, 3, 31), "Comercial", 61, 61},
        {D(2024, 3, 5), D(2024, 3, 1), "A", 5, -3},
        {DT(2024, 3, 1, 6, 0), D(2024, 3, 5), "A", 4, 4},
        {D(2024, 3, 1), D(2024, 3, 1), "A", 1, 1},
        {D(2024, 1, 1), D(2024, 12, 31), "c", 0, 0},
        {D(2024, 1, 1), D(2024, 12, 31), "", 0, 0},
        // Whole days between equal times of day, whatever the rounding of the serials.
        {DT(1989, 9, 16, 1, 0), DT(1989, 9, 17, 1, 0), "A", 2, 2},
        {DT(1989, 9, 10, 4, 0), DT(1989, 9, 17, 4, 0), "A", 8, 8},
        {DT(1989, 9, 9, 7, 0), DT(1989, 10, 9, 7, 0), "A", 31, 31},
        {DT(2079, 6, 4, 8, 0), DT(2079, 6, 5, 8, 0), "A", 2, 2},
        {DT(2079, 5, 30, 2, 0), DT(2079, 6, 29, 2, 0), "A", 31, 31},
        {DT(2079, 6, 29, 2, 0), DT(2079, 5, 30, 2, 0), "A", 31, -29},
        {DT(2024, 1, 1, 10, 0), DT(2024, 1, 2, 9, 59, 59, 999), "A", 1, 1},
        // 16-bit counts wrap
        {D(1900, 1, 1), D(2024, 1, 1), "A", -20245, -20245},
        {D(1900, 1, 1), D(2024, 1, 1), "C", -20895, -20895},
    };
    // The results are 16-bit. 1900 to 2024 is 45290 days, plus 1 is 45291, and less 65536 that
    // wraps to -20245; the commercial count 124 * 360 + 1 = 44641 wraps to -20895.
    for (const auto& c : cases) {
        const QString type = QString::fromUtf8(c.type);
        EXPECT_EQ(lib.DiasEntre(c.from, c.to, type), c.plain) << Text(c.from).toStdString() << " " << c.type;
        EXPECT_EQ(lib.DiasEntreConsol(c.from, c.to, type), c.consol) << Text(c.from).toStdString() << " " << c.type;
    }
}

// For the end of a span, the last day of February and a 30th or 31st count as 30, so 28 February
// is raised in 2023 but not in 2024. For the start, February's last day stays as it is and only 31
// comes down to 30. 31 February, which is no date, raises no error in either.
TEST_F(Fechas, CommercialDayLimits) {
    const struct { quint16 y, m, d, limit, start; } cases[] = {
        {2024, 2, 29, 30, 29}, {2024, 2, 28, 28, 28}, {2023, 2, 28, 30, 28},
        {2024, 1, 31, 30, 30}, {2024, 2, 31, 31, 30}, {2024, 4, 30, 30, 30},
    };
    for (const auto& c : cases) {
        quint16 y = c.y, m = c.m, d = c.d;
        lib.ValidarLimFecCalCom(y, m, d);
        EXPECT_EQ(d, c.limit) << c.y << "/" << c.m << "/" << c.d;
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(m, c.m);
        // The method changes its arguments in place, so the day is set again before the second
        // call.
        d = c.d;
        lib.ValidarLimFecCalComInic(y, m, d);
        EXPECT_EQ(d, c.start) << c.y << "/" << c.m << "/" << c.d;
    }
}

// The limits of month and year come back at midnight whatever the time given, and a date already
// on the last day stays on it.
TEST_F(Fechas, MonthAndYearLimits) {
    const TDateTime mid = DT(2024, 7, 15, 10, 30);
    EXPECT_EQ(Text(lib.EneroPrimero(mid)), Text(D(2024, 1, 1)));
    EXPECT_EQ(Text(lib.DiciembreUltimo(mid)), Text(D(2024, 12, 31)));
    EXPECT_EQ(Text(lib.PrimerDiaDelMes(mid)), Text(D(2024, 7, 1)));
    EXPECT_EQ(lib.Year(mid), 2024);
    EXPECT_EQ(lib.Month(mid), 7);
    EXPECT_EQ(lib.Day(mid), 15);
    const struct { TDateTime in, last; } cases[] = {
        {D(2023, 2, 10), D(2023, 2, 28)}, {D(2024, 12, 15), D(2024, 12, 31)},
        {DT(2024, 1, 31, 23, 0), D(2024, 1, 31)}, {D(2024, 2, 1), D(2024, 2, 29)},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(lib.UltimoDiaDelMes(c.in)), Text(c.last));

    for (quint16 y : {2000, 2024, 1600}) EXPECT_TRUE(lib.EsBisiesto(y)) << y;
    // Years divisible by 100 are leap years only when 400 divides them too: 1600 and 2000 are,
    // 1900 and 2100 are not.
    for (quint16 y : {1900, 2100, 2023}) EXPECT_FALSE(lib.EsBisiesto(y)) << y;

    // Only a capital 'C' gives the full name; other letters give the first three. A month outside
    // 1 to 12 gives an empty text, not an error.
    const struct { qint16 month; char type; const char* name; } names[] = {
        {9, 'C', "SEPTIEMBRE"}, {9, 'c', "SEP"}, {1, 'C', "ENERO"}, {12, 'X', "DIC"}, {13, 'C', ""}, {0, 'c', ""},
    };
    for (const auto& n : names)
        EXPECT_EQ(lib.NombreMes(n.month, QLatin1Char(n.type)), QString::fromUtf8(n.name)) << n.month << n.type;
}

TEST_F(Fechas, FechaServidorReadsTheIniFormat) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray saved = qgetenv("ZULDAR_HOME");
    // Kept apart from the value because an unset variable and an empty one both read as empty, and
    // the end of the test has to tell them apart to restore the right state.
    const bool had = qEnvironmentVariableIsSet("ZULDAR_HOME");
    qputenv("ZULDAR_HOME", home.path().toUtf8());
    SettingsGuard guard;
    const QString missing = QStringLiteral("No se ha configurado un formato para fecha de servidor");
    const TDateTime dt = DT(2024, 3, 5, 14, 7, 9);

    ExpectFailure<Exception>([&] { lib.FechaServidor(dt); }, missing);   // no file at all
    // Written with other capitals than the name asked for: still the same file.
    TIniFile ini(home.path() + QStringLiteral("/version/textos.ini"));
    ini.WriteString(QStringLiteral("FormatoFechaServidor"), QStringLiteral("Formato"), QString());
    ExpectFailure<Exception>([&] { lib.FechaServidor(dt); }, missing);   // key present but empty
    ini.WriteString(QStringLiteral("FormatoFechaServidor"), QStringLiteral("Formato"), QStringLiteral("yyyy-mm-dd hh:nn:ss"));
    EXPECT_EQ(lib.FechaServidor(dt), QStringLiteral("2024-03-05 14:07:09"));
    // In the format, quoted text is copied as it stands and the doubled quote after it adds
    // nothing, so "{ts " comes out without a quote mark. The slash is not literal: it prints
    // DateSeparator, here "-".
    ini.WriteString(QStringLiteral("FormatoFechaServidor"), QStringLiteral("Formato"), QStringLiteral("'{ts '''dd/mm/yyyy"));
    FormatSettings().DateSeparator = QLatin1Char('-');
    EXPECT_EQ(lib.FechaServidor(dt), QStringLiteral("{ts 05-03-2024"));

    if (had) qputenv("ZULDAR_HOME", saved); else qunsetenv("ZULDAR_HOME");
}

// Adds to the time of day alone and drops the date: 10:59:30 plus 61 seconds is 11:00:31. 'L'
// counts milliseconds, and an unknown unit leaves the time unchanged instead of raising an error
// as SumaAFecha does.
TEST_F(Fechas, SumaATiempo) {
    const struct { qint16 n; char unit; TDateTime from; TDateTime expected; } cases[] = {
        {61, 's', DT(2024, 3, 5, 10, 59, 30), EncodeTime(11, 0, 31, 0)},   // the date is not kept
        {1500, 'L', EncodeTime(10, 0, 59, 0), EncodeTime(10, 1, 0, 500)},
        {2, 'h', EncodeTime(21, 30, 0, 0), EncodeTime(23, 30, 0, 0)},
        {75, 'M', EncodeTime(8, 50, 0, 0), EncodeTime(10, 5, 0, 0)},
        {5, 'X', DT(2024, 3, 5, 10, 0), EncodeTime(10, 0, 0, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(lib.SumaATiempo(c.n, QLatin1Char(c.unit), c.from)), Text(c.expected)) << c.n << c.unit;
    // A sum that reaches midnight is an error and does not wrap to the next day: 22:45 plus 90
    // minutes would be 24:15.
    ExpectFailure<EConvertError>([&] { lib.SumaATiempo(90, QLatin1Char('M'), EncodeTime(22, 45, 0, 0)); },
                                 InvalidTimeMessage());
    ExpectFailure<EConvertError>([&] { lib.SumaATiempo(1, QLatin1Char('H'), EncodeTime(23, 0, 0, 0)); },
                                 InvalidTimeMessage());
}

// Each part carries its own sign, so going back a day and a half reads "-1D:-12H". Milliseconds
// are cut off: 6.789 seconds prints as 6S.
TEST_F(Fechas, TimeEllapsedText) {
    const TDateTime start = DT(2024, 3, 5, 8, 0);
    const struct { TDateTime from, to; const char* text; } cases[] = {
        {start, start + EncodeTime(2, 15, 7, 0), "0D:2H:15M:7S."},
        {start + 1.5, start, "-1D:-12H:0M:0S."},
        {start, start, "0D:0H:0M:0S."},
        {start, start + 3 + EncodeTime(4, 5, 6, 789), "3D:4H:5M:6S."},
        // Long spans keep their last second.
        {DT(1990, 1, 1, 0, 0, 28), DT(2111, 6, 1, 0, 30, 29), "44345D:0H:30M:1S."},
        {DT(1990, 1, 1, 3, 0, 28), DT(2148, 6, 1, 3, 30, 29), "57860D:0H:30M:1S."},
        {DT(2148, 6, 1, 3, 30, 29), DT(1990, 1, 1, 3, 0, 28), "-57860D:0H:-30M:-1S."},
        {DT(1989, 9, 16, 1, 0), DT(1989, 9, 17, 1, 0), "1D:0H:0M:0S."},
    };
    for (const auto& c : cases) EXPECT_EQ(lib.TimeEllapsed(c.from, c.to), QString::fromUtf8(c.text));
}

// Nothing here can be compared with a fixed value, so each reading is held between clock readings
// taken before and after it. An unstarted slot counts from zero and so returns the current
// date-time; the table is shared, so no other test in this program may start slot 5.
TEST_F(Fechas, Stopwatches) {
    // Slot 5 is never started in this program: reading it gives the date-time itself.
    const double before = Now();
    const double never = lib.GetTiempoCronometro(5);
    EXPECT_GE(never, before);
    EXPECT_LE(never, Now().Value());

    const double t0 = Now();
    const double started = lib.Cronometro(1, QLatin1Char('I'));
    EXPECT_GE(started, t0);
    EXPECT_LE(started, Now().Value());
    lib.IniciarCronometro(2);
    const double span = lib.GetTiempoCronometro(1);
    EXPECT_GE(span, 0.0);
    EXPECT_LE(span, Now() - started);
    // Another object sees the same table.
    TDtmGnLibre other;
    // The same slot read later through another object can't show less time, provided the clock
    // isn't set back.
    EXPECT_GE(other.Cronometro(1, QLatin1Char('R')), span);

    const QString message = QStringLiteral("Accion inválida para la función Cronometro");
    // The actions are capitals only, 'I' to start and 'R' to read. Slots 0, 6 and 255 lie outside
    // the table and must be refused.
    for (char a : {'i', 'r', 'X'}) ExpectFailure<Exception>([&] { lib.Cronometro(1, QLatin1Char(a)); }, message);
    for (quint8 slot : {quint8(0), quint8(6), quint8(255)})
        EXPECT_THROW(lib.Cronometro(slot, QLatin1Char('I')), Exception) << int(slot);
}

// Accepts a date-time, a text in day/month/year order or a number, which is read as a serial:
// 45356.25 is 5 March 2024 at 06:00. A text must name a real day, so 31 February fails.
TEST_F(Fechas, EsFecha) {
    EXPECT_TRUE(lib.EsFecha(QVariant(QDateTime(QDate(2024, 3, 5), QTime(10, 0)))));
    EXPECT_TRUE(lib.EsFecha(QVariant(QStringLiteral("05/03/2024"))));
    EXPECT_TRUE(lib.EsFecha(QVariant(45356.25)));
    EXPECT_FALSE(lib.EsFecha(QVariant(QStringLiteral("abc"))));
    EXPECT_FALSE(lib.EsFecha(QVariant(QStringLiteral("31/02/2024"))));
    // A QVariant built from a type alone is null, and a null number is no date.
    EXPECT_FALSE(lib.EsFecha(QVariant(QVariant::Double)));
}

} // namespace
