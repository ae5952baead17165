// Providers: fetch of client statements under the read guard, apply of
// change logs with statements the server builds, and the group statements.
#include "ServerCore_p.h"
#include "Admin_p.h"
#include "ServerModule.h"
#include "PgFetch_p.h"
#include "SqliteFetch_p.h"
#include "SqliteGuard_p.h"
#include "WireValues_p.h"
#include "Exceptions.h"
#include "ServerCalls.h"
#include <cmath>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTextCodec>
#include <QXmlStreamReader>
#include <sqlite3.h>

namespace {

// Thrown by the steps that apply one row of a delta and caught in the row loop of ApplyUpdates,
// which turns kind and message into an entry of the answer's error list beside the row's index.
// Other exception types pass through that catch and fail the whole call, so a refusal meant for
// one row must be thrown as this type.
struct TApplyFailure {
    QString kind;
    QString message;
};

// Built on the first call and constant afterwards, so the pointers FindProvider hands out stay
// valid. The server's own providers go in first, then those of the modules. If building throws,
// the static stays uninitialised and the next call builds it again.
const QVector<TProvider>& Providers() {
    static const QVector<TProvider> list = [] {
        QVector<TProvider> v;
        // Returns a pointer to the entry just appended so that the caller can set one more field
        // on the spot. The pointer must not be kept: the next append may move the vector's
        // storage.
        auto add = [&](const char* name, const char* table, bool apply, bool programRights = false) {
            TProvider p;
            p.name = QString::fromLatin1(name);
            p.mainTable = QString::fromLatin1(table);
            p.apply = apply;
            p.programRights = programRights;
            v << p;
            return &v.last();
        };
        // With an own statement GetRecords ignores whatever command text the client sends; the
        // client supplies the parameter values alone.
        add("DtsGnEmpre", "GN_EMPRE", false)->ownStatement = QStringLiteral(
            "SELECT COD_EMPR, INI_EMPR, NOM_EMPR, BMP_REPO, NIT_EMPR, PAI_EMPR, EMP_DEFA, "
            "UNI_DADE, UNI_DADS, CEN_TAVO, TER_MINA, FOR_CTVO FROM GN_EMPRE WHERE COD_EMPR = :PSM_COD_EMPR");
        // It has no main table of its own: ApplyUpdates finds the target by parsing the client's
        // statement, which must name a single table marked temporalWrite.
        add("DtsPTemporal", "", true)->temporal = true;
        add("DtsPExpExcel", "", false);
        // A default statement, unlike an own one, gives way to the client's text and is used when
        // that text is missing or blank.
        add("DtsPGnDloge", "GN_DLOGE", false)->defaultStatement = QStringLiteral(
            "SELECT COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, FEC_PROC, RMT_ERRO, TXT_ERRO FROM GN_DLOGE "
            "WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_LOGP = :PIN_RMT_LOGP ORDER BY RMT_ERRO");
        add("DtsPCWord", "GN_CWORD", true);
        add("DtsPDRepo", "GN_DREPO", true);
        add("DtsPGnNotas", "GN_NOTAS", true);
        add("DtsPGnAdjun", "GN_ADJUN", true);
        add("DtsPGnLogDs", "GN_LOGDS", true);
        add("DtsPGnDdigi", "GN_DDIGI", true);
        for (const TServerModule& m : ServerModules())
            for (const TProvider& p : m.providers) {
                // The search runs over everything added so far, so a name repeated between two
                // modules is refused just like one that repeats a provider of the server. Case is
                // ignored because FindProvider ignores it too; otherwise the later entry could not
                // be reached.
                for (const TProvider& known : v)
                    if (known.name.compare(p.name, Qt::CaseInsensitive) == 0)
                        throw Exception(QStringLiteral("El proveedor %1 del módulo «%2» ya lo ofrece el servidor.").arg(p.name, m.name));
                v << p;
            }
        return v;
    }();
    return list;
}

// The type of a result column as the driver declares it. With known set to false the String
// returned is provisional, and EncodePacket may replace it with the type of the first row's value.
// On PostgreSQL the type oid decides, so known stays true there.
TColumnType EngineType(const QSqlField& f, TSqlDialect dialect, bool& known) {
    known = true;
    if (dialect == TSqlDialect::PostgreSQL) return PgColumnType(static_cast<unsigned>(f.typeID()));
    switch (f.type()) {
    case QVariant::Int: case QVariant::LongLong: case QVariant::UInt: case QVariant::ULongLong: return TColumnType::Integer;
    case QVariant::Double: return TColumnType::Float;
    case QVariant::Bool: return TColumnType::Boolean;
    case QVariant::ByteArray: return TColumnType::Blob;
    case QVariant::String: return TColumnType::String;
    default: known = false; return TColumnType::String;
    }
}

// The type taken from a value itself, for columns EngineType could not place. Variants not listed,
// a plain date or time among them, are sent as String.
TColumnType ValueType(const QVariant& v) {
    switch (v.type()) {
    case QVariant::Int: case QVariant::LongLong: case QVariant::UInt: case QVariant::ULongLong: return TColumnType::Integer;
    case QVariant::Double: return TColumnType::Float;
    case QVariant::ByteArray: return TColumnType::Blob;
    case QVariant::Bool: return TColumnType::Boolean;
    case QVariant::DateTime: return TColumnType::DateTime;
    default: return TColumnType::String;
    }
}


}  // namespace

// Turns the state the sink reports after a row into the error that ends the call; any other state
// passes. The limit is shown in megabytes with one decimal: a maxBytes of 1572864 reads as 1.5 MB.
void CheckRow(TPacketSink::TRowState state, qint64 maxBytes) {
    if (state == TPacketSink::TRowState::TooLarge)
        throw TCallError{QStringLiteral("database"),
                         QStringLiteral("La respuesta supera el límite de %1 MB; filtre la consulta.").arg(maxBytes / 1048576.0, 0, 'f', 1)};
    if (state == TPacketSink::TRowState::CallerGone)
        throw TCallError{QStringLiteral("internal"), QStringLiteral("El cliente se desconectó antes de recibir la respuesta.")};
}

// Maps a PostgreSQL type oid to the column type sent to the client. An oid without a case is sent
// as String, so a type needs a line here when clients must treat it as something other than text.
TColumnType PgColumnType(unsigned oid) {
    switch (oid) {
    case 16: return TColumnType::Boolean;
    case 17: return TColumnType::Blob;
    case 20: return TColumnType::LargeInt;
    case 21: return TColumnType::SmallInt;
    case 23: case 26: return TColumnType::Integer;
    case 700: case 701: case 1700: return TColumnType::Float;
    case 790: return TColumnType::Currency;
    case 1042: return TColumnType::FixedChar;
    case 1082: return TColumnType::Date;
    case 1083: return TColumnType::Time;
    case 1114: case 1184: return TColumnType::DateTime;
    default: return TColumnType::String;
    }
}

// Adds the next result column; the lists of names, oids, types, sizes, required and known flags
// must grow together, since the other methods read them by one shared index. A column definition
// found for the name wins over what the engine reports.
void TPacketColumns::Add(const QString& name, TColumnType engineType, bool knownType, int length, unsigned oid) {
    names << name;
    oids.push_back(oid);
    // A defined column counts as known even when the driver could not tell its type, which keeps
    // the first row's value from overriding the definition.
    if (const TColumnDef* col = FindColumn(name, preferred)) {
        types.push_back(col->type);
        sizes.push_back(col->size);
        // Required applies just to columns the main table holds. A mandatory column of a joined
        // table is not demanded from the client, because the main table's row does not carry it.
        required.push_back(col->required && main && main->HasColumn(name));
        known.push_back(true);
    } else {
        types.push_back(engineType);
        known.push_back(knownType);
        // The engine's length is kept for text columns when it is positive: a String of length 30
        // gives 30, while a length of -1 or an Integer column gives 0, meaning no size.
        sizes.push_back((engineType == TColumnType::String || engineType == TColumnType::FixedChar) && length > 0 ? length : 0);
        required.push_back(false);
    }
}

// Describes the columns for the front of the packet. A column is read only when there is no main
// table or the main table lacks it, as with a computed total. The key test compares names exactly,
// so names must be added in the upper case of the table definitions, as EncodePacket does.
QCborArray TPacketColumns::Fields() const {
    QCborArray fields;
    for (int i = 0; i < names.size(); ++i) {
        const size_t k = static_cast<size_t>(i);
        QCborMap f;
        f.insert(QStringLiteral("name"), names[i]);
        f.insert(QStringLiteral("type"), ColumnTypeWord(types[k]));
        f.insert(QStringLiteral("size"), sizes[k]);
        f.insert(QStringLiteral("required"), bool(required[k]));
        f.insert(QStringLiteral("readonly"), !(main && main->HasColumn(names[i])));
        f.insert(QStringLiteral("key"), keys.contains(names[i]));
        fields.append(f);
    }
    return fields;
}

// Writes an executed query into a packet: columns described first, then one array of n values per
// row, and the field list handed to the sink before the first row is completed. A row over the
// limit or a caller gone leaves by exception with the query half read, so the caller must be ready
// to drop the rest of the result.
QByteArray EncodePacket(QSqlQuery& q, const TTableDef* main, const QStringList& tables, const QStringList& keys,
                        TSqlDialect dialect, qint64 maxBytes, IResultStream* stream) {
    const QSqlRecord rec = q.record();
    const int n = rec.count();
    TPacketColumns cols(main, tables, keys);
    for (int i = 0; i < n; ++i) {
        bool ok = true;
        const TColumnType engine = EngineType(rec.field(i), dialect, ok);
        cols.Add(rec.fieldName(i).toUpper(), engine, ok, rec.field(i).length(), static_cast<unsigned>(rec.field(i).typeID()));
    }
    // Rows are written as they come; the field list (whose types the first
    // row may settle) goes in front.
    TPacketSink sink(stream, maxBytes);
    TCborWriter& w = sink.Writer();
    bool first = true;
    while (q.next()) {
        if (first) {
            // Settles the columns the driver left open, once, from the first row. If such a column
            // holds 5 there it becomes Integer; if it holds null it stays String for the whole
            // packet, since the field list goes out now and cannot be changed for later rows.
            for (int i = 0; i < n; ++i)
                if (!cols.known[static_cast<size_t>(i)] && !q.value(i).isNull()) cols.types[static_cast<size_t>(i)] = ValueType(q.value(i));
            sink.SetFields(cols.Fields());
            first = false;
        }
        w.ArrayHeader(static_cast<quint64>(n));
        // The array header has already promised n values, so exactly one of the two writers must
        // supply them. The driver's values are used on SQLite, and on PostgreSQL when the server's
        // own text is not at hand.
        if (dialect != TSqlDialect::PostgreSQL || !PgWriteQtRow(q, w, cols))
            for (int i = 0; i < n; ++i) WriteWire(w, q.value(i), cols.types[static_cast<size_t>(i)]);
        CheckRow(sink.RowDone(), maxBytes);
    }
    // next() returns false both at the end and on a failure. Without this test a read broken off
    // midway would go out as a complete, shorter result.
    if (q.lastError().isValid()) ThrowDb(q.lastError());
    // A result without rows still describes its columns, so the client gets an empty table and not
    // an answer without fields.
    if (first) sink.SetFields(cols.Fields());
    return sink.Finish();
}

