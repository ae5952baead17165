/*
 * Calendar arithmetic, day counts, rounding and text formatting that need no database connection.
 * Date sums funnel into SumaAFechaComerc, whose month and year steps hand an unnormalised month or
 * day to EncodeDateC to be brought into range. Both day counts share ContarDias, which adjusts
 * month ends for the 30-day calendar before subtracting. Results depend on the arguments alone,
 * except for the stopwatches, kept in one table outside the objects, and the server date, whose
 * format comes from an ini file. Bad units, actions and formats raise exceptions, while several
 * text routines answer an empty string instead.
 */
#include "UGnLibre.h"
#include "Exceptions.h"
#include "Format.h"
#include "IniFile.h"
#include "Paths.h"
#include "Variants.h"
#include <cmath>
#include <string>

namespace {

constexpr qint64 kMsPorDia = 86400000;

// Start times of the stopwatches, 0 until started.
TDateTime gCronometros[5] = {};

// Shifts only a to z; accented letters and everything else come back unchanged.
QChar UpperAscii(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ? QChar(c.unicode() - 32) : c;
}

// The platform's Trunc, Frac and Round on extended values.
long double Trunc(long double v) { return std::truncl(v); }
// The sign is kept: Frac(-1.25) is -0.25, so a test such as "below 0.5" holds for every negative
// value.
long double Frac(long double v) { return v - std::truncl(v); }

QString UnidadInvalida() { return QStringLiteral("Unidad de Tiempo inválida para la función SumaAFecha"); }

// Checks the unit and answers it in upper case.
QChar UnidadFecha(QChar pChUnidad) {
    const QChar u = UpperAscii(pChUnidad);
    const ushort c = u.unicode();
    if (c < 'A' || c > 'Y' || (c != 'A' && c != 'D' && c != 'M' && c != 'S' && c != 'Y'))
        throw Exception(UnidadInvalida());
    return u;
}

const char* const MesesLargos[12] = {"ENERO", "FEBRERO", "MARZO", "ABRIL", "MAYO", "JUNIO", "JULIO",
                                     "AGOSTO", "SEPTIEMBRE", "OCTUBRE", "NOVIEMBRE", "DICIEMBRE"};
const char* const MesesCortos[12] = {"ENE", "FEB", "MAR", "ABR", "MAY", "JUN",
                                     "JUL", "AGO", "SEP", "OCT", "NOV", "DIC"};

// Trim of the platform: every character up to the blank counts as blank.
QString TrimControl(const QString& s) {
    int b = 0, e = s.size();
    while (b < e && s[b].unicode() <= ' ') ++b;
    while (e > b && s[e - 1].unicode() <= ' ') --e;
    return s.mid(b, e - b);
}

// Variant ordering for range bounds: texts against texts compare as texts,
// anything else as numbers; a null bound compares false either way.
bool Greater(const QVariant& a, const QVariant& b) {
    if (VarIsNull(a) || VarIsNull(b)) return false;
    // Both sides must be texts for a text comparison: "9" is greater than "10" as texts, but the
    // number 9 against the text "10" compares as 9 < 10.
    const bool texts = a.userType() == QMetaType::QString && b.userType() == QMetaType::QString;
    if (texts) return a.toString().compare(b.toString()) > 0;
    return VarToFloat(a) > VarToFloat(b);
}
bool Less(const QVariant& a, const QVariant& b) { return Greater(b, a); }
// Nulls are tested here as well, because negating Greater alone would turn its false for a null
// into true.
bool LessOrEqual(const QVariant& a, const QVariant& b) {
    if (VarIsNull(a) || VarIsNull(b)) return false;
    return !Greater(a, b);
}

} // namespace

TDtmGnLibre::TDtmGnLibre(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("DtmGnLibre"));
}

TDtmGnLibre::~TDtmGnLibre() = default;

// ---- Date and time ---------------------------------------------------------

