#include "DataPacket.h"
#include "DataSet.h"
#include "DBConsts.h"
#include "Exceptions.h"
#include <QCborStreamReader>
#include <QDateTime>
#include <climits>

namespace {

struct TypeWord { TFieldType type; const char* word; };
const TypeWord TypeWords[] = {
    {ftString, "string"}, {ftFixedChar, "fixedchar"}, {ftSmallint, "smallint"}, {ftInteger, "integer"},
    {ftLargeint, "largeint"}, {ftFloat, "float"}, {ftCurrency, "currency"}, {ftDate, "date"},
    {ftTime, "time"}, {ftDateTime, "datetime"}, {ftBoolean, "boolean"}, {ftMemo, "memo"},
    {ftBlob, "blob"}, {ftGraphic, "graphic"},
};

bool IsNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

// Wall-clock fields of a date-time value, whatever form it comes in.
bool WallClock(const QVariant& v, TFieldType type, QDate& date, QTime& time) {
    switch (v.userType()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid()) return false;
        date = dt.date();
        time = dt.time();
        break;
    }
    case QMetaType::QDate:
        date = v.toDate();
        time = QTime(0, 0);
        if (!date.isValid()) return false;
        break;
    case QMetaType::QTime:
        date = QDate(1899, 12, 30);
        time = v.toTime();
        if (!time.isValid()) return false;
        break;
    default: {
        const QVariant raw = ToRawValue(v, type);
        if (IsNull(raw)) return false;
        const TDateTime t(raw.toDouble());
        quint16 y, m, d, h, n, s, ms;
        DecodeDate(t, y, m, d);
        DecodeTime(t, h, n, s, ms);
        date = QDate(y, m, d);
        time = QTime(h, n, s, ms);
        break;
    }
    }
    if (type == ftDate) time = QTime(0, 0);
    if (type == ftTime) date = QDate(1899, 12, 30);
    return true;
}

// yyyy-MM-dd[THH:mm[:ss[.fff]]][Z|+hh:mm|-hh:mm] read as wall clock (the
// zone mark is left aside, as the packet form says); false for other texts.
bool FastIsoDateTime(QStringView s, double& out) {
    const int n = int(s.size());
    auto digits = [&](int pos, int count, int& v) {
        if (pos + count > n) return false;
        v = 0;
        for (int i = 0; i < count; ++i) {
            const QChar c = s[pos + i];
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
            v = v * 10 + (c.unicode() - '0');
        }
        return true;
    };
    int y, mo, d, h = 0, mi = 0, sec = 0, ms = 0;
    if (n < 10 || !digits(0, 4, y) || s[4] != QLatin1Char('-') || !digits(5, 2, mo) || s[7] != QLatin1Char('-')
        || !digits(8, 2, d))
        return false;
    int pos = 10;
    if (pos < n && (s[pos] == QLatin1Char('T') || s[pos] == QLatin1Char(' '))) {
        if (!digits(11, 2, h) || n < 16 || s[13] != QLatin1Char(':') || !digits(14, 2, mi)) return false;
        pos = 16;
        if (pos < n && s[pos] == QLatin1Char(':')) {
            if (!digits(17, 2, sec)) return false;
            pos = 19;
            if (pos < n && (s[pos] == QLatin1Char('.') || s[pos] == QLatin1Char(','))) {
                ++pos;
                int frac = 0, count = 0;
                const int start = pos;
                while (pos < n && s[pos].isDigit()) {
                    if (count < 3) { frac = frac * 10 + (s[pos].unicode() - '0'); ++count; }
                    ++pos;
                }
                if (pos == start) return false;
                while (count < 3) { frac *= 10; ++count; }
                ms = frac;
            }
        }
    }
    if (pos < n) {
        const QChar z = s[pos];
        if (z == QLatin1Char('Z')) {
            if (pos + 1 != n) return false;
        } else if (z == QLatin1Char('+') || z == QLatin1Char('-')) {
            int zh, zm;
            if (!digits(pos + 1, 2, zh)) return false;
            const int rest = pos + 3;
            if (!(rest == n || (rest + 3 == n && s[rest] == QLatin1Char(':') && digits(rest + 1, 2, zm))
                  || (rest + 2 == n && digits(rest, 2, zm))))
                return false;
        } else {
            return false;
        }
    }
    TDateTime date, time;
    if (!TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, sec, ms, time)) return false;
    out = date.Value() >= 0 ? date.Value() + time.Value() : date.Value() - time.Value();
    return true;
}

