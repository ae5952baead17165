#pragma once
// Inside of TZuldarServer, shared by its source files and the tests.
#include "Database_p.h"
#include "Security_p.h"
#include "SessionCache_p.h"
#include "WireValues_p.h"
#include "ZuldarServer.h"
#include <QCborArray>
#include <QCborMap>
#include <QHash>
#include <QReadWriteLock>
#include <QVector>
#include <atomic>
#include <map>
#include <optional>
#include <vector>

// One refused change of an apply's answer: {"index", "kind", "message"}.
inline QCborMap ApplyError(qsizetype index, const QString& kind, const QString& message) {
    QCborMap e;
    e.insert(QStringLiteral("index"), index);
    e.insert(QStringLiteral("kind"), kind);
    e.insert(QStringLiteral("message"), message);
    return e;
}

// A refusal that goes back as the response's error.
struct TCallError {
    QString code;
    QString message;
};

struct TSession {
    QString hash;
    QString user;
    int company = 0;
    QString program;
    QDateTime expires;
    bool blocked = false;
    QString blockMessage;
};

// The answer of a writing call could not be kept: another run of the same
// call (a repeat that came while it ran) kept its own first, or the store
// failed; the write is rolled back either way.
struct TAnswerNotKept {
    QString message;
};

struct TCall {
    QString name;
    QCborArray args;
    TSession session;
    TRpcContext context;
    bool acceptEncoded = false;   // the result may go back as bytes
    QByteArray encodedResult;     // the result when a call wrote it so
    // A writing call with an id: its answer is kept with its write.
    bool keep = false;
    bool kept = false;            // it was, with the write, committed
    QString id;
    QString keptSession;          // the token's digest
    QString fingerprint;          // of the call and its arguments as sent
    QCborArray sentArgs;
};

class TServerCore;

// One argument of a call: its name (as server/README.md's table gives it)
// and its position in the call's array (ServerCalls.h, ProgramLogin.h).
struct TCallArg {
    QString name;
    int position;
};

// One call the server offers: everything the server needs to know of it is
// this row, so a new call is a row and its handler.
struct TCallDef {
    QString name;
    QCborValue (*handler)(TServerCore&, TCall&) = nullptr;
    std::vector<TCallArg> args;
    bool session = true;       // false: the call opens one (no session checked)
    bool whenBlocked = false;  // a blocked user may still make it
    bool writes = false;       // writes rows: its answer is kept by session and id
    bool ownWorkers = false;   // runs on the log-in workers (password hashing), apart from the rest
};

struct TProvider {
    QString name;
    QString mainTable;          // empty: read only
    QString ownStatement;       // runs instead of the client's command text
    QString defaultStatement;   // when the client sends none
    bool apply = false;
    bool temporal = false;      // the table comes from the statement
    bool programRights = false; // writes need the program's rights letters
};
const TProvider* FindProvider(const QString& name);

// The packet {"fields", "rows"} of an executed query as CBOR bytes, rows
// written as they are read (the same bytes as the packet's value tree).
// Past maxBytes (when above 0) the encoding stops with a TCallError. With
// a stream, a large packet goes out through it instead (see TPacketSink)
// and the bytes returned are empty.
QByteArray EncodePacket(QSqlQuery& q, const TTableDef* main, const QStringList& tables, const QStringList& keys,
                        TSqlDialect dialect, qint64 maxBytes = 0, IResultStream* stream = nullptr);

// The columns of a fetched packet: a name the catalog knows (the main
// table first, then the statement's tables) takes its type, size and
// requirement from there; any other the engine's type.
struct TPacketColumns {
    TPacketColumns(const TTableDef* mainTable, const QStringList& tables, const QStringList& keyColumns)
        : main(mainTable), preferred(tables), keys(keyColumns) {
        if (main) preferred.prepend(main->name);
    }
    // knownType false: the type is settled by the first row's value.
    void Add(const QString& name, TColumnType engineType, bool knownType, int length, unsigned oid);
    void Clear() {
        names.clear();
        types.clear();
        known.clear();
        required.clear();
        sizes.clear();
        oids.clear();
    }
    QCborArray Fields() const;
    const TTableDef* main;
    QStringList preferred, keys;
    QStringList names;
    std::vector<TColumnType> types;
    std::vector<bool> known, required;
    std::vector<int> sizes;
    std::vector<unsigned> oids;
};
// The packet type of a PostgreSQL type oid.
TColumnType PgColumnType(unsigned oid);
// After each row of a packet: a TCallError past the limit or once the caller is gone.
void CheckRow(TPacketSink::TRowState state, qint64 maxBytes);

