/*
 * Encodes result values as CBOR and gathers the rows into a packet. WriteWire takes Qt variants
 * and WritePgText takes PostgreSQL's text form; both have direct routes for exact, common
 * spellings and leave the rest to ToWire or, by returning false, to the caller. TPacketSink
 * expects RowDone after each complete row and Finish once at the end. A small result comes back
 * from Finish as one packet, while a large one with a stream is sent in parts on the way.
 */
#include "WireValues_p.h"
#include "Database_p.h"
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <charconv>
#include <cmath>

namespace {

// Reads up to count bytes with no length check, so callers make sure they exist. value stays
// untouched on failure.
bool Digits(const char* s, int count, int& value)
{
    int v = 0;
    for (int i = 0; i < count; ++i) {
        const char c = s[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

// "hh:mm:ss" at s; the fraction after it, if any, is read by the caller.
bool HourMinuteSecond(const char* s, TWallClock& out)
{
    return Digits(s, 2, out.hour) && s[2] == ':' && Digits(s + 3, 2, out.minute) && s[5] == ':'
           && Digits(s + 6, 2, out.second);
}

// Qt's ISO reader takes at most four digits of the fraction and rounds
// them to milliseconds in double arithmetic, never up to the next second;
// the same steps give the same milliseconds.
bool IsoFraction(const char* s, qsizetype n, int& msec)
{
    if (n < 1)
        return false;
    for (qsizetype i = 0; i < n; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    static const double scale[] = {1.0, 10.0, 100.0, 1000.0, 10000.0};
    const int used = int(qMin<qsizetype>(n, 4));
    int digits = 0;
    Digits(s, used, digits);
    // ".123456" uses 1234 and gives 123; ".9996" would round to 1000 and is held at 999.
    msec = qMin(qRound(digits / scale[used] * 1000.0), 999);
    return true;
}

bool TimeFrom(const char* s, qsizetype n, TWallClock& out)
{
    if (n < 8 || !HourMinuteSecond(s, out))
        return false;
    out.msec = 0;
    if (n > 8) {
        if (s[8] != '.' || !IsoFraction(s + 9, n - 9, out.msec))
            return false;
    }
    return QTime::isValid(out.hour, out.minute, out.second, out.msec);
}

bool DateFrom(const char* s, TWallClock& out)
{
    return Digits(s, 4, out.year) && s[4] == '-' && Digits(s + 5, 2, out.month) && s[7] == '-'
           && Digits(s + 8, 2, out.day) && QDate::isValid(out.year, out.month, out.day);
}

bool Ascii(const char* s, int n)
{
    for (int i = 0; i < n; ++i)
        if (uchar(s[i]) >= 0x80)
            return false;
    return true;
}

bool ParseInt(const char* s, int n, qint64& out)
{
    const auto r = std::from_chars(s, s + n, out);
    return n > 0 && r.ec == std::errc() && r.ptr == s + n;
}

// Only plain decimal numbers: special words (NaN, Infinity) and any other
// spelling stay with the driver.
bool ParseDecimal(const char* s, int n, double& out)
{
    if (n <= 0)
        return false;
    for (int i = 0; i < n; ++i) {
        const char c = s[i];
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return false;
    }
    // "+1" gets past the character test, but from_chars takes no leading plus, so it returns
    // false, as does 1e400, which overflows.
    const auto r = std::from_chars(s, s + n, out);
    return r.ec == std::errc() && r.ptr == s + n && std::isfinite(out);
}

bool IsIntegerType(TColumnType t)
{
    return t == TColumnType::SmallInt || t == TColumnType::Integer || t == TColumnType::LargeInt;
}
bool IsFloatType(TColumnType t) { return t == TColumnType::Float || t == TColumnType::Currency; }
bool IsTextType(TColumnType t)
{
    return t == TColumnType::String || t == TColumnType::FixedChar || t == TColumnType::Memo;
}
bool IsDateType(TColumnType t)
{
    return t == TColumnType::Date || t == TColumnType::Time || t == TColumnType::DateTime;
}

void WriteClock(TCborWriter& w, TWallClock c, TColumnType type)
{
    if (type == TColumnType::Date)
        c.hour = c.minute = c.second = c.msec = 0;
    w.DateTime(c.year, c.month, c.day, c.hour, c.minute, c.second, c.msec);
}

// Writes a QDateTime's wall-clock fields; false when the tree would do
// something else with it (invalid, or a year the ISO text cannot carry).
bool WriteDateTime(TCborWriter& w, const QDate& d, const QTime& t, TColumnType type)
{
    if (!d.isValid() || !t.isValid() || d.year() < 1 || d.year() > 9999)
        return false;
    TWallClock c;
    c.year = d.year();
    c.month = d.month();
    c.day = d.day();
    c.hour = t.hour();
    c.minute = t.minute();
    c.second = t.second();
    c.msec = t.msec();
    WriteClock(w, c, type);
    return true;
}

} // namespace

bool ParseIsoDate(const char* s, qsizetype n, TWallClock& out)
{
    TWallClock c;
    if (n != 10 || !DateFrom(s, c))
        return false;
    out = c;
    return true;
}

bool ParseIsoTime(const char* s, qsizetype n, TWallClock& out)
{
    TWallClock c;
    if (!TimeFrom(s, n, c))
        return false;
    out = c;
    return true;
}

bool ParseIsoDateTime(const char* s, qsizetype n, TWallClock& out)
{
    TWallClock c;
    // Nineteen is ten for the date, one separator and eight for the time. A zone suffix such as
    // "+02" fails in TimeFrom, which accepts only a dot after the seconds.
    if (n < 19 || (s[10] != ' ' && s[10] != 'T') || !DateFrom(s, c) || !TimeFrom(s + 11, n - 11, c))
        return false;
    out = c;
    return true;
}

bool ParseStoredDateTime(const QString& text, TWallClock& out)
{
    // The forms ParseDateTimeText reads, in the same order, limited to the
    // exact widths (anything looser goes the slow way).
    QByteArray s = text.trimmed().toLatin1();
    s.replace('T', ' ');
    // The Z is dropped without converting the hour: the fields are taken as wall-clock time.
    if (s.endsWith('Z'))
        s.chop(1);
    const char* p = s.constData();
    const int n = s.size();
    TWallClock c;
    if (n >= 10 && DateFrom(p, c)) {
        if (n == 10) {
            out = c;
            return true;
        }
        if (n < 16 || p[10] != ' ' || !Digits(p + 11, 2, c.hour) || p[13] != ':' || !Digits(p + 14, 2, c.minute))
            return false;
        if (n > 16 && (n < 19 || p[16] != ':' || !Digits(p + 17, 2, c.second)))
            return false;
        // Cut, not rounded as in IsoFraction: ".1239" gives 123 here and 124 there. A fraction of
        // one or two decimals returns false.
        if (n > 19) {
            // Three decimals are the milliseconds; more are cut to three.
            if (n < 23 || p[19] != '.' || !Digits(p + 20, 3, c.msec))
                return false;
            for (int i = 23; i < n; ++i)
                if (p[i] < '0' || p[i] > '9')
                    return false;
        }
        if (!QTime::isValid(c.hour, c.minute, c.second, c.msec))
            return false;
        out = c;
        return true;
    }
    // A time alone has a colon at index 2, so DateFrom gave up within its first four digits and
    // left the date fields of c as they started.
    if ((n == 8 || n == 12) && HourMinuteSecond(p, c)) {
        if (n == 12 && (p[8] != '.' || !Digits(p + 9, 3, c.msec)))
            return false;
        if (!QTime::isValid(c.hour, c.minute, c.second, c.msec))
            return false;
        out = c;
        return true;
    }
    return false;
}

// Chooses by the pair of column type and variant type. A pair without a direct route, or a value
// its route rejects, such as NaN, falls to ToWire on the last line; the helpers test before they
// write, so nothing of the cell has been written by then.
void WriteWire(TCborWriter& w, const QVariant& v, TColumnType type)
{
    if (v.isNull() || !v.isValid()) {
        w.Null();
        return;
    }
    const int vt = int(v.type());
    if (IsIntegerType(type)) {
        if (vt == QMetaType::Int || vt == QMetaType::LongLong || vt == QMetaType::UInt) {
            w.Integer(v.toLongLong());
            return;
        }
    } else if (IsFloatType(type)) {
        if (vt == QMetaType::Double) {
            const double d = v.toDouble();
            if (std::isfinite(d)) {
                w.Double(d);
                return;
            }
        } else if (vt == QMetaType::Int || vt == QMetaType::LongLong || vt == QMetaType::UInt) {
            w.Double(double(v.toLongLong()));
            return;
        }
    } else if (IsTextType(type)) {
        if (vt == QMetaType::QString) {
            w.Text(v.toString());
            return;
        }
    } else if (IsDateType(type)) {
        if (vt == QMetaType::QString) {
            TWallClock c;
            if (ParseStoredDateTime(v.toString(), c)) {
                WriteClock(w, c, type);
                return;
            }
        } else if (vt == QMetaType::QDateTime) {
            const QDateTime dt = v.toDateTime();
            if (dt.isValid() && WriteDateTime(w, dt.date(), dt.time(), type))
                return;
        } else if (vt == QMetaType::QDate) {
            if (WriteDateTime(w, v.toDate(), QTime(0, 0), type))
                return;
        } else if (vt == QMetaType::QTime) {
            // The writer needs a full date, so a bare time gets 30 December 1899; in a Date column
            // only that day remains.
            if (WriteDateTime(w, QDate(1899, 12, 30), v.toTime(), type))
                return;
        }
    } else if (type == TColumnType::Boolean) {
        if (vt == QMetaType::Bool) {
            w.Bool(v.toBool());
            return;
        }
    } else if (type == TColumnType::Blob || type == TColumnType::Graphic) {
        if (vt == QMetaType::QByteArray) {
            w.Bytes(v.toByteArray());
            return;
        }
    }
    w.Value(ToWire(v, type));
}

// Both the oid and the column type must fit. False means nothing was written, so the cell can
// still be encoded another way. s needs no closing zero. A NULL has to be handled before the call,
// since n = 0 in a text column is written as an empty text.
bool WritePgText(TCborWriter& w, const char* s, int n, unsigned oid, TColumnType type)
{
    switch (oid) {
    case 20:   // int8
    case 21:   // int2
    case 23: { // int4
        qint64 i;
        if (!ParseInt(s, n, i))
            return false;
        if (IsIntegerType(type))
            w.Integer(i);
        else if (IsFloatType(type))
            w.Double(double(i));
        else if (IsTextType(type))
            w.Text(s, n);   // the server's decimal text is the number's text
        else
            return false;
        return true;
    }
    case 700:    // float4
    case 701:    // float8
    case 1700: { // numeric
        double d;
        if (!IsFloatType(type) || !ParseDecimal(s, n, d))
            return false;
        w.Double(d);
        return true;
    }
    case 16:   // bool
        if (type != TColumnType::Boolean || n < 1)
            return false;
        w.Bool(s[0] == 't');
        return true;
    case 19:     // name
    case 25:     // text
    case 1042:   // char(n)
    case 1043:   // varchar
        if (!IsTextType(type))
            return false;
        // ASCII bytes are already valid UTF-8 and can be copied as they are; other text passes
        // through QString, which replaces malformed sequences.
        if (Ascii(s, n))
            w.Text(s, n);
        else
            w.Text(QString::fromUtf8(s, n));   // as the driver reads it
        return true;
    case 1082: { // date
        TWallClock c;
        if (!IsDateType(type) || !ParseIsoDate(s, n, c))
            return false;
        WriteClock(w, c, type);
        return true;
    }
    case 1083: { // time
        TWallClock c;
        if (!IsDateType(type) || !ParseIsoTime(s, n, c))
            return false;
        WriteClock(w, c, type);
        return true;
    }
    case 1114: { // timestamp without time zone
        TWallClock c;
        if (!IsDateType(type) || !ParseIsoDateTime(s, n, c))
            return false;
        WriteClock(w, c, type);
        return true;
    }
    default:
        return false;
    }
}

TPacketSink::TPacketSink(IResultStream* stream, qint64 maxBytes)
    : m_stream(stream), m_maxBytes(maxBytes), m_writer(m_rows)
{
    // Reserved, so that emptying it after a part keeps the room.
    m_rows.reserve(int(FirstPartBytes + FirstPartBytes / 4));
}

// Serves a sink dropped in mid-stream, for example by an exception. Pending rows, perhaps half
// written, are discarded; parts go out after whole rows, so the closing mark falls between two
// rows. Before streaming began nothing was sent and nothing needs closing.
TPacketSink::~TPacketSink()
{
    if (m_streaming && !m_finished && !m_gone) {
        m_rows.resize(0);
        m_writer.Break();
        m_stream->Write(m_rows.constData(), m_rows.size());
        m_stream->End();
    }
}

bool TPacketSink::Flush()
{
    // The row count is not known yet, so the array is opened without a length and needs Break at
    // its end. The fields must be complete before this first part.
    if (!m_streaming) {
        // {"fields": [...], "rows": [ (open length) ...
        QByteArray head;
        TCborWriter h(head);
        h.MapHeader(2);
        h.Text(QStringLiteral("fields"));
        if (m_encodedFields.isEmpty()) h.Value(m_fields);
        else h.Raw(m_encodedFields);
        h.Text(QStringLiteral("rows"));
        h.OpenArrayHeader();
        m_streaming = true;
        if (!m_stream->Write(head.constData(), head.size())) {
            m_gone = true;
            return false;
        }
    }
    m_flushed += m_rows.size();
    const bool ok = m_stream->Write(m_rows.constData(), m_rows.size());
    m_rows.resize(0);
    if (!ok)
        m_gone = true;
    return ok;
}

TPacketSink::TRowState TPacketSink::RowDone()
{
    ++m_count;
    // With a limit of 1000 and 900 flushed, 100 pending bytes pass and 101 do not; zero or less
    // means no limit. The test comes before Flush, so the row that exceeds it is not sent.
    if (m_maxBytes > 0 && m_flushed + m_rows.size() > m_maxBytes)
        return TRowState::TooLarge;
    // The first part waits for FirstPartBytes, so a smaller result is not streamed by this call;
    // later parts go at a quarter of that.
    if (m_stream && m_rows.size() >= (m_streaming ? FirstPartBytes / 4 : FirstPartBytes) && !Flush())
        return TRowState::CallerGone;
    return TRowState::Ok;
}

QByteArray TPacketSink::Finish()
{
    // Set first, so the destructor does not close the array a second time.
    m_finished = true;
    if (m_streaming) {
        m_writer.Break();
        // The empty array returned from this branch means the result went through the stream, or
        // that its caller left; it is not an empty result.
        if (!Flush())
            return QByteArray();
        m_stream->End();
        return QByteArray();
    }
    // {"fields": [...], "rows": [...]}, as the map of the two would be written.
    QByteArray packet;
    packet.reserve(m_rows.size() + 64 * int((m_encodedFields.isEmpty() ? m_fields.size() : m_fieldCount) + 1));
    TCborWriter p(packet);
    p.MapHeader(2);
    p.Text(QStringLiteral("fields"));
    if (m_encodedFields.isEmpty()) p.Value(m_fields);
    else p.Raw(m_encodedFields);
    p.Text(QStringLiteral("rows"));
    // This length must match the rows in the buffer, so RowDone has to be called exactly once per
    // row.
    p.ArrayHeader(quint64(m_count));
    p.Raw(m_rows);
    return packet;
}