QVariant DateRaw(double days, TFieldType type) { return ToRawValue(QVariant(days), type); }

QVariant DateFromText(const QString& text, TFieldType type) {
    double d;
    if (FastIsoDateTime(text, d)) return DateRaw(d, type);
    const QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid()) throw EConvertError(DBConsts::InvalidPacket(QStringLiteral("fecha '%1' no válida").arg(text)));
    return DateRaw(TDateTime::FromQDateTime(dt).Value(), type);
}

} // namespace

QString FieldTypeWord(TFieldType type) {
    for (const TypeWord& w : TypeWords) if (w.type == type) return QString::fromLatin1(w.word);
    return QStringLiteral("string");
}

TFieldType FieldTypeFromWord(const QString& word) {
    for (const TypeWord& w : TypeWords)
        if (word.compare(QLatin1String(w.word), Qt::CaseInsensitive) == 0) return w.type;
    return ftUnknown;
}

QCborValue ValueToCbor(const QVariant& value, TFieldType type) {
    if (IsNull(value)) return QCborValue(QCborValue::Null);
    switch (type) {
    case ftString: case ftFixedChar: case ftMemo:
        if (value.userType() == QMetaType::QString) return QCborValue(value.toString());
        return QCborValue(ToRawValue(value, type).toString());
    case ftSmallint: case ftInteger: case ftLargeint: {
        const int t = value.userType();
        if (t == QMetaType::Int || t == QMetaType::LongLong || t == QMetaType::Short || t == QMetaType::UShort
            || t == QMetaType::UInt)
            return QCborValue(qint64(value.toLongLong()));
        const QVariant raw = ToRawValue(value, type);
        return IsNull(raw) ? QCborValue(QCborValue::Null) : QCborValue(qint64(raw.toLongLong()));
    }
    case ftFloat: case ftCurrency: {
        if (value.userType() == QMetaType::Double) return QCborValue(value.toDouble());
        const QVariant raw = ToRawValue(value, type);
        return IsNull(raw) ? QCborValue(QCborValue::Null) : QCborValue(raw.toDouble());
    }
    case ftDate: case ftTime: case ftDateTime: {
        QDate d;
        QTime t;
        if (!WallClock(value, type, d, t)) return QCborValue(QCborValue::Null);
        return QCborValue(QDateTime(d, t, Qt::UTC));
    }
    case ftBoolean: {
        if (value.userType() == QMetaType::Bool) return QCborValue(value.toBool());
        const QVariant raw = ToRawValue(value, type);
        return IsNull(raw) ? QCborValue(QCborValue::Null) : QCborValue(raw.toBool());
    }
    case ftBlob: case ftGraphic:
        if (value.userType() == QMetaType::QByteArray) return QCborValue(value.toByteArray());
        return QCborValue(ToRawValue(value, type).toByteArray());
    case ftUnknown:
        break;
    }
    return QCborValue::fromVariant(value);
}