namespace {

// Finds a parameter by name without regard to case; the first match wins. One the client left out
// comes back as Null, so a read runs with it as a null value and is not refused.
QCborValue Lookup(const QCborMap& params, const QString& name) {
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        if (it.key().toString().compare(name, Qt::CaseInsensitive) == 0) return it.value();
    return QCborValue(QCborValue::Null);
}

// A PostgreSQL array literal: companies 1 and 5 give {1,5}, and no companies give {}. It is built
// from integers, so it holds no quote character; PgSetCompanies relies on that when it places the
// text between quotes in its statement.
QString CompanyArray(const QList<int>& companies) {
    QStringList parts;
    for (int c : companies) parts << QString::number(c);
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

// True when the connection is outside a transaction. A driver handle that is not a sqlite3
// pointer, or is null, gives false, which SetSqliteCompanies treats as being inside one and
// therefore rewrites the companies.
bool SqliteAutocommit(QSqlDatabase db) {
    const QVariant h = db.driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0) return false;
    sqlite3* handle = *static_cast<sqlite3* const*>(h.constData());
    return handle && sqlite3_get_autocommit(handle);
}

// The companies of the call into the client connection's temp table, when
// they are not already the ones it holds. Only outside a transaction is
// what it holds known afterwards (a rollback would undo the change).
void SetSqliteCompanies(TDatabase& database, QSqlDatabase db, const QList<int>& companies) {
    TDatabase::TCompanyState& state = database.GuardedCompanies();
    const bool outside = SqliteAutocommit(db);
    // The lists are compared in order, so 1,2 against 2,1 counts as different and merely costs a
    // rewrite. Inside a transaction the shortcut is not taken, because the state may describe rows
    // that a rollback has undone.
    if (outside && state.known && state.companies == companies) return;
    // Marked unknown before the table is touched: if the delete or the insert throws, the next
    // call writes the companies again and does not trust a half-changed table.
    state.known = false;
    ExecPlain(db, QStringLiteral("DELETE FROM temp.zuldar_empresas"));
    // With no companies the table is left empty and no insert is built, since VALUES without a row
    // is not valid SQL.
    if (!companies.isEmpty()) {
        QStringList values;
        for (int c : companies) values << QStringLiteral("(%1)").arg(c);
        ExecPlain(db, QStringLiteral("INSERT OR IGNORE INTO temp.zuldar_empresas (cod) VALUES ") + values.join(QLatin1Char(',')));
    }
    // Tested again after the writes: the new list is remembered only if the connection was outside
    // a transaction both before and after, so that no later rollback can take the rows away.
    if (outside && SqliteAutocommit(db)) {
        state.known = true;
        state.companies = companies;
    }
}

// The companies of the call as the committed row of the client
// connection's backend, when that row does not hold them already. The
// login's rights are taken back in the same string, which the engine runs
// as one transaction: the connection ends it in the reader role whether
// the row is written or not. Only on a connection without a transaction,
// so a rollback can never undo a row believed written.
void PgSetCompanies(TDatabase& database, QSqlDatabase db, const QList<int>& companies) {
    TDatabase::TCompanyState& state = database.GuardedCompanies();
    // A repeated call for the same companies ends here without a round trip to the server.
    if (state.known && state.companies == companies) return;
    // Forgotten before the write, for the case where PgRun throws: the row may or may not have
    // been stored, and the next call then writes it again.
    state.known = false;
    if (!PgIdle(db)) throw EDatabaseError(QStringLiteral("La conexión de las consultas quedó en una transacción."));
    PgRun(db, QStringLiteral("RESET ROLE; INSERT INTO zuldar_contexto (pid, empresas) VALUES (pg_backend_pid(), '%1') "
                             "ON CONFLICT (pid) DO UPDATE SET empresas = EXCLUDED.empresas; SET ROLE %2")
                  .arg(CompanyArray(companies), QString::fromLatin1(PgReaderRole())));
    // The list is believed only when the connection is idle again, which means the string has
    // ended as its own transaction and the row is committed.
    if (PgIdle(db)) {
        state.known = true;
        state.companies = companies;
    }
}

// A write under a restricted role on the trusted connection: the companies
// (the row of the transaction, taken away before it ends), the role and the
// time limit in one statement, all for the transaction only.
void PgEnterRole(QSqlDatabase db, const QList<int>& companies, const char* role, int timeoutMs) {
    // The third argument of set_config makes both settings local to the transaction, so one must
    // already be open; outside it they would be gone once this statement ended. The time limit is
    // raised to at least 1 ms because PostgreSQL reads a statement_timeout of 0 as no limit.
    // Selecting from c ties the settings to the row just written.
    Exec(db, QStringLiteral("WITH c AS (INSERT INTO zuldar_contexto (pid, empresas) VALUES (pg_backend_pid(), CAST(? AS INTEGER[])) "
                            "ON CONFLICT (pid) DO UPDATE SET empresas = EXCLUDED.empresas RETURNING 1) "
                            "SELECT set_config('statement_timeout', ?, true), set_config('role', ?, true) FROM c"),
         {CompanyArray(companies), QString::number(qMax(1, timeoutMs)), QString::fromLatin1(role)});
}

// The read transaction of the client connection: read only by its first
// statement, which is either BEGIN here or the client's own round trip.
// Always ended by ROLLBACK, whoever began it: a read has nothing to keep,
// and whatever a statement might change in the session (the role, a
// limit) goes with it. A connection that cannot end it is closed, so it is
// opened anew for the next call.
class TPgReadTransaction {
public:
    explicit TPgReadTransaction(QSqlDatabase db) : m_db(db) {}
    // The way out for exceptions, so it must not throw: a failed rollback is swallowed and the
    // connection closed if it is still not idle. After a successful End the connection is idle and
    // nothing happens here.
    ~TPgReadTransaction() {
        if (PgIdle(m_db)) return;
        try {
            PgRun(m_db, QStringLiteral("ROLLBACK"));
        } catch (const EDatabaseError&) {
        }
        if (!PgIdle(m_db)) m_db.close();
    }
    // Does nothing when a transaction is already open, so the driver path can call it whether or
    // not the plan check has begun one.
    void Begin() {
        if (PgIdle(m_db)) PgRun(m_db, QStringLiteral("BEGIN READ ONLY"));
    }
    // Ends the transaction on the successful path. Unlike the destructor it lets a failed rollback
    // reach the caller, after closing a connection that could not be brought back to idle.
    void End() {
        if (PgIdle(m_db)) return;
        try {
            PgRun(m_db, QStringLiteral("ROLLBACK"));
        } catch (const EDatabaseError&) {
            if (!PgIdle(m_db)) m_db.close();
            throw;
        }
    }
private:
    QSqlDatabase m_db;
};

// Gives "key" for a repeated key and "database" for the rest. PostgreSQL is recognised by its
// SQLSTATE 23505 even when its messages are in another language; SQLite has no such code, so its
// words are searched.
QString ErrorKind(const QSqlError& e) {
    const QString text = e.databaseText() + QLatin1Char(' ') + e.driverText();
    if (e.nativeErrorCode() == QLatin1String("23505") || text.contains(QLatin1String("UNIQUE constraint"), Qt::CaseInsensitive) ||
        text.contains(QLatin1String("duplicate key"), Qt::CaseInsensitive))
        return QStringLiteral("key");
    return QStringLiteral("database");
}

// The database's own message without the driver's prefix, or the combined text when the database
// gave none, so that a connection error does not come out blank.
QString ErrorText(const QSqlError& e) {
    QString t = e.databaseText().trimmed();
    return t.isEmpty() ? e.text().trimmed() : t;
}

// "Empresa 1, Código Rango 5, Secuencial Rango 1": the record by its key, as the clerk knows it.
QString RecordWords(const TTableDef& table, const QMap<QString, QCborValue>& values) {
    // Key columns without a value are left out, so an insert whose number the engine assigns is
    // named by the rest of its key. Each text is cut to 60 characters to keep the message
    // readable, and the result is empty when no key value is at hand.
    QStringList parts;
    for (const QString& k : table.key) {
        const QCborValue v = values.value(k);
        if (v.isNull() || v.isUndefined()) continue;
        const QString text = v.isInteger() ? QString::number(v.toInteger()) : v.isDouble() ? QString::number(v.toDouble()) : v.toString().trimmed();
        parts << ColumnLabel(table.name, k) + QLatin1Char(' ') + text.left(60);
    }
    return parts.join(QStringLiteral(", "));
}

// A database error a clerk can cause (a repeated key, a missing value, a
// value too long or out of range, a reference or a condition of the
// table), in words naming the field and the record; empty for any other.
// The engine's own text is for the server's log only.
QString ClerkError(const QString& engineText, const TTableDef& table, const QString& record) {
    // Matches the engines' English words or a SQLSTATE in parentheses. RunRowStatement appends the
    // code to the text, as in " (23503)", so a PostgreSQL server with messages in another language
    // is still understood. The first test that matches decides. With an empty record, as for group
    // statements, this fragment is empty and the sentences still read correctly.
    const QString of = record.isEmpty() ? QString() : QStringLiteral(" del registro %1").arg(record);
    auto has = [&](const char* words) { return engineText.contains(QLatin1String(words), Qt::CaseInsensitive); };
    if (has("duplicate key") || has("UNIQUE constraint failed") || has("(23505)"))
        return record.isEmpty() ? QStringLiteral("Ya existe un registro con la misma llave en %1.").arg(table.name)
                                : QStringLiteral("Ya existe un registro con %1.").arg(record);
    if (has("not-null constraint") || has("NOT NULL constraint failed") || has("(23502)")) {
        static const QRegularExpression pg(QStringLiteral("column \"([^\"]+)\""));
        static const QRegularExpression sqlite(QStringLiteral("NOT NULL constraint failed: [A-Za-z_.]*\\.([A-Za-z_]+)"));
        // PostgreSQL quotes the column alone, SQLite writes table and column: "NOT NULL constraint
        // failed: GN_NOTAS.COD_EMPR" yields COD_EMPR, whose label goes into the message. If
        // neither pattern matches, the message speaks of a mandatory field without naming it.
        QRegularExpressionMatch m = pg.match(engineText);
        if (!m.hasMatch()) m = sqlite.match(engineText);
        const QString field = m.hasMatch() ? ColumnLabel(table.name, m.captured(1)) : QStringLiteral("un campo obligatorio");
        return QStringLiteral("Falta el valor de %1%2.").arg(field, of);
    }
    if (has("value too long") || has("(22001)"))
        return QStringLiteral("Un valor%1 es más largo de lo que admite su campo.").arg(of);
    if (has("out of range") || has("(22003)"))
        return QStringLiteral("Un valor%1 está fuera del rango que admite su campo.").arg(of);
    if (has("invalid input syntax") || has("(22P02)") || has("(22007)") || has("(22008)"))
        return QStringLiteral("Un valor%1 no es válido para su campo.").arg(of);
    if (has("foreign key constraint") || has("FOREIGN KEY constraint failed") || has("(23503)"))
        return QStringLiteral("El registro%1 hace referencia a datos que no existen, o hay datos que dependen de él.")
            .arg(record.isEmpty() ? QString() : QLatin1Char(' ') + record);
    if (has("check constraint") || has("CHECK constraint failed") || has("(23514)"))
        return QStringLiteral("Un valor%1 no cumple las condiciones de la tabla %2.").arg(of, table.name);
    return QString();
}

}  // namespace

