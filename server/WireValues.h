#pragma once
// Engine values written straight into an encoded packet. Each writer gives
// exactly the bytes of ToWire(value, type).toCbor() for the values it takes,
// without building a QCborValue (a fetch writes millions of them).
#include "Catalog.h"
#include "Cbor.h"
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

// A value as the driver gives it.
void WriteWire(TCborWriter& w, const QVariant& v, TColumnType type);

// A non-null value of a PostgreSQL column in the server's text form, given
// its type oid. False when the pair of oid and field type is left to the
// driver's value (WriteWire of QSqlQuery::value).
bool WritePgText(TCborWriter& w, const char* text, int size, unsigned oid, TColumnType type);