QVariant RawFromCbor(const QCborValue& v, TFieldType type) {
    if (v.isNull() || v.isUndefined() || v.isInvalid()) return QVariant();
    switch (type) {
    case ftString: case ftFixedChar: case ftMemo:
        if (v.isString()) {
            QString s = v.toString();
            return s.isEmpty() ? QVariant() : QVariant(s);
        }
        break;
    case ftSmallint: case ftInteger: case ftLargeint:
        if (v.isInteger()) return ToRawValue(QVariant(qlonglong(v.toInteger())), type);
        break;
    case ftFloat: case ftCurrency:
        if (v.isDouble() || v.isInteger()) return QVariant(v.toDouble());
        break;
    case ftDate: case ftTime: case ftDateTime:
        if (v.isDateTime() || (v.isTag() && v.tag() == QCborTag(QCborKnownTags::DateTimeString))) {
            const QCborValue text = v.taggedValue();
            if (text.isString()) return DateFromText(text.toString(), type);
            const QDateTime dt = v.toDateTime();
            if (!dt.isValid()) throw EConvertError(DBConsts::InvalidPacket(QStringLiteral("fecha no válida")));
            return DateRaw(TDateTime::FromQDateTime(dt).Value(), type);
        }
        if (v.isString()) return DateFromText(v.toString(), type);
        if (v.isTag() && v.tag() == QCborKnownTags::UnixTime_t) {
            const QDateTime dt = QDateTime::fromMSecsSinceEpoch(qint64(v.taggedValue().toDouble() * 1000.0), Qt::UTC);
            return ToRawValue(QVariant(TDateTime::FromQDateTime(dt).Value()), type);
        }
        if (v.isDouble() || v.isInteger()) return ToRawValue(QVariant(v.toDouble()), type);
        break;
    case ftBoolean:
        if (v.isBool()) return QVariant(v.toBool());
        if (v.isInteger()) return QVariant(v.toInteger() != 0);
        break;
    case ftBlob: case ftGraphic:
        if (v.isByteArray()) {
            const QByteArray b = v.toByteArray();
            return b.isEmpty() ? QVariant() : QVariant(b);
        }
        if (v.isString()) return ToRawValue(QVariant(v.toString()), type);
        break;
    case ftUnknown:
        return v.toVariant();
    }
    return ToRawValue(v.toVariant(), type);
}

QVariant ValueFromCbor(const QCborValue& value, TFieldType type) {
    return RawToPublic(RawFromCbor(value, type), type);
}

QCborArray FieldDefsToCbor(const TFieldDefs& defs) {
    QCborArray out;
    for (const TFieldDef& d : defs.Items()) {
        QCborMap m;
        m.insert(QStringLiteral("name"), d.Name);
        m.insert(QStringLiteral("type"), FieldTypeWord(d.DataType));
        m.insert(QStringLiteral("size"), d.Size);
        m.insert(QStringLiteral("required"), d.Required);
        m.insert(QStringLiteral("readonly"), d.ReadOnly);
        m.insert(QStringLiteral("key"), d.InKey);
        out.append(m);
    }
    return out;
}

TFieldDefs FieldDefsFromCbor(const QCborArray& fields) {
    TFieldDefs defs;
    for (const QCborValue& fv : fields) {
        if (!fv.isMap()) throw EDatabaseError(DBConsts::InvalidPacket(QStringLiteral("un campo no es un mapa")));
        const QCborMap m = fv.toMap();
        const QString name = m.value(QStringLiteral("name")).toString();
        const QString word = m.value(QStringLiteral("type")).toString();
        if (name.isEmpty()) throw EDatabaseError(DBConsts::InvalidPacket(QStringLiteral("un campo no tiene nombre")));
        const TFieldType type = FieldTypeFromWord(word);
        if (type == ftUnknown)
            throw EDatabaseError(DBConsts::InvalidPacket(QStringLiteral("tipo '%1' desconocido en el campo '%2'").arg(word, name)));
        TFieldDef& d = defs.Add(name, type, int(m.value(QStringLiteral("size")).toInteger(0)),
                                m.value(QStringLiteral("required")).toBool(false));
        d.ReadOnly = m.value(QStringLiteral("readonly")).toBool(false);
        d.InKey = m.value(QStringLiteral("key")).toBool(false);
    }
    return defs;
}