TDateTime TDtmGnLibre::EncodeDateC(qint16 pSmAno, qint16 pSmMes, qint16 pSmDia) const {
    int ano = pSmAno, mes = pSmMes, dia = pSmDia;
    // The direction is fixed once, before the loop: months above 12 move whole years forward,
    // months of 0 or less move them back. Month 14 of 2023 becomes February 2024, and month 0 of
    // 2023 becomes December 2022.
    const int signo = mes > 0 ? 1 : -1;
    while (mes < 1 || mes > 12) {
        ano += signo;
        mes -= 12 * signo;
    }
    if (mes == 2) {
        // Days 29 to 31 shrink to the real end of February, so adding a month to 31 January gives
        // 28 or 29 February. The sign of the year is tested before the cast, which would turn a
        // negative year into a large positive one. Days outside 1 to 31 are not adjusted and reach
        // EncodeDate as they are.
        if (dia >= 29 && dia <= 31) dia = (ano >= 0 && EsBisiesto(static_cast<quint16>(ano))) ? 29 : 28;
    } else if ((mes == 4 || mes == 6 || mes == 9 || mes == 11) && dia == 31) {
        dia = 30;
    }
    return EncodeDate(ano, mes, dia);
}

TDateTime TDtmGnLibre::SumaAFecha(qint16 pSmCantidad, QChar pChUnidad, TDateTime pTDFecha,
                                  bool pBoAjusteUnDia) const {
    // Calendar "A" makes a day step a plain addition; the other units do not look at the calendar.
    return SumaAFechaComerc(pSmCantidad, pChUnidad, pTDFecha, pBoAjusteUnDia, QLatin1Char('A'));
}

TDateTime TDtmGnLibre::SumaAFechaComerc(qint16 pSmCantidad, QChar pChUnidad, TDateTime pTDFecha,
                                        bool pBoAjusteUnDia, QChar pChTipoCalen) const {
    double fecha = pTDFecha.Value();
    // The extra day is added before the unit is applied, so with months 31 January first becomes 1
    // February and then 1 March.
    if (pBoAjusteUnDia) fecha += 1;
    const QChar unidad = UnidadFecha(pChUnidad);
    switch (unidad.unicode()) {
    case 'D': {
        if (pChTipoCalen != QLatin1Char('C')) return TDateTime(fecha + pSmCantidad);
        // Every 31st met on the way counts one more day in the commercial calendar.
        const double fin = fecha + pSmCantidad;
        int extra = 0;
        // Both ends are tested. In a non-leap year 30 January plus 5 days ends on 4 February,
        // passes 31 January, and so answers 5 February. The extra days themselves are not searched
        // for another 31st.
        for (double d = fecha; d <= fin; d += 1)
            if (Day(TDateTime(d)) == 31) ++extra;
        return TDateTime(fin + extra);
    }
    case 'S':
        return TDateTime(fecha + 7.0 * pSmCantidad);
    case 'M': {
        quint16 y, m, d;
        DecodeDate(TDateTime(fecha), y, m, d);
        // The sum may leave 1 to 12, for example 11 + 3 = 14; EncodeDateC carries it into the
        // year. Only year, month and day are passed on, so the time of day is dropped, unlike in
        // the day and week steps.
        return EncodeDateC(static_cast<qint16>(y), static_cast<qint16>(m + pSmCantidad), static_cast<qint16>(d));
    }
    // Only "A" and "Y" arrive here, since UnidadFecha has already raised for any unknown letter.
    // 29 February plus one year becomes 28 February.
    default: {   // years
        quint16 y, m, d;
        DecodeDate(TDateTime(fecha), y, m, d);
        return EncodeDateC(static_cast<qint16>(y + pSmCantidad), static_cast<qint16>(m), static_cast<qint16>(d));
    }
    }
}

