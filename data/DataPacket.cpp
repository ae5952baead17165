/*
 * Turns field definitions, rows and parameters into CBOR and back. Single values pass through
 * ValueToCbor and RawFromCbor, which map each field type to one CBOR form and accept several
 * others when reading. Whole packets are read by a resumable state machine: Read feeds bytes to
 * Step, which handles common values straight from the bytes, leaves unusual ones to Qt, and stops
 * in front of an item that is not complete yet. Finish checks the result, and Hand passes rows on
 * when the target is a row list. Date-times travel as wall clock, so no time zone is ever applied
 * to ISO text in the usual forms.
 */
#include "DataPacket.h"
#include "DataSet.h"
#include "DBConsts.h"
#include "Exceptions.h"
#include "RowStore.h"
#include <QCborStreamReader>
#include <array>
#include <cstring>
#include <limits>
#include <QDateTime>
#include <climits>

namespace {

// One table serves both directions, so a type added here can be written and read at once. A type
// left out would be written as "string" and come back as ftString.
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
    // Qt date and time values give their own clock fields, without any conversion between zones.
    // Everything else goes through ToRawValue and is taken apart as a day count. False means there
    // is no usable date, which ValueToCbor writes as null.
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
        // A time alone needs some date to form a date-time, and this is day zero of the TDateTime
        // count, so it adds nothing to the value.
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
    // A date field drops the time and a time field drops the date, so equal values are written
    // alike whatever form they came in.
    if (type == ftDate) time = QTime(0, 0);
    if (type == ftTime) date = QDate(1899, 12, 30);
    return true;
}

// yyyy-MM-dd[THH:mm[:ss[.fff]]][Z|+hh:mm|-hh:mm] read as wall clock (the
// zone mark is left aside, as the packet form says); false for other texts.
bool FastIsoDateTime(QStringView s, double& out) {
    const int n = int(s.size());
    // Reads exactly `count` digits at pos and checks the length first, so it may be called before
    // the caller knows that the text reaches that far.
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
    // The length test comes first because s[4] and s[7] are read without one of their own. A date
    // without a time leaves the zeros set above, which is midnight.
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
                // Only the first three digits count and short fractions are padded: ".5" gives 500
                // ms, ".12345" gives 123 ms. Further digits are passed over, not rounded, so the
                // result cannot reach 1000.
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
    // The offset is checked for form (+hh, +hhmm or +hh:mm) but never applied: 10:00+02:00 stays
    // 10:00. Anything left over after the zone makes the text fail.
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
    // In a TDateTime the fraction counts away from zero on days before 1899-12-30. 06:00 on
    // 1899-12-29 is day -1 with a quarter day, stored as -1.25; adding would give -0.75, which
    // reads as 18:00 on day zero.
    out = date.Value() >= 0 ? date.Value() + time.Value() : date.Value() - time.Value();
    return true;
}

QVariant DateRaw(double days, TFieldType type) { return ToRawValue(QVariant(days), type); }

// Tries the quick reader first and gives Qt's ISO parser the texts it refuses. Text that neither
// can read raises EConvertError, so a bad date never turns into a null silently.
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

// Ignores case. An unknown word gives ftUnknown, which FieldDefsFromCbor refuses and
// ParamsFromCbor takes as "no type given".
TFieldType FieldTypeFromWord(const QString& word) {
    for (const TypeWord& w : TypeWords)
        if (word.compare(QLatin1String(w.word), Qt::CaseInsensitive) == 0) return w.type;
    return ftUnknown;
}

// Values already in the expected QVariant type are written directly; the rest are converted by
// ToRawValue first. That conversion can itself end in null, so the numeric and boolean cases test
// for null a second time before they write.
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
        // Marked UTC only to have the clock fields written as they are, with a Z at the end. This
        // is the text form that CanonicalDays reads back quickly.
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

