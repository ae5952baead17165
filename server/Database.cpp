#include "Database_p.h"
#include "Exceptions.h"
#include <QAtomicInt>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <chrono>
#include <limits>
#include <mutex>
#include <random>
#include <sqlite3.h>
#include <QSqlRecord>
#include <QUrl>
#include <QUrlQuery>
#include <cmath>
#include <atomic>

namespace {

QAtomicInt g_instances;
QAtomicInt g_threads;

// Per thread: its serial and the connection names it opened, removed when
// the thread ends.
struct TThreadConnections {
    int serial = g_threads.fetchAndAddRelaxed(1) + 1;
};
thread_local TThreadConnections t_thread;

// Qt's list of connections is a global that goes away at exit; a server
// held by a static (the local transport's) must not touch it afterwards.
std::atomic<bool> g_sqlAlive{true};
struct TSqlAliveGuard {
    ~TSqlAliveGuard() { g_sqlAlive = false; }
};
void MarkSqlInUse() { static TSqlAliveGuard guard; }

const char* const SqliteDateTimeFormat = "yyyy-MM-dd hh:mm:ss.zzz";

// SQLite has one writer at a time: the writers of this process take turns
// here, woken as soon as the turn is free, instead of polling the file lock.
// Timed, so a writer never waits on a turn held by a stuck one.
std::timed_mutex g_sqliteWriteTurn;
thread_local int t_writeTurns = 0;

bool TakeWriteTurn() {
    if (t_writeTurns > 0 || !g_sqliteWriteTurn.try_lock_for(std::chrono::seconds(5))) return false;
    ++t_writeTurns;
    return true;
}
void GiveWriteTurn() {
    --t_writeTurns;
    g_sqliteWriteTurn.unlock();
}

bool IsWrite(const QString& sql) {
    int i = 0;
    while (i < sql.size() && sql[i].isSpace()) ++i;
    const QStringRef word = sql.midRef(i, 6);
    return word.compare(QLatin1String("INSERT"), Qt::CaseInsensitive) == 0 ||
           word.compare(QLatin1String("UPDATE"), Qt::CaseInsensitive) == 0 ||
           word.compare(QLatin1String("DELETE"), Qt::CaseInsensitive) == 0;
}

}  // namespace

QDateTime ParseDateTimeText(const QString& text) {
    QString s = text.trimmed();
    if (s.isEmpty()) return QDateTime();
    s.replace(QLatin1Char('T'), QLatin1Char(' '));
    if (s.endsWith(QLatin1Char('Z'))) s.chop(1);
    static const char* const formats[] = {"yyyy-MM-dd hh:mm:ss.zzz", "yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm",
                                          "yyyy-MM-dd", "hh:mm:ss.zzz", "hh:mm:ss"};
    for (const char* f : formats) {
        const QString fmt = QString::fromLatin1(f);
        if (fmt.startsWith(QLatin1String("hh"))) {
            QTime t = QTime::fromString(s, fmt);
            if (t.isValid()) return QDateTime(QDate(1899, 12, 30), t, Qt::UTC);
            continue;
        }
        QDateTime dt = QDateTime::fromString(s, fmt);
        if (dt.isValid()) return WallClock(dt);
    }
    // more than three decimals of seconds
    int dot = s.indexOf(QLatin1Char('.'));
    if (dot > 0) {
        QDateTime dt = QDateTime::fromString(s.left(dot + 4), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        if (dt.isValid()) return WallClock(dt);
    }
    return QDateTime();
}

QString TDbSettings::Describe() const {
    if (dialect == TSqlDialect::SQLite) return QStringLiteral("SQLite %1").arg(path);
    return QStringLiteral("PostgreSQL %1@%2:%3/%4").arg(user, host).arg(port).arg(database);
}

TDbSettings ParseDatabaseUrl(const QString& url) {
    TDbSettings s;
    const QString u = url.trimmed();
    if (u.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive)) {
        s.dialect = TSqlDialect::SQLite;
        s.path = u.mid(7);
        if (s.path.startsWith(QLatin1String("//"))) s.path = s.path.mid(2);
        if (s.path.isEmpty()) throw Exception(QStringLiteral("Falta la ruta del archivo SQLite en «%1».").arg(u));
        return s;
    }
    if (u.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
        u.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive)) {
        QUrl q(u, QUrl::TolerantMode);
        if (!q.isValid()) throw Exception(QStringLiteral("Dirección de base de datos no válida."));
        s.dialect = TSqlDialect::PostgreSQL;
        s.user = q.userName(QUrl::FullyDecoded);
        s.password = q.password(QUrl::FullyDecoded);
        s.host = q.host(QUrl::FullyDecoded);
        s.port = q.port(5432);
        s.database = q.path(QUrl::FullyDecoded).mid(1);
        QUrlQuery query(q);
        if (query.hasQueryItem(QStringLiteral("host"))) s.host = query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded);
        if (s.database.isEmpty()) s.database = s.user.isEmpty() ? QStringLiteral("postgres") : s.user;
        return s;
    }
    if (u.endsWith(QLatin1String(".db")) || u.endsWith(QLatin1String(".sqlite")) || u.endsWith(QLatin1String(".sqlite3"))) {
        s.dialect = TSqlDialect::SQLite;
        s.path = u;
        return s;
    }
    throw Exception(QStringLiteral("Motor de base de datos no reconocido: use sqlite:RUTA o postgresql://..."));
}

