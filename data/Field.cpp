/*
 * Converts between values of many types and the one raw form each field type has in a row, and
 * gives fields their typed readers, writers and texts. Writes mostly go through SetValue and
 * ToRawValue, which convert, check the range and throw EConvertError, and then reach the dataset's
 * SetFieldRaw. Reads start at RawValue, which asks the dataset for the value of its active row, so
 * what a field returns changes with the cursor. Raw null is an empty QVariant, dates and times are
 * doubles counting days, and CompareRaw orders two raw values of one type.
 */
#include "Field.h"
#include "DataSet.h"
#include "DBConsts.h"
#include "Exceptions.h"
#include "Format.h"
#include <QDateTime>
#include <cmath>
#include <limits>

// A memo counts as text here and also as a blob in IsBlobType, so the two groups overlap.
bool IsStringType(TFieldType t) { return t == ftString || t == ftFixedChar || t == ftMemo; }
bool IsIntegerType(TFieldType t) { return t == ftSmallint || t == ftInteger || t == ftLargeint; }
bool IsFloatType(TFieldType t) { return t == ftFloat || t == ftCurrency; }
bool IsNumericType(TFieldType t) { return IsIntegerType(t) || IsFloatType(t); }
bool IsDateTimeType(TFieldType t) { return t == ftDate || t == ftTime || t == ftDateTime; }
bool IsBlobType(TFieldType t) { return t == ftMemo || t == ftBlob || t == ftGraphic; }