// The caller of the call this thread runs has gone (its connection closed).
std::function<bool()> CallerGoneOfThisCall();

struct TCompanyRights {
    int company = 0;
    TRights rights;
    QString rawType, rawLetters;
};

class TMetrics {
public:
    // `call` is a name of the call table, or "otra".
    void Record(const QString& call, bool error, double seconds);
    void RecordRepeated();
    QByteArray Text(qint64 openSessions) const;
private:
    mutable QMutex m_mutex;
    std::map<QString, quint64> m_requests, m_errors;
    std::vector<quint64> m_buckets = std::vector<quint64>(12, 0);
    quint64 m_count = 0;
    double m_sum = 0;
    quint64 m_repeated = 0;
};

// Place names, kept in memory and reloaded now and then.
class TPlaceCache {
public:
    QStringList Names(TDatabase& db, const QCborArray& codes);
private:
    void LoadIfOld(TDatabase& db);
    QReadWriteLock m_lock;
    QHash<quint64, QString> m_names;   // key of (country, dpto, mpio, loca); country alone in mpio=-1
    qint64 m_loadedAt = 0;
};

class TServerCore {
public:
    explicit TServerCore(TServerOptions options);
    void Open();
    TRpcResponse Handle(const TRpcRequest& request, const TRpcContext& context);
    // The calls this server answers: the built-in ones, the modules' ones,
    // then any added (before the server takes calls; tests add their own). A name already
    // in the table is refused: one name, one handler.
    static const std::vector<TCallDef>& BuiltInCalls();
    static std::vector<TCallDef> DefaultCalls();   // the built-in ones and the modules'
    const std::vector<TCallDef>& Calls() const { return m_calls; }
    const TCallDef* FindCall(const QString& name) const;
    void AddCall(TCallDef call);
    QByteArray MetricsText();
    bool Healthy();
    TDatabase& Db() { return *m_db; }
    const TServerOptions& Options() const { return m_options; }
    QString createdDemoPassword;

    // Rights of a user for a program, per company (program empty: any).
    QVector<TCompanyRights> UserRights(const QString& user, const QString& program);
    TCompanyRights RightsFor(const QString& user, int company, const QString& program);
    QList<int> ReadableCompanies(const TSession& s);
    // What this instance keeps of the sessions and rights is read again:
    // after a change of users or rights, and of one session.
    void ForgetSessionsAndRights();
    void ForgetSession(const QString& hash);
    int KeptSessionCount() const { return m_sessions.Size(); }
    QString ProgramMainTable(const QString& program);

    // Drops the kept answers older than the keeping time at `now` (UTC); gives how many.
    int DropExpiredAnswers(const QDateTime& now);

    // Client statements: the packet as its CBOR bytes, written once.
    // With a stream, a large packet goes out through it (the bytes returned are then empty).
    QByteArray ReadPacketBytes(const QString& sql, const QCborMap& params, const QList<int>& companies,
                               const TProvider* provider, QString* mainTableOut = nullptr, IResultStream* stream = nullptr);

    // The commit of a writing call's transaction on `db`, with its answer
    // kept in the same transaction when the call came with an id.
    void CommitKeeping(QSqlDatabase db, TTransaction& tx, TCall& c, const QCborValue& result);

