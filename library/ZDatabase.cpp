/*
 * Runs SQL on one SQLite or PostgreSQL connection through Qt, nests transactions with savepoints
 * and exchanges rows with client datasets as CBOR packets. The address picks the engine; the
 * connection opens on first use, when a statement asks for its handle. TZTransaction begins a
 * transaction, or a savepoint if one is open, and undoes it unless it is committed. TZQuery is its
 * own provider: a fetch turns a result into a packet, and an apply turns a delta of insertions
 * into multi-row INSERT statements. Open SQLite connections share a list under a mutex, through
 * which a write can join a transaction its thread already holds.
 */
#include "ZDatabase.h"
#include "ScopeGuard.h"
#include "DataPacket.h"
#include "Exceptions.h"
#include <QAtomicInt>
#include <QDateTime>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <QSqlError>
#include <QSqlField>
#include <QRegularExpression>
#include <QSqlRecord>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Makes Qt connection names unique in the process. Two objects under one name would replace each
// other's connection.
QAtomicInt g_connections;
QAtomicInteger<quint64> g_transactions;

// Open SQLite connections by thread, for WriteConnection.
struct TOpenSqlite {
    // Not owned: Close takes the entry out before the connection goes away, so the pointer does
    // not outlive it.
    TZDatabase* db;
    // A Qt connection may be used just in the thread that created it, so the search accepts
    // entries of the calling thread.
    QThread* thread;
    // Canonical path, so that two spellings of the same file compare equal.
    QString file;
};
QMutex g_openMutex;
QVector<TOpenSqlite> g_openSqlite;

// Goes backwards so that removing an entry does not shift the ones still to be looked at.
void ForgetOpen(TZDatabase* db) {
    QMutexLocker lock(&g_openMutex);
    for (int i = g_openSqlite.size() - 1; i >= 0; --i)
        if (g_openSqlite[i].db == db) g_openSqlite.remove(i);
}

// Throws the most specific text there is: the engine's own, then the driver's, then Qt's summary.
// The context, if given, goes in front.
[[noreturn]] void Fail(const QSqlError& e, const QString& context = QString()) {
    QString text = e.databaseText().trimmed();
    if (text.isEmpty()) text = e.driverText().trimmed();
    if (text.isEmpty()) text = e.text().trimmed();
    throw EDatabaseError(context.isEmpty() ? text : context + QStringLiteral(": ") + text);
}

// The field type word of a column the engine describes.
QString TypeWord(const QSqlField& f) {
    switch (int(f.type())) {
    case QVariant::Int: case QVariant::UInt: return QStringLiteral("integer");
    case QVariant::LongLong: case QVariant::ULongLong: return QStringLiteral("largeint");
    case QVariant::Double: return QStringLiteral("float");
    case QVariant::Bool: return QStringLiteral("boolean");
    case QVariant::Date: return QStringLiteral("date");
    case QVariant::Time: return QStringLiteral("time");
    case QVariant::DateTime: return QStringLiteral("datetime");
    case QVariant::ByteArray: return QStringLiteral("blob");
    default: return QStringLiteral("string");
    }
}

}  // namespace

// ---------------------------------------------------------------- connection

TZDatabase::TZDatabase() : m_connection(QStringLiteral("zgnlibre-%1").arg(g_connections.fetchAndAddRelaxed(1) + 1)) {}

TZDatabase::~TZDatabase() {
    m_onEnd.clear();   // nobody may write through a connection going away
    Close();
}

