/*
 * Converts QVariant values to text, numbers, date-times and booleans. The readers for numbers,
 * dates and booleans share one order of checks: an invalid variant gives zero or false, a null one
 * raises, and then the stored type picks the branch. VarToStr is more lenient and turns both
 * invalid and null into an empty string. Dates pass through DateValue to become serials, and texts
 * pass through TextOf to the parsers. A kind with no reading ends in Fail, which throws.
 */
#include "Variants.h"
#include "Exceptions.h"
#include "Format.h"
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cmath>
#include <limits>

namespace {

// Names the platform gives to variant kinds in its conversion messages.
QString KindName(const QVariant& v) {
    // An invalid variant has no type at all, so it must be told apart before the null test and the
    // switch.
    if (!v.isValid()) return QStringLiteral("Empty");
    if (v.isNull() && v.userType() != QMetaType::QString) return QStringLiteral("Null");
    switch (v.userType()) {
    case QMetaType::Bool: return QStringLiteral("Boolean");
    case QMetaType::Short: return QStringLiteral("Smallint");
    case QMetaType::UShort: return QStringLiteral("Word");
    case QMetaType::Char:
    case QMetaType::SChar: return QStringLiteral("ShortInt");
    case QMetaType::UChar: return QStringLiteral("Byte");
    case QMetaType::Int: return QStringLiteral("Integer");
    case QMetaType::UInt: return QStringLiteral("LongWord");
    case QMetaType::Long:
    case QMetaType::LongLong: return QStringLiteral("Int64");
    case QMetaType::ULong:
    case QMetaType::ULongLong: return QStringLiteral("UInt64");
    case QMetaType::Float: return QStringLiteral("Single");
    case QMetaType::Double: return QStringLiteral("Double");
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime: return QStringLiteral("Date");
    case QMetaType::QString:
    case QMetaType::QChar: return QStringLiteral("String");
    case QMetaType::QByteArray: return QStringLiteral("Array Byte");
    case QMetaType::QVariantList: return QStringLiteral("Array Variant");
    default: return QStringLiteral("Unknown");
    }
}

// Being noreturn, it lets the readers end in a call to it without a return value. The target text
// goes into the message and has no effect on the conversion.
[[noreturn]] void Fail(const QVariant& v, const char* target) {
    throw EVariantError(QStringLiteral("No se pudo convertir la variante de tipo (%1) al tipo (%2)")
                            .arg(KindName(v), QLatin1String(target)));
}

// Bool and QChar are left out, so VarIsNumeric is false for them and the readers give them
// branches of their own.
bool IsInteger(int type) {
    switch (type) {
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Char: case QMetaType::SChar:
    case QMetaType::UChar: case QMetaType::Int: case QMetaType::UInt: case QMetaType::Long:
    case QMetaType::LongLong: case QMetaType::ULong: case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

bool IsFloat(int type) { return type == QMetaType::Double || type == QMetaType::Float; }

bool IsDateKind(int type) {
    return type == QMetaType::QDateTime || type == QMetaType::QDate || type == QMetaType::QTime;
}

// The default branch reads the value as a QDateTime, so callers check the type first. A QTime
// becomes a fraction of a day with day number 0: 06:00 is 21600000 / 86400000.0 = 0.25.
TDateTime DateValue(const QVariant& v) {
    switch (v.userType()) {
    case QMetaType::QDate: return TDateTime::FromQDate(v.toDate());
    case QMetaType::QTime: return TDateTime(v.toTime().msecsSinceStartOfDay() / 86400000.0);
    default: return TDateTime::FromQDateTime(v.toDateTime());
    }
}

QString TextOf(const QVariant& v) {
    if (v.userType() == QMetaType::QByteArray) return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

// A null string is an empty text, not a missing value, for the readers.
bool IsMissing(const QVariant& v) {
    return v.isNull() && v.userType() != QMetaType::QString && v.userType() != QMetaType::QByteArray;
}

} // namespace

bool VarIsNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

bool VarIsNumeric(const QVariant& v) {
    return v.isValid() && !v.isNull() && (IsInteger(v.userType()) || IsFloat(v.userType()));
}

// Floating values go through FloatToStr and dates through the session formats, so the text follows
// the current settings rather than QVariant's own format. The words True and False are ones
// VarToBool reads back.
QString VarToStr(const QVariant& v) {
    if (VarIsNull(v)) return QString();
    const int t = v.userType();
    if (t == QMetaType::Double) return FloatToStr(static_cast<long double>(v.toDouble()));
    if (t == QMetaType::Float) return FloatToStr(static_cast<long double>(v.toFloat()));
    if (t == QMetaType::Bool) return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (t == QMetaType::QDate) return DateToStr(DateValue(v));
    if (t == QMetaType::QTime) return FormatDateTime(FormatSettings().LongTimeFormat, DateValue(v));
    if (t == QMetaType::QDateTime) return DateTimeToStr(DateValue(v));
    return TextOf(v);
}

// An invalid variant counts as 0, while a null one raises.
long double VarToFloat(const QVariant& v) {
    if (!v.isValid()) return 0.0L;
    if (IsMissing(v)) Fail(v, "Double");
    const int t = v.userType();
    if (t == QMetaType::Double) return v.toDouble();
    if (t == QMetaType::Float) return v.toFloat();
    if (t == QMetaType::LongLong || t == QMetaType::Long) return static_cast<long double>(v.toLongLong());
    // Unsigned 64-bit values need their own call, since those above 9223372036854775807 do not fit
    // the signed one used for the other integers.
    if (t == QMetaType::ULongLong || t == QMetaType::ULong) return static_cast<long double>(v.toULongLong());
    if (IsInteger(t)) return static_cast<long double>(v.toLongLong());
    if (t == QMetaType::Bool) return v.toBool() ? -1.0L : 0.0L;   // the platform's True is -1
    if (IsDateKind(t)) return DateValue(v).Value();
    if (t == QMetaType::QString || t == QMetaType::QByteArray || t == QMetaType::QChar) {
        long double r;
        // The platform reads texts into a double, not an extended.
        if (TryStrToFloat(TextOf(v), r)) return static_cast<double>(r);
    }
    // Texts that do not parse arrive here too, along with kinds that have no number, such as
    // lists.
    Fail(v, "Double");
}

// Fractions are rounded rather than cut, with halves going to the even neighbour: 2.5 gives 2 and
// 3.5 gives 4. A date gives its serial rounded the same way, so a time after noon can move it to
// the next day.
qint64 VarToInt(const QVariant& v) {
    if (!v.isValid()) return 0;
    if (IsMissing(v)) Fail(v, "Integer");
    const int t = v.userType();
    if (t == QMetaType::ULongLong || t == QMetaType::ULong) {
        const qulonglong u = v.toULongLong();
        // Without this check a value above the signed maximum would come out negative from the
        // cast.
        if (u > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) Fail(v, "Int64");
        return static_cast<qint64>(u);
    }
    if (IsInteger(t)) return v.toLongLong();
    if (t == QMetaType::Bool) return v.toBool() ? -1 : 0;
    long double f = 0;
    if (t == QMetaType::QString || t == QMetaType::QByteArray || t == QMetaType::QChar) {
        qint64 i;
        // A whole number is taken as read, with no trip through floating point. A text such as 2.5
        // fails here and goes on to TryStrToFloat and the rounding below.
        if (TryStrToInt(TextOf(v), i)) return i;
        if (!TryStrToFloat(TextOf(v), f)) Fail(v, "Integer");
    } else if (IsFloat(t)) {
        f = v.toDouble();
    } else if (IsDateKind(t)) {
        f = DateValue(v).Value();
    } else {
        Fail(v, "Integer");
    }
    // Round to even, as the platform rounds.
    const long double r = std::nearbyintl(f);
    // The bounds are uneven because -2^63 fits a qint64 and 2^63 does not. The finite test catches
    // NaN, for which both comparisons are false. The check must come before the cast, which is
    // undefined for a value out of range.
    if (!std::isfinite(r) || r < -9223372036854775808.0L || r >= 9223372036854775808.0L) Fail(v, "Int64");
    return static_cast<qint64>(r);
}

// An invalid variant gives serial 0, which is 30 December 1899 at midnight.
TDateTime VarToDateTime(const QVariant& v) {
    if (!v.isValid()) return TDateTime(0);
    if (IsMissing(v)) Fail(v, "Date");
    const int t = v.userType();
    if (IsDateKind(t)) {
        // A variant can be valid and still hold a date object that is not, so the object is
        // checked before DateValue turns it into a serial.
        if (t == QMetaType::QDateTime && !v.toDateTime().isValid()) Fail(v, "Date");
        if (t == QMetaType::QDate && !v.toDate().isValid()) Fail(v, "Date");
        if (t == QMetaType::QTime && !v.toTime().isValid()) Fail(v, "Date");
        return DateValue(v);
    }
    if (IsInteger(t) || IsFloat(t)) {
        const double d = static_cast<double>(VarToFloat(v));
        // The range is written as a negated test so that NaN fails as well.
        if (!(d >= MinDateTime && d <= MaxDateTime + 1)) Fail(v, "Date");
        return TDateTime(d);
    }
    if (t == QMetaType::QString || t == QMetaType::QByteArray) {
        TDateTime r;
        if (TryStrToDateTime(TextOf(v), r)) return r;
    }
    // Booleans end here, as do texts that do not read as a date-time.
    Fail(v, "Date");
}

// Numbers are true when not zero. Texts are tried as the two words first and then as a number, so
// "0" is false and "2" is true. Dates have no boolean reading and raise.
bool VarToBool(const QVariant& v) {
    if (!v.isValid()) return false;
    if (IsMissing(v)) Fail(v, "Boolean");
    const int t = v.userType();
    if (t == QMetaType::Bool) return v.toBool();
    if (IsInteger(t)) return v.toLongLong() != 0;
    if (IsFloat(t)) return v.toDouble() != 0.0;
    if (t == QMetaType::QString || t == QMetaType::QByteArray || t == QMetaType::QChar) {
        // Trimming lets " true " match in the whole-text comparisons below.
        const QString s = TextOf(v).trimmed();
        if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
        if (s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
        long double f;
        if (TryStrToFloat(s, f)) return f != 0.0L;
    }
    Fail(v, "Boolean");
}

// A serial out of range gives a variant holding an invalid QDateTime, which VarToDateTime refuses.
QVariant VarFromDateTime(TDateTime dt) { return QVariant(dt.ToQDateTime()); }