    // One line of the server log.
    void LogLine(const QString& line) { Log(line); }

private:
    void Log(const QString& line);
    bool LoadSession(const QString& token, TSession& out);
    void CreateSchema();
    // Kept answers: the one of an earlier run of this call (an `args` error
    // when its id came with other arguments).
    std::optional<TRpcResponse> KeptAnswer(const TCall& c);
    // The steps of a call: a kept answer, the run, the kept answer after it, the record.
    bool AnswerKeptBefore(const TRpcRequest& request, const TCallDef* def, TCall& c, TRpcResponse& response);
    void RunCall(const TRpcRequest& request, const TCallDef* def, TCall& c, TRpcResponse& response);
    bool AnswerKeptAfter(TCall& c, TRpcResponse& response);
    void RecordCall(const TCallDef* def, const TCall& c, const TRpcResponse& response, bool repeated, double seconds);

    QCborValue IniciarSesion(TCall& c);
    QCborValue CerrarSesion(TCall& c);
    QCborValue ProgramasUsuario(TCall& c);
    QCborValue ProgramLogin(TCall& c);
    QCborValue AsignaEmpresa(TCall& c);
    QCborValue ActualizarSalidas(TCall& c);
    QCborValue DiviPol(TCall& c);
    QCborValue DiviPolLote(TCall& c);
    QCborValue EjecutarSQL(TCall& c);
    // The steps of a group statement.
    struct TGroupRun;
    std::optional<QCborValue> GroupCheckStatement(TGroupRun& g);
    std::optional<QCborValue> GroupCompanies(TGroupRun& g);
    std::optional<QCborValue> GroupValues(TGroupRun& g);
    void GroupPlan(TGroupRun& g);
    QVariant GroupLog(TGroupRun& g, QSqlDatabase db, const QString& table);
    std::optional<QCborValue> GroupPickPg(TGroupRun& g, QSqlDatabase db, QSqlQuery& probe, QSqlQuery& pick,
                                          QVector<QVariantList>& rows, QVector<QVariantList>& computed);
    QCborValue GroupOnPg(TGroupRun& g);
    std::optional<QCborValue> GroupPickSqlite(TGroupRun& g, QSqlDatabase db, QVector<QVariantList>& rows);
    std::optional<QCborValue> GroupWriteSqlite(TGroupRun& g, QSqlDatabase db, const QVector<QVariantList>& rows, qint64& changed);
    QCborValue GroupOnSqlite(TGroupRun& g);
    QCborValue GetRecords(TCall& c);
    QCborValue ApplyUpdates(TCall& c);

    // Applies one change; a deleted range master (its key values) goes to deletedMasters.
    void ApplyRow(QSqlDatabase db, const TTableDef& table, const QSet<QString>& realColumns, const TProvider& p,
                  const TSession& s, const QCborMap& item, QVariantList* deletedMaster);
    // The packet of a client statement, per engine.
    QByteArray ReadPacketPg(const TReadStatement& rs, const TTableDef* main, const QStringList& keys, const QVariantList& binds,
                            const QList<int>& companies, IResultStream* stream);
    QByteArray ReadPacketSqlite(const TReadStatement& rs, const TTableDef* main, const QStringList& keys, const QVariantList& binds,
                                const QList<int>& companies, IResultStream* stream);
    QString StatementFailure(const EDatabaseError& e, const QString& stopped) const;
    QSet<QString> RealColumns(const QString& table);
    void CheckReadableTables(const QStringList& tables);
    int FailureCount(const QString& key, QDateTime* last = nullptr);
    void RecordFailure(const QString& key);
    void ClearFailures(const QString& key);

    TServerOptions m_options;
    std::vector<TCallDef> m_calls;
    std::unique_ptr<TDatabase> m_db;
    TMetrics m_metrics;
    TPlaceCache m_places;
    QMutex m_columnsMutex;
    QHash<QString, QSet<QString>> m_columns;
    std::atomic<qint64> m_answersDroppedAt{0};
    std::atomic<qint64> m_sessionsDroppedAt{0};
    TAgedMap<TSession> m_sessions;
    TAgedMap<QVector<TCompanyRights>> m_rights;   // by user and program
};

// Rounds half away from zero to the given decimals, on the decimal value
// the number was written as (1.005 gives 1.01).
double RoundHalfAway(double value, int decimals = 2);
