/*
 * Turns numbers, dates and times into text and reads them back, using the separators and formats
 * of a TFormatSettings. A number to be written is first broken into decimal digits, so rounding
 * happens on digits and not on binary values; FormatNumber then picks a section of the pattern,
 * measures it, places the digits and lets SectionWriter walk it. Dates go through
 * AppendDateFormat, which calls itself for formats that stand for other formats. The readers share
 * a position that each Scan function moves forward, and the public functions demand that the whole
 * text is used up. The Try functions answer false on bad text, while their StrTo partners throw
 * EConvertError with a Spanish message.
 */
#include "Format.h"
#include "Exceptions.h"
#include <QDate>
#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

// ---------------------------------------------------------------------------
// Decimal digits of a value: |value| = 0.d1d2d3... x 10^exp. Zero has no digits.
struct Decimal {
    // Kept apart from the digits, so rounding works on the magnitude alone. It can stay true after
    // rounding to zero, which is why FormatNumber also asks IsZero before writing a sign.
    bool negative = false;
    // ASCII digits, most significant first, without trailing zeros once StripTrailingZeros has
    // run. Empty means zero.
    std::string digits;
    // When positive, the count of integer digits: 123.45 has digits 12345 and exp 3. When
    // negative, the zeros right after the point: 0.05 has digits 5 and exp -1.
    int exp = 0;
    bool IsZero() const { return digits.empty(); }
};

// Keeps one form per value: 1200 is digits 12 with exp 4. If nothing is left the exponent returns
// to 0, so that zero looks the same wherever it came from.
void StripTrailingZeros(Decimal& d) {
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    if (d.digits.empty()) d.exp = 0;
}

// Rounds half up on the magnitude (half away from zero) keeping `keep`
// digits; keep <= 0 may still round up to a single 1.
void RoundDigits(Decimal& d, int keep) {
    // Nothing to cut when there are no more digits than asked for. Zero leaves here too, so the
    // indexing below has a digit to look at.
    if (keep >= static_cast<int>(d.digits.size())) return;
    // The first digit lies at least one place below the last kept one, so the value is under a
    // tenth of that place and becomes zero: 0.05 with no decimals.
    if (keep < 0) { d.digits.clear(); d.exp = 0; return; }
    // The first dropped digit decides alone, since looking further could not change a half-up
    // result. With keep 0 this is the leading digit: 0.5 with no decimals becomes 1.
    const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
    d.digits.resize(static_cast<size_t>(keep));
    if (up) {
        int i = keep - 1;
        // Carries over a run of nines: 9.99 kept to 2 digits turns 99 into 00 before the carry
        // leaves the front.
        while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') { d.digits[static_cast<size_t>(i)] = '0'; --i; }
        // The carry passed the first digit, so a 1 goes in front and the point moves one place:
        // 9.99 to one decimal ends as digits 1 with exp 2, which is 10.
        if (i < 0) { d.digits.insert(d.digits.begin(), '1'); d.exp += 1; }
        else d.digits[static_cast<size_t>(i)]++;
    }
    StripTrailingZeros(d);
}

// The general form: rounded to 15 significant digits.
Decimal ToDecimal(long double value, int precision = 15) {
    Decimal d;
    d.negative = std::signbit(value);
    long double a = std::fabs(value);
    // Negative zero drops its sign here, so it is written as a plain 0.
    if (a == 0.0L) { d.negative = false; return d; }
    char buf[64];
    // The precision argument counts digits after the point and one digit stands before it, hence
    // the minus one: 15 significant digits are 14 after the point.
    auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, precision - 1);
    std::string s(buf, res.ptr);
    const size_t e = s.find('e');
    std::string mant = s.substr(0, e);
    const int ex = std::stoi(s.substr(e + 1));
    for (char c : mant) if (c != '.') d.digits.push_back(c);
    // Scientific form puts the point after the first digit and Decimal puts it before, so the
    // exponent grows by one: 1.2345e+02 becomes digits 12345 with exp 3.
    d.exp = ex + 1;
    StripTrailingZeros(d);
    return d;
}

// The digits of the value itself for patterns, with no digit limit: the
// shortest decimal that reads back as the same number, when it has at most
// 15 significant digits (what a typed value has). A value a double holds
// exactly (a field's, a literal's) is read as the double it is, so 1.005
// stays 1.005 and rounds once, half away from zero, to 1.01. A longer
// shortest form is no typed value but a computed one: its exact binary value
// is used, so 740805395561151.75 keeps its ,75 instead of the ,8 of the
// shortest form.
Decimal ShortestDecimal(long double value) {
    Decimal d;
    d.negative = std::signbit(value);
    const long double a = std::fabs(value);
    if (a == 0.0L) { d.negative = false; return d; }
    char buf[64];
    std::to_chars_result res;
    const double asDouble = static_cast<double>(a);
    // The shortest form depends on the type it must read back as. A value that survives the trip
    // through double is printed as a double, because the long double form of 0.1's double would
    // need many more digits.
    if (std::isfinite(asDouble) && static_cast<long double>(asDouble) == a)
        res = std::to_chars(buf, buf + sizeof buf, asDouble, std::chars_format::scientific);
    else
        res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
    // Fills the digits and the exponent from a scientific text. It clears the digits first because
    // it may run twice on the same Decimal, the second time with the exact expansion.
    auto read = [&d](const char* from, const char* to) {
        const std::string s(from, to);
        const size_t e = s.find('e');
        d.digits.clear();
        for (size_t i = 0; i < e; ++i) if (s[i] != '.') d.digits.push_back(s[i]);
        d.exp = std::stoi(s.substr(e + 1)) + 1;
        StripTrailingZeros(d);
    };
    read(buf, res.ptr);
    if (d.digits.size() <= 15) return d;
    // Exact: a 64-bit significand with up to 140 fraction bits needs fewer
    // than 120 digits; smaller magnitudes only lose digits no pattern shows.
    char exact[160];
    res = std::to_chars(exact, exact + sizeof exact, a, std::chars_format::scientific, 119);
    read(exact, res.ptr);
    return d;
}

