#pragma once
// Database access of the server: the engine named by a URL, one connection
// per thread (two on SQLite: one for the server's own statements, one for
// the client's, which carries the company views), value conversions between
// the wire and the engines, and statement helpers that raise EDatabaseError.
#include "Catalog_p.h"
#include "SqlGuard_p.h"
#include "Exceptions.h"
#include <QCborValue>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

struct TDbSettings {
    TSqlDialect dialect = TSqlDialect::SQLite;
    QString path;                 // SQLite file
    QString host, user, password, database;
    int port = 5432;
    QString Describe() const;     // for logs: never the password
    qint64 maxValueBytes = 0;     // SQLite: longest text or blob a client statement may build (0: engine's own)
};

// "sqlite:PATH" (or a bare path ending in .db/.sqlite), or
// "postgresql://user:pass@host:port/db?host=/socket/dir". Throws Exception.
TDbSettings ParseDatabaseUrl(const QString& url);

class TDatabase {
public:
    explicit TDatabase(TDbSettings settings);
    ~TDatabase();
    TDatabase(const TDatabase&) = delete;
    TDatabase& operator=(const TDatabase&) = delete;

    const TDbSettings& Settings() const { return m_settings; }
    TSqlDialect Dialect() const { return m_settings.dialect; }
    bool IsPg() const { return m_settings.dialect == TSqlDialect::PostgreSQL; }
    QString EngineWord() const { return IsPg() ? QStringLiteral("PG") : QStringLiteral("SQLITE"); }

    // This thread's connections, opened on first use. Throw EDatabaseError.
    QSqlDatabase Trusted();
    // The connection of the client's statements. On PostgreSQL it takes the
    // reader role, the time limit (`statementTimeoutMs`, read when it
    // opens) and the cursor planning when it opens, before anyone can use
    // it, and keeps them to its end: nothing trusted ever runs on it, and a
    // transaction may only narrow them (SET LOCAL) for its own length.
    QSqlDatabase Guarded(int statementTimeoutMs = 0);
    // What that connection holds, forgotten whenever it is opened anew: the
    // companies it was last given (the committed row of its backend on
    // PostgreSQL, its temp table on SQLite) and, on PostgreSQL, the
    // statements prepared on it (by text, their names).
    struct TCompanyState {
        bool known = false;
        QList<int> companies;
        QHash<QByteArray, QByteArray> prepared;
    };
    TCompanyState& GuardedCompanies();
    void CloseAll();

private:
    QSqlDatabase Open(int kind, int statementTimeoutMs = 0);
    QString Name(int kind) const;
    TDbSettings m_settings;
    int m_instance;
    QMutex m_mutex;
    QSet<QString> m_names;
};

// Wall-clock date-times: the fields as written, in a UTC QDateTime, so no
// zone shifts them on the way (the suite's date-times have no zone).
QDateTime WallClock(const QDateTime& dt);
QDateTime ServerNow();

// A wire value as a bind value for the engine.
QVariant ToBind(const QCborValue& v, TSqlDialect dialect);
QVariant DateTimeBind(const QDateTime& wall, TSqlDialect dialect);
// A date-time text as SQLite keeps it ("yyyy-MM-dd hh:mm:ss.zzz" and
// shorter forms, a time alone on 30/12/1899); invalid when it is none.
QDateTime ParseDateTimeText(const QString& text);
// An engine value as a wire value of the given field type.
QCborValue ToWire(const QVariant& v, TColumnType type);

// PostgreSQL (PgFetch.cpp): the connection answers (a lost one is opened
// anew); it holds no transaction; runs a string of statements as one
// (all of it or none, outside a transaction), throwing EDatabaseError.
bool PgConnectionOk(QSqlDatabase db);
bool PgIdle(QSqlDatabase db);
void PgRun(QSqlDatabase db, const QString& statements);

// PostgreSQL, at start: the large-object, lock, sequence and statement-text
// functions must not be executable by the restricted and batch roles. They
// are revoked from PUBLIC when the login may; when it may not, throws
// Exception with what a superuser must run once.
void CheckPgFunctionRights(QSqlDatabase db);

// Runs a statement with positional binds; throws EDatabaseError with the
// engine's message.
QSqlQuery Exec(QSqlDatabase db, const QString& sql, const QVariantList& binds = {}, bool forwardOnly = true);
void ExecPlain(QSqlDatabase db, const QString& sql);
[[noreturn]] void ThrowDb(const QSqlError& error, const QString& context = QString());

// Rolls back on scope exit unless committed. A writing transaction on
// SQLite takes the write lock at its start (BEGIN IMMEDIATE): a reader that
// turns writer later could only fail as busy, never wait.
class TTransaction {
public:
    explicit TTransaction(QSqlDatabase db, bool write = false);
    ~TTransaction();
    void Commit();
private:
    void Release();
    QSqlDatabase m_db;
    bool m_open = false;
    bool m_manual = false;   // begun and ended by statement text
    bool m_locked = false;   // holds the process's SQLite write turn
};

// SQLite answered that another connection holds the lock.
bool IsBusy(const QString& message);
void PauseBeforeRetry(int attempt);
// Runs a writing unit again while SQLite answers busy (a few times, with a
// short random pause); other failures and the last busy one go through.
template <class F>
auto RetryBusy(F&& unit) -> decltype(unit()) {
    for (int attempt = 0;; ++attempt) {
        try {
            return unit();
        } catch (const EDatabaseError& e) {
            if (attempt >= 4 || !IsBusy(e.Message())) throw;
        }
        PauseBeforeRetry(attempt);
    }
}