namespace {
// In calendar "A", Simple ignores the order of the dates and Consolidado keeps the sign. In
// calendar "C" they differ only in how the start day is adjusted in the end-of-February case.
enum class Conteo { Simple, Consolidado };

qint16 ContarDias(const TDtmGnLibre& lib, TDateTime ini, TDateTime fin, const QString& tipo, Conteo modo) {
    // An empty or unknown calendar type counts as 0 days, without an exception.
    if (tipo.isEmpty()) return 0;
    const QChar t = tipo[0];
    if (t == QLatin1Char('A')) {
        // On whole milliseconds: the difference of two serials with the same
        // time of day can fall a hair short of the whole days between them.
        const qint64 span = DateTimeToMilliseconds(fin) - DateTimeToMilliseconds(ini);
        // Both ends count: 1 to 31 January is 30 whole days apart and gives 31. With the dates
        // swapped Simple still gives 31, while Consolidado gives -30 + 1 = -29.
        if (modo == Conteo::Simple) return static_cast<qint16>((span < 0 ? -span : span) / kMsPorDia + 1);
        return static_cast<qint16>((span + kMsPorDia) / kMsPorDia);   // truncated toward zero
    }
    if (t != QLatin1Char('C')) return 0;
    quint16 y1, m1, d1, y2, m2, d2;
    DecodeDate(ini, y1, m1, d1);
    DecodeDate(fin, y2, m2, d2);
    // True when the start is the last day of a February and the end is the day before the last of
    // a February, as in whole years counted from a month end. The serials are compared exactly, so
    // both dates must carry no time of day.
    const bool finDeFebrero = m1 == 2 && m2 == 2 && ini.Value() == lib.UltimoDiaDelMes(ini).Value()
        && fin.Value() + 1 == lib.UltimoDiaDelMes(fin).Value();
    // Normally 1, because both end days are counted; 15 January to 31 March gives 60 + (30 - 15) +
    // 1 = 76.
    int ajusteFinal = 1;
    if (finDeFebrero) {
        // Moving the end to the last day of February lets it become day 30, and that move replaces
        // the inclusive extra day. In Simple mode 28 February 2023 to 28 February 2024 has both
        // days raised to 30 and gives 360; the other branch would give 361.
        d2 = static_cast<quint16>(d2 + 1);
        lib.ValidarLimFecCalCom(y2, m2, d2);
        if (modo == Conteo::Simple) lib.ValidarLimFecCalCom(y1, m1, d1);
        else lib.ValidarLimFecCalComInic(y1, m1, d1);
        ajusteFinal = 0;
    } else {
        if (modo == Conteo::Simple) {
            // A start in February keeps its real day here. ValidarLimFecCalComInic changes nothing
            // but a 31, so both modes reach the same start day in this branch.
            if (m1 != 2) lib.ValidarLimFecCalCom(y1, m1, d1);
        } else {
            lib.ValidarLimFecCalComInic(y1, m1, d1);
        }
        lib.ValidarLimFecCalCom(y2, m2, d2);
    }
    // The count is a 16-bit value; a longer span wraps as it always has.
    const int total = (int(y2) - int(y1)) * 360 + (int(m2) - int(m1)) * 30 + (int(d2) - int(d1)) + ajusteFinal;
    return static_cast<qint16>(total);
}
} // namespace

qint16 TDtmGnLibre::DiasEntre(TDateTime pDTFechaIni, TDateTime pDTFechaFin, const QString& pStTipoDeCalentario) const {
    return ContarDias(*this, pDTFechaIni, pDTFechaFin, pStTipoDeCalentario, Conteo::Simple);
}

qint16 TDtmGnLibre::DiasEntreConsol(TDateTime pDTFechaIni, TDateTime pDTFechaFin,
                                    const QString& pStTipoDeCalentario) const {
    return ContarDias(*this, pDTFechaIni, pDTFechaFin, pStTipoDeCalentario, Conteo::Consolidado);
}

// Raises or lowers the last day of a month to 30 in place; year and month are read but not
// changed. 28 February becomes 30 in a common year but stays 28 in a leap year, where the 29th is
// the last day.
void TDtmGnLibre::ValidarLimFecCalCom(quint16& pWoYear, quint16& pWoMonth, quint16& pWoDay) const {
    if (pWoMonth == 2) {
        if (EsBisiesto(pWoYear)) {
            if (pWoDay == 29) pWoDay = 30;
        } else if (pWoDay == 28) {
            pWoDay = 30;
        }
    } else if (pWoDay == 31) {
        pWoDay = 30;
    }
}

