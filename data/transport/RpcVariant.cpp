/*
 * Converts variants to CBOR values and back, switching on the stored type. Lists and maps recurse:
 * the two list functions convert element by element through the scalar ones, which call them again
 * for a nested list. Date-times pass through WallClockUtc in both directions, so neither end
 * shifts the clock fields. A round trip keeps the value but not always the C++ type: a date or a
 * time comes back as a date-time, and a small 64-bit integer as an int.
 */
#include "RpcVariant.h"
#include <QCborArray>
#include <QCborMap>
#include <QDateTime>
#include <QStringList>
#include <limits>

QDateTime WallClockUtc(const QDateTime& dt)
{
    if (!dt.isValid())
        return QDateTime();
    if (dt.timeSpec() == Qt::UTC)
        return dt;
    // Relabels the fields instead of converting the instant: 10:00 in a zone five hours behind UTC
    // becomes 10:00 UTC, not 15:00. Using toUTC here would change the hour the user sees.
    return QDateTime(dt.date(), dt.time(), Qt::UTC);
}

QCborArray VariantListToCbor(const QVariantList& list)
{
    QCborArray a;
    for (const QVariant& v : list)
        a.append(VariantToCbor(v));
    return a;
}

QVariantList CborToVariantList(const QCborArray& array)
{
    QVariantList l;
    l.reserve(array.size());
    for (const QCborValue& v : array)
        l.append(CborToVariant(v));
    return l;
}

QCborValue VariantToCbor(const QVariant& value)
{
    // Only an empty variant is null: a null QString is still text.
    if (!value.isValid())
        return QCborValue(QCborValue::Null);
    // The cast to int lets the cases use QMetaType ids, some of which, such as Short or Float, are
    // not among the enumerators that type() declares.
    switch (static_cast<int>(value.type())) {
    case QMetaType::Bool:
        return QCborValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QCborValue(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        // QCborValue holds integers as qint64. 9223372036854775807 still goes out as an integer;
        // one more goes out as a double, which is rounded at that size and arrives as a double.
        if (u > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return QCborValue(static_cast<double>(u));
        return QCborValue(static_cast<qint64>(u));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return QCborValue(value.toDouble());
    case QMetaType::QString:
    case QMetaType::QChar:
        return QCborValue(value.toString());
    case QMetaType::Char:
        // A plain char travels as one-letter text, as the platform's Char.
        return QCborValue(QString(QChar::fromLatin1(value.value<char>())));
    case QMetaType::QByteArray:
        return QCborValue(value.toByteArray());
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        // An invalid date-time becomes null, so the other side gets an empty variant and not a
        // date-time variant; dates and times below follow the same rule.
        return dt.isValid() ? QCborValue(WallClockUtc(dt)) : QCborValue(QCborValue::Null);
    }
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        return d.isValid() ? QCborValue(QDateTime(d, QTime(0, 0), Qt::UTC)) : QCborValue(QCborValue::Null);
    }
    case QMetaType::QTime: {
        const QTime t = value.toTime();
        return t.isValid() ? QCborValue(QDateTime(QDate(1899, 12, 30), t, Qt::UTC)) : QCborValue(QCborValue::Null);
    }
    case QMetaType::QVariantList:
        return VariantListToCbor(value.toList());
    case QMetaType::QStringList: {
        QCborArray a;
        for (const QString& s : value.toStringList())
            a.append(s);
        return a;
    }
    case QMetaType::QVariantMap: {
        QCborMap m;
        const QVariantMap vm = value.toMap();
        for (auto it = vm.cbegin(); it != vm.cend(); ++it)
            m.insert(it.key(), VariantToCbor(it.value()));
        return m;
    }
    case QMetaType::QVariantHash: {
        QCborMap m;
        const QVariantHash vh = value.toHash();
        for (auto it = vh.cbegin(); it != vh.cend(); ++it)
            m.insert(it.key(), VariantToCbor(it.value()));
        return m;
    }
    default:
        break;
    }
    // Types without a case above are left to Qt's own conversion.
    return QCborValue::fromVariant(value);
}

QVariant CborToVariant(const QCborValue& value)
{
    switch (value.type()) {
    case QCborValue::Integer: {
        const qint64 i = value.toInteger();
        // The wire does not say how wide the sender's integer was, so the value decides:
        // 2147483647 comes back as int, 2147483648 as qlonglong. Callers should not rely on
        // getting back the width they sent.
        if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max())
            return QVariant(static_cast<int>(i));
        return QVariant(static_cast<qlonglong>(i));
    }
    case QCborValue::Double:
        return QVariant(value.toDouble());
    case QCborValue::String:
        return QVariant(value.toString());
    case QCborValue::ByteArray:
        return QVariant(value.toByteArray());
    case QCborValue::True:
        return QVariant(true);
    case QCborValue::False:
        return QVariant(false);
    case QCborValue::Null:
    case QCborValue::Undefined:
    case QCborValue::Invalid:
        return QVariant();
    case QCborValue::DateTime:
        // A text with an offset keeps its written hour: 23:59 at +02:00 becomes 23:59 UTC, not
        // 21:59.
        return QVariant(WallClockUtc(value.toDateTime()));
    case QCborValue::Array:
        return CborToVariantList(value.toArray());
    case QCborValue::Map: {
        QVariantMap m;
        const QCborMap cm = value.toMap();
        for (auto it = cm.constBegin(); it != cm.constEnd(); ++it)
            m.insert(it.key().toString(), CborToVariant(it.value()));
        return m;
    }
    default:
        return value.toVariant();
    }
}
