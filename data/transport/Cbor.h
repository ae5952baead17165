#pragma once
// CBOR for answers too large to go through Qt's value tree comfortably (a
// fetch of many rows): a writer straight into bytes, a reader back into the
// tree, and a structure check.
//
// TCborWriter writes every item the way QCborValue::toCbor() does
// (shortest heads, definite lengths, doubles in 64 bits, date-times as tag
// 0 text), so its bytes are those of the equivalent tree.
#include "zuldar_transport_export.h"
#include <QByteArray>
#include <QCborValue>
#include <QString>

class ZULDAR_TRANSPORT_EXPORT TCborWriter {
public:
    explicit TCborWriter(QByteArray& out) : m_out(out) {}

    void ArrayHeader(quint64 count) { Head(4, count); }
    void MapHeader(quint64 count) { Head(5, count); }
    // An array whose items end with Break (a streamed list of unknown length).
    void OpenArrayHeader() { m_out.append(char(0x9f)); }
    void Break() { m_out.append(char(0xff)); }
    void Null() { m_out.append(char(0xf6)); }
    void Bool(bool b) { m_out.append(char(b ? 0xf5 : 0xf4)); }
    void Integer(qint64 n)
    {
        if (n >= 0)
            Head(0, quint64(n));
        else
            Head(1, quint64(-1 - n));
    }
    void Double(double d);
    // UTF-8 text, already valid.
    void Text(const char* utf8, qsizetype size)
    {
        Head(3, quint64(size));
        m_out.append(utf8, int(size));
    }
    void Text(const QString& s);
    void Bytes(const QByteArray& b)
    {
        Head(2, quint64(b.size()));
        m_out.append(b);
    }
    // A wall-clock date-time as QCborValue(QDateTime(..., Qt::UTC)) writes
    // it: tag 0, "yyyy-MM-ddThh:mm:ss.zzzZ". Year 1 to 9999.
    void DateTime(int year, int month, int day, int hour, int minute, int second, int msec);
    // Anything else, through Qt.
    void Value(QCborValue v) { m_out.append(v.toCbor()); }   // toCbor is not const in Qt 5
    void Raw(const QByteArray& encoded) { m_out.append(encoded); }

    QByteArray& Buffer() { return m_out; }

private:
    void Head(quint8 major, quint64 n);
    QByteArray& m_out;
};

// One CBOR item (nothing after it) as a value, the same value
// QCborValue::fromCbor gives, built faster for large arrays of plain values
// and date-times; throws Exception on bytes that are not one valid item.
ZULDAR_TRANSPORT_EXPORT QCborValue CborToValue(const QByteArray& item);

// The end offset of the one CBOR item starting at `from`, or -1 when the
// bytes are not a complete, well-formed item (only the structure is
// checked: heads, lengths, nesting up to `maxDepth`, breaks).
ZULDAR_TRANSPORT_EXPORT qsizetype CborItemEnd(const char* data, qsizetype size, qsizetype from, int maxDepth = 1024);

// A map whose values include arrays of open length (a packet that was
// streamed) written with their counts instead: the bytes the same packet
// has when written whole. Anything else comes back as it is.
ZULDAR_TRANSPORT_EXPORT QByteArray CborCountedMapArrays(const QByteArray& item);
