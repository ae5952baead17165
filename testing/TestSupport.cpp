/*
 * Supplies what tests need around them: a Qt application object, a server process on a new
 * database, a PostgreSQL database of their own, a screen's log-in sequence and a temporary home.
 * The objects that change something outside themselves undo it in their destructors, so their
 * lifetime must cover the work that depends on them. The PostgreSQL part works through the psql
 * program and the administrator's URI in ZULDAR_TEST_PG.
 */
#include "TestSupport.h"
#include "ServerCalls.h"
#include "ServerRequests.h"
#include "SDCOMConnection.h"
#include <QApplication>
#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QUrl>
#include <atomic>

// argc and argv are static because Qt keeps referring to them as long as the application lives.
// The object is created on the first call and never deleted.
QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "zuldar-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// An application that already exists is reused, including the QApplication of TestApp. TestApp
// makes no such check, so a program that uses both must call TestApp first.
QCoreApplication& TestCoreApp() {
    static int argc = 1;
    static char name[] = "zuldar-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                : new QCoreApplication(argc, argv);
    return *app;
}

namespace zuldar_test_detail {
// ADD_FAILURE marks the test as failed but lets it go on, so the caller still has to cope with the
// missing control.
void MissingControl(const QObject& owner, const char* name) {
    ADD_FAILURE() << owner.objectName().toStdString() << " no tiene el componente " << name;
}
} // namespace zuldar_test_detail

// Without a database URL the server gets a SQLite file in this object's own directory. Launch
// blocks until the server listens or gives up; the constructor does not report a failure, so check
// Listening() afterwards.
TTestServer::TTestServer(const QString& demoPassword, const QString& db, const QStringList& moreArgs) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZULDAR_DEMO_PASSWORD"), demoPassword);
    // The test's own settings, never the machine's.
    env.remove(QStringLiteral("ZULDAR_DB"));
    env.remove(QStringLiteral("ZULDAR_LISTEN"));
    const QString base = db.isEmpty() ? QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("zuldar.db")) : db;
    Launch(DemoServerArgs(base) + moreArgs, env);
}

QString TTestPostgres::ClusterUri() { return qEnvironmentVariable("ZULDAR_TEST_PG"); }

const char* TTestPostgres::Login() { return "zuldar_prueba"; }

namespace {

// An empty name keeps the database of the administrator's URI; otherwise just the path changes, so
// host, user and query options carry over.
QString DatabaseUri(const QString& database) {
    QUrl u(TTestPostgres::ClusterUri());
    if (!database.isEmpty()) u.setPath(QLatin1Char('/') + database);
    return u.toString();
}

// ON_ERROR_STOP makes psql report a failed statement in its exit code. A psql that cannot be
// started also gives false.
bool Psql(const QString& uri, const QString& sql) {
    return QProcess::execute(QStringLiteral("psql"), {uri, QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                                      QStringLiteral("-qc"), sql}) == 0;
}

// What the administrator sets up once per cluster, as in production: the
// server's login (no superuser, no role creation) and the roles it takes.
// Other test programs may be doing the same at the same moment.
bool PrepareCluster() {
    // The static runs the set-up once per process and remembers its result, a failure included.
    static const bool done = [] {
        const QString login = QString::fromLatin1(TTestPostgres::Login());
        QString sql;
        // CREATE ROLE has no IF NOT EXISTS, so each role gets its own block that swallows the
        // duplicate error. The unique_violation case covers two programs creating the same role at
        // once.
        for (const QString& role : {login + QStringLiteral(" LOGIN"), QStringLiteral("zuldar_lector NOLOGIN"),
                                    QStringLiteral("zuldar_escritor NOLOGIN"), QStringLiteral("zuldar_proceso NOLOGIN")})
            sql += QStringLiteral("DO $$ BEGIN CREATE ROLE %1; EXCEPTION WHEN duplicate_object OR unique_violation THEN "
                                  "NULL; END $$;")
                       .arg(role);
        // A grant that fails, for instance because another program changes the same roles at that
        // moment, is swallowed and does not make the set-up fail.
        sql += QStringLiteral("DO $$ BEGIN GRANT zuldar_lector, zuldar_escritor TO %1; EXCEPTION WHEN OTHERS THEN NULL; "
                              "END $$;")
                   .arg(login);
        return Psql(DatabaseUri(QString()), sql);
    }();
    return done;
}

// What a superuser runs once in the server's database: of the server's
// roles only its login may call the large-object, lock, sequence,
// statement-text and statistics functions (it restores dumps and takes transaction locks).
QString SuperuserStatements() {
    // The loop variable is a regprocedure, whose text includes the argument types, so overloads of
    // one name are handled separately. Rights are taken from PUBLIC first and then given back to
    // the login. arg() replaces just %1: the percent signs of the LIKE patterns must not be
    // followed by a digit, or it would take them for placeholders too.
    return QStringLiteral(
               "DO $$ DECLARE f regprocedure; BEGIN "
               "FOR f IN SELECT p.oid::regprocedure FROM pg_proc p WHERE p.pronamespace = 'pg_catalog'::regnamespace "
               "AND (p.proname IN ('loread', 'lowrite', 'nextval', 'setval', 'currval', 'lastval', 'ts_stat', "
               "'ts_rewrite') OR p.proname LIKE 'lo\\_%' OR p.proname LIKE 'pg\\_advisory%' "
               "OR p.proname LIKE 'pg\\_try\\_advisory%' OR p.proname LIKE '%to\\_xml%' OR p.proname LIKE '%xmlschema%' OR p.proname LIKE 'pg\\_stat\\_%') "
               "LOOP EXECUTE 'REVOKE EXECUTE ON FUNCTION ' || f || ' FROM PUBLIC'; "
               "EXECUTE 'GRANT EXECUTE ON FUNCTION ' || f || ' TO %1'; END LOOP; END $$")
        .arg(QString::fromLatin1(TTestPostgres::Login()));
}

}  // namespace