// Each case takes the CBOR kinds that fit the type directly. A kind that does not fit leaves the
// switch by break and is converted by ToRawValue at the end. Empty text in a string column and
// empty bytes in a blob both become null, so the stored rows do not tell empty from null.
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
            // The text inside the tag is used in preference to toDateTime, because DateFromText
            // keeps the clock as written and leaves the offset aside.
            const QCborValue text = v.taggedValue();
            if (text.isString()) return DateFromText(text.toString(), type);
            const QDateTime dt = v.toDateTime();
            if (!dt.isValid()) throw EConvertError(DBConsts::InvalidPacket(QStringLiteral("fecha no válida")));
            return DateRaw(TDateTime::FromQDateTime(dt).Value(), type);
        }
        if (v.isString()) return DateFromText(v.toString(), type);
        if (v.isTag() && v.tag() == QCborKnownTags::UnixTime_t) {
            // Seconds since 1970, read in UTC. The factor keeps milliseconds: 1.5 becomes 1500 ms,
            // which is 00:00:01.500 on the first day.
            const QDateTime dt = QDateTime::fromMSecsSinceEpoch(qint64(v.taggedValue().toDouble() * 1000.0), Qt::UTC);
            return ToRawValue(QVariant(TDateTime::FromQDateTime(dt).Value()), type);
        }
        // A bare number is taken as a day count already, not as seconds.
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

// Shares all the reading rules with the row loader and differs only in the last step, from the
// stored form to the public one. Parameters need the public form.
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

// Name and type are required, while a missing size counts as 0 and missing flags as false. A name
// that is not text comes out empty from toString and is refused as missing.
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
        // Add returns a reference to the new entry, so the two flags set below go into defs
        // itself.
        TFieldDef& d = defs.Add(name, type, int(m.value(QStringLiteral("size")).toInteger(0)),
                                m.value(QStringLiteral("required")).toBool(false));
        d.ReadOnly = m.value(QStringLiteral("readonly")).toBool(false);
        d.InKey = m.value(QStringLiteral("key")).toBool(false);
    }
    return defs;
}