// Names match without regard to case. The pointer belongs to the static list and must not be
// deleted; null means that no provider has the name, and the callers answer that themselves.
const TProvider* FindProvider(const QString& name) {
    for (const TProvider& p : Providers())
        if (p.name.compare(name, Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}

// Refuses a statement at the first table that has no definition or is marked security. Both cases
// get the same message, so the answer does not tell whether a refused name exists. The name echoed
// back is cut to 40 characters.
void TServerCore::CheckReadableTables(const QStringList& tables) {
    for (const QString& t : tables) {
        const TTableDef* def = FindTable(t);
        if (!def || def->security)
            throw TCallError{QStringLiteral("rights"), QStringLiteral("La tabla %1 no está disponible para las consultas.").arg(t.left(40))};
    }
}

// The upper-case column names the database really has, kept per table after the first look. The
// mutex is released during the database read, so two threads may read the same table at once; both
// then store the same set.
QSet<QString> TServerCore::RealColumns(const QString& table) {
    {
        QMutexLocker lock(&m_columnsMutex);
        auto it = m_columns.constFind(table);
        if (it != m_columns.constEnd()) return *it;
    }
    // PostgreSQL folds unquoted names to lower case, so the upper-case name of the definition has
    // to be lowered for the driver to find the table.
    const QSqlRecord rec = m_db->Trusted().record(m_db->IsPg() ? table.toLower() : table);
    QSet<QString> cols;
    for (int i = 0; i < rec.count(); ++i) cols.insert(rec.fieldName(i).toUpper());
    // Thrown before the insert below, so a table that could not be described is not remembered as
    // having no columns and the next call looks again.
    if (cols.isEmpty()) throw EDatabaseError(QStringLiteral("La tabla %1 no existe en la base de datos.").arg(table));
    QMutexLocker lock(&m_columnsMutex);
    m_columns.insert(table, cols);
    return cols;
}

// Chooses the message a client sees for a failed statement. The reason the deadline gives for a
// stop comes first, because the engine's own text then says merely that it was interrupted.
// Messages matching none of the cases are returned unchanged.
QString TServerCore::StatementFailure(const EDatabaseError& e, const QString& stopped) const {
    if (!stopped.isEmpty()) return stopped;
    const QString m = e.Message();
    // The second text is the one RowLimited puts into its failing cast; the database repeats it in
    // its error. The two literals must stay the same, or the clerk would see a cast error in place
    // of the size limit.
    if (m.contains(QLatin1String("string or blob too big"), Qt::CaseInsensitive) ||
        m.contains(QLatin1String("zuldar: fila demasiado grande")))
        return QStringLiteral("Un valor de la respuesta supera el límite de %1 MB.").arg(m_options.maxValueBytes / 1048576.0, 0, 'f', 1);
    // The engine's own refusal of a table or function the roles do not hold.
    if (m.contains(QLatin1String("permission denied"), Qt::CaseInsensitive) || m.contains(QLatin1String("(42501)")))
        return QStringLiteral("La consulta usa una tabla o una función no autorizada.");
    // The limit is shown in seconds with up to three significant digits: 30000 ms reads as 30 s
    // and 1500 ms as 1.5 s. The wider "canceling statement" also covers a cancel that did not come
    // from the timeout.
    if (m.contains(QLatin1String("statement timeout"), Qt::CaseInsensitive) ||
        m.contains(QLatin1String("canceling statement"), Qt::CaseInsensitive))
        return QStringLiteral("La consulta superó el tiempo máximo de %1 s y se detuvo.")
            .arg(QString::number(m_options.statementTimeoutMs / 1000.0, 'g', 3));
    return m;
}

namespace {

// The statement stopped inside the database at a row larger than `max`
// bytes (the failing cast depends on the row, so it is never folded ahead).
QString RowLimited(const QString& sql, qint64 max) {
    // Wraps the statement as a subquery whose condition is evaluated per row. With max 200, a row
    // of 300 bytes builds the text "zuldar: fila demasiado grande 300" and fails to cast it to an
    // integer, which aborts the statement; a row of 150 bytes takes the TRUE branch. The parameter
    // marks keep their number and order. A max of zero or less means no limit.
    if (max <= 0) return sql;
    return QStringLiteral("SELECT * FROM (%1) AS zuldar_q WHERE CASE WHEN pg_column_size(zuldar_q.*) > %2 "
                          "THEN CAST('zuldar: fila demasiado grande ' || pg_column_size(zuldar_q.*) AS INTEGER) = 0 "
                          "ELSE TRUE END")
        .arg(sql)
        .arg(max);
}

// After a read failed in the database: the verdicts and shapes kept, and
// the connection's prepared statements, go (the schema may have changed
// under them); a connection that cannot drop them is closed.
void ForgetAfterFailure(TDatabase& database, QSqlDatabase& db) {
    // Called for any database error of a read, not just for a schema change, since the two cannot
    // be told apart here. The cost is that the next statements are examined and prepared again.
    PgForgetPlanVerdicts();
    PgForgetShapes();
    if (!PgIdle(db)) {
        db.close();
        return;
    }
    try {
        // The server's prepared statements and the map that names them must go together. The map
        // is cleared after the command succeeds; clearing one without the other would leave names
        // that clash or that the server no longer has.
        PgRun(db, QStringLiteral("DEALLOCATE ALL"));
        database.GuardedCompanies().prepared.clear();
    } catch (const EDatabaseError&) {
        db.close();
    }
}

}  // namespace

// On PostgreSQL: in the reader role, limited to the companies.
QByteArray TServerCore::ReadPacketPg(const TReadStatement& rs, const TTableDef* main, const QStringList& keys,
                                      const QVariantList& binds, const QList<int>& companies, IResultStream* stream) {
    // A row larger than the value limit stops the statement inside the
    // database, before it reaches this process.
    const QString plain = rs.sql.text;
    // The plan is examined on the plain text and the driver path runs the limited one. The direct
    // fetch receives both and chooses between them.
    const QString text = RowLimited(plain, m_options.maxValueBytes);
    // One attempt at the read. started tells the retry loop below whether the attempt may be
    // repeated: it stays false through the company row, the plan check and the start of the direct
    // fetch, and is true once part of a packet may have reached the stream.
    const auto read = [&](QSqlDatabase db, bool& started) -> QByteArray {
        // Must come before any BEGIN: PgSetCompanies refuses a connection inside a transaction,
        // since its row has to be committed on its own.
        PgSetCompanies(*m_db, db, companies);
        QSqlQuery q(db);   // outlives the transaction: its prepared statement is freed after the rollback
        q.setForwardOnly(true);
        // Locals are destroyed in reverse order, and this code depends on it: first the drain
        // stops a half-read result, then the transaction rolls back, then the query frees its
        // prepared statement. Moving one of the declarations changes what happens when an
        // exception leaves the lambda.
        TPgReadTransaction tx(db);
        // A result left half read (the packet limit) is stopped and drained
        // before the rollback, which could not run behind it.
        struct TDrain {
            QSqlQuery& q;
            QSqlDatabase db;
            // True just while the driver's query may have unread rows. On the direct path it stays
            // false, so no cancel is sent.
            bool pending = false;
            ~TDrain() {
                if (!pending) return;
                PgCancel(db);
                q.finish();
            }
        } drain{q, db};
        // The relations the engine resolves, whatever form named them (a
        // statement seen before keeps its verdict).
        QString refused;
        // A known verdict fills refused as well, so a statement refused before is refused again
        // without a round trip. Otherwise the plan is asked for inside the read transaction, which
        // then stays open for the fetch.
        if (!PgKnownPlanVerdict(plain, binds.size(), &refused)) {
            tx.Begin();
            refused = PgReadPlanRefusal(db, plain, binds.size());
        }
        if (!refused.isEmpty())
            throw TCallError{QStringLiteral("rights"),
                             QStringLiteral("La tabla %1 no está disponible para las consultas.").arg(refused.left(40))};
        // Straight through libpq where it takes the statement's columns.
        TPacketColumns columns(main, rs.tables, keys);
        // Filled by position, so the values must follow the order of the fields in TPgFetch; a
        // field added in the middle there shifts the ones after it here. columns goes in empty and
        // is filled by the fetch.
        TPgFetch fetch{plain, text, m_options.maxValueBytes, binds, &columns, m_options.statementTimeoutMs, m_options.maxPacketBytes,
                       stream, CallerGoneOfThisCall(), &started, &m_db->GuardedCompanies().prepared};
        QByteArray packet;
        // On success the transaction is ended explicitly, because End reports a failed rollback
        // where the destructor would hide it. A false result means that nothing was read, so the
        // driver can still run the statement from the start.
        if (PgFetchPacket(db, fetch, packet)) {
            tx.End();
            return packet;
        }
        // From here on the rows may go to the stream as they are encoded. A second attempt would
        // send them twice, so the retry is ruled out before the driver path begins.
        started = true;
        tx.Begin();
        drain.pending = true;
        if (!q.prepare(text)) ThrowDb(q.lastError());
        for (const QVariant& b : binds) q.addBindValue(b);
        if (!q.exec()) ThrowDb(q.lastError());
        packet = EncodePacket(q, main, rs.tables, keys, m_db->Dialect(), m_options.maxPacketBytes, stream);
        // The result is released before drain is disarmed and the transaction ended; a rollback
        // cannot run behind an unread result.
        q.finish();
        drain.pending = false;
        tx.End();
        return packet;
    };
    // The client connection: the reader's, with the time limit, already. One
    // the database has dropped meanwhile is found on its first round trip:
    // opened anew once, when nothing has been read yet.
    for (int attempt = 0;; ++attempt) {
        QSqlDatabase db = m_db->Guarded(m_options.statementTimeoutMs);
        // A connection that is not idle is replaced, not repaired: PgSetCompanies would refuse it,
        // and whatever the open transaction holds is of no use to this call.
        if (!PgIdle(db)) {
            db.close();
            db = m_db->Guarded(m_options.statementTimeoutMs);
        }
        bool started = false;
        try {
            return read(db, started);
        } catch (const EDatabaseError& e) {
            // Repeated once, and just when the connection itself is gone and nothing has been
            // sent. A faulty statement on a live connection fails at once. Rights refusals and the
            // packet limit are TCallError, so they pass this catch and the remembered plans are
            // kept.
            if (attempt == 0 && !started && !PgConnectionOk(db)) {
                db.close();
                continue;
            }
            ForgetAfterFailure(*m_db, db);
            throw EDatabaseError(StatementFailure(e, QString()));
        }
    }
}

// On SQLite: read only, under the guard and the deadline.
QByteArray TServerCore::ReadPacketSqlite(const TReadStatement& rs, const TTableDef* main, const QStringList& keys,
                                          const QVariantList& binds, const QList<int>& companies, IResultStream* stream) {
    QSqlDatabase db = m_db->Guarded();
    // Written before the guard below exists, because the guard allows reads only and would refuse
    // the change to the temp table.
    SetSqliteCompanies(*m_db, db, companies);
    // One statement reads one snapshot: no transaction around it.
    TSqliteAccess access = ClientReadAccess();
    // The guard works through the address of access, so access must be declared first and outlive
    // it. After a failure access.denied tells what was refused.
    TSqliteGuard guard(db, &access);
    TSqliteDeadline deadline(db, m_options.statementTimeoutMs, CallerGoneOfThisCall());
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Reports a failure of the driver's query. A refused access is tested first, since the
    // engine's text would not explain it; anything else goes through ThrowDb and is reworded with
    // the deadline's reason.
    auto fail = [&](const QSqlError& e) {
        if (!access.denied.isEmpty())
            throw TCallError{QStringLiteral("rights"), QStringLiteral("Acceso no autorizado en la consulta: %1.").arg(access.denied)};
        try {
            ThrowDb(e);
        } catch (const EDatabaseError& d) {
            throw EDatabaseError(StatementFailure(d, deadline.Reason()));
        }
    };
    QByteArray packet;
    // Straight through sqlite3, on the same connection and under the same guards.
    try {
        TPacketColumns columns(main, rs.tables, keys);
        // False sends the same statement through the Qt driver below, with the same binds, guard
        // and deadline. Its errors are worded here as fail does it for the driver's path.
        if (SqliteFetchPacket(db, TSqliteFetch{rs.sql.text, binds, &columns, m_options.maxPacketBytes, stream}, packet)) return packet;
    } catch (const EDatabaseError& e) {
        if (!access.denied.isEmpty())
            throw TCallError{QStringLiteral("rights"), QStringLiteral("Acceso no autorizado en la consulta: %1.").arg(access.denied)};
        throw EDatabaseError(StatementFailure(e, deadline.Reason()));
    }
    if (!q.prepare(rs.sql.text)) fail(q.lastError());
    for (const QVariant& b : binds) q.addBindValue(b);
    if (!q.exec()) fail(q.lastError());
    try {
        // Rows are computed while they are read, so the deadline can strike here as well as in
        // exec; the error needs the same rewording.
        packet = EncodePacket(q, main, rs.tables, keys, m_db->Dialect(), m_options.maxPacketBytes, stream);
    } catch (const EDatabaseError& e) {
        throw EDatabaseError(StatementFailure(e, deadline.Reason()));
    }
    q.finish();
    return packet;
}

// The common way of a client's read: parse, check the tables, choose the main table, bind, then
// hand over to the engine's reader. A statement the parser rejects is answered as a rights error,
// before it reaches the database. mainTableOut, when given, is set even if the read fails later,
// and is empty when there is no main table.
QByteArray TServerCore::ReadPacketBytes(const QString& sql, const QCborMap& params, const QList<int>& companies,
                                        const TProvider* provider, QString* mainTableOut, IResultStream* stream) {
    TReadStatement rs;
    try {
        rs = ParseReadStatement(sql, m_db->Dialect());
    } catch (const Exception& e) {
        throw TCallError{QStringLiteral("rights"), e.Message()};
    }
    CheckReadableTables(rs.tables);
    const TTableDef* main = nullptr;
    // The provider's table comes first; without one, a statement on a single table takes that
    // table. A join through a provider without a table has no main table, so its packet has no key
    // columns and all its fields are read only.
    if (provider && !provider->mainTable.isEmpty()) main = FindTable(provider->mainTable);
    else if (rs.tables.size() == 1) main = FindTable(rs.tables.first());
    if (mainTableOut) *mainTableOut = main ? main->name : QString();
    const QStringList keys = main ? main->key : QStringList();
    QVariantList binds;
    // One value per entry of the parsed parameter list, in that order, to match the question marks
    // in the rendered text.
    for (const QString& name : rs.sql.params) binds << ToBind(Lookup(params, name), m_db->Dialect());

    return m_db->IsPg() ? ReadPacketPg(rs, main, keys, binds, companies, stream)
                        : ReadPacketSqlite(rs, main, keys, binds, companies, stream);
}

// Answers a read call. Administration providers are handled elsewhere and leave at once. The rows
// travel in encodedResult, already written as a packet, so the Null returned is a placeholder and
// not the answer.
QCborValue TServerCore::GetRecords(TCall& c) {
    const QString name = c.args.isEmpty() ? QString() : c.args.at(provider_args::Provider).toString();
    if (TAdministration::IsAdminProvider(name)) return AdminFetchCall(*this, c);
    const TProvider* p = FindProvider(name);
    if (!p) throw TCallError{QStringLiteral("args"), QStringLiteral("El servidor no ofrece el proveedor «%1».").arg(name.left(40))};
    // The provider's own statement wins over the client's text. The default statement comes in
    // below when neither gives any, and a provider with none of the three refuses the call.
    QString sql = p->ownStatement.isEmpty() && c.args.size() > provider_args::CommandText
                      ? c.args.at(provider_args::CommandText).toString() : p->ownStatement;
    if (sql.trimmed().isEmpty()) sql = p->defaultStatement;
    if (sql.trimmed().isEmpty())
        throw TCallError{QStringLiteral("args"), QStringLiteral("El proveedor %1 necesita una sentencia SQL.").arg(p->name)};
    const QCborMap params = c.args.size() > provider_args::Params ? c.args.at(provider_args::Params).toMap() : QCborMap();
    // The packet goes out as it was written.
    c.encodedResult = ReadPacketBytes(sql, params, ReadableCompanies(c.session), p, nullptr, c.context.resultStream);
    return QCborValue(QCborValue::Null);
}

namespace {

const QString DetailMessage = QStringLiteral("Existen datos en el detalle, no puede eliminar el registro.");

// What a write of each table needs from the rights letters of the session's
// program, for the row's company (the session's company for tables without
// one). The program's main table takes insert, modify and delete as they are.
enum class TNeed { Never, Insert, Modify, Remove, InsertOrModify, AnyData, Print };
// The members start as Never, so a rule that names no right for an operation refuses it.
struct TWriteRule {
    TNeed insert = TNeed::Never, update = TNeed::Never, remove = TNeed::Never;
    QString programColumn;   // must hold the session's program
    bool serverAudit = false;   // ACT_HORA and ACT_ESTA are the server's whatever the client sent
};

// The program's main table takes the plain letters even if it also stands in the list below. For
// the listed tables, a user who may modify but not insert can still add a GN_NOTAS row, while a
// GN_LOGDS row cannot be changed or deleted by anyone through this rule.
TWriteRule WriteRule(const QString& table, bool programMain) {
    using N = TNeed;
    if (programMain) return {N::Insert, N::Modify, N::Remove, QString()};
    static const QHash<QString, TWriteRule> rules = {
        {QStringLiteral("GN_NOTAS"), {N::InsertOrModify, N::Modify, N::Remove, QString()}},
        {QStringLiteral("GN_ADJUN"), {N::InsertOrModify, N::Modify, N::Remove, QString()}},
        {QStringLiteral("GN_LOGDS"), {N::AnyData, N::Never, N::Never, QString()}},
        {QStringLiteral("GN_DDIGI"), {N::Insert, N::Modify, N::Remove, QStringLiteral("COD_PROG")}},
        {QStringLiteral("GN_CWORD"), {N::Insert, N::Modify, N::Remove, QStringLiteral("FOR_CWOR"), true}},
        {QStringLiteral("GN_DREPO"), {N::Insert, N::Modify, N::Remove, QStringLiteral("FOR_DREP"), true}},
        // The print right governs the graph menu, so it governs its stored graphs.
        {QStringLiteral("GN_DGRAF"), {N::Print, N::Print, N::Print, QStringLiteral("FOR_DGRA"), true}},
        {QStringLiteral("GN_LOGBO"), {N::AnyData, N::Never, N::Never, QString()}},
        {QStringLiteral("GN_DLOGE"), {N::AnyData, N::AnyData, N::AnyData, QString()}},
        {QStringLiteral("GN_DLOGF"), {N::AnyData, N::AnyData, N::AnyData, QString()}},
    };
    // A table not in the list gets a default rule, which is Never for the three operations: a new
    // table is closed to writes until it is given a rule.
    return rules.value(table);
}

bool Allows(TNeed need, const TRights& r) {
    // The auditor reads and prints; whatever letters it holds, it writes nothing.
    if (!r.valid || r.type == QLatin1Char('A')) return false;
    // Without a default case a compiler can warn when a new TNeed value is not handled here; until
    // it is, the return below refuses it.
    switch (need) {
    case TNeed::Insert: return r.insert;
    case TNeed::Modify: return r.modify;
    case TNeed::Remove: return r.remove;
    case TNeed::InsertOrModify: return r.insert || r.modify;
    case TNeed::AnyData: return r.insert || r.modify || r.remove;
    case TNeed::Print: return r.print;
    case TNeed::Never: return false;
    }
    return false;
}

// Anything but insert and update reads as a deletion; ApplyRow has already rejected other words.
QString OpWord(const QString& op) {
    return op == QLatin1String("insert")   ? QStringLiteral("inserción")
           : op == QLatin1String("update") ? QStringLiteral("modificación")
                                           : QStringLiteral("borrado");
}

// Stored in RUT_DREP by AddServerValues on each insert into GN_DREPO and on updates that send the
// column, in place of the client's value.
const QString DynamicReportMark = QStringLiteral("PLANTILLA DINAMICA FASTREPORTS");

// Deepest element nesting of a stored report design, and of a graph's JSON.
constexpr int MaxReportDepth = 64;
constexpr int MaxGraphDepth = 16;

// A text longer than its column, in the clerk's words; empty when it fits.
// Characters are counted as the engines count them (code points).
QString TextTooLong(const QString& table, const TColumnDef& column, const QString& value) {
    if ((column.type != TColumnType::String && column.type != TColumnType::FixedChar) || column.size <= 0) return QString();
    // size() counts UTF-16 units, which are never fewer than the code points, so a text that fits
    // here fits without the conversion. For a column of 10, nine letters and one emoji are 11
    // units but 10 code points: the exact count below accepts them.
    if (value.size() <= column.size) return QString();
    const qsizetype length = value.toUcs4().size();
    if (length <= column.size) return QString();
    return QStringLiteral("El valor de %1 tiene %2 caracteres; el máximo es %3.")
        .arg(ColumnLabel(table, column.name))
        .arg(length)
        .arg(column.size);
}

// A value a number column cannot hold, in the clerk's words; empty when it
// fits. SQLite would keep a word or an out-of-range number as it came, and
// every later read of the column would fail on it.
QString NotANumber(const QString& table, const TColumnDef& column, const QCborValue& value) {
    // Checks in order that the value is a number, that it is finite, whole for the integer types
    // and within range. Thus 12.5 for an Integer is told to be whole, and 40000 for a SmallInt is
    // told the range -32768 to 32767. Column types that are not numeric pass untouched.
    double n = 0;
    switch (column.type) {
    case TColumnType::SmallInt: case TColumnType::Integer: case TColumnType::LargeInt:
    case TColumnType::Float: case TColumnType::Currency: break;
    default: return QString();
    }
    if (value.isInteger()) {
        n = double(value.toInteger());
    } else if (value.isDouble()) {
        n = value.toDouble();
    } else if (value.isString()) {
        bool ok = false;
        // The text is read with a point as decimal mark whatever the locale: " 1.5 " passes, "1,5"
        // does not. Empty text is refused as well; a missing number has to be sent as null, which
        // CheckNewValues skips.
        n = value.toString().trimmed().toDouble(&ok);
        if (!ok) return QStringLiteral("El valor de %1 no es un número válido.").arg(ColumnLabel(table, column.name));
    } else if (!value.isSimpleType(QCborSimpleType::True) && !value.isSimpleType(QCborSimpleType::False)) {
        return QStringLiteral("El valor de %1 no es un número válido.").arg(ColumnLabel(table, column.name));
    }
    if (!std::isfinite(n)) return QStringLiteral("El valor de %1 no es un número válido.").arg(ColumnLabel(table, column.name));
    double low = 0, high = 0;
    switch (column.type) {
    case TColumnType::SmallInt: low = -32768; high = 32767; break;
    case TColumnType::Integer: low = -2147483648.0; high = 2147483647.0; break;
    case TColumnType::LargeInt: low = -9.0e18; high = 9.0e18; break;
    default: return QString();
    }
    if (n != std::trunc(n)) return QStringLiteral("El valor de %1 debe ser un número entero.").arg(ColumnLabel(table, column.name));
    if (column.type != TColumnType::LargeInt && (n < low || n > high))
        return QStringLiteral("El valor de %1 está fuera del rango permitido (%2 a %3).")
            .arg(ColumnLabel(table, column.name))
            .arg(qint64(low))
            .arg(qint64(high));
    return QString();
}

// Control characters include tab and line break as well as the null character, so a name or path
// with a line break in it is refused.
bool HasControl(const QString& s) {
    for (const QChar c : s)
        if (c.category() == QChar::Other_Control) return true;
    return false;
}

// Stored paths of a merge: absolute local paths, as the client opens them.
bool LocalAbsolutePath(const QString& path) {
    // "/datos/carta.odt" passes. A relative path, one ending in a slash, one with a backslash and
    // "/datos/../x" are refused. Doubled slashes are tolerated, because empty parts are skipped.
    if (!path.startsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')) ||
        HasControl(path))
        return false;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (part == QLatin1String(".") || part == QLatin1String("..")) return false;
    return true;
}

// The dot names are refused as whole names only: ".." fails, "carta..odt" passes.
bool PlainFileName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !HasControl(name);
}

// Paths and file names a client will open or write: refused before they are stored.
void CheckStoredPaths(const TTableDef& table, const QMap<QString, QCborValue>& values) {
    // Checks one column if it was sent as text; a column that is absent, null or blank passes, so
    // an update that leaves the path alone is not held up. The test is made on the trimmed text,
    // and valid must accept it as it stands after trimming.
    auto check = [&](const char* column, bool (*valid)(const QString&), const char* what) {
        const QCborValue v = values.value(QLatin1String(column));
        if (!v.isString()) return;
        const QString text = v.toString().trimmed();
        if (text.isEmpty() || valid(text)) return;
        throw TApplyFailure{QStringLiteral("database"),
                            QStringLiteral("El valor de %1 no es %2.").arg(ColumnLabel(table.name, QLatin1String(column)),
                                                                           QString::fromUtf8(what))};
    };
    if (table.name == QLatin1String("GN_CWORD")) {
        check("RUT_PLAN", LocalAbsolutePath, "una ruta completa de un archivo de este equipo");
        check("RUT_DATA", LocalAbsolutePath, "una ruta completa de un archivo de este equipo");
    } else if (table.name == QLatin1String("GN_ADJUN")) {
        check("NOM_ARCH", PlainFileName, "un nombre de archivo sin carpeta");
    }
}

// A report design: well-formed XML whose root is report:content, without
// entities, at most MaxReportDepth elements deep. Read as
// a stream, so no depth of input can exhaust the stack.
bool ReportDesignValid(const QByteArray& xml) {
    // atEnd() also becomes true after an error, so malformed input ends the loop and hasError() at
    // the end refuses it. Empty input fails for the same reason or for want of a root.
    QXmlStreamReader r(xml);
    r.setNamespaceProcessing(false);   // as the clients read it: prefixes need not be declared
    int depth = 0;
    bool root = false;
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::DTD:
            // The report designer writes a bare <!DOCTYPE kreport>; nothing
            // more: no internal subset, no entity, no external reference.
            if (r.dtdName() != QLatin1String("kreport") || !r.dtdPublicId().isEmpty() || !r.dtdSystemId().isEmpty() ||
                !r.entityDeclarations().isEmpty() || !r.notationDeclarations().isEmpty() || r.text().contains(QLatin1Char('[')))
                return false;
            break;
        case QXmlStreamReader::EntityReference:
            return false;
        case QXmlStreamReader::StartElement:
            // Depth is zero before the root and again after it closes, so root tells a second
            // top-level element from the first. With the limit at 64, the 65th nested element is
            // refused.
            if (depth == 0) {
                if (root || r.qualifiedName() != QLatin1String("report:content")) return false;
                root = true;
            }
            if (++depth > MaxReportDepth) return false;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return root && !r.hasError();
}

// A graph's definition: UTF-8 JSON, an object of the suite's keys (version
// 1, the rest texts), nested at most MaxGraphDepth deep (counted before the
// parser sees it).
bool GraphDefinitionValid(const QByteArray& bytes) {
    QTextCodec::ConverterState state;
    // The decoding is done for its state alone: invalid bytes, or a sequence cut off at the end,
    // refuse the definition before the depth is counted.
    QTextCodec::codecForMib(106)->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0) return false;
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string. Brackets inside strings are not counted: {"titulo":"[[["} has a depth of 1.
            // Working on bytes is enough, since the bytes of a multibyte UTF-8 character never
            // equal a quote or a bracket.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > MaxGraphDepth) return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonObject o = doc.object();
    static const QStringList texts = {QStringLiteral("titulo"), QStringLiteral("categoria"), QStringLiteral("fechas"),
                                      QStringLiteral("serie"), QStringLiteral("valor"), QStringLiteral("agregado"),
                                      QStringLiteral("tipo")};
    for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
        if (it.key() == QLatin1String("version")) continue;
        // A key outside the list refuses the definition, and so does a number or a nested value
        // under a known one. Clients that need a new key must have it added to texts first.
        if (!texts.contains(it.key()) || !(it.value().isString() || it.value().isNull())) return false;
    }
    // A missing version, or one sent as text, gives -1 and is refused; the second comparison holds
    // the value to exactly 1.
    return o.value(QStringLiteral("version")).toInt(-1) == 1 && o.value(QStringLiteral("version")).toDouble() == 1.0;
}

