#pragma once
// QVariant <-> CBOR for call arguments and results, keeping the types: int,
// double, text, bytes, null, bool, arrays, maps, date-times.
//
// Date-times carry wall-clock fields (TDateTime has no zone): any QDateTime is
// sent with its own date and time fields under Qt::UTC, a QDate at midnight,
// a QTime on 30/12/1899. Received date-times come back as Qt::UTC QDateTime
// with those same fields.
#include "zuldar_transport_export.h"
#include <QCborValue>
#include <QVariant>

ZULDAR_TRANSPORT_EXPORT QCborValue VariantToCbor(const QVariant& value);
ZULDAR_TRANSPORT_EXPORT QVariant CborToVariant(const QCborValue& value);

ZULDAR_TRANSPORT_EXPORT QCborArray VariantListToCbor(const QVariantList& list);
ZULDAR_TRANSPORT_EXPORT QVariantList CborToVariantList(const QCborArray& array);

// The wall-clock fields of dt under Qt::UTC (invalid stays invalid).
ZULDAR_TRANSPORT_EXPORT QDateTime WallClockUtc(const QDateTime& dt);