namespace {

// For bytes that no further data could make valid. The readers below return false for the other
// case, where the item is merely cut off and more bytes may complete it.
[[noreturn]] void BadPacket(const QString& what) { throw EDatabaseError(DBConsts::InvalidPacket(what)); }

// One CBOR head at p: false when the bytes end inside it.
bool ReadHead(const uchar*& p, const uchar* end, int& major, int& info, quint64& arg) {
    // p moves only when the whole head is there, so the caller can try again from the same place
    // with more bytes.
    if (p >= end) return false;
    major = *p >> 5;
    info = *p & 0x1f;
    if (info < 24) {
        arg = quint64(info);
        ++p;
        return true;
    }
    // Values 28 to 30 are not assigned in CBOR. 31 marks an open length for bytes, texts, lists
    // and maps, and with major type 7 the break that ends one; integers and tags cannot have it.
    if (info > 27) {
        if (info == 31 && major >= 2 && major != 6) {
            arg = 0;
            ++p;
            return true;
        }
        BadPacket(QStringLiteral("encabezado CBOR no válido"));
    }
    // 24 to 27 mean 1, 2, 4 or 8 argument bytes, highest first. For the bytes 19 01 F4 (hex) info
    // is 25, so len is 2 and arg becomes 1 * 256 + 244 = 500.
    const int len = 1 << (info - 24);
    if (end - p < 1 + len) return false;
    quint64 v = 0;
    for (int i = 1; i <= len; ++i) v = (v << 8) | p[i];
    arg = v;
    p += 1 + len;
    return true;
}

// The whole item at p read by Qt; false (p unchanged) when it is not all there.
bool QtItem(const uchar*& p, const uchar* end, QCborValue& out) {
    // fromRawData does not copy, so the bytes must stay in place while r reads them. An item cut
    // off at the end is decoded again from its start on the next try.
    QCborStreamReader r(QByteArray::fromRawData(reinterpret_cast<const char*>(p), int(end - p)));
    out = QCborValue::fromCbor(r);
    const QCborError e = r.lastError();
    if (e == QCborError::EndOfFile) return false;
    if (e != QCborError::NoError) BadPacket(e.toString());
    p += r.currentOffset();
    return true;
}

bool Ascii(const uchar* s, quint64 n) {
    for (quint64 i = 0; i < n; ++i)
        if (s[i] >= 0x80) return false;
    return true;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool Utf8Valid(const uchar* s, quint64 n) {
    quint64 i = 0;
    while (i < n) {
        const uchar c = s[i];
        if (c < 0x80) { ++i; continue; }
        int len;
        quint32 cp;
        // C0 and C1 could only begin overlong two-byte forms, so leaving them out here covers that
        // length. The longer forms are checked by code point further down.
        if (c >= 0xc2 && c <= 0xdf) { len = 2; cp = c & 0x1f; }
        else if (c >= 0xe0 && c <= 0xef) { len = 3; cp = c & 0x0f; }
        else if (c >= 0xf0 && c <= 0xf4) { len = 4; cp = c & 0x07; }
        else return false;
        if (n - i < quint64(len)) return false;
        for (int k = 1; k < len; ++k) {
            if ((s[i + k] & 0xc0) != 0x80) return false;
            cp = cp << 6 | (s[i + k] & 0x3f);
        }
        // Examples: E0 80 80 decodes to 0, which is below 0x800 and so overlong; ED A0 80 decodes
        // to 0xD800, a surrogate. Both are refused.
        if ((len == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)))
            return false;
        i += quint64(len);
    }
    return true;
}

// "yyyy-MM-ddTHH:mm:ss.zzzZ", the form every server writes, as
// FastIsoDateTime reads it; false for anything else.
bool CanonicalDays(const uchar* t, double& out) {
    // The caller must provide 24 readable bytes. Each separator moves on to the next number, so
    // "2024-03-05T14:30:00.250Z" fills f with 2024, 3, 5, 14, 30, 0, 250. The ranges are left to
    // the two encode calls.
    static const char pattern[] = "dddd-dd-ddTdd:dd:dd.dddZ";
    int f[7] = {0, 0, 0, 0, 0, 0, 0};
    int k = 0;
    for (int i = 0; i < 24; ++i) {
        if (pattern[i] == 'd') {
            if (t[i] < '0' || t[i] > '9') return false;
            f[k] = f[k] * 10 + (t[i] - '0');
        } else if (t[i] != uchar(pattern[i])) {
            return false;
        } else {
            ++k;
        }
    }
    TDateTime date, time;
    if (!TryEncodeDate(f[0], f[1], f[2], date) || !TryEncodeTime(f[3], f[4], f[5], f[6], time)) return false;
    out = date.Value() >= 0 ? date.Value() + time.Value() : date.Value() - time.Value();
    return true;
}

} // namespace

// The state kept between two Read calls. `step` says what comes next in the packet, and the
// counters say how far the current map or list has been read, so a packet may arrive in blocks of
// any size.
struct TCborPacketReader::TState {
    TFieldDefs& defs;
    // Rows go into the store; a reader for a row list converts them at the
    // end of each read.
    TRowStore ownStore;
    // Either ownStore or the caller's store. Since it can refer to a member of this same object, a
    // TState must not be copied or moved. Members are initialized in the order declared, so
    // ownStore has to stay above store and writer.
    TRowStore& store;
    // Set only by the constructor for a row list; Hand and Finish use it to tell the two kinds of
    // reader apart.
    std::vector<TRecord>* rows = nullptr;
    TRowStore::TRowWriter writer;
    enum Step { MapHead, Key, Skip, Fields, LateRows, RowsHead, Row, End };
    Step step = MapHead;
    bool null = false, haveFields = false;
    qint64 keys = -1, keysRead = 0;   // -1: open length
    qint64 rowCount = -1, rowsRead = 0;
    // Rows that came before the fields. Their column types are not known yet, so they wait here as
    // a Qt value until Finish.
    QCborValue lateRows;
    QVector<TFieldType> types;
    QVector<char> text;   // per column: a string type
    // Repeated date-times of a column are read once.
    std::vector<std::array<uchar, 24>> lastStamp;
    // Tells whether the column has a remembered stamp at all. The memory is per column because the
    // stored value depends on the column type: the same text gives a whole day in a date column
    // and a fraction in a time column.
    std::vector<char> haveStamp;
    QVector<double> lastStampValue;