// Stored definitions the clients load: checked before they are stored.
void CheckStoredDefinitions(const TTableDef& table, const QMap<QString, QCborValue>& values) {
    // A definition may arrive as bytes or as text; text is turned into UTF-8 so that both forms
    // meet the same check.
    auto bytes = [&](const char* column) {
        const QCborValue v = values.value(QLatin1String(column));
        return v.isByteArray() ? v.toByteArray() : v.toString().toUtf8();
    };
    // A null clears the stored definition and is not checked. An empty text counts as sent and is
    // refused, because neither validator accepts empty input.
    auto sent = [&](const char* column) {
        const QCborValue v = values.value(QLatin1String(column));
        return values.contains(QLatin1String(column)) && !v.isNull() && !v.isUndefined();
    };
    if (table.name == QLatin1String("GN_DREPO") && sent("REP_PLAN") && !ReportDesignValid(bytes("REP_PLAN")))
        throw TApplyFailure{QStringLiteral("database"), QStringLiteral("La plantilla del reporte no es un diseño de reporte válido.")};
    if (table.name == QLatin1String("GN_DGRAF") && sent("DEF_DGRA") && !GraphDefinitionValid(bytes("DEF_DGRA")))
        throw TApplyFailure{QStringLiteral("database"), QStringLiteral("La definición de la gráfica no es válida.")};
}

// Lengths and sizes of the values a change writes, and what the document
// and graph tables must hold. The engines differ (SQLite keeps any length),
// so the server checks before either sees the value.
void CheckNewValues(const TTableDef& table, const QMap<QString, QCborValue>& values) {
    // Goes over the values about to be written and throws at the first that does not fit. Null
    // values and columns without a definition are skipped: whether null is allowed is left to the
    // database, whose refusal ClerkError puts into words.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const TColumnDef* def = table.Column(it.key());
        if (!def || it.value().isNull() || it.value().isUndefined()) continue;
        if (it.value().isString())
            if (const QString tooLong = TextTooLong(table.name, *def, it.value().toString()); !tooLong.isEmpty())
                throw TApplyFailure{QStringLiteral("database"), tooLong};
        if (const QString wrong = NotANumber(table.name, *def, it.value()); !wrong.isEmpty())
            throw TApplyFailure{QStringLiteral("database"), wrong};
        // PostgreSQL cannot store a null character in text, so it is refused here with the field's
        // name on both engines.
        if (it.value().isString() && it.value().toString().contains(QChar(0)))
            throw TApplyFailure{QStringLiteral("database"),
                                QStringLiteral("El valor de %1 tiene un carácter nulo.").arg(ColumnLabel(table.name, def->name))};
        // The limit is in bytes and applies to binary values. It is shown in MB from 1048576 up
        // and in KB below: 2097152 reads as 2 MB, 65536 as 64 KB.
        if (def->maxBytes > 0 && it.value().isByteArray() && it.value().toByteArray().size() > def->maxBytes)
            throw TApplyFailure{QStringLiteral("database"),
                                QStringLiteral("El valor de %1 supera el límite de %2.")
                                    .arg(def->name,
                                         def->maxBytes >= 1048576 ? QStringLiteral("%1 MB").arg(def->maxBytes / 1048576)
                                                                  : QStringLiteral("%1 KB").arg(def->maxBytes / 1024))};
    }
    auto sent = [&](const char* col) { return values.contains(QLatin1String(col)); };
    // Tested only when the name was sent, so an update of the definition alone does not need to
    // repeat the name.
    if (table.name == QLatin1String("GN_DGRAF") && sent("NOM_DGRA") && values.value(QStringLiteral("NOM_DGRA")).toString().trimmed().isEmpty())
        throw TApplyFailure{QStringLiteral("database"), QStringLiteral("La gráfica necesita un nombre.")};
    CheckStoredPaths(table, values);
    CheckStoredDefinitions(table, values);
}