void RoundDecimals(Decimal& d, int decimals) {
    if (d.IsZero()) return;
    RoundDigits(d, d.exp + decimals);
}

// Text of a number without a pattern: up to 15 significant digits, the settings' decimal separator
// and no grouping. FormatNumber also falls back to it when it has no usable section or the value
// is not finite.
QString GeneralForm(long double value, const TFormatSettings& fs) {
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    Decimal d = ToDecimal(value);
    if (d.IsZero()) return QStringLiteral("0");
    QString out;
    if (d.negative) out += QLatin1Char('-');
    const int n = static_cast<int>(d.digits.size());
    // Plain notation covers up to 15 integer digits and up to three zeros after the point. So
    // 0.0001 (exp -3) is written out, while 0.00001 becomes 1E-5 and 10 to the 15th (exp 16)
    // becomes 1E15.
    if (d.exp > 15 || d.exp < -3) {
        out += QLatin1Char(d.digits[0]);
        if (n > 1) {
            out += fs.DecimalSeparator;
            out += QString::fromLatin1(d.digits.data() + 1, n - 1);
        }
        out += QLatin1Char('E');
        out += QString::number(d.exp - 1);
        return out;
    }
    if (d.exp <= 0) {
        out += QLatin1Char('0');
        out += fs.DecimalSeparator;
        // Puts back the zeros between the point and the first digit: 0.05 has exp -1, which gives
        // one zero before the 5.
        out += QString(-d.exp, QLatin1Char('0'));
        out += QString::fromLatin1(d.digits.data(), n);
        return out;
    }
    // Integer places past the stored digits are zeros that were stripped: digits 12 with exp 4 are
    // written 1200.
    for (int i = 0; i < d.exp; ++i) out += QLatin1Char(i < n ? d.digits[static_cast<size_t>(i)] : '0');
    if (n > d.exp) {
        out += fs.DecimalSeparator;
        out += QString::fromLatin1(d.digits.data() + d.exp, n - d.exp);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Number patterns.

bool IsQuote(QChar c) { return c == QLatin1Char('"') || c == QLatin1Char('\''); }

// Cuts a pattern at its semicolons, except those inside quotes. The quotes stay in the sections
// because ScanSection and SectionWriter need them to recognise literal text. An empty pattern
// still yields one empty section.
QStringList SplitSections(const QString& pattern) {
    QStringList sections;
    QString cur;
    QChar quote;
    for (QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            cur += c;
        } else if (IsQuote(c)) {
            quote = c;
            cur += c;
        } else if (c == QLatin1Char(';')) {
            sections << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    sections << cur;
    return sections;
}

// What a section asks for, measured before any digit is written. SectionWriter needs the total of
// integer places at its first placeholder, so one pass over the pattern would not do.
struct NumberSection {
    int intPlaces = 0;        // 0/# before the decimal point
    int minInt = 0;           // integer digits always written
    int fracPlaces = 0;       // 0/# after the decimal point
    int minFrac = 0;          // decimals always written (up to the last 0)
    bool decimalPoint = false;
    bool thousands = false;
    bool scientific = false;
};

// An E counts as an exponent only with a sign right after it, so an E in ordinary text is copied
// as it is. ScanSection and SectionWriter both use this test and must agree on it.
bool IsExponentAt(const QString& s, int i) {
    return (s[i] == QLatin1Char('E') || s[i] == QLatin1Char('e')) && i + 1 < s.size()
        && (s[i + 1] == QLatin1Char('+') || s[i + 1] == QLatin1Char('-'));
}

NumberSection ScanSection(const QString& s) {
    NumberSection r;
    int firstZero = -1;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (IsQuote(c)) {
            int j = s.indexOf(c, i + 1);
            // An unclosed quote takes the rest of the section as literal text. SectionWriter reads
            // it the same way, so the places counted here are the ones it meets.
            i = j < 0 ? s.size() : j;
            continue;
        }
        // The zeros after the E set the width of the exponent and are not digit places.
        // WriteExponent counts them for itself.
        if (r.scientific) continue;
        if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (r.decimalPoint) {
                ++r.fracPlaces;
                // The last 0 fixes the minimum, even with # before it: 0.0# gives minFrac 1 and
                // 0.#0 gives 2.
                if (c == QLatin1Char('0')) r.minFrac = r.fracPlaces;
            } else {
                if (c == QLatin1Char('0') && firstZero < 0) firstZero = r.intPlaces;
                ++r.intPlaces;
            }
        } else if (c == QLatin1Char('.')) {
            r.decimalPoint = true;
        } else if (c == QLatin1Char(',')) {
            r.thousands = true;
        } else if (IsExponentAt(s, i)) {
            r.scientific = true;
        }
    }
    // From the first 0 to the point each place is written: #,##0 has 4 places with the 0 at index
    // 3, so one digit is compulsory, while 0### asks for four.
    r.minInt = firstZero < 0 ? 0 : r.intPlaces - firstZero;
    return r;
}

// The digits a section places: integer and fraction digits, and the
// exponent of a scientific section.
struct PlacedDigits {
    std::string intDigits, fracDigits;
    int expValue = 0;
    int fracShown = 0;        // fraction digits written, optional trailing zeros dropped
};

// Takes the Decimal by value since the scientific branch rounds its own copy. The other branch
// expects digits already rounded to the section's decimals by FormatNumber; it cuts off what does
// not fit without rounding.
PlacedDigits PlaceDigits(const NumberSection& sec, Decimal d) {
    PlacedDigits p;
    if (sec.scientific) {
        // Scientific sections fill their places with significant digits. 12345 in 0.00E+00 keeps
        // 123, placed as 1 and 23 with exponent 5 - 1 = 4, and reads 1,23E+04 with a decimal
        // comma.
        const int total = std::max(1, sec.intPlaces + sec.fracPlaces);
        RoundDigits(d, total);
        std::string all = d.digits;
        all.resize(static_cast<size_t>(total), '0');
        p.intDigits = all.substr(0, static_cast<size_t>(sec.intPlaces));
        p.fracDigits = all.substr(static_cast<size_t>(std::min(sec.intPlaces, total)));
        p.expValue = d.IsZero() ? 0 : d.exp - sec.intPlaces;
    } else {
        const int n = static_cast<int>(d.digits.size());
        for (int i = 0; i < d.exp; ++i) p.intDigits.push_back(i < n ? d.digits[static_cast<size_t>(i)] : '0');
        for (int i = 0; i < sec.fracPlaces; ++i) {
            // Index of the digit for this decimal place. It is negative for the zeros after the
            // point: 0.05 with two decimals takes k = -1, a zero, and then k = 0, the 5.
            const int k = d.exp + i;
            p.fracDigits.push_back(k >= 0 && k < n ? d.digits[static_cast<size_t>(k)] : '0');
        }
        // Pads up to the compulsory digits: 5 in 000 becomes 005. Without a compulsory 0, a value
        // below one has no integer digits, so 0.5 in #.## starts with the separator.
        if (static_cast<int>(p.intDigits.size()) < sec.minInt)
            p.intDigits.insert(0, static_cast<size_t>(sec.minInt - static_cast<int>(p.intDigits.size())), '0');
    }
    // Optional trailing decimals are dropped when zero.
    p.fracShown = static_cast<int>(p.fracDigits.size());
    while (p.fracShown > sec.minFrac && p.fracDigits[static_cast<size_t>(p.fracShown - 1)] == '0') --p.fracShown;
    return p;
}

// Walks a section's pattern and writes the placed digits into it.
class SectionWriter {
public:
    // Keeps references to its arguments and copies none of them, so a writer must not outlive
    // them. ApplySection uses it within a single expression.
    SectionWriter(const QString& s, const NumberSection& sec, const PlacedDigits& p, const TFormatSettings& fs)
        : m_s(s), m_sec(sec), m_p(p), m_fs(fs), m_nInt(static_cast<int>(p.intDigits.size())) {}

    QString Write(bool withSign) {
        // The minus goes before literal text at the start of the section, not next to the first
        // digit.
        if (withSign) m_out += QLatin1Char('-');
        for (int i = 0; i < m_s.size(); ++i) i = WriteAt(i);
        // Writes integer digits that no placeholder or point has put out yet. It does nothing when
        // they are already written.
        EmitInt(m_nInt);
        return m_out;
    }

private:
    // Writes what the pattern has at i; answers the last position used.
    int WriteAt(int i) {
        const QChar c = m_s[i];
        if (IsQuote(c)) {
            int j = m_s.indexOf(c, i + 1);
            if (j < 0) j = m_s.size();
            m_out += m_s.mid(i + 1, j - i - 1);
            return j;
        }
        if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            WritePlace();
        } else if (c == QLatin1Char('.') && !m_afterPoint) {
            // The remaining integer digits must go out before the separator. In .00 no integer
            // place comes first, so 12.3 gets its 12 here.
            EmitInt(m_nInt);
            m_afterPoint = true;
            // The separator depends on the decimals left after the optional zeros are dropped: 3
            // in 0.## is written 3, with nothing after it.
            if (m_p.fracShown > 0) m_out += m_fs.DecimalSeparator;
        } else if (c == QLatin1Char(',')) {
            // The grouping goes where EmitInt puts it.
        } else if (m_sec.scientific && IsExponentAt(m_s, i)) {
            return WriteExponent(i);
        } else {
            m_out += c;
        }
        return i;
    }

    void WritePlace() {
        if (!m_afterPoint) {
            ++m_intSeen;
            // The digits beyond the pattern's places go out at the first place.
            const int placesLeft = m_sec.intPlaces - m_intSeen;   // places after this one
            // For 1234567 in #,##0 the first # leaves 3 places, so 4 digits go out at once and one
            // follows at each later place. For 5 in ### the target stays 0 until the last place,
            // so unused places write nothing.
            EmitInt(std::max(0, m_nInt - placesLeft));
        } else {
            if (m_fracSeen < m_p.fracShown) m_out += QLatin1Char(m_p.fracDigits[static_cast<size_t>(m_fracSeen)]);
            // Counts the place even when its digit was dropped, so later places keep their own
            // digit.
            ++m_fracSeen;
        }
    }

    // Writes integer digits until `upto` digits are out, with grouping.
    void EmitInt(int upto) {
        while (m_intEmitted < upto) {
            m_out += QLatin1Char(m_p.intDigits[static_cast<size_t>(m_intEmitted)]);
            ++m_intEmitted;
            const int left = m_nInt - m_intEmitted;
            // A separator follows a digit when a multiple of three integer digits is still to
            // come. Counting from the right makes the groups independent of where the comma stands
            // in the pattern.
            if (m_sec.thousands && left > 0 && left % 3 == 0 && !m_sec.scientific) m_out += m_fs.ThousandSeparator;
        }
    }

    int WriteExponent(int i) {
        EmitInt(m_nInt);
        // Closes the integer part, so a later 0 or # in the section is not taken for an integer
        // place and a later point is copied as text.
        m_afterPoint = true;
        m_out += m_s[i];
        const bool plus = m_s[i + 1] == QLatin1Char('+');
        // A negative exponent shows its sign with either spelling; E+ also writes the plus, while
        // E- leaves it out.
        if (m_p.expValue < 0) m_out += QLatin1Char('-');
        else if (plus) m_out += QLatin1Char('+');
        int zeros = 0;
        int j = i + 2;
        while (j < m_s.size() && m_s[j] == QLatin1Char('0')) { ++zeros; ++j; }
        // The zeros set the least width of the exponent, between 1 and 4: exponent 4 reads 04 with
        // two zeros. A longer exponent is written whole.
        zeros = std::clamp(zeros, 1, 4);
        QString e = QString::number(std::abs(m_p.expValue));
        if (e.size() < zeros) e = QString(zeros - e.size(), QLatin1Char('0')) + e;
        m_out += e;
        // The loop in Write adds one, so this names the last zero used and not the character after
        // it.
        return j - 1;
    }

    const QString& m_s;
    const NumberSection& m_sec;
    const PlacedDigits& m_p;
    const TFormatSettings& m_fs;
    const int m_nInt;
    QString m_out;
    int m_intSeen = 0;       // integer placeholders met so far
    int m_intEmitted = 0;    // integer digits written so far
    int m_fracSeen = 0;
    bool m_afterPoint = false;
};