// Closes the connection, which rolls back an open transaction, and takes the address apart without
// connecting. Settings of the earlier address are cleared first so that none carries over to the
// new one.
void TZDatabase::SetUri(const QString& uri) {
    Close();
    const QString u = uri.trimmed();
    m_host.clear(); m_user.clear(); m_password.clear(); m_database.clear(); m_path.clear();
    m_port = 5432;
    if (u.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive)) {
        m_path = u.mid(7);
        if (m_path.startsWith(QLatin1String("//"))) m_path = m_path.mid(2);
        if (m_path.isEmpty()) throw Exception(QStringLiteral("Falta la ruta del archivo SQLite en «%1».").arg(u));
        m_driver = QStringLiteral("SQLITE");
    } else if (u.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
               u.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive)) {
        const QUrl q(u, QUrl::TolerantMode);
        if (!q.isValid()) throw Exception(QStringLiteral("Dirección de base de datos no válida."));
        m_user = q.userName(QUrl::FullyDecoded);
        m_password = q.password(QUrl::FullyDecoded);
        m_host = q.host(QUrl::FullyDecoded);
        m_port = q.port(5432);
        // The path begins with a slash that is not part of the database name.
        m_database = q.path(QUrl::FullyDecoded).mid(1);
        const QUrlQuery query(q);
        // A host in the query part wins over the one in the address. This is how a socket
        // directory is given, since its slashes do not fit in the host position.
        if (query.hasQueryItem(QStringLiteral("host"))) m_host = query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
        // Without a database name the user name is taken, as PostgreSQL clients do, and "postgres"
        // when there is no user either.
        if (m_database.isEmpty()) m_database = m_user.isEmpty() ? QStringLiteral("postgres") : m_user;
        m_driver = QStringLiteral("PG");
    } else {
        throw Exception(QStringLiteral("Motor de base de datos no reconocido: use sqlite:RUTA o postgresql://..."));
    }
    m_uri = u;
}

// The password is left out because this text goes into error messages.
QString TZDatabase::Describe() const {
    if (IsSqlite()) return QStringLiteral("SQLite %1").arg(m_path);
    if (IsPg()) return QStringLiteral("PostgreSQL %1@%2:%3/%4").arg(m_user, m_host).arg(m_port).arg(m_database);
    return QStringLiteral("(sin base de datos)");
}

// The false argument stops Qt from opening the connection just because it was looked up.
bool TZDatabase::Connected() const {
    return QSqlDatabase::contains(m_connection) && QSqlDatabase::database(m_connection, false).isOpen();
}

// Does nothing when already connected, and the statements below rely on that: Exec asks for the
// handle, which calls Open again, and that inner call must return at once. So nothing may be
// executed before db.open() has succeeded.
void TZDatabase::Open() {
    if (Connected()) return;
    if (m_driver.isEmpty()) throw EDatabaseError(QStringLiteral("La conexión %1 no tiene base de datos asignada.").arg(m_name));
    {
        // After a failed attempt the name is still registered with Qt, so the next attempt reuses
        // it instead of adding it twice.
        QSqlDatabase db = QSqlDatabase::contains(m_connection)
                              ? QSqlDatabase::database(m_connection, false)
                              : QSqlDatabase::addDatabase(IsPg() ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), m_connection);
        if (!db.isValid()) throw EDatabaseError(QStringLiteral("No está disponible el controlador de base de datos %1.").arg(db.driverName()));
        if (IsPg()) {
            db.setHostName(m_host);
            db.setPort(m_port);
            db.setDatabaseName(m_database);
            db.setUserName(m_user);
            db.setPassword(m_password);
            db.setConnectOptions(QStringLiteral("connect_timeout=10"));
        } else {
            db.setDatabaseName(m_path);
            // Connection options take effect on opening, so they have to be set before db.open().
            // This one is how long SQLite waits for another writer's lock.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
        }
        if (!db.open()) {
            const QSqlError e = db.lastError();
            Fail(e, QStringLiteral("No fue posible conectar con la base de datos (%1)").arg(Describe()));
        }
        // A new connection has neither transaction nor savepoints, whatever the previous one left
        // behind.
        m_statements = 0;
        m_inTransaction = false;
        m_savepoints = 0;
        // Date-times carry no zone: the wall clock goes in and out unchanged.
        if (IsPg()) Exec(QStringLiteral("SET TIME ZONE 'UTC'"));
        else Exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        if (IsSqlite()) {
            // Resolved after opening because a canonical path exists just for a file that exists,
            // and SQLite may have created it now. An in-memory database gives an empty path, which
            // WriteConnection does not match with others.
            m_file = QFileInfo(m_path).canonicalFilePath();
            QMutexLocker lock(&g_openMutex);
            g_openSqlite.append({this, QThread::currentThread(), m_file});
        }
    }
    // Last, with the state complete, so the handler can run statements on this connection.
    if (AfterConnect) AfterConnect(this);
}