TDatabase::TDatabase(TDbSettings settings)
    : m_settings(std::move(settings)), m_instance(g_instances.fetchAndAddRelaxed(1) + 1) {}

TDatabase::~TDatabase() { CloseAll(); }

void TDatabase::CloseAll() {
    QMutexLocker lock(&m_mutex);
    if (!g_sqlAlive) return;
    // Connections of other threads are removed without touching them.
    for (const QString& name : qAsConst(m_names)) QSqlDatabase::removeDatabase(name);
    m_names.clear();
}

QSqlDatabase TDatabase::Trusted() { return Open(0); }
QSqlDatabase TDatabase::Guarded(int statementTimeoutMs) { return Open(1, statementTimeoutMs); }

QString TDatabase::Name(int kind) const {
    return QStringLiteral("zuldar-%1-%2-%3").arg(m_instance).arg(t_thread.serial).arg(kind);
}

TDatabase::TCompanyState& TDatabase::GuardedCompanies() {
    thread_local QHash<QString, TCompanyState> states;
    return states[Name(1)];
}

// A new PostgreSQL connection: UTC, quiet notices; the client's (kind 1)
// in the reader role for good.
static void PreparePg(QSqlDatabase& db, int kind, int statementTimeoutMs) {
    ExecPlain(db, QStringLiteral("SET TIME ZONE 'UTC'"));
    ExecPlain(db, QStringLiteral("SET client_min_messages = warning"));
    if (kind == 1) {
        // The client's connection is the reader's from here to its end;
        // one string, so it takes all of it or none.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SET statement_timeout = %1; SET cursor_tuple_fraction = 1; SET ROLE %2")
                        .arg(qMax(0, statementTimeoutMs))
                        .arg(QString::fromLatin1(PgReaderRole())))) {
            const QSqlError e = q.lastError();
            db.close();
            ThrowDb(e, QStringLiteral("No fue posible preparar la conexión de las consultas"));
        }
    }
}

// A new SQLite connection: short lock waits, WAL; the client's (kind 1)
// with its value limit and the company views.
static void PrepareSqlite(QSqlDatabase& db, int kind, qint64 maxValueBytes) {
    // Waiting for the write lock in short steps: the engine's own wait
    // grows to 100 ms a step, far longer than a write here holds it.
    {
        QVariant h = db.driver()->handle();
        if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0)
            if (sqlite3* handle = *static_cast<sqlite3**>(h.data()))
                sqlite3_busy_handler(handle, [](void*, int count) -> int {
                    if (count >= 10000) return 0;   // about 5 s
                    QThread::usleep(count < 50 ? 100 : 500);
                    return 1;
                }, nullptr);
    }
    ExecPlain(db, QStringLiteral("PRAGMA journal_mode = WAL"));
    ExecPlain(db, QStringLiteral("PRAGMA synchronous = NORMAL"));
    if (kind == 1) {
        // A value built by a client statement stays within the setting.
        if (maxValueBytes > 0) {
            QVariant h = db.driver()->handle();
            if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0)
                if (sqlite3* handle = *static_cast<sqlite3**>(h.data()))
                    sqlite3_limit(handle, SQLITE_LIMIT_LENGTH,
                                  static_cast<int>(qMin<qint64>(maxValueBytes, 1000000000)));
        }
        // The client's statements see each company table through a view
        // limited to the companies of the call (temp names come first).
        ExecPlain(db, QStringLiteral("CREATE TEMP TABLE zuldar_empresas (cod INTEGER PRIMARY KEY)"));
        for (const TTableDef& t : Catalog()) {
            if (t.security || !t.CompanyScoped()) continue;
            ExecPlain(db, QStringLiteral("CREATE TEMP VIEW %1 AS SELECT * FROM main.%1 "
                                         "WHERE COD_EMPR IN (SELECT cod FROM temp.zuldar_empresas)")
                              .arg(t.name));
        }
    }
}

