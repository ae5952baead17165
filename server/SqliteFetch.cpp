/*
 * Runs one query on the sqlite3 handle borrowed from a Qt connection and writes its rows into a
 * packet. The statement is prepared, bound and stepped once before its columns are described,
 * because a column without a declared type takes it from the first row. Rows then go one by one
 * through WriteValue to the sink, and the packet is handed over when the engine reports the end.
 * Errors leave by exception, and TStatement releases the statement on each way out.
 */
#include "SqliteFetch_p.h"
#include "Exceptions.h"
#include <QSqlDriver>
#include <sqlite3.h>
#include <memory>

namespace {

// The driver hands out its pointer in a QVariant whose type name tells which engine it is. Any
// other name gives null, which SqliteFetchPacket reports as false. Qt still owns the connection,
// so the pointer must not be closed here.
sqlite3* Connection(QSqlDatabase& db) {
    const QVariant h = db.driver() ? db.driver()->handle() : QVariant();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(h.constData());
}

// The message is the one of the last failed call on the connection, so call this before any other
// sqlite3 call. It is copied before unwinding finalizes the statement.
[[noreturn]] void Fail(sqlite3* h) { throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(h))); }

// The field type the Qt driver reads from a declared column type.
QVariant::Type DeclaredType(const QString& declared) {
    // Matches whole names except for numeric: "numeric(10,2)" is Double, while "bigint" and
    // "varchar(20)" fall through to String.
    const QString t = declared.toLower();
    if (t == QLatin1String("integer") || t == QLatin1String("int")) return QVariant::Int;
    if (t == QLatin1String("double") || t == QLatin1String("float") || t == QLatin1String("real") || t.startsWith(QLatin1String("numeric")))
        return QVariant::Double;
    if (t == QLatin1String("blob")) return QVariant::ByteArray;
    if (t == QLatin1String("boolean") || t == QLatin1String("bool")) return QVariant::Bool;
    return QVariant::String;
}

// ... and from the first row's value when the column declares nothing.
QVariant::Type StoredType(int storage) {
    switch (storage) {
    case SQLITE_INTEGER: return QVariant::Int;
    case SQLITE_FLOAT: return QVariant::Double;
    case SQLITE_BLOB: return QVariant::ByteArray;
    case SQLITE_TEXT: return QVariant::String;
    // A null tells nothing about the type, so the column stays open.
    default: return QVariant::Invalid;
    }
}

TColumnType EngineType(QVariant::Type t, bool& known) {
    known = true;
    switch (t) {
    case QVariant::Int: return TColumnType::Integer;
    case QVariant::Double: return TColumnType::Float;
    case QVariant::Bool: return TColumnType::Boolean;
    case QVariant::ByteArray: return TColumnType::Blob;
    case QVariant::String: return TColumnType::String;
    // String is a stand-by type here; known tells the caller that nothing backs it.
    default: known = false; return TColumnType::String;
    }
}

bool IsInteger(TColumnType t) { return t == TColumnType::SmallInt || t == TColumnType::Integer || t == TColumnType::LargeInt; }
bool IsText(TColumnType t) { return t == TColumnType::String || t == TColumnType::FixedChar || t == TColumnType::Memo; }

// Bytes below 0x80 are the same in ASCII and UTF-8, so such text can be written without passing
// through QString. Empty text counts as ASCII.
bool Ascii(const unsigned char* s, int n) {
    for (int i = 0; i < n; ++i)
        if (s[i] >= 0x80) return false;
    return true;
}

// The driver's value of the column in the current row.
QVariant DriverValue(sqlite3_stmt* st, int i) {
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER: return QVariant(qlonglong(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(st, i));
    case SQLITE_NULL: return QVariant(QVariant::String);
    case SQLITE_BLOB: {
        const void* b = sqlite3_column_blob(st, i);
        return QVariant(QByteArray(static_cast<const char*>(b), sqlite3_column_bytes(st, i)));
    }
    default: {
        // Ask for the text before its size, since the conversion to UTF-16 changes the byte count.
        // The size is in bytes: 6 bytes are 3 characters.
        const void* t = sqlite3_column_text16(st, i);
        return QVariant(QString(static_cast<const QChar*>(t), sqlite3_column_bytes16(st, i) / int(sizeof(QChar))));
    }
    }
}

// One value, as WriteWire writes the driver's value.
void WriteValue(TCborWriter& w, sqlite3_stmt* st, int i, TColumnType type) {
    // Looks at the storage of this value and not just at the column's type, because SQLite can
    // hold text in an integer column. Values that do not fit a short path go through DriverValue
    // and WriteWire.
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL:
        w.Null();
        return;
    case SQLITE_INTEGER:
        if (IsInteger(type)) {
            w.Integer(sqlite3_column_int64(st, i));
            return;
        }
        break;
    case SQLITE_TEXT:
        if (IsText(type)) {
            const unsigned char* t = sqlite3_column_text(st, i);
            const int n = sqlite3_column_bytes(st, i);
            if (Ascii(t, n)) {
                w.Text(reinterpret_cast<const char*>(t), n);
                return;
            }
        }
        break;
    default:
        break;
    }
    WriteWire(w, DriverValue(st, i), type);
}