// Runs in the administrator's own database, as creating or dropping a test database needs a
// connection to a different one.
bool TTestPostgres::Admin(const QString& sql) { return Psql(DatabaseUri(QString()), sql); }

bool TTestPostgres::AdminIn(const QString& sql) const { return m_created && Psql(DatabaseUri(m_name), sql); }

// With no cluster configured nothing is created and m_created stays false.
TTestPostgres::TTestPostgres(const QString& prefix, bool prepared) : m_prepared(prepared) {
    if (ClusterUri().isEmpty()) return;
    static std::atomic<int> n{0};
    // The process id separates test programs running at once, and the counter separates objects
    // within one: prefix "a" in process 4321 gives a_4321_1, then a_4321_2.
    m_name = QStringLiteral("%1_%2_%3").arg(prefix).arg(QCoreApplication::applicationPid()).arg(++n);
    // The roles come first because Recreate names the login as the owner of the database.
    m_created = PrepareCluster() && Recreate();
}

TTestPostgres::~TTestPostgres() {
    // FORCE ends sessions still connected, which would otherwise make the drop fail.
    if (m_created) Admin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
}

bool TTestPostgres::Recreate() {
    Admin(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
    if (!Admin(QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(m_name, QString::fromLatin1(Login())))) return false;
    // Function rights belong to a single database and go with it, so a prepared one needs the
    // superuser's statements again after each recreation.
    return !m_prepared || Psql(DatabaseUri(m_name), SuperuserStatements());
}

// The server's own view of the database: same host and options as the administrator's URI, but
// with the plain login and no password, so the cluster must admit that login without one in the
// URI.
QString TTestPostgres::Uri() const {
    QUrl u(ClusterUri());
    u.setUserName(QString::fromLatin1(Login()));
    u.setPassword(QString());
    u.setPath(QLatin1Char('/') + m_name);
    return u.toString();
}

QString TTestPostgres::AdminUri() const { return DatabaseUri(m_name); }

// The calls follow a fixed order: a local connection is first pointed at its file, then the
// session is opened, the program logs in and the company is assigned. A non-empty localFile
// selects the local protocol.
int LogInAsScreen(SDCOMConnection& c, const QString& user, const QString& password, const QString& localFile,
                  int company) {
    const bool local = !localFile.isEmpty();
    if (local) {
        c.SetObjectProgID(QStringLiteral("ZNmRanhoBD.ZNmRanho"));
        QVariantList set = ArgsAt<QVariantList>(set_appserver::Size, {{set_appserver::Protocol, QStringLiteral("LOCAL")},
                                                                      {set_appserver::Server, localFile}});
        c.AppServer().Call(QStringLiteral("Set_Appserver"), set);
    }
    QVariantList login = LoginArgs<QVariantList>(user, password);
    // The token must be stored before the ProgramLogin arguments are built, since they read it
    // back from the connection.
    c.SetSessionToken(c.AppServer().Call(QStringLiteral("IniciarSesion"), login).toString());
    server_requests::TProgramStart start;
    start.company = company;
    start.clientAddress = QStringLiteral("127.0.0.1");
    start.protocol = local ? QStringLiteral("LOCAL") : QStringLiteral("DCOM");
    QVariantList req = server_requests::ProgramLoginArgs<QVariantList>(c.SessionToken(), user, start);
    const int result = c.AppServer().Call(QStringLiteral("ProgramLogin"), req).toInt();
    // A non-zero result goes straight to the caller, and no company is assigned.
    if (result != 0) return result;
    QVariantList emp = AssignCompanyArgs<QVariantList>(company);
    c.AppServer().Call(QStringLiteral("AsignaEmpresa"), emp);
    return result;
}

// The old value is read in the initializers, before the body overwrites it. m_had is kept apart
// because qgetenv gives an empty array both for an unset variable and for an empty one. The
// environment belongs to the whole process, so objects that overlap must be destroyed in reverse
// order.
TTempHome::TTempHome() : m_saved(qgetenv("ZULDAR_HOME")), m_had(qEnvironmentVariableIsSet("ZULDAR_HOME")) {
    qputenv("ZULDAR_HOME", m_dir.path().toUtf8());
}

TTempHome::~TTempHome() {
    if (m_had) qputenv("ZULDAR_HOME", m_saved);
    else qunsetenv("ZULDAR_HOME");
}
