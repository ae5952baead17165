/*
 * Writes CBOR items straight into a byte array and turns CBOR bytes back into Qt values. Writing
 * goes through Head, which puts the major type and the length in front of the content. Reading
 * takes two passes: CborItemEnd walks the structure with bounds and depth checks, and TTreeReader
 * then builds the values without repeating those checks, so the walk has to come first. The reader
 * handles common forms itself and passes the rest to Qt. CborCountedMapArrays uses the same walk
 * to replace open arrays at the top level of a small map with counted ones.
 */
#include "Cbor.h"
#include "Exceptions.h"
#include <QCborArray>
#include <QCborMap>
#include <QDateTime>
#include <QHash>
#include <limits>
#include <QtEndian>
#include <cstring>

// Picks the shortest form that holds n: below 24 the argument sits in the low five bits of the
// first byte, otherwise 24 to 27 there announce 1, 2, 4 or 8 big-endian bytes. Head(4, 500) gives
// 0x99 0x01 0xf4, and Head(3, 24) gives 0x78 0x18 because 24 no longer fits in the first byte.
void TCborWriter::Head(quint8 major, quint64 n)
{
    const char m = char(major << 5);
    if (n < 24) {
        m_out.append(char(m | char(n)));
        return;
    }
    char buf[9];
    int len;
    if (n <= 0xff) {
        buf[0] = char(m | 24);
        buf[1] = char(n);
        len = 2;
    } else if (n <= 0xffff) {
        buf[0] = char(m | 25);
        qToBigEndian(quint16(n), buf + 1);
        len = 3;
    } else if (n <= 0xffffffffu) {
        buf[0] = char(m | 26);
        qToBigEndian(quint32(n), buf + 1);
        len = 5;
    } else {
        buf[0] = char(m | 27);
        qToBigEndian(n, buf + 1);
        len = 9;
    }
    m_out.append(buf, len);
}

void TCborWriter::Double(double d)
{
    char buf[9];
    buf[0] = char(0xfb);
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    qToBigEndian(bits, buf + 1);
    m_out.append(buf, 9);
}

// The head carries the length in UTF-8 bytes, which equals the QChar count just for ASCII text.
// That case is written in place with no temporary; otherwise the text is converted first and the
// length taken from the result, since "año" has three QChars but four bytes.
void TCborWriter::Text(const QString& s)
{
    const QChar* p = s.constData();
    const int n = s.size();
    bool ascii = true;
    for (int i = 0; i < n && ascii; ++i)
        ascii = p[i].unicode() < 0x80;
    if (ascii) {
        Head(3, quint64(n));
        const qsizetype at = m_out.size();
        m_out.resize(int(at + n));
        char* out = m_out.data() + at;
        for (int i = 0; i < n; ++i)
            out[i] = char(p[i].unicode());
        return;
    }
    const QByteArray utf8 = s.toUtf8();
    Text(utf8.constData(), utf8.size());
}

void TCborWriter::DateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    char t[24];
    // Fills a fixed-width column from its last digit back, so short values get leading zeros:
    // put(20, 7, 3) writes "007". Digits beyond the width are dropped, so keeping values in range
    // is the caller's duty.
    const auto put = [&t](int at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i) {
            t[at + i] = char('0' + value % 10);
            value /= 10;
        }
    };
    put(0, year, 4);
    t[4] = '-';
    put(5, month, 2);
    t[7] = '-';
    put(8, day, 2);
    t[10] = 'T';
    put(11, hour, 2);
    t[13] = ':';
    put(14, minute, 2);
    t[16] = ':';
    put(17, second, 2);
    t[19] = '.';
    put(20, msec, 3);
    t[23] = 'Z';
    // Tag 0 (0xc0) and the text head 0x78 0x18 make the item 27 bytes long, the exact shape
    // CanonicalDateTime looks for when reading. The buffer has no terminator, hence the explicit
    // length.
    Head(6, 0);
    Text(t, 24);
}

