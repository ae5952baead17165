/*
 * Holds named statement parameters as typed variants and finds the ":NAME" markers that refer to
 * them. Writes meet in SetValue, which settles a type that is still unknown and stores the
 * converted value; the typed readers convert again on the way out and give zero, false or an empty
 * string for null. ParseSQL can fill the list with parameters of unknown type, whose first value
 * then decides the type. Name lookups ignore case and share one search, FindParam.
 */
#include "Params.h"
#include "DBConsts.h"
#include "Exceptions.h"
#include "Format.h"

namespace {
TFieldType GuessType(const QVariant& v) {
    switch (v.userType()) {
    case QMetaType::QString: return ftString;
    case QMetaType::Short: case QMetaType::UShort: return ftSmallint;
    case QMetaType::Int: case QMetaType::UInt: return ftInteger;
    case QMetaType::LongLong: case QMetaType::ULongLong: return ftLargeint;
    case QMetaType::Double: case QMetaType::Float: return ftFloat;
    case QMetaType::QDateTime: return ftDateTime;
    case QMetaType::QDate: return ftDate;
    case QMetaType::QTime: return ftTime;
    case QMetaType::Bool: return ftBoolean;
    case QMetaType::QByteArray: return ftBlob;
    default: return ftUnknown;
    }
}
} // namespace

// The first value with a known type fixes the parameter's type, and later values are converted to
// it: after an int 5, a string "7" is converted as ftInteger. A null leaves the type in place and
// empties the value.
void TParam::SetValue(const QVariant& v) {
    if (m_dataType == ftUnknown) m_dataType = GuessType(v);
    // Keep the stored form public: dates as QDateTime.
    if (m_dataType != ftUnknown && !(!v.isValid() || v.isNull()))
        m_value = RawToPublic(ToRawValue(v, m_dataType, 0, m_name), m_dataType);
    else
        m_value = v.isNull() ? QVariant() : v;
}

QString TParam::AsString() const {
    if (IsNull()) return QString();
    if (IsDateTimeType(m_dataType)) return DateTimeToStr(AsDateTime());
    if (IsFloatType(m_dataType)) return FloatToStr(m_value.toDouble());
    return m_value.toString();
}

void TParam::SetAsString(const QString& v) { if (m_dataType == ftUnknown) m_dataType = ftString; SetValue(v); }

qint32 TParam::AsInteger() const { return qint32(AsLargeInt()); }

qint64 TParam::AsLargeInt() const {
    if (IsNull()) return 0;
    return ToRawValue(m_value, ftLargeint, 0, m_name).toLongLong();
}

void TParam::SetAsInteger(qint32 v) { if (m_dataType == ftUnknown) m_dataType = ftInteger; SetValue(v); }
// The type is set before SetValue because GuessType would see a plain int and choose ftInteger.
// SetAsCurrency relies on the same order, as a double would be guessed as ftFloat.
void TParam::SetAsSmallInt(qint16 v) { if (m_dataType == ftUnknown) m_dataType = ftSmallint; SetValue(int(v)); }
void TParam::SetAsLargeInt(qint64 v) { if (m_dataType == ftUnknown) m_dataType = ftLargeint; SetValue(qlonglong(v)); }

double TParam::AsFloat() const {
    if (IsNull()) return 0.0;
    return ToRawValue(m_value, ftFloat, 0, m_name).toDouble();
}

void TParam::SetAsFloat(double v) { if (m_dataType == ftUnknown) m_dataType = ftFloat; SetValue(v); }
void TParam::SetAsCurrency(double v) { if (m_dataType == ftUnknown) m_dataType = ftCurrency; SetValue(v); }

TDateTime TParam::AsDateTime() const {
    if (IsNull()) return TDateTime(0);
    return TDateTime(ToRawValue(m_value, ftDateTime, 0, m_name).toDouble());
}

void TParam::SetAsDateTime(TDateTime v) {
    if (m_dataType == ftUnknown) m_dataType = ftDateTime;
    SetValue(QVariant(v.ToQDateTime()));
}

void TParam::SetAsDate(TDateTime v) {
    // Without this, the QDateTime passed below would be guessed as ftDateTime.
    if (m_dataType == ftUnknown) m_dataType = ftDate;
    SetValue(QVariant(DateOf(v).ToQDateTime()));
}

bool TParam::AsBoolean() const {
    if (IsNull()) return false;
    return ToRawValue(m_value, ftBoolean, 0, m_name).toBool();
}

void TParam::SetAsBoolean(bool v) { if (m_dataType == ftUnknown) m_dataType = ftBoolean; SetValue(v); }

// --- list

TParam& TParams::CreateParam(TFieldType type, const QString& name, TParamType paramType) {
    // Parameters live on the heap, so references handed out stay valid while the list grows; Clear
    // and Assign end them. Duplicate names are accepted, and lookups then find the first.
    m_items.push_back(std::make_unique<TParam>(name, type, paramType));
    return *m_items.back();
}

TParam* TParams::FindParam(const QString& name) {
    for (auto& p : m_items)
        if (p->Name().compare(name, Qt::CaseInsensitive) == 0) return p.get();
    return nullptr;
}

const TParam* TParams::FindParam(const QString& name) const {
    return const_cast<TParams*>(this)->FindParam(name);
}

TParam& TParams::ParamByName(const QString& name) {
    TParam* p = FindParam(name);
    if (!p) throw EDatabaseError(DBConsts::ParamNotFound(name));
    return *p;
}

const TParam& TParams::ParamByName(const QString& name) const {
    return const_cast<TParams*>(this)->ParamByName(name);
}

void TParams::Assign(const TParams& other) {
    // The list is emptied before copying, so other must not be this list; operator= checks that
    // before calling.
    m_items.clear();
    for (const auto& p : other.m_items) m_items.push_back(std::make_unique<TParam>(*p));
}

void TParams::AssignValues(const TParams& other) {
    for (const auto& p : other.m_items)
        if (TParam* mine = FindParam(p->Name())) {
            // A known type here wins and the incoming value is converted to it. Names without a
            // match are left out.
            if (mine->DataType() == ftUnknown) mine->SetDataType(p->DataType());
            mine->SetValue(p->Value());
        }
}

QStringList TParams::ParseSQL(const QString& sql, bool doCreate) {
    QStringList names;
    const int n = sql.size();
    int i = 0;
    auto isNameChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    while (i < n) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const QChar q = c;
            ++i;
            while (i < n) {
                if (sql[i] == q) {
                    // A doubled quote stays inside the text: 'it''s :x' is one literal and yields
                    // no name.
                    if (i + 1 < n && sql[i + 1] == q) { i += 2; continue; }
                    break;
                }
                ++i;
            }
            ++i;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            while (i < n && sql[i] != QLatin1Char('\n')) ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            const int end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == QLatin1Char(':')) {
            if (i + 1 < n && sql[i + 1] == QLatin1Char(':')) { i += 2; continue; }   // a cast
            int j = i + 1;
            while (j < n && isNameChar(sql[j])) ++j;
            // A colon with no name after it, as in ":=", is stepped over. For "a = :Cod OR b =
            // :COD" the result is just "Cod", in its first spelling.
            if (j > i + 1) {
                const QString name = sql.mid(i + 1, j - i - 1);
                bool seen = false;
                for (const QString& s : names) if (s.compare(name, Qt::CaseInsensitive) == 0) { seen = true; break; }
                if (!seen) {
                    names << name;
                    if (doCreate && !FindParam(name)) CreateParam(ftUnknown, name);
                }
            }
            i = j;
        } else {
            ++i;
        }
    }
    return names;
}