    TState(TFieldDefs& d, std::vector<TRecord>& r) : defs(d), store(ownStore), rows(&r), writer(ownStore) {}
    TState(TFieldDefs& d, TRowStore& s) : defs(d), store(s), writer(s) {}

    // Runs before any row is stored, since the store and the value readers need the column types.
    // It also forgets the remembered stamps, which belong to the former columns.
    void SetFields(const QCborValue& f) {
        if (!f.isArray()) BadPacket(QStringLiteral("falta la lista de campos"));
        defs = FieldDefsFromCbor(f.toArray());
        const int cols = defs.Count();
        types.resize(cols);
        text.resize(cols);
        for (int c = 0; c < cols; ++c) {
            types[c] = defs[c].DataType;
            text[c] = IsStringType(types[c]);
        }
        store.Reset(types);
        lastStamp.assign(size_t(cols), {});
        haveStamp.assign(size_t(cols), 0);
        lastStampValue = QVector<double>(cols);
        haveFields = true;
    }

    // Rows stored so far into the row list, when there is one.
    void Hand() {
        // Empties the reader's own store after each Read, so that it never holds more than the
        // rows of one block. A reader working on the caller's store has nothing to pass on.
        if (!rows || store.Count() == 0) return;
        rows->reserve(rows->size() + size_t(store.Count()));
        for (int id = 0; id < store.Count(); ++id) rows->push_back(store.Row(id));
        store.Reset(types);
    }

    // A tagged value of column c; q is past its head.
    bool TaggedValue(const uchar*& p, const uchar* q, const uchar* end, quint64 arg, int c) {
        const TFieldType type = types[c];
        // 0x78 is the head of a text whose length follows in one byte, the shortest head for 24
        // characters. The length byte is compared only after the check that it has arrived.
        if (arg == 0 && q < end && *q == 0x78 && IsDateTimeType(type)) {
            // tag 0 with a 24-byte text: the canonical date-time, most likely
            if (end - q < 2) return false;
            if (q[1] == 24) {
                if (end - q < 26) return false;
                const uchar* t = q + 2;
                std::array<uchar, 24>& last = lastStamp[size_t(c)];
                if (haveStamp[size_t(c)] && std::memcmp(last.data(), t, 24) == 0) {
                    writer.SetDouble(c, lastStampValue[c]);
                    p = t + 24;
                    return true;
                }
                double days;
                if (CanonicalDays(t, days)) {
                    // The value is cut to the column type before it is remembered, so a repeated
                    // stamp can be stored with no further work. A text that fails to parse is not
                    // remembered.
                    const double raw = type == ftDate ? DateOf(TDateTime(days)).Value()
                                       : type == ftTime ? TimeOf(TDateTime(days)).Value() : days;
                    writer.SetDouble(c, raw);
                    std::memcpy(last.data(), t, 24);
                    haveStamp[size_t(c)] = 1;
                    lastStampValue[c] = raw;
                    p = t + 24;
                    return true;
                }
            }
        }
        // Any other tag: as the tag with its value read by Qt.
        const uchar* inner = q;
        // Tag and value are put together again because RawFromCbor tells a Unix time from other
        // values by its tag. Tagged text with tag 0 goes straight to DateFromText.
        QCborValue v;
        if (!QtItem(inner, end, v)) return false;
        if (arg == 0 && v.isString()) writer.SetVariant(c, DateFromText(v.toString(), type));
        else writer.SetVariant(c, RawFromCbor(QCborValue(QCborTag(arg), v), type));
        p = inner;
        return true;
    }