namespace {

// Reads the head at p: major type, additional info and argument.
bool ReadHead(const uchar*& p, const uchar* end, int& major, int& info, quint64& arg)
{
    if (p >= end)
        return false;
    major = *p >> 5;
    info = *p & 0x1f;
    ++p;
    if (info < 24) {
        arg = quint64(info);
        return true;
    }
    int len;
    switch (info) {
    case 24: len = 1; break;
    case 25: len = 2; break;
    case 26: len = 4; break;
    case 27: len = 8; break;
    case 31: arg = 0; return major >= 2 && major != 6;   // indefinite: strings, arrays, maps, break
    default: return false;                                  // 28-30 are reserved
    }
    if (end - p < len)
        return false;
    arg = 0;
    for (int i = 0; i < len; ++i)
        arg = (arg << 8) | p[i];
    p += len;
    return true;
}

// Moves p past one complete item, descending into arrays, maps and tags with one level less of
// depth each time; the limit bounds the recursion on deeply nested input. After a false result p
// may stand anywhere inside the item, so callers give up at that point.
bool SkipItem(const uchar*& p, const uchar* end, int depth)
{
    if (depth <= 0)
        return false;
    int major, info;
    quint64 arg;
    if (!ReadHead(p, end, major, info, arg))
        return false;
    switch (major) {
    case 0:
    case 1:
        return true;
    case 2:
    case 3:
        if (info == 31) {
            // Chunks of the same major type, then the break.
            for (;;) {
                if (p >= end)
                    return false;
                if (*p == 0xff) {
                    ++p;
                    return true;
                }
                int cm, ci;
                quint64 ca;
                if (!ReadHead(p, end, cm, ci, ca) || cm != major || ci == 31)
                    return false;
                if (ca > quint64(end - p))
                    return false;
                p += ca;
            }
        }
        if (arg > quint64(end - p))
            return false;
        p += arg;
        return true;
    case 4:
    case 5: {
        if (info == 31) {
            for (;;) {
                if (p >= end)
                    return false;
                if (*p == 0xff) {
                    ++p;
                    return true;
                }
                if (!SkipItem(p, end, depth - 1))
                    return false;
                // A break in place of the value fails here, because SkipItem does not accept 0xff
                // as an item; an open map can therefore end only after whole pairs.
                if (major == 5 && !SkipItem(p, end, depth - 1))
                    return false;
            }
        }
        // Every item takes at least one byte: a count beyond the bytes left
        // is malformed, and the loop below stays bounded.
        const quint64 items = major == 5 ? arg * 2 : arg;
        // arg is tested on its own as well because doubling can wrap: a map count of 2^63 gives
        // items = 0, which the second test alone would let through.
        if (arg > quint64(end - p) || items > quint64(end - p))
            return false;
        for (quint64 i = 0; i < items; ++i)
            if (!SkipItem(p, end, depth - 1))
                return false;
        return true;
    }
    case 6:
        return SkipItem(p, end, depth - 1);
    default:   // 7: simple values and floats; a lone break is not an item
        return info != 31;
    }
}

} // namespace

qsizetype CborItemEnd(const char* data, qsizetype size, qsizetype from, int maxDepth)
{
    if (from < 0 || from >= size)
        return -1;
    const uchar* p = reinterpret_cast<const uchar*>(data) + from;
    const uchar* end = reinterpret_cast<const uchar*>(data) + size;
    if (!SkipItem(p, end, maxDepth))
        return -1;
    return p - reinterpret_cast<const uchar*>(data);
}

namespace {

// Builds the value tree of an item that CborItemEnd found well-formed.
// Arrays and the plain scalars are built here; every date-time text is
// read once per distinct value and shared after that (Qt parses and
// rewrites each one, the dearest part of a packet's rows); anything else
// is read by Qt from its own bytes.
class TTreeReader {
public:
    TTreeReader(const char* data, qsizetype size)
        : m_begin(reinterpret_cast<const uchar*>(data)), m_end(m_begin + size) {}

    // Builds the item at p and leaves p just past it. Read does no bounds checks of its own:
    // CborItemEnd has already proved that the lengths fit and has rejected the reserved info
    // values 28 to 30.
    QCborValue Read(const uchar*& p)
    {
        const uchar head = *p;
        const int major = head >> 5;
        const int info = head & 0x1f;
        if (info == 31) {
            if (major == 4)
                return ReadArray(p, -1);
            if (major == 5)
                return ReadMap(p, -1);
            return ByQt(p);
        }
        const uchar* q = p;
        const quint64 arg = Argument(q, info);
        switch (major) {
        case 0:
            // Arguments above the qint64 range are left to Qt, which decides how to represent
            // them. Below that, major type 1 stands for -1 - n, so an argument of 0 is -1 and the
            // largest accepted one gives the lowest qint64.
            if (arg > quint64(std::numeric_limits<qint64>::max()))
                return ByQt(p);
            p = q;
            return QCborValue(qint64(arg));
        case 1:
            if (arg > quint64(std::numeric_limits<qint64>::max()))
                return ByQt(p);
            p = q;
            return QCborValue(-1 - qint64(arg));
        case 2: {
            const char* b = reinterpret_cast<const char*>(q);
            p = q + arg;
            return QCborValue(QByteArray(b, int(arg)));
        }
        case 3:
            for (quint64 i = 0; i < arg; ++i)
                if (q[i] >= 0x80)
                    return ByQt(p);   // Qt checks the UTF-8
            p = q + arg;
            return QCborValue(QLatin1String(reinterpret_cast<const char*>(q), int(arg)));
        case 4:
            p = q;
            return ReadArray(p, qint64(arg));
        case 5:
            return ReadMap(p, qint64(arg));
        case 6:
            if (arg == 0)
                return DateTime(p);
            return ByQt(p);
        case 7:
            switch (info) {
            case 20: ++p; return QCborValue(false);
            case 21: ++p; return QCborValue(true);
            case 22: ++p; return QCborValue(QCborValue::Null);
            case 23: ++p; return QCborValue(QCborValue::Undefined);
            case 27: {
                quint64 bits = arg;
                double d;
                std::memcpy(&d, &bits, sizeof d);
                p = q;
                return QCborValue(d);
            }
            default:
                return ByQt(p);
            }
        default:
            return ByQt(p);
        }
    }

private:
    static quint64 Argument(const uchar*& q, int info)
    {
        ++q;
        if (info < 24)
            return quint64(info);
        // Info 24 to 27 gives 1, 2, 4 or 8 bytes, so 26 is 1 << 2 = 4. Info 31 must not reach this
        // line: Read branches off before it, and ReadMap passes 0 for an open map.
        const int len = 1 << (info - 24);
        quint64 v = 0;
        for (int i = 0; i < len; ++i)
            v = (v << 8) | q[i];
        q += len;
        return v;
    }