// Variant for the start date: a February end is left alone, so the year and month are not needed.
void TDtmGnLibre::ValidarLimFecCalComInic(quint16&, quint16&, quint16& pWoDay) const {
    if (pWoDay == 31) pWoDay = 30;
}

quint16 TDtmGnLibre::Year(TDateTime pTDFecha) const {
    quint16 y, m, d;
    DecodeDate(pTDFecha, y, m, d);
    return y;
}

quint16 TDtmGnLibre::Month(TDateTime pTDFecha) const {
    quint16 y, m, d;
    DecodeDate(pTDFecha, y, m, d);
    return m;
}

quint16 TDtmGnLibre::Day(TDateTime pTDFecha) const {
    quint16 y, m, d;
    DecodeDate(pTDFecha, y, m, d);
    return d;
}

TDateTime TDtmGnLibre::EneroPrimero(TDateTime pDTFecha) const { return EncodeDate(Year(pDTFecha), 1, 1); }

TDateTime TDtmGnLibre::DiciembreUltimo(TDateTime pDTFecha) const { return EncodeDate(Year(pDTFecha), 12, 31); }

TDateTime TDtmGnLibre::PrimerDiaDelMes(TDateTime pDTFecha) const {
    quint16 y, m, d;
    DecodeDate(pDTFecha, y, m, d);
    return EncodeDate(y, m, 1);
}

TDateTime TDtmGnLibre::UltimoDiaDelMes(TDateTime pDTFecha) const {
    // Goes to the first of the next month and steps back one day. The clamping in EncodeDateC
    // keeps 31 January from skipping over February, and December works because month 13 rolls into
    // the next year.
    return TDateTime(PrimerDiaDelMes(SumaAFecha(1, QLatin1Char('M'), pDTFecha, false)).Value() - 1);
}

bool TDtmGnLibre::EsBisiesto(quint16 Year) const { return IsLeapYear(Year); }

QString TDtmGnLibre::NombreMes(qint16 pSmMes, QChar pChTipo) const {
    // A month outside 1 to 12 gives an empty string, which also guards the table index. Any type
    // other than an upper case "C" selects the short names.
    if (pSmMes < 1 || pSmMes > 12) return QString();
    return QString::fromLatin1(pChTipo == QLatin1Char('C') ? MesesLargos[pSmMes - 1] : MesesCortos[pSmMes - 1]);
}

QString TDtmGnLibre::FechaServidor(TDateTime pDTFecha) const {
    const TIniFile ini(ClientPath(QStringLiteral("C:\\Zuldar\\Version\\Textos.ini")));
    const QString formato = ini.ReadString(QStringLiteral("FormatoFechaServidor"), QStringLiteral("Formato"), QString());
    // A missing entry reads as the empty default and stops here, so no date text is built without
    // a configured format.
    if (formato.isEmpty()) throw Exception(QStringLiteral("No se ha configurado un formato para fecha de servidor"));
    return FormatDateTime(formato, pDTFecha);
}

TDateTime TDtmGnLibre::SumaATiempo(qint16 pSmCantidad, QChar pChUnidad, TDateTime pTDTiempo) const {
    quint16 h, n, s, ms;
    DecodeTime(pTDTiempo, h, n, s, ms);
    const quint16 cantidad = static_cast<quint16>(pSmCantidad);
    // "M" means minutes here and "L" milliseconds. An unknown unit leaves the time as it was,
    // whereas the date functions raise.
    switch (UpperAscii(pChUnidad).unicode()) {
    case 'H': h = static_cast<quint16>(h + cantidad); break;
    case 'M': n = static_cast<quint16>(n + cantidad); break;
    case 'S': s = static_cast<quint16>(s + cantidad); break;
    case 'L': ms = static_cast<quint16>(ms + cantidad); break;
    default: break;
    }
    // Carries run from the smallest unit upwards, each before its own remainder is taken. 10:59:50
    // plus 15 seconds gives 65 seconds, then 60 minutes, and ends as 11:00:05. Hours are not
    // wrapped at 24 and go to EncodeTime as they are.
    s = static_cast<quint16>(s + ms / 1000);
    ms %= 1000;
    n = static_cast<quint16>(n + s / 60);
    s %= 60;
    h = static_cast<quint16>(h + n / 60);
    n %= 60;
    return EncodeTime(h, n, s, ms);
}