// Declared length of a text column, or 0 when it has no limit or the table or column is not found.
// The sizes of a table are read once and kept until Close, so a change to its columns is not
// noticed before that.
int TZDatabase::TextColumnSize(const QString& table, const QString& column) {
    QString name = table.trimmed().toUpper();
    // A schema prefix is dropped: "public.gn_cormt" is looked up as "GN_CORMT".
    if (const int dot = name.lastIndexOf(QLatin1Char('.')); dot >= 0) name = name.mid(dot + 1);
    auto it = m_textSizes.find(name);
    if (it == m_textSizes.end()) {
        QHash<QString, int> sizes;
        // Takes the number from declarations such as VARCHAR(30) or CHARACTER VARYING (20). TEXT
        // and DECIMAL(10,2) do not match, so such columns have no limit.
        static const QRegularExpression declared(QStringLiteral("^\\s*(?:N?VAR)?CHAR(?:ACTER)?(?:\\s+VARYING)?\\s*\\(\\s*(\\d+)\\s*\\)"),
                                                 QRegularExpression::CaseInsensitiveOption);
        // The catalog is read apart from the statements the process counts.
        QSqlQuery q(Db());
        if (IsPg()) {
            if (!q.prepare(QStringLiteral("SELECT upper(column_name), character_maximum_length FROM information_schema.columns "
                                          "WHERE table_schema = current_schema() AND upper(table_name) = ?")))
                Fail(q.lastError());
            q.addBindValue(name);
            if (!q.exec()) Fail(q.lastError());
            while (q.next())
                if (!q.value(1).isNull()) sizes.insert(q.value(0).toString(), q.value(1).toInt());
        } else {
            QString quoted = name;
            quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            if (!q.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(quoted))) Fail(q.lastError());
            while (q.next()) {
                const auto m = declared.match(q.value(2).toString());
                if (m.hasMatch()) sizes.insert(q.value(1).toString().toUpper(), m.captured(1).toInt());
            }
        }
        // An empty result is stored too, so an unknown table is not asked for again.
        it = m_textSizes.insert(name, sizes);
    }
    return it->value(column.trimmed().toUpper());
}

// Returns the message for a value that does not fit, or an empty text when it does.
QString TZDatabase::TextTooLong(const QString& table, const QString& column, const QString& value) {
    const int size = TextColumnSize(table, column);
    // Cheap test first: a text has at least as many UTF-16 units as characters, so if the units
    // fit, the characters do too.
    if (size <= 0 || value.size() <= size) return QString();
    // Counts characters outside the basic plane once. Three emoji are 6 units but 3 characters,
    // and fit in a column of 5.
    const qsizetype length = value.toUcs4().size();
    if (length <= size) return QString();
    return QStringLiteral("El valor de %1 tiene %2 caracteres; el máximo es %3.").arg(column.trimmed().toUpper()).arg(length).arg(size);
}

// Ends the connection and rolls back an open transaction. Leaving the shared list comes first, so
// that WriteConnection cannot hand out a connection that is closing.
void TZDatabase::Close() {
    ForgetOpen(this);
    m_textSizes.clear();
    if (!QSqlDatabase::contains(m_connection)) return;
    // Remembered here because the flag is cleared before the callbacks run.
    const bool open = m_inTransaction;
    {
        // This handle must be gone before removeDatabase, which Qt expects to be called with no
        // handle in use; the inner block sees to that.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (m_inTransaction) db.rollback();
        db.close();
    }
    m_inTransaction = false;
    QSqlDatabase::removeDatabase(m_connection);
    // The callbacks hear of the rollback last, when the object is already in its closed state.
    if (open) EndTransaction(false);
}

QSqlDatabase TZDatabase::Db() {
    Open();
    return QSqlDatabase::database(m_connection, false);
}