QString ApplySection(const QString& s, const NumberSection& sec, Decimal d, bool withSign,
                     const TFormatSettings& fs) {
    const PlacedDigits p = PlaceDigits(sec, d);
    return SectionWriter(s, sec, p, fs).Write(withSign);
}

// Sections stand for positive, negative and zero values, in that order. The sign is added when the
// first section serves a negative value; a negative section of its own has to show the sign
// itself, usually as literal text.
QString FormatNumber(const QString& pattern, long double value, const TFormatSettings& fs) {
    if (pattern.isEmpty() || std::isnan(value) || std::isinf(value)) return GeneralForm(value, fs);
    const QStringList sections = SplitSections(pattern);
    auto section = [&](int i) { return i < sections.size() ? sections[i] : QString(); };
    Decimal d = ShortestDecimal(value);
    int which = d.IsZero() ? 2 : (d.negative ? 1 : 0);
    QString s = section(which);
    // A missing or empty section falls back to the first: with just 0.00, both zero and negative
    // numbers use it.
    if (s.isEmpty()) { which = 0; s = section(0); }
    if (s.isEmpty()) return GeneralForm(value, fs);
    NumberSection sec = ScanSection(s);
    // Rounding comes before the last choice of section because it can make the value zero.
    // Scientific sections are left alone, since PlaceDigits rounds them to significant digits.
    if (!sec.scientific) RoundDecimals(d, sec.fracPlaces);
    // A value that rounds to zero moves to the zero section if there is one: 0.001 in 0.00;;"nada"
    // is written nada. The new section needs no rounding, as no digits are left.
    if (d.IsZero() && which != 2 && !section(2).isEmpty()) {
        s = section(2);
        sec = ScanSection(s);
        which = 2;
    }
    // The IsZero test keeps -0.001 in 0.00 from being written as minus zero.
    const bool sign = d.negative && !d.IsZero() && which == 0;
    return ApplySection(s, sec, d, sign, fs);
}

