#pragma once
// Administration of users, their rights and the companies: the same rules
// for the server's console verbs and for the administrators' screen. Every
// change is written to GN_AUDSE (who, from where, when, what) in its own
// transaction and to the server log; no password or hash is ever written
// anywhere but CLA_USUA.
#include "AdminCommand.h"
#include "Database_p.h"
#include <QCborArray>
#include <QCborMap>
#include <QList>
#include <QVector>
#include <functional>

class TServerCore;
struct TCall;
struct TSession;
struct TTableDef;
struct TAdminChange;

// The administrators' program: listed for type-D users only.
inline const char* AdminProgram() { return "ZGnUsuar"; }

// Programs the server brings: registered at start when missing.
struct TBuiltinProgram {
    const char* code;
    const char* name;
    const char* library;
    const char* mainTable;
};
const QVector<TBuiltinProgram>& BuiltinPrograms();
void RegisterBuiltinPrograms(TDatabase& db);

// Who makes a change: a user of the server from an address, or the
// system's user at the console.
struct TAdminActor {
    QString user;     // up to 8 characters go into ACT_USUA
    QString origin;   // "consola" or the peer address
};

struct TProgramRights {
    QString program;   // empty: every registered program the type may have
    QString letters;   // nine S/N; empty: the type's default
};

struct TNewUser {
    QString code, name;
    QString type;                 // D, C or A
    QList<int> companies;         // the first is the default company
    QVector<TProgramRights> rights;
};

struct TUserListing {
    QString code, name, blockMessage;
    bool blocked = false;
    int defaultCompany = 0;
    struct TRight { QString program, type, letters; QList<int> companies; };
    QVector<TRight> rights;   // companies of equal rights grouped
};

struct TCompanyListing {
    int code = 0;
    QString initials, name;
    bool isDefault = false;
};

// Throws Exception with a Spanish message on any refused change; nothing
// is written then.
class TAdministration {
public:
    TAdministration(TDatabase& db, TAdminActor actor, std::function<void(const QString&)> log, bool cheapHash = false);

    // dryRun: every check, nothing written (before asking for the password).
    void CreateUser(const TNewUser& user, const QString& password, bool dryRun = false);
    void SetPassword(const QString& user, const QString& password);
    void SetBlocked(const QString& user, bool blocked, const QString& message = QString());
    QVector<TUserListing> Users();
    void CreateCompany(int code, const QString& name, const QString& initials = QString());
    QVector<TCompanyListing> Companies();

    // The screen's providers (DtsPGnUsuar, DtsPGnDerus, DtsPGnEmpUs).
    static bool IsAdminProvider(const QString& provider);
    QByteArray Fetch(const QString& provider, const QCborMap& params);
    QCborMap Apply(const QString& provider, const QCborArray& delta, const QString& sessionUser);

    // A password a user may have; the reason in Spanish when not.
    static QString PasswordProblem(const QString& password);

private:
    void Audit(QSqlDatabase db, const QString& operation, const QString& table, const QString& key, const QString& detail);
    void Log(const QString& line);
    QString FindUser(QSqlDatabase db, const QString& code);   // stored spelling, or empty
    QString CheckRightsRow(QSqlDatabase db, int company, const QString& program, const QString& type,
                           const QString& letters, QString* programOut);
    // The steps of Apply, one change at a time.
    void ReadStoredRow(QSqlDatabase db, const TTableDef* def, TAdminChange& change);
    void ApplyUserChange(QSqlDatabase db, const TAdminChange& change, const QString& sessionUser);
    void ApplyRightsChange(QSqlDatabase db, const TAdminChange& change, const QString& sessionUser);
    void WriteRights(QSqlDatabase db, const TAdminChange& change, const QString& user, const QVariant& now);

    TDatabase& m_db;
    TAdminActor m_actor;
    std::function<void(const QString&)> m_log;
    bool m_cheapHash;
    QStringList m_pendingLog;   // written once the transaction commits
};

// The server's side: administrators only (type D on the administrators'
// program, that program started in the session).
bool IsAdministrator(TServerCore& core, const TSession& session);
// AsignarClave(user, password): sets a password; the answer never holds it.
QCborValue AdminSetPasswordCall(TServerCore& core, TCall& call);
QCborValue AdminFetchCall(TServerCore& core, TCall& call);
QCborValue AdminApplyCall(TServerCore& core, TCall& call);