QVariant TZDatabase::Bind(const QVariant& value) const {
    // A null keeps its type, so the driver can still bind it as a typed NULL.
    if (!value.isValid() || value.isNull()) return value.isValid() ? QVariant(value.type()) : QVariant();
    QDateTime dt;
    if (value.type() == QVariant::DateTime) dt = value.toDateTime();
    else if (value.type() == QVariant::Date) dt = QDateTime(value.toDate(), QTime(0, 0));
    else return value;
    // Relabels the wall clock as UTC without shifting it: 10:30 stays 10:30. This pairs with the
    // UTC session set in Open; with another zone PostgreSQL could convert the value.
    dt = QDateTime(dt.date(), dt.time(), Qt::UTC);
    // SQLite has no date type. This fixed-width text sorts in time order, and a plain date is
    // stored with the time 00:00:00.000.
    if (IsSqlite()) return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    return dt;
}

// Runs a statement with named values, whose keys come without the colon. The returned query is
// forward-only, so its rows can be read once, in order.
QSqlQuery TZDatabase::Exec(const QString& sql, const QVariantMap& binds) {
    QSqlQuery q(Db());
    q.setForwardOnly(true);
    if (!q.prepare(sql)) Fail(q.lastError());
    for (auto it = binds.constBegin(); it != binds.constEnd(); ++it) q.bindValue(QLatin1Char(':') + it.key(), Bind(it.value()));
    // Counted before running, so a statement the engine rejects counts as well.
    ++m_statements;
    if (!q.exec()) Fail(q.lastError());
    return q;
}

QSqlQuery TZDatabase::Exec(const QString& sql, const QVariantList& binds) {
    QSqlQuery q(Db());
    q.setForwardOnly(true);
    // Without values the text goes to the engine directly, in one step and without preparing it.
    if (binds.isEmpty()) {
        ++m_statements;
        if (!q.exec(sql)) Fail(q.lastError());
        return q;
    }
    if (!q.prepare(sql)) Fail(q.lastError());
    for (const QVariant& b : binds) q.addBindValue(Bind(b));
    ++m_statements;
    if (!q.exec()) Fail(q.lastError());
    return q;
}

