#pragma once
// The batch processes' own database connection and direct queries: a thin
// layer over QSqlDatabase. One TZDatabase per data module instance, used
// only from the thread that opened it (Qt's rule for SQL connections).
//
// Addresses are those of the application server's --db setting:
//   sqlite:PATH
//   postgresql://user:password@host:port/database?host=/socket/dir
// Nothing of them is built in; the password never appears in a message.
#include "ClientDataSet.h"
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <vector>

class TZDatabase {
public:
    TZDatabase();
    ~TZDatabase();
    TZDatabase(const TZDatabase&) = delete;
    TZDatabase& operator=(const TZDatabase&) = delete;

    const QString& Name() const { return m_name; }
    void SetName(const QString& name) { m_name = name; }

    // Setting another address closes the connection. Throws Exception on an
    // address of no known engine.
    void SetUri(const QString& uri);
    const QString& Uri() const { return m_uri; }
    // "PG" or "SQLITE" (the original engines' words "MSSQL" and "ORA" stay
    // reserved for their ODBC drivers).
    const QString& DriverName() const { return m_driver; }
    bool IsPg() const { return m_driver == QLatin1String("PG"); }
    bool IsSqlite() const { return m_driver == QLatin1String("SQLITE"); }
    // Where it goes, for messages: never the password.
    QString Describe() const;

    // Opens when closed; AfterConnect runs after each connection. Throws
    // EDatabaseError.
    void Open();
    void Close();
    bool Connected() const;
    void SetConnected(bool on) { on ? Open() : Close(); }
    std::function<void(TZDatabase*)> AfterConnect;
    // SQLite: how long a statement waits for another writer.
    int BusyTimeoutMs = 15000;

    // The open connection (opens it). Throws EDatabaseError.
    QSqlDatabase Db();

    // Runs one statement with ":NAME" parameters (or positional "?" ones
    // when binds is a list). Throws EDatabaseError with the engine's text.
    QSqlQuery Exec(const QString& sql, const QVariantMap& binds);
    QSqlQuery Exec(const QString& sql, const QVariantList& binds = {});
    // Statements sent to the engine since the connection was made.
    qint64 StatementCount() const { return m_statements; }
    void CountStatement() { ++m_statements; }

    // The declared size of a text column (characters), 0 when it has none
    // or the table has no such column; read once per table and connection.
    int TextColumnSize(const QString& table, const QString& column);
    // Empty when a text fits its column, else the refusal in words; SQLite
    // keeps any length, so the library checks before either engine sees it.
    QString TextTooLong(const QString& table, const QString& column, const QString& value);

    // A value as the engine takes it: date-times as wall-clock values (text
    // on SQLite, the way the server stores them).
    QVariant Bind(const QVariant& value) const;

    // One write transaction. Immediate: SQLite takes the write lock at the
    // start (waiting up to BusyTimeoutMs), so read-then-write is serialised.
    // Only a transaction begun here is known to the library's routines (a
    // "BEGIN" sent through Exec is not).
    void StartTransaction(bool immediate = false);
    void Commit();
    void Rollback();
    bool InTransaction() const { return m_inTransaction; }
    // The open transaction, unique in the process; 0 when there is none.
    quint64 TransactionId() const { return m_inTransaction ? m_transactionId : 0; }
    // Runs once when the open transaction ends, after the engine has ended
    // it (true: committed; closing the connection counts as a rollback).
    // What it raises is dropped: it runs inside Commit and Rollback.
    void OnTransactionEnd(std::function<void(bool committed)> f);

    // A savepoint inside the open transaction: its name, for the release or
    // the rollback to it (which also releases it).
    QString Savepoint();
    void ReleaseSavepoint(const QString& name);
    void RollbackToSavepoint(const QString& name);

    // The connection writes go through: this one, or on SQLite another
    // connection of this thread to the same file that has a transaction open
    // (it holds the write lock, so this one would wait for it until the busy
    // timeout and fail).
    TZDatabase& WriteConnection();

private:
    void EndTransaction(bool committed);
    QString m_name, m_uri, m_driver, m_connection;
    QString m_host, m_user, m_password, m_database, m_path, m_file;
    int m_port = 5432;
    qint64 m_statements = 0;
    QHash<QString, QHash<QString, int>> m_textSizes;   // by table, then column, upper case
    bool m_inTransaction = false;
    quint64 m_transactionId = 0;
    int m_savepoints = 0;
    std::vector<std::function<void(bool)>> m_onEnd;
};

// A unit of work on scope: its own transaction, or a savepoint of the one
// already open, so that a failure undoes this unit only and leaves the
// caller's transaction usable. Rolled back unless committed.
class TZTransaction {
public:
    explicit TZTransaction(TZDatabase& db, bool immediate = false);
    ~TZTransaction();
    TZTransaction(const TZTransaction&) = delete;
    TZTransaction& operator=(const TZTransaction&) = delete;
    void Commit();
    // True when it runs inside a transaction of the caller.
    bool Nested() const { return !m_savepoint.isEmpty(); }
private:
    TZDatabase& m_db;
    QString m_savepoint;
    bool m_done = false;
};

// A direct query: a dataset over a statement run on a TZDatabase.
// Open runs the statement (CommandText, or the SQL lines) with Params and
// keeps the rows; ExecSQL runs a statement that gives no rows. Rows appended
// while open are cached inserts: ApplyUpdates sends them to UpdateTable in
// multi-row INSERT statements inside one transaction (a savepoint of the one
// already open, if any). Fields named in
// AutoIncFields are left to the database when null.
class TZQuery : public TClientDataSet {
public:
    TZQuery();
    ~TZQuery() override;

    TZDatabase* Database() const { return m_database; }
    void SetDatabase(TZDatabase* db);

    void SetCommandText(const QString& text) override;
    QStringList SQL() const;
    void SetSQL(const QStringList& lines);

    void ExecSQL();
    qint64 RowsAffected() const { return m_rowsAffected; }
    // Where ApplyUpdates sends the cached inserts; the query's own
    // connection when null. Changing it keeps the pending rows.
    void SetApplyDatabase(TZDatabase* db) { m_applyDatabase = db; }

    const QString& UpdateTable() const { return m_updateTable; }
    void SetUpdateTable(const QString& table) { m_updateTable = table; }
    QStringList AutoIncFields;
    // Rows per INSERT statement of ApplyUpdates.
    int InsertBatchRows = 50;

    // The values of the parameters by name, as the engine takes them.
    QVariantMap BindValues() const;

private:
    class TProvider;
    friend class TProvider;
    QCborMap Run(const QString& sql, const TParams& params);
    QCborMap InsertRows(const QCborArray& delta);
    std::unique_ptr<TProvider> m_provider;
    TZDatabase* m_database = nullptr;
    TZDatabase* m_applyDatabase = nullptr;
    QString m_updateTable;
    qint64 m_rowsAffected = 0;
};