    // A value of column c as Qt reads it.
    bool QtValue(const uchar*& p, const uchar* end, int c) {
        const TFieldType type = types[c];
        QCborValue v;
        const uchar* r = p;
        if (!QtItem(r, end, v)) return false;
        p = r;
        if (v.isString()) {
            const QString s = v.toString();
            if (IsStringType(type)) {
                // Nothing is written for an empty string, which leaves the column null, the same
                // result as in RawFromCbor.
                if (!s.isEmpty()) writer.SetVariant(c, s);
            } else {
                writer.SetVariant(c, Text(s, type));
            }
            return true;
        }
        writer.SetVariant(c, RawFromCbor(v, type));
        return true;
    }

    // One value of column c (type known) into the row being written; false
    // when it is not all there.
    bool Value(const uchar*& p, const uchar* end, int c) {
        const TFieldType type = types[c];
        const uchar* q = p;
        int major, info;
        quint64 arg;
        if (!ReadHead(q, end, major, info, arg)) return false;
        switch (major) {
        case 0:
        case 1: {
            // CBOR stores a negative number as -1 - arg: arg 0 is -1, and the largest arg let
            // through gives the lowest qint64. Integers beyond qint64 in either direction are left
            // to Qt.
            if (major == 1 && arg > quint64(std::numeric_limits<qint64>::max())) break;
            const qint64 n = major == 0 ? qint64(arg) : -qint64(arg) - 1;
            if (major == 0 && arg > quint64(std::numeric_limits<qint64>::max())) break;
            p = q;
            // Only a number that fits the column is stored directly. One that does not, such as
            // 40000 in a smallint column, goes the general way through ToRawValue, as it would
            // outside the fast reader.
            if ((type == ftSmallint && n >= -32768 && n <= 32767) || (type == ftInteger && n >= INT_MIN && n <= INT_MAX)
                || type == ftLargeint)
                writer.SetInt(c, n);
            else if (IsFloatType(type))
                writer.SetDouble(c, double(n));
            else
                writer.SetVariant(c, RawFromCbor(QCborValue(n), type));
            return true;
        }
        case 3: {
            if (info == 31) break;   // in parts: Qt reads it
            // Comparing with the bytes at hand comes before the cast to int, so a huge declared
            // length only asks for more data and never turns into a wrong n.
            if (arg > quint64(end - q)) return false;
            const char* text = reinterpret_cast<const char*>(q);
            const int n = int(arg);
            const bool ascii = Ascii(q, arg);
            // Plain ASCII suits every column type. Other text is taken directly only for string
            // columns and only when well formed; the fromLatin1 call below relies on this, as it
            // would misread multi-byte characters.
            if (!ascii && !(this->text[c] && Utf8Valid(q, arg))) break;   // Qt checks the UTF-8
            p = q + arg;
            if (this->text[c]) writer.SetText(c, text, n, ascii);
            else writer.SetVariant(c, Text(QString::fromLatin1(text, n), type));
            return true;
        }
        case 6:
            return TaggedValue(p, q, end, arg, c);
        case 7:
            if (info == 22 || info == 23 || (info < 24 && info != 20 && info != 21)) {
                // null, undefined; other simple values carry nothing
                p = q;
                return true;
            }
            if (info == 27) {
                double d;
                // ReadHead has already put the eight bytes together as a number, so its bits are
                // the double in the machine's own order: 0x3FF8000000000000 is 1.5.
                std::memcpy(&d, &arg, sizeof d);
                p = q;
                if (IsFloatType(type)) writer.SetDouble(c, d);
                else writer.SetVariant(c, RawFromCbor(QCborValue(d), type));
                return true;
            }
            if (info == 20 || info == 21) {
                p = q;
                if (type == ftBoolean) writer.SetBool(c, info == 21);
                else writer.SetVariant(c, RawFromCbor(QCborValue(info == 21), type));
                return true;
            }
            break;
        default:
            break;
        }
        // Bytes, half and single floats, containers, texts in
        // parts or not UTF-8: the value as Qt reads it.
        return QtValue(p, end, c);
    }

