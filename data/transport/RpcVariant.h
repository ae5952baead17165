#pragma once
// QVariant <-> CBOR for call arguments and results, keeping the types: int,
// double, text, bytes, null, bool, arrays, maps, date-times.
//
// Date-times carry wall-clock fields (TDateTime has no zone): any QDateTime is
// sent with its own date and time fields under Qt::UTC, a QDate at midnight,
// a QTime on 30/12/1899. Received date-times come back as Qt::UTC QDateTime
// with those same fields.
#include <QCborValue>
#include <QVariant>

QCborValue VariantToCbor(const QVariant& value);
QVariant CborToVariant(const QCborValue& value);

QCborArray VariantListToCbor(const QVariantList& list);
QVariantList CborToVariantList(const QCborArray& array);

// The wall-clock fields of dt under Qt::UTC (invalid stays invalid).
QDateTime WallClockUtc(const QDateTime& dt);