QSqlDatabase TDatabase::Open(int kind, int statementTimeoutMs) {
    const QString name = Name(kind);
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        // A PostgreSQL connection found broken is opened anew.
        if (db.isOpen() && (!IsPg() || PgConnectionOk(db))) return db;
        if (db.isOpen()) db.close();
    }
    if (kind == 1) GuardedCompanies() = TCompanyState();
    QSqlDatabase db = QSqlDatabase::contains(name)
                          ? QSqlDatabase::database(name, false)
                          : QSqlDatabase::addDatabase(IsPg() ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
    MarkSqlInUse();   // after Qt's list exists, so it is destroyed before it
    {
        QMutexLocker lock(&m_mutex);
        m_names.insert(name);
    }
    if (!db.isValid()) throw EDatabaseError(QStringLiteral("No está disponible el controlador de base de datos %1.").arg(db.driverName()));
    if (IsPg()) {
        db.setHostName(m_settings.host);
        db.setPort(m_settings.port);
        db.setDatabaseName(m_settings.database);
        db.setUserName(m_settings.user);
        db.setPassword(m_settings.password);
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    } else {
        db.setDatabaseName(m_settings.path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    }
    if (!db.open()) ThrowDb(db.lastError(), QStringLiteral("No fue posible conectar con la base de datos"));
    if (IsPg()) PreparePg(db, kind, statementTimeoutMs);
    else PrepareSqlite(db, kind, m_settings.maxValueBytes);
    return db;
}

QDateTime WallClock(const QDateTime& dt) {
    if (!dt.isValid()) return QDateTime();
    return QDateTime(dt.date(), dt.time(), Qt::UTC);
}

// The zone's offset is looked up once a second per thread: the C library
// takes one lock of all threads for every local time. An offset changes
// only on a whole second, so the wall clock is the same.
QDateTime ServerNow() {
    thread_local qint64 second = std::numeric_limits<qint64>::min();
    thread_local qint64 offsetMs = 0;
    const qint64 utcMs = QDateTime::currentMSecsSinceEpoch();
    const qint64 s = utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000;
    if (s != second) {
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(s * 1000, Qt::LocalTime).offsetFromUtc()) * 1000;
        second = s;
    }
    return QDateTime::fromMSecsSinceEpoch(utcMs + offsetMs, Qt::UTC);
}

QVariant DateTimeBind(const QDateTime& wall, TSqlDialect dialect) {
    if (!wall.isValid()) return QVariant(QVariant::DateTime);
    QDateTime w = WallClock(wall);
    if (dialect == TSqlDialect::PostgreSQL) return w;
    return w.toString(QString::fromLatin1(SqliteDateTimeFormat));
}

QVariant ToBind(const QCborValue& v, TSqlDialect dialect) {
    switch (v.type()) {
    case QCborValue::Integer: return QVariant(static_cast<qlonglong>(v.toInteger()));
    case QCborValue::Double: return QVariant(v.toDouble());
    case QCborValue::True: return QVariant(true);
    case QCborValue::False: return QVariant(false);
    case QCborValue::String: return QVariant(v.toString());
    case QCborValue::ByteArray: return QVariant(v.toByteArray());
    case QCborValue::DateTime: return DateTimeBind(v.toDateTime(), dialect);
    default:
        if (v.isTag() && v.tag() == QCborKnownTags::DateTimeString)
            return DateTimeBind(QDateTime::fromString(v.taggedValue().toString(), Qt::ISODateWithMs), dialect);
        return QVariant();
    }
}