// A new graph's number: its writers take turns per program (SQLite's
// writers always do), so two users saving at once never meet on a key; a
// number already stored is refused in words, none sent gets the next one.
void NumberGraph(QSqlDatabase db, TSqlDialect dialect, QMap<QString, QCborValue>& values) {
    const QCborValue program = values.value(QStringLiteral("FOR_DGRA"));
    // The lock lasts until the transaction ends, so it must be taken inside the one that inserts
    // the row. The program is trimmed and put in upper case so that its spellings share one lock.
    // Two programs whose texts hash alike merely wait for each other.
    if (dialect == TSqlDialect::PostgreSQL)
        Exec(db, QStringLiteral("SELECT pg_advisory_xact_lock(hashtext(?))"),
             {QStringLiteral("GN_DGRAF ") + program.toString().trimmed().toUpper()});
    const QCborValue number = values.value(QStringLiteral("RMT_DGRA"));
    if (number.isNull() || number.isUndefined()) {
        // One above the highest number of the program: with 1, 2 and 5 stored the new graph gets
        // 6, and the first graph gets 1. Gaps are not filled.
        QSqlQuery q = Exec(db, QStringLiteral("SELECT COALESCE(MAX(RMT_DGRA), 0) + 1 FROM GN_DGRAF WHERE FOR_DGRA = ?"),
                           {ToBind(program, dialect)});
        values.insert(QStringLiteral("RMT_DGRA"), q.next() ? q.value(0).toLongLong() : 1);
        return;
    }
    // A number sent by the client is not replaced, since the client may already show it; if it is
    // taken the row is refused with an explanation.
    QSqlQuery q = Exec(db, QStringLiteral("SELECT 1 FROM GN_DGRAF WHERE FOR_DGRA = ? AND RMT_DGRA = ?"),
                       {ToBind(program, dialect), ToBind(number, dialect)});
    if (q.next())
        throw TApplyFailure{QStringLiteral("key"),
                            QStringLiteral("Ya hay una gráfica guardada con el número %1 (otro usuario pudo guardarla al mismo "
                                           "tiempo); vuelva a guardar la gráfica.")
                                .arg(number.isInteger() ? QString::number(number.toInteger()) : number.toString())};
}

// Lines (last key column above 1) of a master of a table of masters and lines.
bool MasterHasLines(QSqlDatabase db, const TTableDef& def, const QString& table, const QVariantList& master) {
    // The key without its last column names the master: for a key of three columns the condition
    // is the first two equal and the third above 1. master may be longer than that, since mid()
    // takes just the leading values; group rows can therefore be passed whole. Callers ask after
    // their deletes, so lines deleted in the same transaction no longer count.
    QStringList where;
    const int group = static_cast<int>(def.key.size()) - 1;
    for (int i = 0; i < group; ++i) where << def.key.at(i) + QStringLiteral(" = ?");
    where << def.key.last() + QStringLiteral(" > 1");
    QSqlQuery q = Exec(db, QStringLiteral("SELECT 1 FROM %1 WHERE %2 LIMIT 1").arg(table, where.join(QStringLiteral(" AND "))),
                       master.mid(0, group));
    return q.next();
}

}  // namespace

namespace {
// The shape of an apply answer: the number of rows applied and the list of errors.
QCborMap Applied(qint64 applied, const QCborArray& errors) {
    QCborMap out;
    out.insert(QStringLiteral("applied"), applied);
    out.insert(QStringLiteral("errors"), errors);
    return out;
}
}  // namespace

// Applies a delta as a whole or not at all: rows go in order within one transaction, the first
// refusal stops the loop, and the commit is reached only with an empty error list. Problems with
// the provider or the table are thrown as call errors before the transaction starts; problems with
// a row come back in the errors list.
QCborValue TServerCore::ApplyUpdates(TCall& c) {
    const QString name = c.args.isEmpty() ? QString() : c.args.at(provider_args::Provider).toString();
    if (TAdministration::IsAdminProvider(name)) return AdminApplyCall(*this, c);
    const TProvider* p = FindProvider(name);
    if (!p) throw TCallError{QStringLiteral("args"), QStringLiteral("El servidor no ofrece el proveedor «%1».").arg(name.left(40))};
    if (!p->apply) throw TCallError{QStringLiteral("rights"), QStringLiteral("El proveedor %1 no admite cambios.").arg(p->name)};
    QString table = p->mainTable;
    if (p->temporal) {
        // The statement is not run here. It is parsed again to learn its table, by the same parser
        // that reads use, and that table must carry temporalWrite.
        const QString sql = c.args.size() > provider_args::CommandText ? c.args.at(provider_args::CommandText).toString() : QString();
        TReadStatement rs;
        try {
            rs = ParseReadStatement(sql, m_db->Dialect());
        } catch (const Exception& e) {
            throw TCallError{QStringLiteral("rights"), e.Message()};
        }
        if (rs.tables.size() != 1)
            throw TCallError{QStringLiteral("rights"), QStringLiteral("Solo se aplican cambios de consultas sobre una única tabla.")};
        table = rs.tables.first();
        const TTableDef* def = FindTable(table);
        if (!def || !def->temporalWrite)
            throw TCallError{QStringLiteral("rights"), QStringLiteral("La tabla %1 no admite cambios desde este proveedor.").arg(table.left(40))};
    }
    const TTableDef* def = FindTable(table);
    if (!def) throw TCallError{QStringLiteral("internal"), QStringLiteral("Tabla desconocida: %1").arg(table)};
    const QSet<QString> real = RealColumns(def->name);
    const QCborArray delta = c.args.size() > provider_args::Delta ? c.args.at(provider_args::Delta).toArray() : QCborArray();
    QSqlDatabase db = m_db->Trusted();
    QCborArray errors;
    qint64 applied = 0;
    RetryBusy([&] {
        // RetryBusy may run this block again, so whatever the previous run left in the outer
        // variables has to be cleared first.
        errors = QCborArray();
        applied = 0;
        TTransaction tx(db, true);
        QVector<QPair<qsizetype, QVariantList>> masters;
        for (qsizetype i = 0; i < delta.size(); ++i) {
            try {
                QVariantList master;
                ApplyRow(db, *def, real, *p, c.session, delta.at(i).toMap(), &master);
                // ApplyRow fills master just for the deletion of a master row. The index is kept
                // so that a refusal found later can still point at that row of the delta.
                if (!master.isEmpty()) masters << qMakePair(i, master);
                ++applied;
            } catch (const TApplyFailure& f) {
                errors << ApplyError(i, f.kind, f.message);
                // One failure is enough to undo the transaction, so the remaining rows are not
                // tried and the client receives a single error for this pass.
                break;
            }
        }
        // A range goes only with its lines, whatever order the delta had.
        for (const auto& [index, key] : masters) {
            if (!errors.isEmpty()) break;
            // Asked after the whole delta has run. A delta that deletes the master first and its
            // lines afterwards passes, while one that leaves a line behind is refused.
            if (MasterHasLines(db, *def, def->name, key)) {
                errors << ApplyError(index, QStringLiteral("detail"), DetailMessage);
            }
        }
        if (!errors.isEmpty()) {
            // The rows counted so far are not committed, so the client must not be told that they
            // were applied.
            applied = 0;
            return;
        }
        // The answer handed over with the commit is built the same way as the one returned below,
        // and the two must stay equal.
        CommitKeeping(db, tx, c, Applied(applied, errors));
    });
    return Applied(applied, errors);
}

namespace {

// One change of a delta on its way through the steps below.
struct TRowChange {
    // The first three members are references to objects of the caller, so a change must not
    // outlive the ApplyRow call that made it.
    const TTableDef& table;
    const QSet<QString>& real;
    const TSession& s;
    TSqlDialect dialect;
    QString op;
    bool insert = false, update = false;
    QMap<QString, QCborValue> oldValues, newValues;
    // The columns the client sent, listed before the server adds its own. The conflict check
    // covers these; without the separate list it would demand original values for columns the
    // client never touched.
    QStringList sent;
    bool programMain = false;
    TWriteRule rule;
    TNeed need = TNeed::Never;
    // Condition and binds of the original key, built once by ReadStoredRow and used again by the
    // UPDATE or DELETE, so both address the same row. They stay empty for an insert.
    QStringList keyWhere;
    QVariantList keyBinds;
    QSqlRecord stored;