QString TDtmGnLibre::TimeEllapsed(TDateTime pDtHorInic, TDateTime pDtHorFina) const {
    // Whole milliseconds of each end, so a span of exactly 7 s is never 6.999 s.
    const qint64 total = DateTimeToMilliseconds(pDtHorFina) - DateTimeToMilliseconds(pDtHorInic);
    // Division truncates toward zero, so when the end precedes the start each non-zero part is
    // negative: -90 seconds reads "0D:0H:-1M:-30S.". Parts are not padded and leftover
    // milliseconds are dropped.
    const qint64 dias = total / kMsPorDia;
    qint64 resto = total % kMsPorDia;
    const qint64 horas = resto / 3600000;
    resto %= 3600000;
    const qint64 minutos = resto / 60000;
    resto %= 60000;
    const qint64 segundos = resto / 1000;
    return QStringLiteral("%1D:%2H:%3M:%4S.").arg(dias).arg(horas).arg(minutos).arg(segundos);
}

TDateTime TDtmGnLibre::Cronometro(quint8 pByCronometro, QChar pChAccion) const {
    if (pChAccion != QLatin1Char('I') && pChAccion != QLatin1Char('R'))
        throw Exception(QStringLiteral("Accion inválida para la función Cronometro"));
    // The table has five slots; any other number would write outside it.
    if (pByCronometro < 1 || pByCronometro > 5)
        throw Exception(QStringLiteral("Número de cronómetro inválido para la función Cronometro"));
    // A reference, so "I" writes the start into the shared table even though the method is const.
    TDateTime& inicio = gCronometros[pByCronometro - 1];
    const TDateTime ahora = Now();
    if (pChAccion == QLatin1Char('I')) {
        inicio = ahora;
        return ahora;
    }
    // Reading does not stop or reset the stopwatch. The answer is a span in days, so 0.5 means
    // twelve hours.
    return TDateTime(ahora.Value() - inicio.Value());
}

void TDtmGnLibre::IniciarCronometro(quint8 pByCronometro) const { Cronometro(pByCronometro, QLatin1Char('I')); }

TDateTime TDtmGnLibre::GetTiempoCronometro(quint8 pByCronometro) const {
    return Cronometro(pByCronometro, QLatin1Char('R'));
}

bool TDtmGnLibre::EsFecha(const QVariant& pVrFecha) const {
    // A null field hands out an empty variant; it is no date, not day 0.
    if (VarIsNull(pVrFecha)) return false;
    // The conversion itself is the test. Only EVariantError means "no date"; any other exception
    // passes on to the caller.
    try {
        VarToDateTime(pVrFecha);
        return true;
    } catch (const EVariantError&) {
        return false;
    }
}

// ---- Rounding and number formatting ----------------------------------------

long double TDtmGnLibre::RedondearFloat(long double pExNumero, qint16 pSmPotenciaDiez) const {
    // The factor is a single on purpose: results depend on its error.
    const float factor = static_cast<float>(std::pow(10.0L, static_cast<long double>(pSmPotenciaDiez)));
    const long double cociente = pExNumero / static_cast<long double>(factor);
    // Halves go up: 1250 with power 2 gives 12.5, then 13, then 1300. A negative fraction is
    // always below 0.5, so negative values are cut toward zero.
    const long double entero = Frac(cociente) < 0.5L ? Trunc(cociente) : Trunc(cociente) + 1;
    return entero * static_cast<long double>(factor);
}