QCborValue ToWire(const QVariant& v, TColumnType type) {
    if (v.isNull() || !v.isValid()) return QCborValue(QCborValue::Null);
    switch (type) {
    case TColumnType::SmallInt:
    case TColumnType::Integer:
    case TColumnType::LargeInt: {
        bool ok = false;
        qlonglong n = v.toLongLong(&ok);
        if (ok) return QCborValue(static_cast<qint64>(n));
        double d = v.toDouble(&ok);
        if (ok) return QCborValue(static_cast<qint64>(std::llround(d)));
        return QCborValue(v.toString());
    }
    case TColumnType::Float:
    case TColumnType::Currency: {
        bool ok = false;
        double d = v.toDouble(&ok);
        return ok ? QCborValue(d) : QCborValue(v.toString());
    }
    case TColumnType::Boolean:
        if (v.type() == QVariant::String) {
            const QString s = v.toString().trimmed().toUpper();
            return QCborValue(s == QLatin1String("1") || s == QLatin1String("T") || s == QLatin1String("TRUE") ||
                              s == QLatin1String("S"));
        }
        return QCborValue(v.toBool());
    case TColumnType::Date:
    case TColumnType::Time:
    case TColumnType::DateTime: {
        QDateTime dt;
        if (v.type() == QVariant::DateTime) dt = WallClock(v.toDateTime());
        else if (v.type() == QVariant::Date) dt = QDateTime(v.toDate(), QTime(0, 0), Qt::UTC);
        else if (v.type() == QVariant::Time) dt = QDateTime(QDate(1899, 12, 30), v.toTime(), Qt::UTC);
        else dt = ParseDateTimeText(v.toString());
        if (!dt.isValid()) return QCborValue(v.toString());
        if (type == TColumnType::Date) dt.setTime(QTime(0, 0));
        return QCborValue(dt);
    }
    case TColumnType::Blob:
    case TColumnType::Graphic:
        return QCborValue(v.toByteArray());
    default:
        if (v.type() == QVariant::ByteArray) return QCborValue(QString::fromUtf8(v.toByteArray()));
        return QCborValue(v.toString());
    }
}

void ThrowDb(const QSqlError& error, const QString& context) {
    QString text = error.databaseText().trimmed();
    if (text.isEmpty()) text = error.driverText().trimmed();
    if (text.isEmpty()) text = error.text().trimmed();
    EDatabaseError e(context.isEmpty() ? text : context + QStringLiteral(": ") + text);
    throw e;
}

QSqlQuery Exec(QSqlDatabase db, const QString& sql, const QVariantList& binds, bool forwardOnly) {
    const bool turn = t_writeTurns == 0 && db.driverName() == QLatin1String("QSQLITE") && IsWrite(sql) && TakeWriteTurn();
    struct TGive {
        bool held;
        ~TGive() {
            if (held) GiveWriteTurn();
        }
    } give{turn};
    QSqlQuery q(db);
    q.setForwardOnly(forwardOnly);
    if (!q.prepare(sql)) ThrowDb(q.lastError());
    for (const QVariant& b : binds) q.addBindValue(b);
    if (!q.exec()) ThrowDb(q.lastError());
    return q;
}

void ExecPlain(QSqlDatabase db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql)) ThrowDb(q.lastError());
}

TTransaction::TTransaction(QSqlDatabase db, bool write) : m_db(db) {
    m_manual = write && m_db.driverName() == QLatin1String("QSQLITE");
    if (m_manual) {
        m_locked = TakeWriteTurn();
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
            Release();
            ThrowDb(q.lastError(), QStringLiteral("No fue posible iniciar la transacción"));
        }
    } else if (!m_db.transaction()) {
        ThrowDb(m_db.lastError(), QStringLiteral("No fue posible iniciar la transacción"));
    }
    m_open = true;
}

TTransaction::~TTransaction() {
    if (m_open) {
        const bool undone = m_manual ? QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK")) : m_db.rollback();
        // A connection that cannot roll back (a result still arriving) may still
        // carry the transaction and its role: it is dropped and opened anew.
        if (!undone) m_db.close();
    }
    Release();
}

void TTransaction::Release() {
    if (m_locked) GiveWriteTurn();
    m_locked = false;
}

void TTransaction::Commit() {
    if (m_manual) {
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("COMMIT"))) {
            QSqlError e = q.lastError();
            QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
            m_open = false;
            Release();
            ThrowDb(e, QStringLiteral("No fue posible confirmar la transacción"));
        }
    } else if (!m_db.commit()) {
        QSqlError e = m_db.lastError();
        m_db.rollback();
        m_open = false;
        ThrowDb(e, QStringLiteral("No fue posible confirmar la transacción"));
    }
    m_open = false;
    Release();
}

bool IsBusy(const QString& message) {
    return message.contains(QLatin1String("database is locked"), Qt::CaseInsensitive) ||
           message.contains(QLatin1String("database table is locked"), Qt::CaseInsensitive) ||
           message.contains(QLatin1String("database is busy"), Qt::CaseInsensitive);
}