namespace {

// Both an untyped QVariant and a typed one marked null count as null.
bool IsNullVariant(const QVariant& v) { return !v.isValid() || v.isNull(); }

// Bool is left out, so the conversions below have to test for it separately. Floats are included,
// so code that must round them has to test IsFloatVariant first.
bool IsNumberVariant(const QVariant& v) {
    switch (v.userType()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Char: case QMetaType::UChar:
    case QMetaType::SChar: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::Double: case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool IsFloatVariant(const QVariant& v) {
    return v.userType() == QMetaType::Double || v.userType() == QMetaType::Float;
}

bool IsDateVariant(const QVariant& v) {
    const int t = v.userType();
    return t == QMetaType::QDateTime || t == QMetaType::QDate || t == QMetaType::QTime;
}

TDateTime DateFromVariant(const QVariant& v) {
    switch (v.userType()) {
    case QMetaType::QDateTime: return TDateTime::FromQDateTime(v.toDateTime());
    case QMetaType::QDate: return TDateTime::FromQDate(v.toDate());
    // A time is a fraction of a day: 06:00 is 21,600,000 ms, which gives 0.25.
    case QMetaType::QTime: return TDateTime(v.toTime().msecsSinceStartOfDay() / 86400000.0);
    default: return TDateTime(v.toDouble());
    }
}

QString TimeToStr(TDateTime t) { return FormatDateTime(FormatSettings().LongTimeFormat, t); }

QString DateText(TFieldType type, TDateTime t) {
    if (type == ftDate) return DateToStr(t);
    if (type == ftTime) return TimeToStr(t);
    return DateTimeToStr(t);
}

// Drops the part the type does not hold, so two ftDate values of the same day compare equal
// whatever time they came with.
TDateTime NormalizeDate(TFieldType type, TDateTime t) {
    if (type == ftDate) return DateOf(t);
    if (type == ftTime) return TimeOf(t);
    return t;
}

// The words are "true;false" in one text. Without a semicolon the whole text is the word for true,
// and false gives an empty text.
QString BoolWord(bool v, const QString& displayValues) {
    const int semi = displayValues.indexOf(QLatin1Char(';'));
    if (semi < 0) return v ? displayValues : QString();
    return v ? displayValues.left(semi) : displayValues.mid(semi + 1);
}

// Reads a typed word as a boolean; out is set only when the result is true. Blank text is refused,
// so callers that want null must test for blank first.
bool TryTextToBool(const QString& text, const QString& displayValues, bool& out) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    const QString yes = BoolWord(true, displayValues), no = BoolWord(false, displayValues);
    // The field's own words come first and any beginning of them is enough, in any case: with
    // "Activo;Baja", "b" gives false. The true word is tried first, so a beginning common to both
    // words counts as true.
    if (!yes.isEmpty() && yes.startsWith(t, Qt::CaseInsensitive)) { out = true; return true; }
    if (!no.isEmpty() && no.startsWith(t, Qt::CaseInsensitive)) { out = false; return true; }
    // These fixed words must match whole, unlike the display words above.
    static const char* trues[] = {"true", "t", "1", "s", "si", "sí", "yes", "y", "verdadero"};
    static const char* falses[] = {"false", "f", "0", "n", "no", "falso"};
    for (const char* w : trues) if (t.compare(QString::fromUtf8(w), Qt::CaseInsensitive) == 0) { out = true; return true; }
    for (const char* w : falses) if (t.compare(QString::fromUtf8(w), Qt::CaseInsensitive) == 0) { out = false; return true; }
    return false;
}

// Rounds half to even, as the platform's variant conversions do.
qint64 RoundToInt(double d, const QString& label) {
    // The limit lies just under the largest qint64 (about 9.223e18), so the cast below cannot
    // overflow. NaN and infinities are stopped by isfinite.
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
        throw EConvertError(DBConsts::InvalidConversion(label));
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    return static_cast<qint64>(std::nearbyint(d));
}

// Checks the range of the type and picks the stored variant: qlonglong for ftLargeint, int for the
// smaller types. A value of 40000 throws for ftSmallint and is stored for ftInteger.
QVariant IntegerRaw(qint64 n, TFieldType type, const QString& label) {
    if (type == ftSmallint && (n < -32768 || n > 32767))
        throw EConvertError(DBConsts::RangeError(QString::number(n), label, -32768, 32767));
    if (type == ftInteger && (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max()))
        throw EConvertError(DBConsts::RangeError(QString::number(n), label, std::numeric_limits<qint32>::min(),
                                                 std::numeric_limits<qint32>::max()));
    if (type == ftLargeint) return QVariant(qlonglong(n));
    return QVariant(int(n));
}

// Text form used when a value of another type goes into a text or blob field. Dates and floats are
// tested first, so that they get this program's formatting and not Qt's own. A plain date or time
// is written as a full date-time too.
QString VariantText(const QVariant& v) {
    if (IsDateVariant(v)) return DateTimeToStr(DateFromVariant(v));
    if (IsFloatVariant(v)) return FloatToStr(v.toDouble());
    if (v.userType() == QMetaType::Bool) return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (v.userType() == QMetaType::QByteArray) return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

// A date, time or date-time value; texts in the session's format or ISO.
QVariant DateRaw(const QVariant& v, TFieldType type, const QString& label) {
    if (IsDateVariant(v)) {
        // An invalid date object is stored as null, not reported as an error.
        if ((v.userType() == QMetaType::QDateTime && !v.toDateTime().isValid())
            || (v.userType() == QMetaType::QDate && !v.toDate().isValid())
            || (v.userType() == QMetaType::QTime && !v.toTime().isValid()))
            return QVariant();
        return QVariant(NormalizeDate(type, DateFromVariant(v)).Value());
    }
    // A plain number is taken as a count of days, the same scale as the raw form.
    if (IsNumberVariant(v)) return QVariant(NormalizeDate(type, TDateTime(v.toDouble())).Value());
    if (v.userType() == QMetaType::QString || v.userType() == QMetaType::QByteArray) {
        const QString s = v.toString().trimmed();
        if (s.isEmpty()) return QVariant();
        TDateTime t;
        // The session's format is tried before ISO, so a text that both could read gets the
        // session's meaning.
        bool ok = type == ftTime ? TryStrToTime(s, t) : TryStrToDateTime(s, t);
        if (!ok) {
            // ISO texts as well (packets, other programs).
            QDateTime iso = QDateTime::fromString(s, Qt::ISODateWithMs);
            // A date without a time is taken at midnight.
            if (!iso.isValid()) iso = QDateTime(QDate::fromString(s, Qt::ISODate), QTime(0, 0));
            if (!iso.isValid()) throw EConvertError(InvalidDateTextMessage(s));
            t = TDateTime::FromQDateTime(iso);
        }
        return QVariant(NormalizeDate(type, t).Value());
    }
    throw EConvertError(DBConsts::InvalidConversion(label));
}

} // namespace

// The gate for values entering a row. Null gives null for every type, and so does an empty text or
// byte array where the type is known; the label is used only in error messages. A value that
// cannot be converted throws EConvertError and nothing is returned.
QVariant ToRawValue(const QVariant& v, TFieldType type, int size, const QString& label) {
    if (IsNullVariant(v)) return QVariant();
    switch (type) {
    case ftString: case ftFixedChar: case ftMemo: {
        QString s = VariantText(v);
        // Text fields do not tell empty from null: an empty text becomes null here.
        if (s.isEmpty()) return QVariant();
        // Longer text is cut without an error: with size 5, "abcdefg" is stored as "abcde". Size 0
        // means no limit, and memos are not cut. The size counts UTF-16 units, not bytes.
        if (size > 0 && type != ftMemo && s.size() > size) s.truncate(size);
        return s;
    }
    case ftSmallint: case ftInteger: case ftLargeint: {
        if (v.userType() == QMetaType::Bool) return IntegerRaw(v.toBool() ? 1 : 0, type, label);
        // Must come before the IsNumberVariant test, which accepts floats too; there toLongLong
        // would round without RoundToInt's half-to-even rule and limit check.
        if (IsFloatVariant(v)) return IntegerRaw(RoundToInt(v.toDouble(), label), type, label);
        if (IsNumberVariant(v)) return IntegerRaw(v.toLongLong(), type, label);
        if (v.userType() == QMetaType::QString || v.userType() == QMetaType::QByteArray) {
            const QString s = v.toString().trimmed();
            // Blank text clears the field; text that is not a number throws.
            if (s.isEmpty()) return QVariant();
            qint64 n;
            if (!TryStrToInt(s, n)) throw EConvertError(DBConsts::InvalidNumber(s, label));
            return IntegerRaw(n, type, label);
        }
        throw EConvertError(DBConsts::InvalidConversion(label));
    }
    case ftFloat: case ftCurrency: {
        if (v.userType() == QMetaType::Bool) return QVariant(v.toBool() ? 1.0 : 0.0);
        if (IsNumberVariant(v)) return QVariant(v.toDouble());
        // A date put into a float field keeps its day count, so AsDateTime can read it back.
        if (IsDateVariant(v)) return QVariant(DateFromVariant(v).Value());
        if (v.userType() == QMetaType::QString || v.userType() == QMetaType::QByteArray) {
            const QString s = v.toString().trimmed();
            if (s.isEmpty()) return QVariant();
            long double d;
            if (!TryStrToFloat(s, d)) throw EConvertError(DBConsts::InvalidNumber(s, label));
            return QVariant(double(d));
        }
        throw EConvertError(DBConsts::InvalidConversion(label));
    }
    case ftDate: case ftTime: case ftDateTime:
        return DateRaw(v, type, label);
    case ftBoolean: {
        if (v.userType() == QMetaType::Bool) return v;
        if (IsNumberVariant(v)) return QVariant(v.toDouble() != 0.0);
        if (v.userType() == QMetaType::QString) {
            const QString s = v.toString();
            if (s.trimmed().isEmpty()) return QVariant();
            bool b;
            // The field's own display words are not known here, so the standard pair is used.
            // SetValue handles texts for boolean fields itself for that reason.
            if (!TryTextToBool(s, QStringLiteral("True;False"), b)) throw EConvertError(DBConsts::InvalidBoolean(s));
            return QVariant(b);
        }
        throw EConvertError(DBConsts::InvalidConversion(label));
    }
    case ftBlob: case ftGraphic: {
        // Byte arrays are kept as they are; any other value is stored as the UTF-8 bytes of its
        // text.
        QByteArray b = v.userType() == QMetaType::QByteArray ? v.toByteArray() : VariantText(v).toUtf8();
        if (b.isEmpty()) return QVariant();
        return QVariant(b);
    }
    case ftUnknown:
        return v;
    }
    return v;
}

// Only date and time types change form, from the day count to a QDateTime; the other types are
// given out as stored.
QVariant RawToPublic(const QVariant& raw, TFieldType type) {
    if (IsNullVariant(raw)) return QVariant();
    if (IsDateTimeType(type)) return QVariant(TDateTime(raw.toDouble()).ToQDateTime());
    return raw;
}

// Orders two raw values of the same type. Nulls come before all other values and equal each other.
// Only the sign of the result has meaning, because the text comparisons may return numbers other
// than -1 and 1. The ci flag affects string types only.
int CompareRaw(const QVariant& a, const QVariant& b, TFieldType type, bool ci) {
    const bool an = IsNullVariant(a), bn = IsNullVariant(b);
    if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
    switch (type) {
    case ftString: case ftFixedChar: case ftMemo:
        return QString::compare(a.toString(), b.toString(), ci ? Qt::CaseInsensitive : Qt::CaseSensitive);
    case ftSmallint: case ftInteger: case ftLargeint:
        // Whole numbers are compared as qint64, since a double cannot tell 9007199254740993 from
        // 9007199254740992. If either side holds a float, both are compared as doubles so that its
        // decimals count.
        if (!IsFloatVariant(a) && !IsFloatVariant(b)) {
            const qint64 x = a.toLongLong(), y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        [[fallthrough]];
    case ftFloat: case ftCurrency: case ftDate: case ftTime: case ftDateTime: {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case ftBoolean: {
        const bool x = a.toBool(), y = b.toBool();
        // False sorts before true.
        return x == y ? 0 : (x ? 1 : -1);
    }
    case ftBlob: case ftGraphic: {
        const QByteArray x = a.toByteArray(), y = b.toByteArray();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    case ftUnknown:
        break;
    }
    return QString::compare(a.toString(), b.toString());
}

// --- field definitions

TFieldDef& TFieldDefs::Add(const QString& name, TFieldType type, int size, bool required) {
    // Names are not checked for duplicates; IndexOf finds the first. The returned reference points
    // into the list, so use it before the next Add, which may move the elements.
    TFieldDef d;
    d.Name = name;
    d.DataType = type;
    d.Size = size;
    d.Required = required;
    m_defs.append(d);
    return m_defs.last();
}

int TFieldDefs::IndexOf(const QString& name) const {
    for (int i = 0; i < m_defs.size(); ++i)
        if (m_defs[i].Name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// The pointer leads into the list and may stop being valid when a definition is added. Null when
// the name is not there.
const TFieldDef* TFieldDefs::Find(const QString& name) const {
    const int i = IndexOf(name);
    return i < 0 ? nullptr : &m_defs[i];
}

// --- field

TField::TField(TDataSet* dataSet, const QString& fieldName, TFieldType type, int size, TFieldKind kind)
    : m_dataSet(dataSet), m_fieldName(fieldName), m_dataType(type), m_size(size), m_kind(kind) {}

// The name follows the data type alone. ftFixedChar shares the string name, and an unknown type
// gives the base name.
QString TField::ClassName() const {
    switch (m_dataType) {
    case ftString: case ftFixedChar: return QStringLiteral("TStringField");
    case ftSmallint: return QStringLiteral("TSmallintField");
    case ftInteger: return QStringLiteral("TIntegerField");
    case ftLargeint: return QStringLiteral("TLargeintField");
    case ftFloat: return QStringLiteral("TFloatField");
    case ftCurrency: return QStringLiteral("TCurrencyField");
    case ftDate: return QStringLiteral("TDateField");
    case ftTime: return QStringLiteral("TTimeField");
    case ftDateTime: return QStringLiteral("TDateTimeField");
    case ftBoolean: return QStringLiteral("TBooleanField");
    case ftMemo: return QStringLiteral("TMemoField");
    case ftBlob: return QStringLiteral("TBlobField");
    case ftGraphic: return QStringLiteral("TGraphicField");
    case ftUnknown: break;
    }
    return QStringLiteral("TField");
}

int TField::DisplayWidth() const {
    // A negative width means none was set. Zero is a set width and is returned.
    if (m_displayWidth >= 0) return m_displayWidth;
    switch (m_dataType) {
    case ftString: case ftFixedChar: return m_size > 0 ? m_size : 20;
    case ftSmallint: return 6;
    case ftInteger: return 11;
    case ftLargeint: return 15;
    case ftFloat: case ftCurrency: return 10;
    case ftDate: case ftTime: return 10;
    case ftDateTime: return 18;
    case ftBoolean: return 5;
    default: return 10;
    }
}

// The position is searched for on each call, not stored, so it stays right after SetIndex moves
// other fields. It is -1 without a dataset.
int TField::Index() const { return m_dataSet ? m_dataSet->Fields().IndexOf(this) : -1; }

void TField::SetIndex(int index) {
    if (!m_dataSet) return;
    auto& items = m_dataSet->Fields().m_items;
    const int from = m_dataSet->Fields().IndexOf(this);
    if (from < 0) return;
    // Places outside the list are moved to the nearest end, so -3 means first.
    index = qBound(0, index, int(items.size()) - 1);
    if (index == from) return;
    // The pointer is moved out before erase, which would otherwise destroy the field. As the
    // insert follows the erase, index is the final place: moving A to 2 in A, B, C leaves B, C,
    // then gives B, C, A.
    auto p = std::move(items[from]);
    items.erase(items.begin() + from);
    items.insert(items.begin() + index, std::move(p));
}

// Needs an open dataset that allows changes and a data field that is not read-only; calculated and
// look-up fields always give false.
bool TField::CanModify() const {
    return m_kind == fkData && !m_readOnly && m_dataSet && m_dataSet->Active() && m_dataSet->CanModify();
}

const QVariant& TField::RawValue() const {
    // Gives the returned reference something lasting to point to when the field has no dataset.
    // With a dataset, the reference is tied to the row being read, so copy the value before moving
    // the cursor.
    static const QVariant null;
    return m_dataSet ? m_dataSet->FieldRaw(this) : null;
}

QVariant TField::Value() const { return RawToPublic(RawValue(), m_dataType); }

bool TField::IsNull() const { return IsNullVariant(RawValue()); }

// The whole conversion runs before SetFieldRaw, so a value that fails to convert leaves the row
// untouched.
void TField::SetValue(const QVariant& v) {
    if (!m_dataSet) throw EDatabaseError(DBConsts::DataSetClosed());
    QVariant raw;
    // Texts for a boolean field are read here and not in ToRawValue, so that the field's own
    // display words are accepted. Blank text gives null.
    if (m_dataType == ftBoolean && v.userType() == QMetaType::QString) {
        const QString s = v.toString();
        bool b;
        if (s.trimmed().isEmpty()) raw = QVariant();
        else if (TryTextToBool(s, m_displayValues, b)) raw = b;
        else throw EConvertError(DBConsts::InvalidBoolean(s));
    } else {
        raw = ToRawValue(v, m_dataType, m_size, DisplayLabel());
    }
    m_dataSet->SetFieldRaw(this, raw);
}

QString TField::AsString() const {
    const QVariant& raw = RawValue();
    if (IsNullVariant(raw)) return QString();
    switch (m_dataType) {
    case ftString: case ftFixedChar: case ftMemo: return raw.toString();
    case ftSmallint: case ftInteger: case ftLargeint:
        // An integer field may hold a float variant; its decimals are shown here, while AsLargeInt
        // rounds them.
        return IsFloatVariant(raw) ? FloatToStr(raw.toDouble()) : QString::number(raw.toLongLong());
    case ftFloat: case ftCurrency: return FloatToStr(raw.toDouble());
    case ftDate: case ftTime: case ftDateTime: return DateText(m_dataType, TDateTime(raw.toDouble()));
    case ftBoolean: return BoolWord(raw.toBool(), m_displayValues);
    case ftBlob: case ftGraphic: return QString::fromUtf8(raw.toByteArray());
    case ftUnknown: break;
    }
    return raw.toString();
}

void TField::SetAsString(const QString& s) { SetValue(QVariant(s)); }

// Null reads as 0, so callers that must tell the two apart need IsNull. Text is parsed and throws
// when it is not a whole number; date and blob fields always throw unless null.
qint64 TField::AsLargeInt() const {
    const QVariant& raw = RawValue();
    if (IsNullVariant(raw)) return 0;
    if (IsStringType(m_dataType)) {
        qint64 n;
        if (!TryStrToInt(raw.toString().trimmed(), n)) throw EConvertError(InvalidIntegerMessage(raw.toString()));
        return n;
    }
    if (m_dataType == ftBoolean) return raw.toBool() ? 1 : 0;
    if (IsNumericType(m_dataType))
        return IsFloatVariant(raw) ? RoundToInt(raw.toDouble(), DisplayLabel()) : raw.toLongLong();
    throw EConvertError(DBConsts::InvalidConversion(DisplayLabel()));
}

qint32 TField::AsInteger() const {
    const qint64 n = AsLargeInt();
    // The value is read in 64 bits and checked before narrowing, so a large number throws and does
    // not wrap.
    if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
        throw EConvertError(DBConsts::RangeError(QString::number(n), DisplayLabel(),
                                                 std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
    return qint32(n);
}

void TField::SetAsInteger(qint32 v) { SetValue(QVariant(v)); }
void TField::SetAsLargeInt(qint64 v) { SetValue(QVariant(qlonglong(v))); }

double TField::AsFloat() const {
    const QVariant& raw = RawValue();
    if (IsNullVariant(raw)) return 0.0;
    if (IsStringType(m_dataType)) {
        long double d;
        if (!TryStrToFloat(raw.toString().trimmed(), d)) throw EConvertError(InvalidFloatMessage(raw.toString()));
        return double(d);
    }
    if (m_dataType == ftBoolean) return raw.toBool() ? 1.0 : 0.0;
    // For a date field this is the raw day count.
    if (IsNumericType(m_dataType) || IsDateTimeType(m_dataType)) return raw.toDouble();
    throw EConvertError(DBConsts::InvalidConversion(DisplayLabel()));
}

void TField::SetAsFloat(double v) { SetValue(QVariant(v)); }

TDateTime TField::AsDateTime() const {
    const QVariant& raw = RawValue();
    // Null gives day 0, which is also a real date value; use IsNull to tell them apart.
    if (IsNullVariant(raw)) return TDateTime(0);
    if (IsDateTimeType(m_dataType) || IsNumericType(m_dataType)) return TDateTime(raw.toDouble());
    if (IsStringType(m_dataType)) {
        TDateTime t;
        if (!TryStrToDateTime(raw.toString().trimmed(), t)) throw EConvertError(InvalidDateTextMessage(raw.toString()));
        return t;
    }
    throw EConvertError(DBConsts::InvalidConversion(DisplayLabel()));
}

void TField::SetAsDateTime(TDateTime v) {
    if (IsDateTimeType(m_dataType) || IsFloatType(m_dataType)) {
        // The date travels as a number of days, with no text in between, so the session's format
        // plays no part. ToRawValue still drops the time for ftDate and the day for ftTime.
        m_dataSet->SetFieldRaw(this, ToRawValue(QVariant(v.Value()), m_dataType, m_size, DisplayLabel()));
        return;
    }
    // A text field gets the date in the session's format, cut to the field's size like any other
    // text.
    if (IsStringType(m_dataType)) { SetAsString(DateTimeToStr(v)); return; }
    throw EConvertError(DBConsts::InvalidConversion(DisplayLabel()));
}

// Null reads as false. Numbers are true when not zero, and text must be one of the words
// TryTextToBool knows, otherwise it throws.
bool TField::AsBoolean() const {
    const QVariant& raw = RawValue();
    if (IsNullVariant(raw)) return false;
    if (m_dataType == ftBoolean) return raw.toBool();
    if (IsNumericType(m_dataType)) return raw.toDouble() != 0.0;
    if (IsStringType(m_dataType)) {
        bool b;
        if (!TryTextToBool(raw.toString(), m_displayValues, b)) throw EConvertError(DBConsts::InvalidBoolean(raw.toString()));
        return b;
    }
    throw EConvertError(DBConsts::InvalidConversion(DisplayLabel()));
}

void TField::SetAsBoolean(bool v) {
    // A text field stores the display word itself. When the display values have no semicolon, the
    // word for false is empty, so false is stored as null.
    if (IsStringType(m_dataType)) { SetAsString(BoolWord(v, m_displayValues)); return; }
    SetValue(QVariant(v));
}

QByteArray TField::AsBytes() const {
    const QVariant& raw = RawValue();
    if (IsNullVariant(raw)) return QByteArray();
    if (raw.userType() == QMetaType::QByteArray) return raw.toByteArray();
    // Values not held as bytes are given as the UTF-8 form of their text, numbers and dates
    // included.
    return AsString().toUtf8();
}

void TField::SetAsBytes(const QByteArray& v) { SetValue(QVariant(v)); }

// Builds the text for showing (display true) or for an editor (display false), when no OnGetText
// handler has taken over.
QString TField::FormatText(bool display) const {
    const QVariant& raw = RawValue();
    if (IsNullVariant(raw)) {
        // Capitals tell the two cases apart in a grid: "(Blob)" is an empty field, "(BLOB)" below
        // is one with content.
        if (display && (m_dataType == ftBlob || m_dataType == ftGraphic))
            return m_dataType == ftBlob ? QStringLiteral("(Blob)") : QStringLiteral("(Graphic)");
        return QString();
    }
    const QString& fmt = display ? m_displayFormat : m_editFormat;
    switch (m_dataType) {
    case ftSmallint: case ftInteger: case ftLargeint: case ftFloat: case ftCurrency:
        // A format set on the field wins over the currency default below.
        if (!fmt.isEmpty()) return FormatFloat(fmt, raw.toDouble());
        // The currency flag works on float types only; an integer field with the flag set still
        // shows its plain number.
        if (display && (m_currency || m_dataType == ftCurrency) && IsFloatType(m_dataType))
            return FormatFloat(QStringLiteral("$ #,##0.00"), raw.toDouble());
        return AsString();
    case ftDate: case ftTime: case ftDateTime:
        // The format applies to display only. The edit text stays in the session's format, the one
        // DateRaw tries first when the text comes back through SetText.
        if (display && !fmt.isEmpty()) return FormatDateTime(fmt, TDateTime(raw.toDouble()));
        return AsString();
    case ftBlob: case ftGraphic:
        if (display) return m_dataType == ftBlob ? QStringLiteral("(BLOB)") : QStringLiteral("(GRAPHIC)");
        return AsString();
    default:
        return AsString();
    }
}

QString TField::DisplayText() const {
    if (OnGetText) {
        // The handler replaces the formatting completely and runs for null values too; text it
        // leaves unset shows as empty. It should read the value through AsString or the like,
        // since calling DisplayText or Text on the same field would run it again without end.
        QString t;
        OnGetText(const_cast<TField*>(this), t, true);
        return t;
    }
    return FormatText(true);
}

QString TField::Text() const {
    if (OnGetText) {
        QString t;
        // The false argument tells the handler that the text is for editing.
        OnGetText(const_cast<TField*>(this), t, false);
        return t;
    }
    return FormatText(false);
}

void TField::SetText(const QString& text) {
    // With a handler set, nothing is stored here: the handler must write the value itself, by
    // SetValue or one of the typed setters, because SetText would call it again.
    if (OnSetText) { OnSetText(this, text); return; }
    SetAsString(text);
}