    static QVariant Text(const QString& s, TFieldType type) {
        if (IsDateTimeType(type)) return DateFromText(s, type);
        return RawFromCbor(QCborValue(s), type);
    }

    // One row into the store; false (p unchanged) when it is not all there.
    bool ReadRow(const uchar*& p, const uchar* end) {
        // Works on a copy of the position. If the row is cut off, End is not called, p stays at
        // the row's head, and the next call reads the row again from its first value.
        const uchar* q = p;
        int major, info;
        quint64 arg;
        if (!ReadHead(q, end, major, info, arg)) return false;
        if (major != 4) BadPacket(QStringLiteral("una fila no es una lista"));
        const bool open = info == 31;
        const int cols = defs.Count();
        writer.Begin();
        for (quint64 i = 0; open || i < arg; ++i) {
            if (open) {
                if (q >= end) return false;
                if (*q == 0xff) {
                    ++q;
                    break;
                }
            }
            // Values beyond the known columns are read and dropped, since their length must still
            // be passed over. A row with too few values leaves its last columns null.
            if (i < quint64(cols)) {
                if (!Value(q, end, int(i))) return false;
            } else {
                QCborValue skipped;
                if (!QtItem(q, end, skipped)) return false;
            }
        }
        writer.End();
        p = q;
        return true;
    }

    // The head of a map or list (major type `wanted`) at p: its count, -1
    // for an open length, Absent for a null in its place; false when more
    // bytes are needed.
    static constexpr qint64 Absent = -2;
    static bool ContainerHead(const uchar*& p, const uchar* end, int wanted, const QString& what, qint64& count) {
        if (p >= end) return false;
        // The one-byte CBOR forms of null and undefined.
        if (*p == 0xf6 || *p == 0xf7) {
            ++p;
            count = Absent;
            return true;
        }
        const uchar* q = p;
        int major, info;
        quint64 arg;
        if (!ReadHead(q, end, major, info, arg)) return false;
        if (major != wanted) BadPacket(what);
        // Limited to the qint64 range, because a larger count would turn negative in the cast and
        // could be taken for an open length or Absent.
        count = info == 31 ? -1 : qint64(qMin<quint64>(arg, quint64(std::numeric_limits<qint64>::max())));
        p = q;
        return true;
    }

    // Whether a map or list of `count` items (-1: open length) ends after
    // `read` of them, taking the break of an open one; false when the bytes
    // end before it can tell.
    static bool ContainerEnd(const uchar*& p, const uchar* end, qint64 count, qint64 read, bool& ended) {
        // A counted container can end without another byte: after 2 of 2 items it reports the end
        // even when p equals end. With items still due and no bytes left it returns false, and the
        // caller waits.
        if (count >= 0) {
            ended = read == count;
            return ended || p < end;
        }
        if (p >= end) return false;
        ended = *p == 0xff;
        if (ended) ++p;
        return true;
    }