    TRowChange(const TTableDef& t, const QSet<QString>& r, const TSession& session, TSqlDialect d)
        : table(t), real(r), s(session), dialect(d) {}
    QVariant StoredValue(const QString& col) const { return stored.value(col); }   // names compare without case
};

// New values must name real columns; old values of other fields (a
// calculated one read along) are never used, so they are left out.
QMap<QString, QCborValue> ChangeColumns(const TRowChange& ch, const QCborValue& v, bool strict) {
    // Names are put in upper case before the lookup, to match the set from RealColumns. With
    // strict an unknown name fails the row; without it the name is dropped.
    QMap<QString, QCborValue> out;
    const QCborMap m = v.toMap();
    for (auto it = m.constBegin(); it != m.constEnd(); ++it) {
        const QString col = it.key().toString().toUpper();
        if (!ch.real.contains(col)) {
            if (!strict) continue;
            throw TApplyFailure{QStringLiteral("database"),
                                QStringLiteral("La columna %1 no existe en la tabla %2.").arg(col.left(40), ch.table.name)};
        }
        out.insert(col, it.value());
    }
    return out;
}

// Rights are those of the session's program.
void TakeProgramRule(TServerCore& core, TRowChange& ch, const TProvider& p) {
    if (ch.s.program.isEmpty())
        throw TApplyFailure{QStringLiteral("rights"), QStringLiteral("La sesión no ha iniciado ningún programa; no puede modificar datos.")};
    // The rights depend on whether the target is the main table of the program the session has
    // started, so the same provider can be allowed in one program and refused in another.
    ch.programMain = core.ProgramMainTable(ch.s.program) == ch.table.name;
    // A provider with programRights is bound to the program's main table and does not fall back on
    // the table list of WriteRule.
    if (p.programRights && !ch.programMain)
        throw TApplyFailure{QStringLiteral("rights"),
                            QStringLiteral("La sesión no ha iniciado un programa que modifique la tabla %1.").arg(ch.table.name)};
    ch.rule = WriteRule(ch.table.name, ch.programMain);
    ch.need = ch.insert ? ch.rule.insert : ch.update ? ch.rule.update : ch.rule.remove;
}

// The key of the stored row, from the original values, and the row itself,
// read inside the transaction: its company and program are the ones that
// count, never the client's "old" values.
void ReadStoredRow(QSqlDatabase db, bool pg, TRowChange& ch) {
    if (ch.insert) return;
    // A key column that is missing or null refuses the row, since a condition on part of the key
    // could reach more than one record.
    for (const QString& k : ch.table.key) {
        const QCborValue v = ch.oldValues.value(k);
        if (v.isNull() || v.isUndefined())
            throw TApplyFailure{QStringLiteral("key"), QStringLiteral("Faltan los valores originales de la llave (%1).").arg(k)};
        ch.keyWhere << k + QStringLiteral(" = ?");
        ch.keyBinds << ToBind(v, ch.dialect);
    }
    // On PostgreSQL the row is locked until the transaction ends, so the company and program
    // checked below cannot change before the write. SQLite has no FOR UPDATE, so the clause is
    // left out there.
    QSqlQuery q = Exec(db, QStringLiteral("SELECT * FROM %1 WHERE %2%3")
                               .arg(ch.table.name, ch.keyWhere.join(QStringLiteral(" AND ")),
                                    pg ? QStringLiteral(" FOR UPDATE") : QString()),
                       ch.keyBinds);
    if (!q.next())
        throw TApplyFailure{QStringLiteral("conflict"),
                            QStringLiteral("El registro fue modificado o eliminado por otro usuario desde que se leyó.")};
    ch.stored = q.record();
    for (int i = 0; i < ch.stored.count(); ++i) ch.stored.setValue(i, q.value(i));
}

// The conflict check needs the original values of what changes.
void CheckOriginals(const TRowChange& ch) {
    // An original may be null but must be present. An update sending COD_X and ACT_USUA on a table
    // with ACT_HORA needs the originals of COD_X and ACT_HORA; a deletion needs ACT_HORA alone.
    // The audit columns are exempt, as the server sets them or compares them separately.
    if (ch.insert) return;
    QStringList needed;
    if (ch.update)
        for (const QString& col : ch.sent)
            if (col != QLatin1String("ACT_USUA") && col != QLatin1String("LOG_USUA") && col != QLatin1String("ACT_HORA"))
                needed << col;
    if (ch.real.contains(QStringLiteral("ACT_HORA"))) needed << QStringLiteral("ACT_HORA");
    for (const QString& col : needed)
        if (!ch.oldValues.contains(col))
            throw TApplyFailure{QStringLiteral("conflict"),
                                QStringLiteral("Faltan los valores originales de %1 para comprobar que nadie más cambió el registro.").arg(col)};
}

// Companies the change touches and the rights on each.
void CheckRowCompanies(TServerCore& core, const TRowChange& ch) {
    const TSession& s = ch.s;
    QList<int> touched;
    // An insert is judged by the company it names, a deletion by the stored one, an update by
    // both: moving a row from company 1 to company 2 needs the modify right in each. Text that is
    // not a number becomes company 0.
    if (ch.table.CompanyScoped()) {
        if (ch.insert) {
            const QCborValue v = ch.newValues.value(QStringLiteral("COD_EMPR"));
            if (v.isNull() || v.isUndefined()) throw TApplyFailure{QStringLiteral("key"), QStringLiteral("Falta la empresa (COD_EMPR) del registro.")};
            touched << static_cast<int>(v.isInteger() ? v.toInteger() : v.toString().toInt());
        } else {
            touched << ch.StoredValue(QStringLiteral("COD_EMPR")).toInt();
            if (ch.update && ch.newValues.contains(QStringLiteral("COD_EMPR"))) {
                const QCborValue v = ch.newValues.value(QStringLiteral("COD_EMPR"));
                const int to = static_cast<int>(v.isInteger() ? v.toInteger() : v.toString().toInt());
                if (!touched.contains(to)) touched << to;
            }
        }
    } else {
        // A table without a company column is judged by the session's company, so one must have
        // been selected.
        if (s.company <= 0)
            throw TApplyFailure{QStringLiteral("rights"), QStringLiteral("Seleccione una empresa antes de modificar datos.")};
        touched << s.company;
    }
    for (int co : touched) {
        const TCompanyRights r = core.RightsFor(s.user, co, s.program);
        if (!Allows(ch.need, r.rights))
            throw TApplyFailure{QStringLiteral("rights"),
                                QStringLiteral("El usuario no tiene permiso de %1 en la tabla %2 para la empresa %3.")
                                    .arg(OpWord(ch.op), ch.table.name)
                                    .arg(co)};
    }
}

// Rows of a program's own documents and flags belong to the session's program.
void CheckRowProgram(const TRowChange& ch) {
    // Applies to tables whose rule names a program column. An update is checked on both the stored
    // and the new program, so a row can neither be taken from another program nor given to one. An
    // insert that leaves the column out compares as empty and is refused.
    if (ch.rule.programColumn.isEmpty()) return;
    const QString mine = ch.s.program.trimmed().toUpper();
    QStringList programs;
    if (!ch.insert) programs << ch.StoredValue(ch.rule.programColumn).toString();
    if (!(ch.op == QLatin1String("delete")) && (ch.insert || ch.newValues.contains(ch.rule.programColumn)))
        programs << ch.newValues.value(ch.rule.programColumn).toString();
    for (const QString& prog : programs)
        if (prog.trimmed().toUpper() != mine)
            throw TApplyFailure{QStringLiteral("rights"),
                                QStringLiteral("Los registros de %1 de otro programa no se pueden cambiar desde %2.")
                                    .arg(ch.table.name, ch.s.program)};
}

// The values the server sets itself. The audit user is always the session's.
void AddServerValues(QSqlDatabase db, TRowChange& ch) {
    const QDateTime now = ServerNow();
    if (ch.op == QLatin1String("delete")) return;
    const TTableDef& table = ch.table;
    const QSet<QString>& real = ch.real;
    QMap<QString, QCborValue>& newValues = ch.newValues;
    const bool insert = ch.insert;
    // Replaces whatever user the client sent. On tables without the column nothing is added, since
    // the statement would then name a column that does not exist.
    if (real.contains(QStringLiteral("ACT_USUA"))) newValues.insert(QStringLiteral("ACT_USUA"), ch.s.user);
    if (table.name == QLatin1String("GN_LOGBO")) {
        newValues.insert(QStringLiteral("LOG_USUA"), ch.s.user);
        newValues.insert(QStringLiteral("LOG_FECH"), QCborValue(now));
        // The number too: a chosen one would make the server's own next log row clash.
        newValues.remove(QStringLiteral("RMT_LOGB"));
    }
    // Here the client's time and state are overwritten. For tables without serverAudit they are
    // kept, and the steps at the end fill them just where they are missing.
    if (ch.rule.serverAudit) {
        if (real.contains(QStringLiteral("ACT_HORA"))) newValues.insert(QStringLiteral("ACT_HORA"), QCborValue(now));
        if (real.contains(QStringLiteral("ACT_ESTA"))) newValues.insert(QStringLiteral("ACT_ESTA"), insert ? QStringLiteral("A") : QStringLiteral("M"));
    }
    if (table.name == QLatin1String("GN_DREPO") && (insert || newValues.contains(QStringLiteral("RUT_DREP"))))
        newValues.insert(QStringLiteral("RUT_DREP"), DynamicReportMark);
    // After the server's replacements, so the values checked are the ones to be stored, and before
    // NumberGraph, so that no lock is taken for a row that would be refused anyway.
    CheckNewValues(table, newValues);
    if (insert && table.name == QLatin1String("GN_DGRAF")) NumberGraph(db, ch.dialect, newValues);
    // A fresh time on every insert and update that brings none is what makes the conflict check
    // work: whoever read the row earlier still holds the old ACT_HORA, and that person's write
    // then finds no row.
    if (real.contains(QStringLiteral("ACT_HORA")) &&
        (!newValues.contains(QStringLiteral("ACT_HORA")) || newValues.value(QStringLiteral("ACT_HORA")).isNull()))
        newValues.insert(QStringLiteral("ACT_HORA"), QCborValue(now));
    if (insert && real.contains(QStringLiteral("ACT_ESTA")) &&
        (!newValues.contains(QStringLiteral("ACT_ESTA")) || newValues.value(QStringLiteral("ACT_ESTA")).isNull()))
        newValues.insert(QStringLiteral("ACT_ESTA"), QStringLiteral("A"));
}

// The change's statement, by key and with the original values it changes.
QString RowStatement(const TRowChange& ch, QVariantList& binds) {
    // The binds are appended in the order in which the marks appear in the text, so the values of
    // SET must come before those of the key and of the comparisons. A change to the order of one
    // needs the same change in the other.
    const TTableDef& table = ch.table;
    const QMap<QString, QCborValue>& oldValues = ch.oldValues;
    const QMap<QString, QCborValue>& newValues = ch.newValues;
    const TSqlDialect dialect = ch.dialect;
    auto keyCondition = [&](QStringList& where) {
        where << ch.keyWhere;
        binds << ch.keyBinds;
    };
    auto compare = [&](QStringList& where, const QString& col) {
        // Key columns are already in the condition through keyWhere, and a column without an
        // original has nothing to compare.
        if (!oldValues.contains(col) || table.key.contains(col)) return;
        const QCborValue v = oldValues.value(col);
        // An equality with null is never true in SQL, so a null original needs IS NULL; otherwise
        // the update would look like a conflict.
        if (v.isNull() || v.isUndefined()) {
            where << col + QStringLiteral(" IS NULL");
        } else {
            where << col + QStringLiteral(" = ?");
            binds << ToBind(v, dialect);
        }
    };
    if (ch.insert) {
        QStringList cols, marks;
        for (auto it = newValues.constBegin(); it != newValues.constEnd(); ++it) {
            const TColumnDef* def = table.Column(it.key());
            // A null number of an identity column is left out so that the engine assigns the next
            // one; sending the null explicitly could be refused.
            if (def && def->identity && it.value().isNull()) continue;
            cols << it.key();
            marks << QStringLiteral("?");
            binds << ToBind(it.value(), dialect);
        }
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table.name, cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    }
    if (ch.update) {
        QStringList sets, where;
        // Example for a change of NOM_X on a row with key COD_EMPR: UPDATE T SET ACT_HORA = ?,
        // NOM_X = ? WHERE COD_EMPR = ? AND NOM_X = ? AND ACT_HORA = ?. The first NOM_X is the new
        // value, the second the original one.
        for (auto it = newValues.constBegin(); it != newValues.constEnd(); ++it) {
            sets << it.key() + QStringLiteral(" = ?");
            binds << ToBind(it.value(), dialect);
        }
        keyCondition(where);
        for (const QString& col : ch.sent)
            if (col != QLatin1String("ACT_HORA") && col != QLatin1String("ACT_USUA") && col != QLatin1String("LOG_USUA")) compare(where, col);
        // ACT_HORA is skipped in the loop and added here, so it is compared once, whether or not
        // the client sent a new one.
        compare(where, QStringLiteral("ACT_HORA"));
        return QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table.name, sets.join(QStringLiteral(", ")), where.join(QStringLiteral(" AND ")));
    }
    QStringList where;
    keyCondition(where);
    compare(where, QStringLiteral("ACT_HORA"));
    return QStringLiteral("DELETE FROM %1 WHERE %2").arg(table.name, where.join(QStringLiteral(" AND ")));
}

// Runs the statement; a refusal of the database in the clerk's words when it has them.
void RunRowStatement(TServerCore& core, QSqlDatabase db, const TRowChange& ch, const QString& sql, const QVariantList& binds) {
    const TTableDef& table = ch.table;
    QSqlQuery q(db);
    if (!q.prepare(sql)) throw TApplyFailure{ErrorKind(q.lastError()), ErrorText(q.lastError())};
    for (const QVariant& b : binds) q.addBindValue(b);
    if (!q.exec()) {
        // New values are laid over the old ones, so the message names the record as it would have
        // been stored: a key changed from 5 to 7 that meets an existing 7 is reported as 7.
        QMap<QString, QCborValue> key = ch.oldValues;
        for (auto it = ch.newValues.constBegin(); it != ch.newValues.constEnd(); ++it) key.insert(it.key(), it.value());
        // The code in parentheses is what ClerkError looks for besides the words, so this format
        // must stay as it is.
        const QString engine = ErrorText(q.lastError()) + QStringLiteral(" (%1)").arg(q.lastError().nativeErrorCode());
        const QString words = ClerkError(engine, table, RecordWords(table, key));
        // Without words of its own for the error, the clerk gets the engine's message. With them,
        // the engine's text goes to the log and the clerk sees the words.
        if (words.isEmpty()) throw TApplyFailure{ErrorKind(q.lastError()), ErrorText(q.lastError())};
        core.LogLine(QStringLiteral("cambio rechazado por la base de datos en %1: %2").arg(table.name, engine));
        throw TApplyFailure{ErrorKind(q.lastError()), words};
    }
    // The row was found by its key earlier in this transaction, so zero rows mean that a compared
    // original no longer matches. Inserts are left out because they have no condition to miss.
    if (!ch.insert && q.numRowsAffected() == 0)
        throw TApplyFailure{QStringLiteral("conflict"),
                            QStringLiteral("El registro fue modificado o eliminado por otro usuario desde que se leyó.")};
}

}  // namespace

// Takes one change through the steps in a fixed order: the program's rule first, then the stored
// row, which the checks of conflict, company and program read, and the server's own values last. A
// step that fails throws and leaves the undoing to the caller's transaction.
void TServerCore::ApplyRow(QSqlDatabase db, const TTableDef& table, const QSet<QString>& real, const TProvider& p,
                           const TSession& s, const QCborMap& item, QVariantList* deletedMaster) {
    TRowChange ch(table, real, s, m_db->Dialect());
    ch.op = item.value(QStringLiteral("op")).toString().toLower();
    const QString& op = ch.op;
    if (op != QLatin1String("insert") && op != QLatin1String("update") && op != QLatin1String("delete"))
        throw TApplyFailure{QStringLiteral("database"), QStringLiteral("Operación desconocida en los cambios: %1.").arg(op.left(20))};
    ch.insert = op == QLatin1String("insert");
    ch.update = op == QLatin1String("update");
    ch.oldValues = ChangeColumns(ch, item.value(QStringLiteral("old")), false);
    ch.newValues = ChangeColumns(ch, item.value(QStringLiteral("new")), true);
    // Must stand before AddServerValues, which puts further columns into newValues.
    ch.sent = ch.newValues.keys();
    TakeProgramRule(*this, ch, p);
    ReadStoredRow(db, m_db->IsPg(), ch);
    CheckOriginals(ch);
    CheckRowCompanies(*this, ch);
    CheckRowProgram(ch);
    // The master is the row whose last key column is 1. For a stored key 1, 5, 1 the caller
    // receives 1, 5 and looks for remaining lines once the whole delta has run. The stored values
    // are used and not the client's.
    if (op == QLatin1String("delete") && ch.programMain && table.masterLines && ch.StoredValue(table.key.last()).toLongLong() == 1 &&
        deletedMaster) {
        deletedMaster->clear();
        for (int i = 0; i + 1 < table.key.size(); ++i) *deletedMaster << ch.StoredValue(table.key.at(i));
    }
    AddServerValues(db, ch);
    QVariantList binds;
    const QString sql = RowStatement(ch, binds);
    RunRowStatement(*this, db, ch, sql, binds);
}