// Finalizing a null statement does nothing, so this also covers a prepare that failed.
struct TStatement {
    sqlite3_stmt* st = nullptr;
    ~TStatement() { sqlite3_finalize(st); }
};

} // namespace

// f.columns must point to an empty object, as its entries are used by the statement's column
// index. The packet is assigned at the very end and keeps its old content when this throws.
bool SqliteFetchPacket(QSqlDatabase db, const TSqliteFetch& f, QByteArray& packet) {
    sqlite3* h = Connection(db);
    if (!h) return false;
    TStatement s;
    const QByteArray sql = f.sql.toUtf8();
    if (sqlite3_prepare_v2(h, sql.constData(), sql.size(), &s.st, nullptr) != SQLITE_OK) Fail(h);
    // Blank or comment-only text prepares without error but yields no statement.
    if (!s.st) throw EDatabaseError(QStringLiteral("La consulta está vacía."));
    // Parameters bound as the Qt driver binds them.
    for (int i = 0; i < f.binds.size(); ++i) {
        // SQLite counts parameters from 1, so binds[0] goes to the first "?". A value beyond the
        // last marker makes the bind fail.
        const QVariant& v = f.binds[i];
        int rc;
        if (!v.isValid() || v.isNull()) {
            rc = sqlite3_bind_null(s.st, i + 1);
        } else {
            switch (v.userType()) {
            case QMetaType::QByteArray: {
                const QByteArray b = v.toByteArray();
                // SQLITE_TRANSIENT makes SQLite copy the bytes; the local array is gone before the
                // first step.
                rc = sqlite3_bind_blob(s.st, i + 1, b.constData(), b.size(), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::Int: case QMetaType::Bool: rc = sqlite3_bind_int(s.st, i + 1, v.toInt()); break;
            case QMetaType::Double: rc = sqlite3_bind_double(s.st, i + 1, v.toDouble()); break;
            // An unsigned 32-bit value may not fit in an int, so it is bound as 64 bits.
            case QMetaType::UInt: case QMetaType::LongLong: rc = sqlite3_bind_int64(s.st, i + 1, v.toLongLong()); break;
            case QMetaType::QDateTime: {
                const QString text = v.toDateTime().toString(Qt::ISODateWithMs);
                // The length is in bytes: 5 characters are 10.
                rc = sqlite3_bind_text16(s.st, i + 1, text.utf16(), int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT);
                break;
            }
            default: {
                const QString text = v.toString();
                rc = sqlite3_bind_text16(s.st, i + 1, text.utf16(), int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT);
                break;
            }
            }
        }
        if (rc != SQLITE_OK) Fail(h);
    }
    // Done before the columns are described, and an error here stops the call before the sink
    // exists. SQLITE_DONE means an empty result, which still gets its columns.
    int rc = sqlite3_step(s.st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail(h);
    TPacketColumns& cols = *f.columns;
    const int n = sqlite3_column_count(s.st);
    for (int i = 0; i < n; ++i) {
        const char* declared = sqlite3_column_decltype(s.st, i);
        // The declared type wins. An expression such as COUNT(*) declares none and takes the
        // storage of its first value; with no row its type stays open.
        const QVariant::Type t = declared && *declared ? DeclaredType(QString::fromUtf8(declared))
                                                       : rc == SQLITE_ROW ? StoredType(sqlite3_column_type(s.st, i)) : QVariant::Invalid;
        bool known = true;
        const TColumnType engine = EngineType(t, known);
        cols.Add(QString::fromUtf8(sqlite3_column_name(s.st, i)).remove(QLatin1Char('"')).toUpper(), engine, known, -1, 0);
    }
    TPacketSink sink(f.stream, f.maxBytes);
    TCborWriter& w = sink.Writer();
    if (rc == SQLITE_ROW) {
        // The first row settles the types the statement leaves open.
        for (int i = 0; i < n; ++i) {
            const size_t k = size_t(i);
            if (cols.known[k]) continue;
            switch (sqlite3_column_type(s.st, i)) {
            case SQLITE_INTEGER: cols.types[k] = TColumnType::Integer; break;
            case SQLITE_FLOAT: cols.types[k] = TColumnType::Float; break;
            case SQLITE_BLOB: cols.types[k] = TColumnType::Blob; break;
            default: break;   // texts, and nothing to tell from a null
            }
        }
    }
    sink.SetFields(cols.Fields());
    // Fixed for all rows, so a later value of another storage is still written as its column's
    // type.
    const std::vector<TColumnType> types = cols.types;
    while (rc == SQLITE_ROW) {
        w.ArrayHeader(quint64(n));
        for (int i = 0; i < n; ++i) WriteValue(w, s.st, i, types[size_t(i)]);
        // Checked after each row, so a result over the limit stops during the fetch and not once
        // it is complete.
        CheckRow(sink.RowDone(), f.maxBytes);
        rc = sqlite3_step(s.st);
    }
    // The loop ends on anything but a row. An interrupted or failed query must throw here, or a
    // cut result would pass for a whole one.
    if (rc != SQLITE_DONE) Fail(h);
    packet = sink.Finish();
    return true;
}