    // As much as the bytes hold; false when more are needed.
    bool Step(const uchar*& p, const uchar* end) {
        // Does one step of the packet and moves p past complete items only. The outer map goes
        // MapHead, then Key and a value step in turn, then End.
        switch (step) {
        case MapHead:
            if (!ContainerHead(p, end, 5, QStringLiteral("no es un mapa"), keys)) return false;
            null = keys == Absent;
            step = null ? End : Key;
            return true;
        case Key: {
            bool ended = false;
            if (!ContainerEnd(p, end, keys, keysRead, ended)) return false;
            if (ended) {
                step = End;
                return true;
            }
            const uchar* q = p;
            QCborValue key;
            if (!QtItem(q, end, key)) return false;
            p = q;
            ++keysRead;
            // A key that is not text gets an empty name and is skipped with its value, just like
            // an unknown key, so extra entries in a packet do no harm.
            const QString name = key.isString() ? key.toString() : QString();
            if (name == QLatin1String("fields")) step = Fields;
            else if (name == QLatin1String("rows")) step = haveFields ? RowsHead : LateRows;
            else step = Skip;
            return true;
        }
        case Skip:
        case Fields:
        case LateRows: {
            const uchar* q = p;
            QCborValue v;
            if (!QtItem(q, end, v)) return false;
            p = q;
            if (step == Fields) SetFields(v);
            else if (step == LateRows) lateRows = v;
            step = Key;
            return true;
        }
        case RowsHead:
            if (!ContainerHead(p, end, 4, QStringLiteral("las filas no son una lista"), rowCount)) return false;
            // A count beyond what can arrive is not reserved in full.
            if (rowCount > 0 && rows) rows->reserve(size_t(qMin<qint64>(rowCount, 1 << 20)));
            rowsRead = 0;
            // A null in place of the row list counts as no rows.
            step = rowCount == Absent ? Key : Row;
            return true;
        case Row:
            // Stays in this step for as long as rows are complete. rowsRead lives in the state, so
            // after a cut-off row the count goes on where it stopped.
            for (;;) {
                bool ended = false;
                if (!ContainerEnd(p, end, rowCount, rowsRead, ended)) return false;
                if (ended) {
                    step = Key;
                    return true;
                }
                if (!ReadRow(p, end)) return false;
                ++rowsRead;
            }
        case End:
            return false;
        }
        return false;
    }

    void Finish() {
        // A null packet is not an error here: the caller asks Null() and decides.
        if (null) return;
        if (!haveFields) BadPacket(QStringLiteral("falta la lista de campos"));
        if (lateRows.isArray()) {
            for (const QCborValue& rv : lateRows.toArray()) {
                if (!rv.isArray()) BadPacket(QStringLiteral("una fila no es una lista"));
                const QCborArray a = rv.toArray();
                // Same rule as ReadRow: missing values stay null and surplus ones are ignored.
                TRecord rec(defs.Count());
                for (int c = 0; c < defs.Count() && c < a.size(); ++c) rec[c] = RawFromCbor(a.at(c), types[c]);
                store.Append(rec);
            }
            lateRows = QCborValue();
        }
        // Only the caller's store is trimmed; the reader's own one is emptied by Hand right after
        // this.
        if (!rows) store.Trim();
    }
};

// The reader keeps references to both targets, so they must outlive it. Clearing them first means
// that nothing of an earlier load remains if the packet turns out to be null.
TCborPacketReader::TCborPacketReader(TFieldDefs& defs, std::vector<TRecord>& rows)
    : d(std::make_unique<TState>(defs, rows)) {
    defs.Clear();
    rows.clear();
}

TCborPacketReader::TCborPacketReader(TFieldDefs& defs, TRowStore& rows)
    : d(std::make_unique<TState>(defs, rows)) {
    defs.Clear();
    rows.Reset(QVector<TFieldType>());
}

TCborPacketReader::~TCborPacketReader() = default;

bool TCborPacketReader::Null() const { return d->null; }

// Returns how many bytes were used up. The caller must offer the rest again at the start of the
// next block: if 1000 bytes are given and the last row begins at 940 but is cut off, the result is
// 940.
qsizetype TCborPacketReader::Read(const char* data, qsizetype size, bool& done) {
    const uchar* begin = reinterpret_cast<const uchar*>(data);
    const uchar* p = begin;
    const uchar* end = begin + size;
    while (d->step != TState::End && d->Step(p, end)) {
    }
    done = d->step == TState::End;
    // Finish has to come before Hand, since it may still store the late rows, which a row list
    // would otherwise not get.
    if (done) d->Finish();
    d->Hand();
    return p - begin;
}