    // A negative count means an open array, with p on the head byte and a 0xff to step over at the
    // end; with a real count p is already past the head.
    QCborValue ReadArray(const uchar*& p, qint64 count)
    {
        QCborArray a;
        if (count < 0) {
            ++p;
            while (*p != 0xff)
                a.append(Read(p));
            ++p;
        } else {
            for (qint64 i = 0; i < count; ++i)
                a.append(Read(p));
        }
        return a;
    }

    // Small maps only (field lists, the packet itself): a key is looked up
    // before it goes in, and a map with a key twice is left to Qt, which
    // keeps both. Larger maps go to Qt whole.
    QCborValue ReadMap(const uchar*& p, qint64 count)
    {
        const int small = 64;
        if (count > small)
            return ByQt(p);
        const uchar* start = p;
        Argument(p, count < 0 ? 0 : *p & 0x1f);   // past the head
        QCborMap m;
        for (qint64 i = 0; count < 0 ? *p != 0xff : i < count; ++i) {
            if (i == small) {
                p = start;
                return ByQt(p);
            }
            const QCborValue key = Read(p);
            QCborValue value = Read(p);
            if (m.contains(key)) {
                p = start;
                return ByQt(p);
            }
            m.insert(key, value);
        }
        if (count < 0)
            ++p;
        return m;
    }

    QCborValue DateTime(const uchar*& p)
    {
        const qsizetype end = CborItemEnd(reinterpret_cast<const char*>(m_begin), m_end - m_begin, p - m_begin);
        // The key borrows the item's bytes, so a lookup copies nothing. The key stored in the hash
        // further down is a deep copy, which lets m_dates own its keys instead of pointing into
        // the caller's buffer.
        const QByteArray key = QByteArray::fromRawData(reinterpret_cast<const char*>(p), int(end - (p - m_begin)));
        if (m_shareDates) {
            const auto it = m_dates.constFind(key);
            if (it != m_dates.constEnd()) {
                ++m_hits;
                p = m_begin + end;
                return *it;
            }
        }
        QCborValue v = CanonicalDateTime(key);
        if (v.isUndefined())
            v = ByQt(p);
        p = m_begin + end;
        if (m_shareDates) {
            // Sharing pays when values repeat (audit stamps of a batch, the
            // dates of a range); with all of them different it only costs.
            if (++m_misses > 512 && m_misses > 4 * m_hits) {
                // Reached at the 513th miss when there were at most 128 hits, as 513 > 4 * 128;
                // with 129 hits sharing goes on and is judged again at the next miss.
                m_shareDates = false;
                m_dates.clear();
            } else {
                if (m_dates.size() >= 4096)
                    m_dates.clear();
                m_dates.insert(QByteArray(key.constData(), key.size()), v);
            }
        }
        return v;
    }