namespace {

// The company a condition compares COD_EMPR with, first as a parameter ("?"
// in the rendered text) or a number; false when it names none.
bool LogCompany(const TWriteStatement& w, const QMap<QString, QCborValue>& values, qint64& company) {
    // The character before the name must not be part of a word, so A.COD_EMPR matches and
    // XCOD_EMPR does not.
    static const QRegularExpression re(QStringLiteral("(?:^|[^\\w])COD_EMPR\\s*=\\s*(\\?|\\d+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    // Marks and numbers inside quoted texts are not the condition's.
    QString plain = w.whereText;
    QChar quote;
    // Quoted texts are replaced by blanks of the same length. A question mark inside them is then
    // not counted as a parameter, and a COD_EMPR = 1 inside them is not taken for the condition.
    for (QChar& ch : plain) {
        if (!quote.isNull()) {
            if (ch == quote) quote = QChar();
            ch = QLatin1Char(' ');
        } else if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
            quote = ch;
        }
    }
    const QRegularExpressionMatch m = re.match(plain);
    if (!m.hasMatch()) return false;
    if (m.captured(1) != QLatin1String("?")) {
        company = m.captured(1).toLongLong();
        return true;
    }
    // The number of marks before this one is its place in whereParams: in "COD_USUA = ? AND
    // COD_EMPR = ?" one mark comes before, so the second parameter is the company.
    const int mark = static_cast<int>(plain.left(m.capturedStart(1)).count(QLatin1Char('?')));
    const QCborValue v = values.value(w.whereParams.value(mark));
    // Text that is not a number gives 0, and a value that is neither number nor text gives -1;
    // GroupValues then checks that number against the user's companies like any other.
    company = v.isDouble() ? qint64(v.toDouble()) : v.isString() ? v.toString().trimmed().toLongLong() : v.toInteger(-1);
    return true;
}

}  // namespace

// One group statement on its way through the steps below.
struct TServerCore::TGroupRun {
    // The members are filled step by step: statement, table and columns by GroupCheckStatement,
    // then the companies, then the values, and the rest by GroupPlan. A later step relies on the
    // earlier ones, so the order in EjecutarSQL must be kept.
    TCall& c;
    TSqlDialect dialect;
    QCborArray parts;
    TWriteStatement w;
    const TTableDef* def = nullptr;
    bool isMain = false;
    bool isLog = false;
    QSet<QString> real;
    QList<int> companies;
    QMap<QString, QCborValue> values;
    bool audit = false, auditTime = false, auditState = false;
    QDateTime now;
    QString logKind;
    bool masters = false;
    QStringList keys;
    // The place of COD_EMPR among the key columns, or -1 when the key lacks it; the writers then
    // refuse the rows, because they could not tell their company.
    int companyAt = -1;
    QString keyWhere;
    QString notOne;
    QStringList exprs, exprParams;