namespace {

template <typename Rows> void ReadWhole(const QByteArray& bytes, TFieldDefs& defs, Rows& rows, void (*clear)(Rows&)) {
    TCborPacketReader reader(defs, rows);
    bool done = false;
    reader.Read(bytes.constData(), bytes.size(), done);
    // All the bytes are here already, so a reader that has not reached its end will not get there.
    // Rows read up to that point are in the targets by now and are cleared, so the caller does not
    // see half a packet.
    if (!done || reader.Null()) {
        defs.Clear();
        clear(rows);
        BadPacket(bytes.isEmpty() ? QStringLiteral("no es un mapa") : QStringLiteral("datos incompletos"));
    }
}

} // namespace

void ReadCborPacket(const QByteArray& bytes, TFieldDefs& defs, std::vector<TRecord>& rows) {
    // The template argument is written out because a lambda converts to a function pointer only
    // when the parameter type is already known.
    ReadWhole<std::vector<TRecord>>(bytes, defs, rows, [](std::vector<TRecord>& r) { r.clear(); });
}

void ReadCborPacket(const QByteArray& bytes, TFieldDefs& defs, TRowStore& rows) {
    ReadWhole<TRowStore>(bytes, defs, rows, [](TRowStore& r) { r.Reset(QVector<TFieldType>()); });
}

QCborArray ParamsToCbor(const TParams& params) {
    QCborArray out;
    for (int i = 0; i < params.Count(); ++i) {
        const TParam& p = params[i];
        QCborMap m;
        m.insert(QStringLiteral("name"), p.Name());
        // FieldTypeWord would turn ftUnknown into "string". The empty word lets ParamsFromCbor see
        // that no type was set and keep the one its parameter has.
        m.insert(QStringLiteral("type"), p.DataType() == ftUnknown ? QString() : FieldTypeWord(p.DataType()));
        m.insert(QStringLiteral("value"), ValueToCbor(p.Value(), p.DataType()));
        out.append(m);
    }
    return out;
}

void ParamsFromCbor(const QCborArray& array, TParams& params) {
    // Merges by name: parameters not in the array stay as they are, missing ones are created, and
    // entries without a name are skipped.
    for (const QCborValue& v : array) {
        const QCborMap m = v.toMap();
        const QString name = m.value(QStringLiteral("name")).toString();
        if (name.isEmpty()) continue;
        const TFieldType type = FieldTypeFromWord(m.value(QStringLiteral("type")).toString());
        TParam* p = params.FindParam(name);
        if (!p) p = &params.CreateParam(type, name);
        else if (type != ftUnknown) p->SetDataType(type);
        // Read with the type settled just above, so the type has to be set before the value.
        p->SetValue(ValueFromCbor(m.value(QStringLiteral("value")), p->DataType()));
    }
}

QCborMap DataSetToPacket(TDataSet& ds) {
    QList<TField*> fields;
    TFieldDefs defs;
    for (TField* f : ds.Fields()) {
        // Leaves out fields that are not backed by a data column. `fields` and `defs` grow
        // together, which keeps the values of each row in the order of the definitions.
        if (f->FieldKind() != fkData || f->FieldNo() <= 0) continue;
        fields << f;
        TFieldDef& d = defs.Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
        d.ReadOnly = f->ReadOnly();
        d.InKey = f->InKey();
    }
    QCborArray rows;
    const int n = ds.RecordCount();
    for (int r = 0; r < n; ++r) {
        // Makes row r the active one for this pass of the loop, so that RawValue of the shared
        // field objects gives the values of that row.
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