long double TDtmGnLibre::RedondearValor(long double pNumeroARedondear, qint32 pNumeroDeRedondeo,
                                        TTipoRedondeo pTipoRedondeo) const {
    if (pNumeroDeRedondeo == 0) throw EZeroDivide();
    // Narrowing to double discards residues too small for a double before the fraction is tested;
    // otherwise they could push trPorArriba up a whole step.
    double cociente = static_cast<double>(pNumeroARedondear / pNumeroDeRedondeo);
    const long double fraccion = Frac(cociente);
    // An exact multiple has no fraction and stays put, even with trPorArriba.
    if (fraccion > 0) {
        switch (pTipoRedondeo) {
        case trNormal: cociente = static_cast<double>(fraccion >= 0.5L ? Trunc(cociente) + 1 : Trunc(cociente)); break;
        case trPorArriba: cociente = static_cast<double>(Trunc(cociente) + 1); break;
        case trPorAbajo: cociente = static_cast<double>(Trunc(cociente)); break;
        }
    }
    return static_cast<long double>(pNumeroDeRedondeo) * cociente;
}

long double TDtmGnLibre::RedondearVenez(long double pExNumero) const {
    long double valor = pExNumero;
    // Rounds to cents in two stages, thousandths first. 1.2346 has 23.46 cents; 4.6 tenths round
    // to 5 and lift it to 1.24, while 1.2345 gives 4.5, ties to 4 and stays at 1.23.
    const long double centavos = (valor - Trunc(valor)) * 100;
    // The fraction is a double and so is its tenfold: widening it again would
    // turn 0.45 into 4.5000000000000001 and send a tie up.
    const double fraccion = static_cast<double>(Frac(centavos));
    const double milesima = std::nearbyint(fraccion * 10.0);   // ties to even
    if (milesima >= 5) valor = Trunc(valor) + (Trunc(centavos) + 1) / 100;
    const long double cien = valor * 100;
    // Adds one cent when the remaining fraction reaches a half. This also recovers a product that
    // falls just short of a whole number, such as 123.999... for 1.24 * 100.
    return (Trunc(cien) + Trunc(Frac(cien) * 2)) / 100;
}

long double TDtmGnLibre::FormatearFloat(const QString& pStFormato, long double pExNumero) const {
    // The number is rounded by writing it with the pattern and reading it back: 3.14159 with
    // "0.00" gives 3.14. The pattern must therefore produce text that TryStrToFloat accepts, or
    // EConvertError is raised.
    const QString texto = FormatFloat(pStFormato, pExNumero);
    long double r;
    if (!TryStrToFloat(texto, r)) throw EConvertError(InvalidFloatMessage(texto));
    return r;
}

QString TDtmGnLibre::FormatFloatDef(const QString& Format, const QVariant& Value, long double Default) const {
    // EsNumero screens the value first, so null, unreadable and non-finite values all take the
    // default instead of raising.
    if (EsNumero(Value)) return FormatFloat(Format, static_cast<double>(VarToFloat(Value)));
    return FormatFloat(Format, Default);
}

QString TDtmGnLibre::FStFormatearFlotante(long double PExValFlot) const {
    QString s = FloatToStr(PExValFlot);
    const int coma = s.indexOf(QLatin1Char(','));
    // One replacement is enough because FloatToStr writes no thousands separators.
    if (coma >= 0) s[coma] = QLatin1Char('.');
    return s;
}