    TGroupRun(TCall& call, TSqlDialect d) : c(call), dialect(d) {}
    // The result of the call is the code, 0 for done and 1 for refused; the row count and the
    // message go back through the call's arguments. Those positions must exist, which EjecutarSQL
    // sees to at its start.
    QCborValue Answer(int code, qint64 rows, const QString& message) {
        c.args[call_args::Answer] = rows;
        c.args[call_args::Message] = message;
        return QCborValue(code);
    }
    // One bind per name in the given order; a name used twice gives its value twice, as its two
    // marks require.
    QVariantList BindsOf(const QStringList& names) const {
        QVariantList b;
        for (const QString& n : names) b << ToBind(values.value(n), dialect);
        return b;
    }
    // The rows are chosen through the same company-limited tables the reads
    // use, by a statement the engine parses itself; the writes go by key.
    QString Selection(bool bracketed, const QStringList& extra) const {
        // The key columns come first and the extra expressions after them; the readers of the rows
        // count on that. The condition is tried both bare and in brackets, and must parse both
        // ways to count as one expression: "A = 1) OR (B = 2" parses only in brackets, "A = 1
        // ORDER BY A" only without them.
        QString sql = QStringLiteral("SELECT ") + (QStringList(keys) << extra).join(QStringLiteral(", ")) + QStringLiteral(" FROM ") + def->name;
        if (!w.whereText.isEmpty())
            sql += bracketed ? QStringLiteral(" WHERE (") + w.whereText + QLatin1Char(')') : QStringLiteral(" WHERE ") + w.whereText;
        return sql;
    }
    // Expects the rows with the new values behind the keys: with three key columns, value 3
    // belongs to the first column set and value 4 to the second. Returns the first complaint, or
    // empty when everything fits. For a deletion no columns are set, so there is nothing to check.
    QString TooLong(const QVector<QVariantList>& rows) const {
        for (const QVariantList& row : rows)
            for (int i = 0; i < w.setColumns.size() && keys.size() + i < row.size(); ++i) {
                const TColumnDef* col = def->Column(w.setColumns[i]);
                const QVariant v = row.at(keys.size() + i);
                if (!col || v.isNull()) continue;
                if (v.type() == QVariant::String || v.type() == QVariant::ByteArray) {
                    const QString message = TextTooLong(def->name, *col, v.toString());
                    if (!message.isEmpty()) return message;
                }
                const QString wrong = NotANumber(def->name, *col, QCborValue::fromVariant(v));
                if (!wrong.isEmpty()) return wrong;
            }
        return QString();
    }
    // Builds the successful answer. The description of the log row is returned only when one was
    // written and the caller has a place for it; cleaning a log writes none, so its id is invalid.
    QCborValue Logged(qint64 changed, const QVariant& id) {
        if (id.isValid() && c.args.size() > call_args::LogRow) {
            QCborMap log;
            log.insert(QStringLiteral("RMT_LOGB"), id.toLongLong());
            log.insert(QStringLiteral("LOG_TIPO"), logKind);
            log.insert(QStringLiteral("LOG_FECH"), QCborValue(now));
            c.args[call_args::LogRow] = log;
        }
        return Answer(0, changed, QString());
    }
};

// The statement, its table and the columns it sets.
std::optional<QCborValue> TServerCore::GroupCheckStatement(TGroupRun& g) {
    const QCborValue request = g.c.args.at(call_args::Request);
    // A request that is a single value stands for a statement without parameters; an array carries
    // the statement and then the values.
    g.parts = request.isArray() ? request.toArray() : QCborArray{request};
    if (g.parts.isEmpty() || g.parts.at(execute_sql::Statement).toString().trimmed().isEmpty())
        return g.Answer(1, 0, QStringLiteral("No se recibió ninguna sentencia."));
    TWriteStatement& w = g.w;
    try {
        w = ParseWriteStatement(g.parts.at(execute_sql::Statement).toString(), g.dialect);
    } catch (const Exception& e) {
        return g.Answer(1, 0, e.Message());
    }
    // A statement without a condition would reach every row of the company.
    if (w.whereText.trimmed().isEmpty())
        return g.Answer(1, 0, QStringLiteral("La sentencia no tiene condición (WHERE): no se %1 todos los registros.")
                                  .arg(w.isUpdate ? QStringLiteral("actualizan") : QStringLiteral("borran")));
    g.def = FindTable(w.table);
    const TTableDef* def = g.def;
    const QString mainTable = ProgramMainTable(g.c.session.program);
    // Updates are possible on the program's main table alone. A table marked logCleanup can also
    // be cleaned, but just by a deletion, and both kinds need a company column to limit the rows.
    g.isMain = def && !mainTable.isEmpty() && def->name == mainTable;
    g.isLog = def && def->logCleanup && !w.isUpdate;
    if ((!g.isMain && !g.isLog) || !def->CompanyScoped())
        return g.Answer(1, 0, QStringLiteral("Solo se admiten cambios en grupo sobre la tabla principal del programa%1.")
                                  .arg(mainTable.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(mainTable)));
    try {
        // Covers the tables named anywhere in the statement, subqueries included as far as the
        // parser lists them. The refusal is turned into an answer, in keeping with the other
        // checks of this step.
        CheckReadableTables(w.tables);
    } catch (const TCallError& e) {
        return g.Answer(1, 0, e.message);
    }
    g.real = RealColumns(def->name);
    for (const QString& col : w.setColumns) {
        if (!g.real.contains(col)) return g.Answer(1, 0, QStringLiteral("La columna %1 no existe en la tabla %2.").arg(col.left(40), def->name));
        // The rights are checked for the company a row has now. Setting COD_EMPR would move rows
        // to a company that was not checked.
        if (col == QLatin1String("COD_EMPR")) return g.Answer(1, 0, QStringLiteral("No se permite cambiar la empresa de los registros."));
    }
    return std::nullopt;
}

// The companies the statement may reach, by the user's rights.
std::optional<QCborValue> TServerCore::GroupCompanies(TGroupRun& g) {
    const TSession& s = g.c.session;
    const bool isUpdate = g.w.isUpdate;
    if (g.isMain) {
        if (s.company <= 0) return g.Answer(1, 0, QStringLiteral("Seleccione una empresa antes de modificar registros en grupo."));
        // On the main table two permissions are needed: the ordinary modify or delete right, and
        // the letter for doing it in group.
        const TCompanyRights r = RightsFor(s.user, s.company, s.program);
        const bool allowed = r.rights.valid && (isUpdate ? r.rights.modify : r.rights.remove);
        if (!allowed)
            return g.Answer(1, 0, QStringLiteral("El usuario no tiene permiso de %1 en la empresa %2.")
                                      .arg(isUpdate ? QStringLiteral("modificación") : QStringLiteral("borrado"))
                                      .arg(s.company));
        // Letter 7 (group update with the general log) or 9 (group delete with it).
        const QString letters = r.rights.logLetters;
        // The second of the four letters governs updates and the fourth deletions: "NSNN" allows a
        // group update and no group deletion. A text of any other length counts as N, a refusal.
        const QChar letter = letters.size() == 4 ? letters.at(isUpdate ? 1 : 3) : QLatin1Char('N');
        if (letter != QLatin1Char('S'))
            return g.Answer(1, 0, QStringLiteral("El usuario no tiene permiso de %1 en grupo en la empresa %2.")
                                      .arg(isUpdate ? QStringLiteral("actualización") : QStringLiteral("borrado"))
                                      .arg(s.company));
        g.companies << s.company;
    } else {
        // Cleaning a log reaches every company in which the user holds some right to write data,
        // not just the session's; rows of other companies are not selected.
        for (const TCompanyRights& r : UserRights(s.user, s.program))
            if (Allows(TNeed::AnyData, r.rights)) g.companies << r.company;
        if (g.companies.isEmpty()) return g.Answer(1, 0, QStringLiteral("El usuario no tiene permiso de borrado sobre ninguna empresa."));
    }
    return std::nullopt;
}

// The parameters' values, each one required.
std::optional<QCborValue> TServerCore::GroupValues(TGroupRun& g) {
    const TWriteStatement& w = g.w;
    if (w.isUpdate && w.setColumns.isEmpty()) return g.Answer(1, 0, QStringLiteral("No hay columnas para actualizar."));
    // Values in order of first use of each parameter.
    // (the audit parameters of a group update are left unused)
    for (int i = 0; i < w.paramOrder.size(); ++i)
        g.values.insert(w.paramOrder[i], execute_sql::FirstValue + i < g.parts.size() ? g.parts.at(execute_sql::FirstValue + i)
                                                                                      : QCborValue(QCborValue::Undefined));
    for (const QString& name : w.setParams + w.whereParams) {
        const QCborValue v = g.values.value(name);
        if (v.isNull() || v.isUndefined())
            return g.Answer(1, 0, QStringLiteral("El parámetro %1 de la sentencia no tiene valor.").arg(name.left(40)));
    }
    if (g.isLog) {
        // Cleaning a log of a company outside the user's is refused, not
        // answered with no rows.
        qint64 company = 0;
        // The comparison with int() catches numbers beyond 32 bits, which would otherwise be cut
        // down to another company: 4294967297 would become 1. When the condition names no company,
        // nothing is refused here and the selection itself limits the rows.
        if (LogCompany(w, g.values, company) && (company != int(company) || !g.companies.contains(int(company))))
            throw TCallError{QStringLiteral("rights"), QStringLiteral("El usuario no tiene permisos para la empresa %1.").arg(company)};
    }
    return std::nullopt;
}

// What both engines need to pick and write the rows.
void TServerCore::GroupPlan(TGroupRun& g) {
    const TWriteStatement& w = g.w;
    g.audit = w.isUpdate && g.real.contains(QStringLiteral("ACT_USUA"));
    g.auditTime = w.isUpdate && g.real.contains(QStringLiteral("ACT_HORA"));
    g.auditState = w.isUpdate && g.real.contains(QStringLiteral("ACT_ESTA"));
    // Taken once, so that the rows changed and the log entry carry the same time.
    g.now = ServerNow();
    g.logKind = w.isUpdate ? QStringLiteral("E") : QStringLiteral("D");
    g.masters = !w.isUpdate && g.def->masterLines;
    g.keys = g.def->key;
    g.companyAt = static_cast<int>(g.keys.indexOf(QStringLiteral("COD_EMPR")));
    QStringList k;
    for (const QString& col : g.keys) k << col + QStringLiteral(" = ?");
    g.keyWhere = k.join(QStringLiteral(" AND "));
    g.notOne = QStringLiteral("La condición de la sentencia no es una única expresión: %1");
    // The new values are computed in the selection too, so their sizes are
    // checked on both engines before anything is written.
    for (const TPreparedSql& e : w.setExprs) {
        // SET VAL_X = VAL_X * 2 adds (VAL_X * 2) to the selection. Expression i belongs to set
        // column i, and the parameters are collected in the same order, ahead of those of the
        // condition.
        g.exprs << QLatin1Char('(') + e.text + QLatin1Char(')');
        g.exprParams << e.params;
    }
}

// The general log of every group statement on the main table, in its
// transaction: one row per statement, also when it changed no rows.
QVariant TServerCore::GroupLog(TGroupRun& g, QSqlDatabase db, const QString& table) {
    // Only statements on the main table are logged; for a log cleanup the invalid value tells
    // Logged to return no log row.
    if (!g.isMain) return QVariant();
    const QString insert = QStringLiteral("INSERT INTO %1 (LOG_TIPO, LOG_USUA, LOG_FECH, LOG_TABL, LOG_REGI) VALUES (?, ?, ?, ?, ?)").arg(table);
    const QVariantList binds{g.logKind, g.c.session.user, DateTimeBind(g.now, g.dialect), g.def->name,
                             g.parts.at(execute_sql::Statement).toString()};
    if (m_db->IsPg()) {
        // PostgreSQL returns the generated number through RETURNING; on SQLite the driver's last
        // insert id serves.
        QSqlQuery q = Exec(db, insert + QStringLiteral(" RETURNING RMT_LOGB"), binds);
        return q.next() ? q.value(0) : QVariant();
    }
    QSqlQuery q = Exec(db, insert, binds);
    return q.lastInsertId();
}

// The rows picked on PostgreSQL, locked when on the main table: their keys, and with the new values.
std::optional<QCborValue> TServerCore::GroupPickPg(TGroupRun& g, QSqlDatabase db, QSqlQuery& probe, QSqlQuery& pick,
                                                   QVector<QVariantList>& rows, QVector<QVariantList>& computed) {
    const TWriteStatement& w = g.w;
    // Prepared and not run: the server's parser is what judges the bare condition here.
    if (!w.whereText.isEmpty() && !probe.prepare(g.Selection(false, {})))
        return g.Answer(1, 0, g.notOne.arg(ErrorText(probe.lastError())));
    // The plan shows the relations the statement really reaches, through views or functions too,
    // where the parsed list of tables might not.
    if (const QString refused = PgPlanRefusal(db, g.Selection(true, g.exprs), int(g.exprParams.size() + w.whereParams.size()));
        !refused.isEmpty())
        return g.Answer(1, 0, QStringLiteral("Acceso no autorizado en la sentencia: %1.").arg(refused.left(40)));
    // Only the main table may be locked by the writer (it holds UPDATE on it).
    if (!pick.prepare(g.Selection(true, g.exprs) + (g.isMain ? QStringLiteral(" FOR UPDATE") : QString())))
        return g.Answer(1, 0, g.notOne.arg(ErrorText(pick.lastError())));
    // In the text the expressions stand before the condition, so their parameters are bound first.
    for (const QVariant& b : g.BindsOf(g.exprParams + w.whereParams)) pick.addBindValue(b);
    if (!pick.exec()) ThrowDb(pick.lastError());
    // Each expression must yield exactly one column; otherwise the new values would be checked
    // against the wrong columns.
    if (pick.record().count() != g.keys.size() + g.exprs.size()) return g.Answer(1, 0, g.notOne.arg(QString()));
    while (pick.next()) {
        QVariantList row;
        for (int i = 0; i < g.keys.size() + g.exprs.size(); ++i) row << pick.value(i);
        computed << row;
        // computed keeps keys and new values for the size check; rows keeps the keys alone, since
        // each of its values is bound as part of the key condition when writing.
        rows << row.mid(0, g.keys.size());
    }
    pick.finish();
    return std::nullopt;
}

// Picks the rows in the restricted writer role, checks their new values, writes them one by one by
// key and logs the statement, all in one transaction. A return before CommitKeeping leaves without
// committing, so a refusal found halfway changes nothing.
QCborValue TServerCore::GroupOnPg(TGroupRun& g) {
    const TWriteStatement& w = g.w;
    const TTableDef* def = g.def;
    QSqlDatabase db = m_db->Trusted();
    // Declared before the transaction: their prepared statements are freed after it ends.
    QSqlQuery probe(db), pick(db), write(db);
    pick.setForwardOnly(true);
    TTransaction tx(db);
    PgEnterRole(db, g.companies, PgWriterRole(), m_options.statementTimeoutMs);
    QVector<QVariantList> rows, computed;
    if (auto refused = GroupPickPg(g, db, probe, pick, rows, computed)) return *refused;
    if (const QString message = g.TooLong(computed); !message.isEmpty()) return g.Answer(1, 0, message);
    // The database computes the client's SET expressions again here, with the same parameters, on
    // rows already locked by the selection. The marks run in the order SET values, user, time,
    // key, which the binds in the loop follow.
    const QString sql = w.isUpdate ? QStringLiteral("UPDATE %1 SET %2%3%4%5 WHERE %6")
                                         .arg(def->name, w.setText, g.audit ? QStringLiteral(", ACT_USUA = ?") : QString(),
                                              g.auditTime ? QStringLiteral(", ACT_HORA = ?") : QString(),
                                              g.auditState ? QStringLiteral(", ACT_ESTA = 'M'") : QString(), g.keyWhere)
                                   : QStringLiteral("DELETE FROM %1 WHERE %2").arg(def->name, g.keyWhere);
    if (!write.prepare(sql)) ThrowDb(write.lastError());
    const QVariantList setBinds = g.BindsOf(w.setParams);
    qint64 changed = 0;
    for (const QVariantList& row : rows) {
        // Checked once more on the keys actually returned, independently of how the selection was
        // limited. It stands before the write of each row.
        if (g.companyAt < 0 || !g.companies.contains(row.at(g.companyAt).toInt()))
            return g.Answer(1, 0, QStringLiteral("La sentencia alcanzó registros fuera de la empresa."));
        if (w.isUpdate) {
            for (const QVariant& b : setBinds) write.addBindValue(b);
            if (g.audit) write.addBindValue(g.c.session.user);
            if (g.auditTime) write.addBindValue(DateTimeBind(g.now, g.dialect));
        }
        for (const QVariant& k : row) write.addBindValue(k);
        if (!write.exec()) ThrowDb(write.lastError());
        changed += write.numRowsAffected();
    }
    write.finish();
    // After the deletes, so lines removed by the same statement do not keep their master. A line
    // left behind refuses the whole statement.
    if (g.masters)
        for (const QVariantList& row : rows)
            if (row.at(g.keys.size() - 1).toLongLong() == 1 && MasterHasLines(db, *def, def->name, row))
                return g.Answer(1, 0, DetailMessage);
    // Back to the connection's own role before the context row is removed and the log written. The
    // row must go within the transaction, or its companies would be stored with the commit.
    ExecPlain(db, QStringLiteral("RESET ROLE"));
    ExecPlain(db, QStringLiteral("DELETE FROM zuldar_contexto WHERE pid = pg_backend_pid()"));
    const QVariant id = GroupLog(g, db, QStringLiteral("GN_LOGBO"));
    const QCborValue result = g.Logged(changed, id);
    CommitKeeping(db, tx, g.c, result);
    return result;
}

// The rows picked on SQLite: the keys, then the new values.
std::optional<QCborValue> TServerCore::GroupPickSqlite(TGroupRun& g, QSqlDatabase db, QVector<QVariantList>& rows) {
    // Runs the client's condition and expressions under a read-only guard that ends with this
    // method, so the writes that follow need a guard of their own.
    const TWriteStatement& w = g.w;
    // Read only, company tables only through their company views.
    TSqliteAccess access = ClientReadAccess();
    TSqliteGuard guard(db, &access);
    TSqliteDeadline deadline(db, m_options.statementTimeoutMs, CallerGoneOfThisCall());
    // A refused access explains the failure better than the engine's text, so it is preferred when
    // there is one.
    auto refused = [&](const QString& engine) {
        return !access.denied.isEmpty() ? QStringLiteral("Acceso no autorizado en la sentencia: %1.").arg(access.denied)
                                        : g.notOne.arg(engine);
    };
    QString error;
    int columns = 0;
    if (!w.whereText.isEmpty() && !SqliteSingleStatement(db, g.Selection(false, {}), nullptr, &error))
        return g.Answer(1, 0, refused(error));
    const QString pickSql = g.Selection(true, g.exprs);
    if (!SqliteSingleStatement(db, pickSql, &columns, &error)) return g.Answer(1, 0, refused(error));
    // Also ensures that the values split by position in GroupWriteSqlite: keys first, then one
    // value per column set.
    if (columns != g.keys.size() + g.exprs.size()) return g.Answer(1, 0, g.notOne.arg(QString()));
    QSqlQuery pick(db);
    pick.setForwardOnly(true);
    if (!pick.prepare(pickSql)) return g.Answer(1, 0, refused(ErrorText(pick.lastError())));
    for (const QVariant& b : g.BindsOf(g.exprParams + w.whereParams)) pick.addBindValue(b);
    if (!pick.exec()) {
        if (!access.denied.isEmpty()) return g.Answer(1, 0, refused(QString()));
        try {
            ThrowDb(pick.lastError());
        } catch (const EDatabaseError& e) {
            throw EDatabaseError(StatementFailure(e, deadline.Reason()));
        }
    }
    while (pick.next()) {
        QVariantList row;
        for (int i = 0; i < columns; ++i) row << pick.value(i);
        rows << row;
    }
    // The loop also ends when a step fails, for instance at the deadline. Going on would write
    // just the rows read until then.
    if (pick.lastError().isValid()) throw EDatabaseError(StatementFailure(EDatabaseError(ErrorText(pick.lastError())), deadline.Reason()));
    return std::nullopt;
}

// The writes on SQLite are the server's own statements, on the target table only.
std::optional<QCborValue> TServerCore::GroupWriteSqlite(TGroupRun& g, QSqlDatabase db, const QVector<QVariantList>& rows,
                                                        qint64& changed) {
    const TWriteStatement& w = g.w;
    const TTableDef* def = g.def;
    // The read access is widened for one table and one kind of write: target names the table, and
    // update chooses between changing and deleting.
    TSqliteAccess access = ClientReadAccess();
    access.write = true;
    access.update = w.isUpdate;
    access.target = def->name;
    TSqliteGuard guard(db, &access);
    QStringList sets;
    for (const QString& col : w.setColumns) sets << col + QStringLiteral(" = ?");
    if (g.audit) sets << QStringLiteral("ACT_USUA = ?");
    if (g.auditTime) sets << QStringLiteral("ACT_HORA = ?");
    if (g.auditState) sets << QStringLiteral("ACT_ESTA = 'M'");
    // SQLite looks up an unqualified name in temp before main, so the prefix makes sure that the
    // stored table is written.
    const QString sql = w.isUpdate ? QStringLiteral("UPDATE main.%1 SET %2 WHERE %3").arg(def->name, sets.join(QStringLiteral(", ")), g.keyWhere)
                                   : QStringLiteral("DELETE FROM main.%1 WHERE %2").arg(def->name, g.keyWhere);
    QSqlQuery write(db);
    if (!write.prepare(sql)) ThrowDb(write.lastError());
    for (const QVariantList& row : rows) {
        if (g.companyAt < 0 || !g.companies.contains(row.at(g.companyAt).toInt()))
            return g.Answer(1, 0, QStringLiteral("La sentencia alcanzó registros fuera de la empresa."));
        if (w.isUpdate) {
            // The values computed by the selection are written as they are, so what was checked
            // for size is exactly what is stored; on PostgreSQL the expressions are evaluated
            // again.
            for (int i = 0; i < g.exprs.size(); ++i) write.addBindValue(row.at(g.keys.size() + i));
            if (g.audit) write.addBindValue(g.c.session.user);
            if (g.auditTime) write.addBindValue(DateTimeBind(g.now, g.dialect));
        }
        // The key is bound by count and not by the whole row, because these rows carry the new
        // values behind it.
        for (int i = 0; i < g.keys.size(); ++i) write.addBindValue(row.at(i));
        if (!write.exec()) ThrowDb(write.lastError());
        changed += write.numRowsAffected();
    }
    write.finish();
    if (g.masters)
        for (const QVariantList& row : rows)
            if (row.at(g.keys.size() - 1).toLongLong() == 1 &&
                MasterHasLines(db, *def, QStringLiteral("main.") + def->name, row))
                return g.Answer(1, 0, DetailMessage);
    return std::nullopt;
}

QCborValue TServerCore::GroupOnSqlite(TGroupRun& g) {
    QSqlDatabase db = m_db->Guarded();
    // Done before the transaction opens, since SetSqliteCompanies remembers the list only when it
    // was written outside one.
    SetSqliteCompanies(*m_db, db, g.companies);
    // A retry repeats everything from the selection on. The rows and the count are local to the
    // block, so nothing of the earlier run is carried over.
    return RetryBusy([&]() -> QCborValue {
        TTransaction tx(db, true);
        QVector<QVariantList> rows;   // the keys, then the new values
        if (auto refused = GroupPickSqlite(g, db, rows)) return *refused;
        if (const QString message = g.TooLong(rows); !message.isEmpty()) return g.Answer(1, 0, message);
        qint64 changed = 0;
        if (auto refused = GroupWriteSqlite(g, db, rows, changed)) return *refused;
        // Runs after GroupWriteSqlite has returned and its guard has ended; that guard named the
        // target table as the one that may be written.
        const QVariant id = GroupLog(g, db, QStringLiteral("main.GN_LOGBO"));
        const QCborValue result = g.Logged(changed, id);
        CommitKeeping(db, tx, g.c, result);
        return result;
    });
}

// Runs a client's group update or deletion. The argument list is first extended so that the
// answer's places exist, then the checks run in order, each returning an answer when it refuses,
// and the engine's method does the work. Refusals come back mostly as code 1 with a message, and
// database errors are turned into the same form.
QCborValue TServerCore::EjecutarSQL(TCall& c) {
    while (c.args.size() < call_args::Size) c.args << QCborValue();
    TGroupRun g{c, m_db->Dialect()};
    if (auto refused = GroupCheckStatement(g)) return *refused;
    if (auto refused = GroupCompanies(g)) return *refused;
    if (auto refused = GroupValues(g)) return *refused;
    GroupPlan(g);
    try {
        return m_db->IsPg() ? GroupOnPg(g) : GroupOnSqlite(g);
    } catch (const EDatabaseError& e) {
        // No record is named, since a group statement has no single one. Errors without words of
        // their own go back with the engine's message; the others are logged in full and answered
        // in the clerk's words.
        const QString words = ClerkError(e.Message(), *g.def, QString());
        if (words.isEmpty()) return g.Answer(1, 0, e.Message());
        Log(QStringLiteral("sentencia en grupo rechazada por la base de datos en %1: %2").arg(g.def->name, e.Message()));
        return g.Answer(1, 0, words);
    }
}