void PauseBeforeRetry(int attempt) {
    thread_local std::mt19937 rng(std::random_device{}());
    const int ceiling = 10 << qMin(attempt, 4);
    QThread::msleep(static_cast<unsigned long>(5 + int(rng() % unsigned(ceiling))));
}

namespace {

// The functions of pg_catalog no role of the server's but its login needs:
// large objects (data outside the tables), advisory locks (held past the
// statement), sequences, those that run statement text of their own, and
// the statistics behind the pg_stat views (every backend's database and
// role, every table's row count).
const char* const GuardedFunctionsCondition =
    "p.pronamespace = 'pg_catalog'::regnamespace AND (p.proname IN ('loread', 'lowrite', 'nextval', 'setval', "
    "'currval', 'lastval', 'ts_stat', 'ts_rewrite') OR p.proname LIKE 'lo\\_%' OR p.proname LIKE 'pg\\_advisory%' "
    "OR p.proname LIKE 'pg\\_try\\_advisory%' OR p.proname LIKE '%to\\_xml%' OR p.proname LIKE '%xmlschema%' OR p.proname LIKE 'pg\\_stat\\_%')";

// Functions of the list some role of the server can still run, by name.
QStringList ExecutableGuardedFunctions(QSqlDatabase db, const QStringList& roles) {
    QStringList checks;
    for (const QString& r : roles) checks << QStringLiteral("has_function_privilege('%1', p.oid, 'EXECUTE')").arg(r);
    QSqlQuery q = Exec(db, QStringLiteral("SELECT p.proname FROM pg_proc p WHERE %1 AND (%2) GROUP BY 1 "
                                          "ORDER BY p.proname NOT LIKE 'lo%', p.proname NOT LIKE 'pg%advisory%', 1")
                               .arg(QString::fromLatin1(GuardedFunctionsCondition), checks.join(QStringLiteral(" OR "))));
    QStringList out;
    while (q.next()) out << q.value(0).toString();
    return out;
}

}  // namespace

void CheckPgFunctionRights(QSqlDatabase db) {
    QStringList roles;
    for (const char* r : {PgReaderRole(), PgWriterRole(), PgBatchRole()}) {
        QSqlQuery q = Exec(db, QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), {QString::fromLatin1(r)});
        if (q.next()) roles << QString::fromLatin1(r);
    }
    if (roles.isEmpty() || ExecutableGuardedFunctions(db, roles).isEmpty()) return;
    QSqlQuery who = Exec(db, QStringLiteral("SELECT current_user, current_database(), rolsuper FROM pg_roles WHERE rolname = current_user"));
    const bool ok = who.next();
    const QString login = ok ? who.value(0).toString() : QString(), database = ok ? who.value(1).toString() : QString();
    // Only a superuser may: the functions belong to the engine. The
    // database's owner (the login of production) keeps them.
    if (ok && who.value(2).toBool())
        ExecPlain(db, QStringLiteral("DO $$ DECLARE f regprocedure; o name := (SELECT pg_get_userbyid(datdba) FROM pg_database "
                                     "WHERE datname = current_database()); BEGIN FOR f IN SELECT p.oid::regprocedure FROM pg_proc p "
                                     "WHERE %1 LOOP EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC', f); "
                                     "EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO %I', f, o); END LOOP; END $$")
                              .arg(QString::fromLatin1(GuardedFunctionsCondition)));
    const QStringList left = ExecutableGuardedFunctions(db, roles);
    if (left.isEmpty()) return;
    // The login keeps them: it takes transaction locks and restores dumps.
    const QString statement =
        QStringLiteral("DO $$ DECLARE f regprocedure; BEGIN FOR f IN SELECT p.oid::regprocedure FROM pg_proc p WHERE %1 LOOP "
                       "EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC', f); "
                       "EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO %I', f, '%2'); END LOOP; END $$;")
            .arg(QString::fromLatin1(GuardedFunctionsCondition), QString(login).replace(QLatin1Char('\''), QStringLiteral("''")));
    throw Exception(QStringLiteral("Los roles %1 pueden ejecutar funciones de objetos grandes, bloqueos, secuencias, texto "
                                   "de sentencias o estadísticas (%2) y el usuario %3 no puede retirarlas. Un superusuario debe ejecutar "
                                   "una vez, en la base de datos %4:\n%5")
                        .arg(roles.join(QStringLiteral(", ")),
                             left.mid(0, 4).join(QStringLiteral(", ")) + (left.size() > 4 ? QStringLiteral("…") : QString()),
                             login, database, statement));
}
