#pragma once
// Engine values written straight into an encoded packet. Each writer gives
// exactly the bytes of ToWire(value, type).toCbor() for the values it takes,
// without building a QCborValue (a fetch writes millions of them).
#include "Catalog_p.h"
#include "Cbor.h"
#include "Rpc.h"
#include <QCborArray>
#include <QVariant>

// Date and time fields as written, no zone.
struct TWallClock {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, msec = 0;
};

// The ISO forms PostgreSQL writes ("2026-05-09", "12:34:56.123456",
// "2026-05-09 12:34:56.5"); fractions become milliseconds the way Qt's ISO
// reader takes them. False for any other text or an impossible date.
bool ParseIsoDate(const char* s, qsizetype n, TWallClock& out);
bool ParseIsoTime(const char* s, qsizetype n, TWallClock& out);
bool ParseIsoDateTime(const char* s, qsizetype n, TWallClock& out);

// The date-time texts SQLite keeps (see ParseDateTimeText), read without
// going through local time. False for a form it does not cover; the caller
// then uses ParseDateTimeText.
bool ParseStoredDateTime(const QString& text, TWallClock& out);

// The packet {"fields", "rows"} of a fetch, written as its rows are read.
// Rows collect in a buffer; a packet that stays within the first part is
// written whole at the end, with definite lengths (the bytes of its value
// tree). Past it, with a stream, the packet goes out as it grows, its rows
// as an array of open length, and the buffer is reused.
class TPacketSink {
public:
    enum class TRowState { Ok, TooLarge, CallerGone };
    static constexpr qint64 FirstPartBytes = 1 << 20;

    // maxBytes: the rows' limit (0: none); stream may be null.
    TPacketSink(IResultStream* stream, qint64 maxBytes);
    // A sink that streamed and did not finish closes what it wrote, so the
    // error that follows has a whole answer to follow.
    ~TPacketSink();
    TPacketSink(const TPacketSink&) = delete;
    TPacketSink& operator=(const TPacketSink&) = delete;

    // Where a row goes: its array head and its values, then RowDone.
    TCborWriter& Writer() { return m_writer; }
    // The field list; before the first RowDone (the first row's values may
    // settle its types) and before Finish.
    void SetFields(QCborArray fields) { m_fields = std::move(fields); }
    // The same, already encoded (a list kept from an earlier packet).
    void SetEncodedFields(QByteArray fields, qsizetype count) {
        m_encodedFields = std::move(fields);
        m_fieldCount = count;
    }
    TRowState RowDone();
    qint64 Count() const { return m_count; }
    // The packet's bytes; empty when it went through the stream (ended).
    QByteArray Finish();

private:
    bool Flush();
    IResultStream* m_stream;
    qint64 m_maxBytes;
    QByteArray m_rows;
    TCborWriter m_writer;
    QCborArray m_fields;
    QByteArray m_encodedFields;   // when not empty, the field list as it goes out
    qsizetype m_fieldCount = 0;
    qint64 m_count = 0, m_flushed = 0;
    bool m_streaming = false, m_finished = false, m_gone = false;
};

// A value as the driver gives it.
void WriteWire(TCborWriter& w, const QVariant& v, TColumnType type);

// A non-null value of a PostgreSQL column in the server's text form, given
// its type oid. False when the pair of oid and field type is left to the
// driver's value (WriteWire of QSqlQuery::value).
bool WritePgText(TCborWriter& w, const char* text, int size, unsigned oid, TColumnType type);