QString TDtmGnLibre::FormatearNumero(long double pExNumero, const QString& pStSeparador, qint16 pSmDecimales) const {
    // With no decimals the number is rounded to a whole one and no separator is written.
    const int decimales = pSmDecimales > 0 ? pSmDecimales : 0;
    // A private format with a point makes the search below independent of the session's separator.
    TFormatSettings fs;
    fs.DecimalSeparator = QLatin1Char('.');
    QString patron = QStringLiteral("0");
    if (decimales > 0) patron += QLatin1Char('.') + QString(decimales, QLatin1Char('0'));
    QString texto = FormatFloat(patron, pExNumero, fs);
    if (decimales > 0) {
        const int punto = texto.indexOf(QLatin1Char('.'));
        // The separator is inserted as a string, so it may be longer than one character or empty:
        // 12.5 with two decimals and an empty separator gives "1250".
        texto = texto.left(punto) + pStSeparador + texto.mid(punto + 1);
    }
    return texto;
}

QString TDtmGnLibre::FormatearFecha(TDateTime pTDFecha, const QString& pStFormato) const {
    // The whole format is lowered, including any literal text inside it.
    return FormatDateTime(pStFormato.toLower(), pTDFecha);
}

QString TDtmGnLibre::CorregirLongitud(qint16 pSmLongitud, const QString& pStCadena, QChar pChTruncamiento,
                                      QChar pChRelleno, QChar pChJustificacion) const {
    const int n = pStCadena.size();
    const int largo = pSmLongitud;
    // Text of the exact length returns before the option letters are looked at.
    if (n == largo) return pStCadena;
    if (n > largo) {
        const int queda = largo > 0 ? largo : 0;
        // "D" cuts characters off the right end and "I" off the left: "12345" cut to 3 gives "123"
        // or "345". Another letter gives an empty string, and a negative length counts as 0.
        if (pChTruncamiento == QLatin1Char('D')) return pStCadena.left(queda);
        if (pChTruncamiento == QLatin1Char('I')) return pStCadena.right(queda);
        return QString();
    }
    const QString relleno(largo - n, pChRelleno);
    // "D" puts the fill in front, so "123" to length 5 with "0" becomes "00123"; "I" puts it
    // behind. Another letter gives an empty string.
    if (pChJustificacion == QLatin1Char('D')) return relleno + pStCadena;
    if (pChJustificacion == QLatin1Char('I')) return pStCadena + relleno;
    return QString();
}

bool TDtmGnLibre::EsNumero(const QVariant& pVrNumero) const {
    // A null field hands out an empty variant; it is no number, not 0.
    if (VarIsNull(pVrNumero)) return false;
    try {
        // The value must also be finite as a double, so infinities and NaN are not numbers here.
        return std::isfinite(static_cast<double>(VarToFloat(pVrNumero)));
    } catch (const Exception&) {
        return false;
    }
}

TArrayVar TDtmGnLibre::IntersecRangNum(QVariant pVrRango1Izq, QVariant pVrRango1Der, QVariant pVrRango2Izq,
                                       QVariant pVrRango2Der) const {
    // The overlap runs from the larger lower bound to the smaller upper one: 1-10 and 5-20 give
    // 5-10, and ranges that only touch give a single point. A comparison with a null picks the
    // second range's bound.
    const QVariant inferior = Greater(pVrRango1Izq, pVrRango2Izq) ? pVrRango1Izq : pVrRango2Izq;
    const QVariant superior = Less(pVrRango1Der, pVrRango2Der) ? pVrRango1Der : pVrRango2Der;
    // Disjoint ranges, or a null among the chosen bounds, answer two null variants, so callers
    // must test for null before using them.
    if (LessOrEqual(inferior, superior)) return TArrayVar{inferior, superior};
    return TArrayVar{QVariant(), QVariant()};
}

TArrayPalabras TDtmGnLibre::SepararPalabras(const QString& pStFrase) const {
    TArrayPalabras palabras;
    QString actual;
    auto cerrar = [&]() {
        // Repeated blanks leave an empty piece, which is skipped, as is one made only of control
        // characters. The word is stored untrimmed, so a tab next to its letters stays in it.
        if (!TrimControl(actual).isEmpty()) palabras << actual;
        actual.clear();
    };
    for (QChar c : pStFrase) {
        if (c == QLatin1Char(' ')) cerrar();
        else actual += c;
    }
    // The last word has no blank after it and is closed here.
    cerrar();
    return palabras;
}