    // Tag 0 with the text QCborValue(QDateTime) itself writes for a UTC
    // value ("yyyy-MM-ddThh:mm:ss.zzzZ"): built from its fields, which gives
    // what Qt's reader gives. Undefined for any other text.
    static QCborValue CanonicalDateTime(const QByteArray& item)
    {
        const QCborValue none(QCborValue::Undefined);
        if (item.size() != 27 || uchar(item[0]) != 0xc0 || uchar(item[1]) != 0x78 || uchar(item[2]) != 24)
            return none;
        const char* t = item.constData() + 3;
        static const char pattern[] = "dddd-dd-ddTdd:dd:dd.dddZ";
        int f[7] = {0, 0, 0, 0, 0, 0, 0};
        int k = 0;
        // Digits accumulate in f[k] and a separator moves k on, so a text ending in ".007Z" leaves
        // 7 in f[6]. A missing digit or a separator out of place returns Undefined, and DateTime
        // then asks Qt.
        for (int i = 0; i < 24; ++i) {
            if (pattern[i] == 'd') {
                if (t[i] < '0' || t[i] > '9')
                    return none;
                f[k] = f[k] * 10 + (t[i] - '0');
            } else if (t[i] != pattern[i]) {
                return none;
            } else {
                ++k;
            }
        }
        const QDate date(f[0], f[1], f[2]);
        const QTime time(f[3], f[4], f[5], f[6]);
        if (!date.isValid() || !time.isValid())
            return none;
        return QCborValue(QDateTime(date, time, Qt::UTC));
    }

    // Lets Qt read one item and sets p to the end found by CborItemEnd. The structure is already
    // known to be well-formed, so the exception is for what Qt checks beyond it, such as invalid
    // UTF-8 in a text.
    QCborValue ByQt(const uchar*& p)
    {
        const qsizetype from = p - m_begin;
        const qsizetype end = CborItemEnd(reinterpret_cast<const char*>(m_begin), m_end - m_begin, from);
        QCborParserError error;
        QCborValue v = QCborValue::fromCbor(
            QByteArray::fromRawData(reinterpret_cast<const char*>(p), int(end - from)), &error);
        if (error.error != QCborError::NoError)
            throw Exception(QStringLiteral("Datos CBOR no válidos: %1")
                                .arg(error.errorString()));
        p = m_begin + end;
        return v;
    }

    const uchar* m_begin;
    const uchar* m_end;
    QHash<QByteArray, QCborValue> m_dates;
    bool m_shareDates = true;
    qint64 m_hits = 0, m_misses = 0;
};

} // namespace

QCborValue CborToValue(const QByteArray& item)
{
    const qsizetype end = CborItemEnd(item.constData(), item.size(), 0);
    // Fails for a broken item (-1) and for bytes left after a complete one. Qt parses the bytes
    // again just to supply an error text; when it reports none, the plain message is used.
    if (end != item.size()) {
        QCborParserError error;
        QCborValue::fromCbor(item, &error);
        throw Exception(error.error != QCborError::NoError
                            ? QStringLiteral("Datos CBOR no válidos: %1").arg(error.errorString())
                            : QStringLiteral("Datos CBOR no válidos"));
    }
    TTreeReader reader(item.constData(), item.size());
    const uchar* p = reinterpret_cast<const uchar*>(item.constData());
    return reader.Read(p);
}

// Copies the map while counting the items of open arrays that are direct values. For a1 61 61 9f
// 01 02 ff the key ends at 3, two items are counted up to the break at 6, and the result is a1 61
// 61 82 01 02. Open arrays nested deeper keep their form, and input found malformed on the way is
// returned unchanged.
QByteArray CborCountedMapArrays(const QByteArray& item)
{
    const char* data = item.constData();
    const qsizetype size = item.size();
    if (size < 1 || (uchar(data[0]) >> 5) != 5 || (uchar(data[0]) & 0x1f) >= 24)
        return item;   // small definite maps only (packets)
    const int pairs = uchar(data[0]) & 0x1f;
    QByteArray out;
    TCborWriter w(out);
    qsizetype pos = 1;
    bool changed = false;
    for (int i = 0; i < pairs; ++i) {
        const qsizetype keyEnd = CborItemEnd(data, size, pos);
        if (keyEnd < 0 || keyEnd >= size)
            return item;
        if (uchar(data[keyEnd]) != 0x9f) {
            const qsizetype valueEnd = CborItemEnd(data, size, keyEnd);
            if (valueEnd < 0)
                return item;
            if (changed)
                out.append(data + pos, int(valueEnd - pos));
            pos = valueEnd;
            continue;
        }
        if (!changed) {
            out.reserve(int(size));
            out.append(data, int(pos));
            changed = true;
        }
        out.append(data + pos, int(keyEnd - pos));
        quint64 count = 0;
        qsizetype at = keyEnd + 1;
        while (at < size && uchar(data[at]) != 0xff) {
            at = CborItemEnd(data, size, at);
            if (at < 0)
                return item;
            ++count;
        }
        if (at >= size)
            return item;
        w.ArrayHeader(count);
        out.append(data + keyEnd + 1, int(at - keyEnd - 1));
        pos = at + 1;
    }
    if (!changed)
        return item;
    out.append(data + pos, int(size - pos));
    return out;
}