namespace {

[[noreturn]] void BadPacket(const QString& what) { throw EDatabaseError(DBConsts::InvalidPacket(what)); }

QString ReadText(QCborStreamReader& r) {
    QString s;
    auto chunk = r.readString();
    while (chunk.status == QCborStreamReader::Ok) {
        s += chunk.data;
        chunk = r.readString();
    }
    if (chunk.status == QCborStreamReader::Error) BadPacket(r.lastError().toString());
    return s;
}

QByteArray ReadBytes(QCborStreamReader& r) {
    QByteArray b;
    auto chunk = r.readByteArray();
    while (chunk.status == QCborStreamReader::Ok) {
        b += chunk.data;
        chunk = r.readByteArray();
    }
    if (chunk.status == QCborStreamReader::Error) BadPacket(r.lastError().toString());
    return b;
}

QVariant ReadRaw(QCborStreamReader& r, TFieldType type) {
    switch (r.type()) {
    case QCborStreamReader::UnsignedInteger:
    case QCborStreamReader::NegativeInteger: {
        const qint64 n = r.toInteger();
        r.next();
        if ((type == ftSmallint && n >= -32768 && n <= 32767) || (type == ftInteger && n >= INT_MIN && n <= INT_MAX))
            return QVariant(int(n));
        if (type == ftLargeint) return QVariant(qlonglong(n));
        if (IsFloatType(type)) return QVariant(double(n));
        return RawFromCbor(QCborValue(n), type);
    }
    case QCborStreamReader::Double: {
        const double d = r.toDouble();
        r.next();
        return RawFromCbor(QCborValue(d), type);
    }
    case QCborStreamReader::Float: {
        const double d = r.toFloat();
        r.next();
        return RawFromCbor(QCborValue(d), type);
    }
    case QCborStreamReader::Float16: {
        const double d = float(r.toFloat16());
        r.next();
        return RawFromCbor(QCborValue(d), type);
    }
    case QCborStreamReader::String: {
        QString s = ReadText(r);
        if (IsStringType(type)) return s.isEmpty() ? QVariant() : QVariant(s);
        if (IsDateTimeType(type)) return DateFromText(s, type);
        return RawFromCbor(QCborValue(s), type);
    }
    case QCborStreamReader::ByteArray:
        return RawFromCbor(QCborValue(ReadBytes(r)), type);
    case QCborStreamReader::SimpleType:
        if (r.isBool()) {
            const bool b = r.toBool();
            r.next();
            return RawFromCbor(QCborValue(b), type);
        }
        r.next();
        return QVariant();
    case QCborStreamReader::Tag: {
        const QCborTag tag = r.toTag();
        r.next();
        if (tag == QCborTag(QCborKnownTags::DateTimeString) && r.isString()) return DateFromText(ReadText(r), type);
        const QCborValue inner = QCborValue::fromCbor(r);
        return RawFromCbor(QCborValue(tag, inner), type);
    }
    default:
        return RawFromCbor(QCborValue::fromCbor(r), type);
    }
}

} // namespace