// Begins an outer transaction; a second one on the same connection is refused, and nesting goes
// through Savepoint. The flag is set after BEGIN has succeeded, so a failed BEGIN leaves no
// transaction to undo.
void TZDatabase::StartTransaction(bool immediate) {
    if (m_inTransaction) throw EDatabaseError(QStringLiteral("Ya hay una transacción abierta en la conexión %1.").arg(m_name));
    // SQLite's deferred BEGIN would let two writers read the same value
    // first; IMMEDIATE takes the write lock (waiting on the busy timeout).
    Exec(IsSqlite() && immediate ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    m_inTransaction = true;
    // Numbered across the connections of the process, so two transactions do not share an id.
    m_transactionId = g_transactions.fetchAndAddRelaxed(1) + 1;
}

// Does nothing without a transaction. When COMMIT fails, as SQLite can while another connection
// holds a lock, the transaction may still be open; the guard then rolls it back and the callbacks
// receive false.
void TZDatabase::Commit() {
    if (!m_inTransaction) return;
    {
        auto deshacer = OnFailure([this] { Rollback(); });
        Exec(QStringLiteral("COMMIT"));
    }
    m_inTransaction = false;
    EndTransaction(true);
}

void TZDatabase::Rollback() {
    if (!m_inTransaction) return;
    // Cleared before the statement, so the object leaves the transaction even when ROLLBACK fails.
    m_inTransaction = false;
    try {
        Exec(QStringLiteral("ROLLBACK"));
    } catch (const Exception&) {
        // the engine has ended the transaction already
    }
    EndTransaction(false);
}

// Stores a function to be called with true after a commit or false after a rollback. Outside a
// transaction it is dropped without being called. It waits for the outer transaction: ending a
// savepoint neither calls nor removes it.
void TZDatabase::OnTransactionEnd(std::function<void(bool)> f) {
    if (m_inTransaction && f) m_onEnd.push_back(std::move(f));
}

void TZDatabase::EndTransaction(bool committed) {
    m_savepoints = 0;
    std::vector<std::function<void(bool)>> pending;
    // The list is emptied before the calls, so a callback may start a transaction and register
    // others without disturbing this loop.
    pending.swap(m_onEnd);
    for (auto& f : pending) {
        try {
            f(committed);
        } catch (...) {
        }
    }
}

// Opens a nested level and returns its name, which is numbered by depth: zgnlibre_1, then
// zgnlibre_2 inside it. Levels must be closed from the innermost outwards.
QString TZDatabase::Savepoint() {
    if (!m_inTransaction) throw EDatabaseError(QStringLiteral("No hay una transacción abierta en la conexión %1.").arg(m_name));
    const QString name = QStringLiteral("zgnlibre_%1").arg(++m_savepoints);
    try {
        Exec(QStringLiteral("SAVEPOINT ") + name);
    } catch (...) {
        // The level does not exist if the statement failed, so the number is given back.
        --m_savepoints;
        throw;
    }
    return name;
}

void TZDatabase::ReleaseSavepoint(const QString& name) {
    Exec(QStringLiteral("RELEASE SAVEPOINT ") + name);
    // Lowered after success. If RELEASE throws, the level still counts, and the destructor of
    // TZTransaction rolls it back and lowers it there.
    --m_savepoints;
}

void TZDatabase::RollbackToSavepoint(const QString& name) {
    --m_savepoints;
    Exec(QStringLiteral("ROLLBACK TO SAVEPOINT ") + name);
    // ROLLBACK TO undoes the changes but keeps the savepoint itself; the release removes it.
    Exec(QStringLiteral("RELEASE SAVEPOINT ") + name);
}

// Chooses the connection to write through. SQLite admits one writer per file, so a second
// connection in the same thread would wait out the busy timeout for a lock its own thread holds.
// If such a connection has a transaction open on this file, the write joins it; otherwise this one
// is returned.
TZDatabase& TZDatabase::WriteConnection() {
    if (m_inTransaction || !IsSqlite()) return *this;
    // Before the first opening m_file is not set, so the path is resolved here. A file that does
    // not exist yet gives an empty path, and no other connection can have it open.
    const QString file = Connected() ? m_file : QFileInfo(m_path).canonicalFilePath();
    if (file.isEmpty()) return *this;
    QMutexLocker lock(&g_openMutex);
    // The thread is compared before the transaction flag, so the flag of a connection used by
    // another thread is not read.
    for (const TOpenSqlite& o : g_openSqlite)
        if (o.db != this && o.thread == QThread::currentThread() && o.file == file && o.db->m_inTransaction) return *o.db;
    return *this;
}

// ---------------------------------------------------------------- unit of work

TZTransaction::TZTransaction(TZDatabase& db, bool immediate) : m_db(db) {
    // An empty m_savepoint marks the outer level, and the other methods go by that. The immediate
    // argument has no effect on a nested level.
    if (db.InTransaction()) m_savepoint = db.Savepoint();
    else db.StartTransaction(immediate);
}

// Undoes the work when the scope is left without Commit, by exception or by return. The
// InTransaction checks cover a transaction that has already ended, for instance after a failed
// COMMIT.
TZTransaction::~TZTransaction() {
    if (m_done) return;
    if (m_savepoint.isEmpty()) {
        if (m_db.InTransaction()) m_db.Rollback();
        return;
    }
    try {
        if (m_db.InTransaction()) m_db.RollbackToSavepoint(m_savepoint);
    } catch (const Exception&) {
        // the caller's transaction is gone with it; its owner will see that
    }
}

// On a nested level this merges the changes into the surrounding transaction, which can still roll
// them back. m_done is set last, so a failure here leaves the undoing to the destructor.
void TZTransaction::Commit() {
    if (m_savepoint.isEmpty()) m_db.Commit();
    else m_db.ReleaseSavepoint(m_savepoint);
    m_done = true;
}

// ---------------------------------------------------------------- query

class TZQuery::TProvider : public IDataProvider {
public:
    // Holds a reference to the query that owns this provider, so it cannot outlive it.
    explicit TProvider(TZQuery& q) : m_query(q) {}
    QCborMap Fetch(const QString& commandText, const TParams& params) override { return m_query.Run(commandText, params); }
    QCborMap Apply(const QString&, const QCborArray& delta, int) override { return m_query.InsertRows(delta); }
private:
    TZQuery& m_query;
};

TZQuery::TZQuery() : m_provider(std::make_unique<TProvider>(*this)) { SetProvider(m_provider.get()); }

// An exception leaving a destructor would end the program, so a failure to close is dropped.
TZQuery::~TZQuery() {
    try {
        Close();
    } catch (...) {
    }
}

// Closes before the switch, so rows of one database are not left open over another.
void TZQuery::SetDatabase(TZDatabase* db) {
    if (db == m_database) return;
    Close();
    m_database = db;
}

void TZQuery::SetCommandText(const QString& text) {
    TClientDataSet::SetCommandText(text);
    // The parameters are parsed together with the text, so that values can be assigned by name or
    // position right after this.
    Params().ParseSQL(text, true);
}

QStringList TZQuery::SQL() const {
    QStringList lines = CommandText().split(QStringLiteral("\r\n"));
    // Each line ends with a line break, so splitting "a", "b" yields a third, empty piece, which
    // is removed.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

void TZQuery::SetSQL(const QStringList& lines) {
    QString text;
    for (const QString& l : lines) text += l + QStringLiteral("\r\n");
    SetCommandText(text);
}

// Gives the values of the parameters named in the command text, by name. The parsing is done on a
// copy, so the query's own parameters keep their state.
QVariantMap TZQuery::BindValues() const {
    QVariantMap out;
    const QStringList used = TParams(Params()).ParseSQL(CommandText(), false);
    for (const QString& name : used)
        if (const TParam* p = Params().FindParam(name)) out.insert(name, p->Value());
    return out;
}

// Runs the command without opening the dataset. Qt reports -1 affected rows when the number cannot
// be determined.
void TZQuery::ExecSQL() {
    if (!m_database) throw EDatabaseError(QStringLiteral("La consulta %1 no tiene conexión a la base de datos.").arg(Name()));
    QSqlQuery q = m_database->Exec(CommandText(), BindValues());
    m_rowsAffected = q.numRowsAffected();
}

// Reads the whole result into one packet: "fields" describes the columns and "rows" has one array
// per row, in the same column order. The description comes from the result's record, so a query
// without rows still delivers its columns.
QCborMap TZQuery::Run(const QString& sql, const TParams&) {
    if (!m_database) throw EDatabaseError(QStringLiteral("La consulta %1 no tiene conexión a la base de datos.").arg(Name()));
    QSqlQuery q = m_database->Exec(sql, BindValues());
    const QSqlRecord rec = q.record();
    QCborArray fields;
    QVector<TFieldType> types;
    for (int i = 0; i < rec.count(); ++i) {
        const QSqlField f = rec.field(i);
        QCborMap def;
        def.insert(QStringLiteral("name"), f.name().toUpper());
        const QString word = TypeWord(f);
        def.insert(QStringLiteral("type"), word);
        def.insert(QStringLiteral("size"), 0);
        fields.append(def);
        types << FieldTypeFromWord(word);
    }
    QCborArray rows;
    while (q.next()) {
        QCborArray row;
        // Encoded by the column's type and not by the value's own, so the data agrees with the
        // type word sent in "fields".
        for (int i = 0; i < rec.count(); ++i) row.append(ValueToCbor(q.value(i), types[i]));
        rows.append(row);
    }
    QCborMap packet;
    packet.insert(QStringLiteral("fields"), fields);
    packet.insert(QStringLiteral("rows"), rows);
    return packet;
}

// Inserts the rows of the delta, all or none. Problems come back as a packet with 0 applied rows
// and one error, whose index is the position in the delta when the row is known and 0 otherwise.
QCborMap TZQuery::InsertRows(const QCborArray& delta) {
    auto refuse = [](int index, const QString& message) {
        QCborMap e;
        e.insert(QStringLiteral("index"), index);
        e.insert(QStringLiteral("kind"), QStringLiteral("database"));
        e.insert(QStringLiteral("message"), message);
        QCborMap r;
        r.insert(QStringLiteral("applied"), 0);
        r.insert(QStringLiteral("errors"), QCborArray{e});
        return r;
    };
    if (!m_database) return refuse(0, QStringLiteral("La consulta %1 no tiene conexión a la base de datos.").arg(Name()));
    if (m_updateTable.isEmpty()) return refuse(0, QStringLiteral("La consulta %1 no tiene tabla de actualización.").arg(Name()));
    // Columns: the data fields, less the ones the database numbers.
    QStringList columns;
    QVector<TFieldType> types;
    for (TField* f : Fields()) {
        if (f->FieldKind() != fkData) continue;
        columns << f->FieldName();
        types << f->DataType();
    }
    // Positions in columns that go into the statement. Names, values and types are all picked
    // through this list, which keeps them aligned.
    QVector<int> sent;
    for (int c = 0; c < columns.size(); ++c) {
        bool generated = false;
        for (const QString& a : AutoIncFields) generated = generated || a.compare(columns[c], Qt::CaseInsensitive) == 0;
        if (!generated) sent << c;
    }
    // The whole delta is checked before the first statement, so a change or deletion in it stops
    // the work with nothing written.
    for (int i = 0; i < delta.size(); ++i)
        if (delta.at(i).toMap().value(QStringLiteral("op")).toString() != QLatin1String("insert"))
            return refuse(i, QStringLiteral("La consulta %1 solo envía inserciones.").arg(Name()));
    QStringList names;
    for (int c : sent) names << columns[c];
    const QString head = QStringLiteral("INSERT INTO %1 (%2) VALUES ").arg(m_updateTable, names.join(QStringLiteral(", ")));
    QStringList marks;
    for (int k = 0; k < sent.size(); ++k) marks << QStringLiteral("?");
    const QString tuple = QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    // The rows can go to another database than the one the query reads from.
    TZDatabase& target = m_applyDatabase ? *m_applyDatabase : *m_database;
    try {
        // SQLite: the write lock first. A deferred transaction that reads
        // (the column sizes) before it writes fails at once, without waiting,
        // when another writer holds the lock.
        TZTransaction tx(target, true);
        // With 5 rows and a batch of 2, three statements are sent, with 2, 2 and 1 tuples. At
        // least one row goes per statement, since a step of 0 would not advance the loop.
        const int per = qMax(1, InsertBatchRows);
        for (int start = 0; start < delta.size(); start += per) {
            const int n = qMin(per, int(delta.size()) - start);
            QStringList tuples;
            QVariantList binds;
            for (int i = start; i < start + n; ++i) {
                const QCborMap values = delta.at(i).toMap().value(QStringLiteral("new")).toMap();
                tuples << tuple;
                for (int c : sent) {
                    QVariant v = ValueFromCbor(values.value(columns[c]), types[c]);
                    // SQLite does not enforce the declared length, and this check also gives the
                    // exact row and column. Returning from here skips Commit, so earlier batches
                    // are rolled back by tx.
                    if (v.type() == QVariant::String)
                        if (const QString tooLong = m_database->TextTooLong(m_updateTable, columns[c], v.toString());
                            !tooLong.isEmpty())
                            return refuse(i, tooLong);
                    // A null of unknown type still binds as NULL on every engine.
                    binds << (v.isValid() ? v : QVariant(QVariant::String));
                }
            }
            QSqlQuery q(target.Db());
            if (!q.prepare(head + tuples.join(QStringLiteral(", ")))) Fail(q.lastError());
            for (const QVariant& b : binds) q.addBindValue(target.Bind(b));
            // The statement does not pass through Exec, so it is counted by hand.
            target.CountStatement();
            if (!q.exec()) Fail(q.lastError());
        }
        tx.Commit();
    } catch (const Exception& e) {
        // The engine does not say which tuple of a batch failed, so the index is 0. By now tx has
        // been destroyed and its rows undone.
        return refuse(0, e.Message());
    }
    QCborMap r;
    r.insert(QStringLiteral("applied"), qint64(delta.size()));
    r.insert(QStringLiteral("errors"), QCborArray());
    return r;
}