// ---------------------------------------------------------------------------
// Dates.

const char* const LongMonths[12] = {"enero", "febrero", "marzo", "abril", "mayo", "junio", "julio",
                                    "agosto", "septiembre", "octubre", "noviembre", "diciembre"};
const char* const ShortMonths[12] = {"ene", "feb", "mar", "abr", "may", "jun",
                                     "jul", "ago", "sep", "oct", "nov", "dic"};
// Starts on Sunday, to match the index AppendDay receives. The accented names are read as UTF-8,
// so the source must stay in that encoding.
const char* const LongDays[7] = {"domingo", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado"};
const char* const ShortDays[7] = {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"};

QString Pad(int v, int width) { return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0')); }

// Near the end of the text mid returns fewer characters and the comparison fails, so callers need
// no length check.
bool StartsWithCI(const QString& s, int i, const char* what) {
    return s.mid(i, static_cast<int>(qstrlen(what))).compare(QLatin1String(what), Qt::CaseInsensitive) == 0;
}

void AppendDateFormat(QString& out, const QString& f, TDateTime value, const TFormatSettings& fs, int level);

// Length of the run of starter that began just before i; i moves past it.
int CountRun(const QString& f, int& i, QChar starter) {
    // Starts at 1 for the letter the caller already took. The comparison is case sensitive, so
    // yyYY counts as two runs of two.
    int c = 1;
    while (i < f.size() && f[i] == starter) { ++i; ++c; }
    return c;
}

// Any run longer than one letter gets the full width: 7 milliseconds are 7 with z and 007 with zz.
void AppendPadded(QString& out, int v, int c, int width) { out += c == 1 ? QString::number(v) : Pad(v, width); }

// "c": the short date, then the long time when the value has one.
void AppendDefaultDateTime(QString& out, TDateTime value, const TFormatSettings& fs, int level, bool hasTime) {
    AppendDateFormat(out, fs.ShortDateFormat, value, fs, level + 1);
    if (hasTime) {
        out += QLatin1Char(' ');
        AppendDateFormat(out, fs.LongTimeFormat, value, fs, level + 1);
    }
}

void AppendMonth(QString& out, int mo, int c) {
    if (c == 1) out += QString::number(mo);
    else if (c == 2) out += Pad(mo, 2);
    else if (c == 3) out += QString::fromUtf8(ShortMonths[mo - 1]);
    else out += QString::fromUtf8(LongMonths[mo - 1]);
}

// d, dd, ddd and dddd; dow counts from 0 on Sunday.
void AppendDay(QString& out, int dd, int dow, int c) {
    if (c == 1) out += QString::number(dd);
    else if (c == 2) out += Pad(dd, 2);
    else if (c == 3) out += QString::fromUtf8(ShortDays[dow]);
    else out += QString::fromUtf8(LongDays[dow]);
}

// 12-hour clock when an am/pm marker follows before the next hour.
bool TwelveHourClock(const QString& f, int from) {
    QChar quote;
    for (int j = from; j < f.size(); ++j) {
        const QChar p = f[j];
        if (!quote.isNull()) { if (p == quote) quote = QChar(); continue; }
        if (IsQuote(p)) { quote = p; continue; }
        if (p == QLatin1Char('h') || p == QLatin1Char('H')) break;
        if (p == QLatin1Char('a') || p == QLatin1Char('A'))
            return StartsWithCI(f, j, "am/pm") || StartsWithCI(f, j, "a/p") || StartsWithCI(f, j, "ampm");
    }
    return false;
}

// The marker starting just before i; i moves past it.
void AppendAmPm(QString& out, const QString& f, int& i, bool pm, const TFormatSettings& fs) {
    const int j = i - 1;
    if (StartsWithCI(f, j, "am/pm")) {
        // Copies the half of the marker that applies, in the pattern's own capitals: AM/PM gives
        // PM and am/pm gives pm. The ampm form below takes the settings' texts instead.
        out += pm ? f.mid(j + 3, 2) : f.mid(j, 2);
        i = j + 5;
    } else if (StartsWithCI(f, j, "a/p")) {
        out += pm ? f.mid(j + 2, 1) : f.mid(j, 1);
        i = j + 3;
    } else if (StartsWithCI(f, j, "ampm")) {
        out += pm ? fs.TimePMString : fs.TimeAMString;
        i = j + 4;
    } else {
        // An a that starts no marker is copied as text, and i stays just after it.
        out += f[j];
    }
}

// Literal text up to the closing quote (or the end); the opening quote is just before i.
void AppendQuoted(QString& out, const QString& f, int& i) {
    const QChar quote = f[i - 1];
    const int j = f.indexOf(quote, i);
    if (j < 0) { out += f.mid(i); i = f.size(); }
    else { out += f.mid(i, j - i); i = j + 1; }
}

void AppendDateFormat(QString& out, const QString& f, TDateTime value, const TFormatSettings& fs, int level) {
    // Formats may refer to one another: the top pattern is level 0 and a format it names is level
    // 1. Anything nested deeper writes nothing, which stops a ShortDateFormat containing c from
    // recursing without end.
    if (level >= 2) return;
    quint16 y, mo, dd, h, mi, se, ms;
    DecodeDate(value, y, mo, dd);
    DecodeTime(value, h, mi, se, ms);
    // The last letter token seen, needed to tell months from minutes. Separators and quoted text
    // leave it unchanged.
    QChar last = QLatin1Char(' ');
    int i = 0;
    const int n = f.size();
    while (i < n) {
        const QChar starter = f[i];
        QChar token = starter.toUpper();
        ++i;
        auto count = [&]() { return CountRun(f, i, starter); };
        if (token >= QLatin1Char('A') && token <= QLatin1Char('Z')) {
            // An m right after the hours means minutes: in dd/mm/yyyy hh:mm the first mm is the
            // month and the second the minutes. After any other letter it is the month again, so n
            // is the unambiguous spelling.
            if (token == QLatin1Char('M') && last == QLatin1Char('H')) token = QLatin1Char('N');
            last = token;
        }
        switch (token.unicode()) {
        case 'Y': {
            const int c = count();
            // One or two letters give the last two digits of the year, more give at least four.
            out += c <= 2 ? Pad(y % 100, 2) : Pad(y, 4);
            break;
        }
        case 'M':
            AppendMonth(out, mo, count());
            break;
        case 'D': {
            const int c = count();
            if (c <= 4) AppendDay(out, dd, DayOfWeek(value) - 1, c);
            else if (c == 5) AppendDateFormat(out, fs.ShortDateFormat, value, fs, level + 1);
            else AppendDateFormat(out, fs.LongDateFormat, value, fs, level + 1);
            break;
        }
        case 'H': {
            // The run must be consumed before TwelveHourClock looks ahead from i; otherwise it
            // would stop at this same h and miss the marker.
            const int c = count();
            int hh = h;
            // The 12-hour clock has no hour 0: 0 and 12 are both written 12, and 13 becomes 1.
            if (TwelveHourClock(f, i)) { hh = h % 12; if (hh == 0) hh = 12; }
            out += c == 1 ? QString::number(hh) : Pad(hh, 2);
            break;
        }
        case 'N':
            AppendPadded(out, mi, count(), 2);
            break;
        case 'S':
            AppendPadded(out, se, count(), 2);
            break;
        case 'Z':
            AppendPadded(out, ms, count(), 3);
            break;
        case 'T': {
            const int c = count();
            AppendDateFormat(out, c == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, value, fs, level + 1);
            break;
        }
        case 'C':
            // Called to move past the run, as repeated letters mean the same as one c.
            count();
            AppendDefaultDateTime(out, value, fs, level, h != 0 || mi != 0 || se != 0 || ms != 0);
            break;
        case 'A':
            AppendAmPm(out, f, i, h >= 12, fs);
            break;
        case '/':
            out += fs.DateSeparator;
            break;
        case ':':
            out += fs.TimeSeparator;
            break;
        case '"':
        case '\'':
            AppendQuoted(out, f, i);
            break;
        default:
            out += starter;
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Readers.

void SkipBlanks(const QString& s, int& pos) {
    while (pos < s.size() && s[pos].isSpace()) ++pos;
}

// Reads an unsigned run of digits after optional blanks. It stops at nine digits, so the result
// fits an int; further digits stay unread and make the next step fail. The length is returned
// because ExpandYear treats 05 and 0005 differently.
bool ScanNumber(const QString& s, int& pos, int& value, int& length) {
    SkipBlanks(s, pos);
    int start = pos;
    qint64 v = 0;
    while (pos < s.size() && s[pos] >= QLatin1Char('0') && s[pos] <= QLatin1Char('9') && pos - start < 9) {
        v = v * 10 + (s[pos].unicode() - '0');
        ++pos;
    }
    length = pos - start;
    if (length == 0) return false;
    value = static_cast<int>(v);
    return true;
}

// On a mismatch the blanks are skipped all the same, so a caller that needs the old position must
// save it, as ScanDate does.
bool ScanChar(const QString& s, int& pos, QChar c) {
    SkipBlanks(s, pos);
    if (pos < s.size() && s[pos] == c) { ++pos; return true; }
    return false;
}

bool ScanString(const QString& s, int& pos, const QString& what) {
    // An empty marker would match at once and turn each time into am, so it counts as absent.
    if (what.isEmpty()) return false;
    SkipBlanks(s, pos);
    if (s.mid(pos, what.size()).compare(what, Qt::CaseInsensitive) == 0) { pos += what.size(); return true; }
    return false;
}

enum class DateOrder { DMY, MDY, YMD };

// The first d, m or y of the format fixes the whole order: dd/mm/yyyy is DMY and yyyy-mm-dd is
// YMD.
DateOrder OrderOf(const QString& fmt) {
    for (QChar c : fmt) {
        const QChar u = c.toUpper();
        if (u == QLatin1Char('D')) return DateOrder::DMY;
        if (u == QLatin1Char('M')) return DateOrder::MDY;
        if (u == QLatin1Char('Y')) return DateOrder::YMD;
    }
    return DateOrder::DMY;
}

// The short date format may spell its own separator ("yyyy-mm-dd"); users
// type what they see, so that one is accepted beside the session's.
QChar FormatSeparator(const QString& fmt) {
    QChar quote;
    for (QChar c : fmt) {
        if (!quote.isNull()) { if (c == quote) quote = QChar(); continue; }
        if (IsQuote(c)) { quote = c; continue; }
        if (!c.isLetter() && !c.isSpace()) return c;
    }
    return QChar();
}

bool ScanSeparator(const QString& s, int& pos, const TFormatSettings& fs) {
    if (ScanChar(s, pos, fs.DateSeparator)) return true;
    const QChar own = FormatSeparator(fs.ShortDateFormat);
    // A slash in a format stands for the settings' separator, as AppendDateFormat writes it, so it
    // is not accepted as a character of its own.
    return !own.isNull() && own != QLatin1Char('/') && ScanChar(s, pos, own);
}

// Places a year of one or two digits in the hundred years that begin 50 years before the current
// one. In 2030 the pivot is 1980: 80 gives 1980, while 79 gives 1979, below the pivot, and so
// 2079. Years typed with three or more digits are taken literally.
int ExpandYear(int y, int length) {
    if (length > 2) return y;
    const int current = QDate::currentDate().year();
    const int pivot = current - 50;
    y += pivot / 100 * 100;
    if (y < pivot) y += 100;
    return y;
}

bool ScanDate(const QString& s, int& pos, TDateTime& out, const TFormatSettings& fs) {
    int n1, n2, n3 = 0, l1, l2, l3 = 0;
    if (!ScanNumber(s, pos, n1, l1) || !ScanSeparator(s, pos, fs) || !ScanNumber(s, pos, n2, l2))
        return false;
    bool three = false;
    // The third part is optional, so a failed separator must leave the position where it was. In
    // 5/3 10:30 the date ends after the 3 and the time is read from there. A separator without a
    // number after it is an error.
    int save = pos;
    if (ScanSeparator(s, pos, fs)) {
        if (!ScanNumber(s, pos, n3, l3)) return false;
        three = true;
    } else {
        pos = save;
    }
    int y, m, d;
    const DateOrder order = OrderOf(fs.ShortDateFormat);
    // Two numbers are a day and a month of the current year. Without a year, the YMD order leaves
    // the month first.
    if (!three) {
        y = QDate::currentDate().year();
        if (order == DateOrder::MDY) { m = n1; d = n2; }
        else if (order == DateOrder::DMY) { d = n1; m = n2; }
        else { m = n1; d = n2; }
    } else {
        switch (order) {
        case DateOrder::MDY: m = n1; d = n2; y = ExpandYear(n3, l3); break;
        case DateOrder::DMY: d = n1; m = n2; y = ExpandYear(n3, l3); break;
        default: y = ExpandYear(n1, l1); m = n2; d = n3; break;
        }
    }
    // The numbers have not been checked against the calendar yet; TryEncodeDate decides whether
    // they form a date.
    return TryEncodeDate(y, m, d, out);
}

bool ScanTime(const QString& s, int& pos, TDateTime& out, const TFormatSettings& fs) {
    int h, mi = 0, se = 0, ms = 0, l;
    if (!ScanNumber(s, pos, h, l)) return false;
    bool hasMin = false;
    if (ScanChar(s, pos, fs.TimeSeparator)) {
        if (!ScanNumber(s, pos, mi, l)) return false;
        hasMin = true;
        if (ScanChar(s, pos, fs.TimeSeparator)) {
            if (!ScanNumber(s, pos, se, l)) return false;
            if (ScanChar(s, pos, fs.DecimalSeparator)) {
                if (!ScanNumber(s, pos, ms, l)) return false;
            }
        }
    }
    int half = -1;   // 0 am, 1 pm
    if (ScanString(s, pos, fs.TimeAMString) || ScanString(s, pos, QStringLiteral("AM"))) half = 0;
    else if (ScanString(s, pos, fs.TimePMString) || ScanString(s, pos, QStringLiteral("PM"))) half = 1;
    // A number alone is not a time: 10 is refused, while 10:00 and 10 pm are read.
    if (!hasMin && half < 0) return false;
    if (half >= 0) {
        // With a marker the hour must be 1 to 12. Twelve becomes 0 before the half day is added,
        // so 12 am is hour 0 and 12 pm is hour 12.
        if (h == 0 || h > 12) return false;
        if (h == 12) h = 0;
        if (half == 1) h += 12;
    }
    return TryEncodeTime(h, mi, se, ms, out);
}

// Takes the position by value: it looks past trailing blanks without moving the caller's.
bool AtEnd(const QString& s, int pos) {
    SkipBlanks(s, pos);
    return pos >= s.size();
}

QString Quoted(const QString& text, const char* tail) {
    return QLatin1Char('\'') + text + QLatin1Char('\'') + QString::fromUtf8(tail);
}

} // namespace

QString FormatDateTime(const QString& pattern, TDateTime value) {
    return FormatDateTime(pattern, value, FormatSettings());
}

QString FormatDateTime(const QString& pattern, TDateTime value, const TFormatSettings& fs) {
    QString out;
    AppendDateFormat(out, pattern.isEmpty() ? QStringLiteral("c") : pattern, value, fs, 0);
    return out;
}

QString FormatFloat(const QString& pattern, long double value) {
    return FormatNumber(pattern, value, FormatSettings());
}

QString FormatFloat(const QString& pattern, long double value, const TFormatSettings& fs) {
    return FormatNumber(pattern, value, fs);
}

QString FloatToStr(long double value) { return GeneralForm(value, FormatSettings()); }
QString FloatToStr(long double value, const TFormatSettings& fs) { return GeneralForm(value, fs); }

bool TryStrToFloat(const QString& text, long double& out) {
    return TryStrToFloat(text, out, FormatSettings());
}

// Checks the text by hand and rebuilds it in ASCII with a point, the form from_chars reads.
// Grouping separators are not accepted: with a decimal comma, 1.234,5 fails at the point. The
// result is stored on success only.
bool TryStrToFloat(const QString& text, long double& out, const TFormatSettings& fs) {
    const QString s = text.trimmed();
    std::string ascii;
    int i = 0;
    const int n = s.size();
    if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
        if (s[i] == QLatin1Char('-')) ascii.push_back('-');
        ++i;
    }
    int mantissa = 0;
    while (i < n && s[i].unicode() >= '0' && s[i].unicode() <= '9') { ascii.push_back(char(s[i].unicode())); ++i; ++mantissa; }
    if (i < n && s[i] == fs.DecimalSeparator) {
        ascii.push_back('.');
        ++i;
        while (i < n && s[i].unicode() >= '0' && s[i].unicode() <= '9') { ascii.push_back(char(s[i].unicode())); ++i; ++mantissa; }
    }
    // At least one digit is needed on either side of the separator, so a lone sign or separator is
    // refused while 5, and ,5 are read.
    if (mantissa == 0) return false;
    if (i < n && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
        ascii.push_back('e');
        ++i;
        if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) { ascii.push_back(char(s[i].unicode())); ++i; }
        int digits = 0;
        while (i < n && s[i].unicode() >= '0' && s[i].unicode() <= '9') { ascii.push_back(char(s[i].unicode())); ++i; ++digits; }
        if (digits == 0) return false;
    }
    if (i != n) return false;
    // from_chars takes no leading '+' and ignores the C locale, as we need.
    if (ascii.size() > 1 && ascii[0] == '-' && ascii[1] == '.') ascii.insert(1, "0");
    // Adds the zero before a leading point, as the line above does after a minus: ,5 becomes 0.5.
    if (!ascii.empty() && ascii[0] == '.') ascii.insert(0, "0");
    long double v = 0;
    auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; overflow is not a number we can hold.
        const size_t e = ascii.find('e');
        // The sign of the exponent tells the two cases apart: 1e-99999 gives 0 and 1e99999 is
        // refused.
        if (e != std::string::npos && ascii.compare(e + 1, 1, "-") == 0) { out = 0; return true; }
        return false;
    }
    if (res.ec != std::errc() || res.ptr != ascii.data() + ascii.size()) return false;
    out = v;
    return true;
}

long double StrToFloat(const QString& text) {
    long double v;
    if (!TryStrToFloat(text, v)) throw EConvertError(InvalidFloatMessage(text));
    return v;
}

// Reads decimal digits, or hexadecimal after $ or 0x, with an optional sign in front: $1F and 0x1F
// are both 31. The result is stored on success only.
bool TryStrToInt(const QString& text, qint64& out) {
    const QString s = text.trimmed();
    if (s.isEmpty()) return false;
    bool ok = false;
    qint64 v = 0;
    int i = 0;
    bool neg = false;
    if (s[0] == QLatin1Char('+') || s[0] == QLatin1Char('-')) { neg = s[0] == QLatin1Char('-'); i = 1; }
    QString body = s.mid(i);
    if (body.startsWith(QLatin1Char('$'))) v = body.mid(1).toLongLong(&ok, 16);
    else if (body.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) v = body.mid(2).toLongLong(&ok, 16);
    else {
        ok = !body.isEmpty();
        // toLongLong accepts blanks and a sign of its own, so without this test a text like +-5
        // would pass.
        for (QChar c : body) if (c.unicode() < '0' || c.unicode() > '9') { ok = false; break; }
        if (ok) v = body.toLongLong(&ok, 10);
    }
    if (!ok) {
        // The most negative value has no positive twin.
        if (neg && body == QLatin1String("9223372036854775808")) { out = std::numeric_limits<qint64>::min(); return true; }
        return false;
    }
    out = neg ? -v : v;
    return true;
}

qint64 StrToInt(const QString& text) {
    qint64 v;
    if (!TryStrToInt(text, v)) throw EConvertError(InvalidIntegerMessage(text));
    return v;
}

bool TryStrToDate(const QString& text, TDateTime& out) {
    return TryStrToDate(text, out, FormatSettings());
}

bool TryStrToDate(const QString& text, TDateTime& out, const TFormatSettings& fs) {
    int pos = 0;
    TDateTime d;
    // Text left after the date makes the whole conversion fail, so a date followed by a time is
    // not a date here.
    if (!ScanDate(text, pos, d, fs) || !AtEnd(text, pos)) return false;
    out = d;
    return true;
}

TDateTime StrToDate(const QString& text) {
    TDateTime d;
    if (!TryStrToDate(text, d)) throw EConvertError(InvalidDateTextMessage(text));
    return d;
}

bool TryStrToTime(const QString& text, TDateTime& out) {
    int pos = 0;
    TDateTime t;
    if (!ScanTime(text, pos, t, FormatSettings()) || !AtEnd(text, pos)) return false;
    out = t;
    return true;
}

bool TryStrToDateTime(const QString& text, TDateTime& out) {
    const TFormatSettings& fs = FormatSettings();
    int pos = 0;
    TDateTime d;
    // The date is tried first. In 10:30 no date separator follows the 10, so unless the colon is
    // one, the text is read again from the start as a time. Once a date has been read, a bad time
    // fails the whole text.
    if (ScanDate(text, pos, d, fs)) {
        if (AtEnd(text, pos)) { out = d; return true; }
        TDateTime t;
        if (!ScanTime(text, pos, t, fs) || !AtEnd(text, pos)) return false;
        // The fraction counts the time away from zero, so for days before day 0 it is subtracted:
        // day -2 at 06:00 is -2.25, not -1.75.
        out = TDateTime(d.Value() >= 0 ? d.Value() + t.Value() : d.Value() - t.Value());
        return true;
    }
    return TryStrToTime(text, out);
}

TDateTime StrToDateTime(const QString& text) {
    TDateTime d;
    if (!TryStrToDateTime(text, d))
        throw EConvertError(Quoted(text, " no es una fecha y hora válida"));
    return d;
}

QString DateToStr(TDateTime value) { return FormatDateTime(FormatSettings().ShortDateFormat, value); }
// The c format leaves the time out at exactly midnight, so such a value reads as a date alone.
QString DateTimeToStr(TDateTime value) { return FormatDateTime(QStringLiteral("c"), value); }

QString InvalidFloatMessage(const QString& text) { return Quoted(text, " no es un valor de punto flotante válido"); }
QString InvalidIntegerMessage(const QString& text) { return Quoted(text, " no es un valor entero válido"); }
QString InvalidDateTextMessage(const QString& text) { return Quoted(text, " no es una fecha válida"); }