void ReadCborPacket(const QByteArray& bytes, TFieldDefs& defs, std::vector<TRecord>& rows) {
    defs.Clear();
    rows.clear();
    QCborStreamReader r(bytes);
    if (!r.isMap()) BadPacket(r.lastError() != QCborError::NoError ? r.lastError().toString() : QStringLiteral("no es un mapa"));
    r.enterContainer();
    bool haveFields = false;
    QCborValue lateRows;   // rows before the field list: read as values, converted at the end
    QVector<TFieldType> types;
    while (r.lastError() == QCborError::NoError && r.hasNext()) {
        if (!r.isString()) {
            QCborValue::fromCbor(r);
            QCborValue::fromCbor(r);
            continue;
        }
        const QString key = ReadText(r);
        if (key == QLatin1String("fields")) {
            const QCborValue f = QCborValue::fromCbor(r);
            if (!f.isArray()) BadPacket(QStringLiteral("falta la lista de campos"));
            defs = FieldDefsFromCbor(f.toArray());
            types.clear();
            for (const TFieldDef& d : defs.Items()) types << d.DataType;
            haveFields = true;
        } else if (key == QLatin1String("rows") && !haveFields) {
            lateRows = QCborValue::fromCbor(r);
        } else if (key == QLatin1String("rows")) {
            if (r.isNull()) { r.next(); continue; }
            if (!r.isArray()) BadPacket(QStringLiteral("las filas no son una lista"));
            if (r.isLengthKnown()) rows.reserve(size_t(r.length()));
            r.enterContainer();
            const int cols = defs.Count();
            // Repeated texts of a column share one copy (users, states, kinds).
            QVector<QString> last(cols);
            while (r.lastError() == QCborError::NoError && r.hasNext()) {
                if (!r.isArray()) BadPacket(QStringLiteral("una fila no es una lista"));
                r.enterContainer();
                TRecord rec(cols);
                for (int c = 0; r.lastError() == QCborError::NoError && r.hasNext(); ++c) {
                    if (c >= cols) {
                        QCborValue::fromCbor(r);
                    } else if (IsStringType(types[c]) && r.isString()) {
                        const QString s = ReadText(r);
                        if (s.isEmpty()) continue;
                        if (s != last[c]) last[c] = s;
                        rec[c] = last[c];
                    } else {
                        rec[c] = ReadRaw(r, types[c]);
                    }
                }
                r.leaveContainer();
                rows.push_back(std::move(rec));
            }
            r.leaveContainer();
        } else {
            QCborValue::fromCbor(r);
        }
    }
    if (r.lastError() != QCborError::NoError) BadPacket(r.lastError().toString());
    if (!haveFields) BadPacket(QStringLiteral("falta la lista de campos"));
    if (lateRows.isArray()) {
        for (const QCborValue& rv : lateRows.toArray()) {
            if (!rv.isArray()) BadPacket(QStringLiteral("una fila no es una lista"));
            const QCborArray a = rv.toArray();
            TRecord rec(defs.Count());
            for (int c = 0; c < defs.Count() && c < a.size(); ++c) rec[c] = RawFromCbor(a.at(c), types[c]);
            rows.push_back(std::move(rec));
        }
    }
}

QCborArray ParamsToCbor(const TParams& params) {
    QCborArray out;
    for (int i = 0; i < params.Count(); ++i) {
        const TParam& p = params[i];
        QCborMap m;
        m.insert(QStringLiteral("name"), p.Name());
        m.insert(QStringLiteral("type"), p.DataType() == ftUnknown ? QString() : FieldTypeWord(p.DataType()));
        m.insert(QStringLiteral("value"), ValueToCbor(p.Value(), p.DataType()));
        out.append(m);
    }
    return out;
}

void ParamsFromCbor(const QCborArray& array, TParams& params) {
    for (const QCborValue& v : array) {
        const QCborMap m = v.toMap();
        const QString name = m.value(QStringLiteral("name")).toString();
        if (name.isEmpty()) continue;
        const TFieldType type = FieldTypeFromWord(m.value(QStringLiteral("type")).toString());
        TParam* p = params.FindParam(name);
        if (!p) p = &params.CreateParam(type, name);
        else if (type != ftUnknown) p->SetDataType(type);
        p->SetValue(ValueFromCbor(m.value(QStringLiteral("value")), p->DataType()));
    }
}

QCborMap DataSetToPacket(TDataSet& ds) {
    QList<TField*> fields;
    TFieldDefs defs;
    for (TField* f : ds.Fields()) {
        if (f->FieldKind() != fkData || f->FieldNo() <= 0) continue;
        fields << f;
        TFieldDef& d = defs.Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
        d.ReadOnly = f->ReadOnly();
        d.InKey = f->InKey();
    }
    QCborArray rows;
    const int n = ds.RecordCount();
    for (int r = 0; r < n; ++r) {
        TActiveRecordScope scope(ds, r, true);
        QCborArray row;
        for (TField* f : fields) row.append(ValueToCbor(f->RawValue(), f->DataType()));
        rows.append(row);
    }
    QCborMap packet;
    packet.insert(QStringLiteral("fields"), FieldDefsToCbor(defs));
    packet.insert(QStringLiteral("rows"), rows);
    return packet;
}
