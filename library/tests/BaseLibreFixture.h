/*
 * Gives each database test a fresh database, a running server on it and a second connection for
 * looking at the tables directly. SetUp picks the engine from the test parameter, lets the server
 * open the database, and only then adds its own rows and table; TearDown releases everything in
 * the opposite direction before dropping a PostgreSQL database. On SQLite the server is also
 * registered as the local one, and Conectar logs a connection in to it. Conectar therefore has no
 * use on PostgreSQL, where nothing is registered and archivo stays empty.
 */
#pragma once
// The library's database tests: a fresh database of one engine with the
// server's schema and demo set (SQLite in a temp folder, or a new database
// in the PostgreSQL cluster named by ZULDAR_TEST_PG), a batch program in
// GN_PROGR, a numbered test table, and the in-process server on the SQLite
// file for the calls that go through the application server.
#include "SDCOMConnection.h"
#include "TestSupport.h"
#include "Transport.h"
#include "UGnLibre.h"
#include "ZuldarServer.h"
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

inline const QString kClave = QStringLiteral("demo-clave");
inline const QString kPrograma = QStringLiteral("ZNmLiqui");

inline QCoreApplication& LibApp() {
    // QCoreApplication keeps references to argc and argv, so they must last as long as it does. An
    // application created earlier, such as a GUI one, is reused because Qt allows just one.
    static int argc = 1;
    static char name[] = "library_db_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                : new QCoreApplication(argc, argv);
    return *app;
}

// Runs statements as the administrator, outside any transaction.
inline void Admin(const QString& uri, const QString& sql) {
    // PostgreSQL refuses CREATE DATABASE and DROP DATABASE inside a transaction block, hence a
    // connection of its own for the statement.
    TZDatabase db;
    db.SetUri(uri);
    db.Exec(sql);
}

class BaseLibreTest : public ::testing::TestWithParam<std::string> {
protected:
    bool Pg() const { return GetParam() == "pg"; }

    void SetUp() override {
        LibApp();
        ASSERT_TRUE(dir.isValid());
        TServerOptions o;
        o.demo = true;
        o.demoPassword = kClave;
        o.cheapPasswordHash = true;
        o.logRequests = false;
        o.loginDelayBaseMs = 0;
        if (Pg()) {
            adminUri = qEnvironmentVariable("ZULDAR_TEST_PG");
            // The skip returns from SetUp before pgDatabase is set; TearDown still runs and then
            // has no database to drop.
            if (adminUri.isEmpty()) GTEST_SKIP() << "ZULDAR_TEST_PG no está definido";
            static int n = 0;
            // Process id and counter keep the names apart, between test programs running at once
            // and between tests of one run: zuldar_lib4321_1, zuldar_lib4321_2.
            pgDatabase = QStringLiteral("zuldar_lib%1_%2").arg(QCoreApplication::applicationPid()).arg(++n);
            Admin(adminUri, QStringLiteral("CREATE DATABASE %1").arg(pgDatabase));
            QUrl url(adminUri);
            // Only the path changes, so host, user and options of the cluster's address carry over
            // to the new database.
            url.setPath(QLatin1Char('/') + pgDatabase);
            uri = url.toString();
        } else {
            archivo = dir.filePath(QStringLiteral("zuldar.db"));
            uri = QStringLiteral("sqlite:") + archivo;
        }
        o.databaseUrl = uri;
        server = std::make_shared<TZuldarServer>(o);
        server->Open();
        if (!Pg()) {
            std::shared_ptr<TZuldarServer> s = server;
            // The lambda holds a shared_ptr copy, so the server lives until the registration is
            // cleared, not just until server is reset.
            RegisterLocalServer([s](const QString&) -> std::shared_ptr<IRpcHandler> { return s; });
        }
        bd.SetUri(uri);
        Exec(QStringLiteral("INSERT INTO GN_PROGR (ACT_USUA, ACT_HORA, ACT_ESTA, COD_PROG, NOM_PROG) VALUES "
                            "('admin', CURRENT_TIMESTAMP, 'A', '%1', 'Liquidación de prueba')").arg(kPrograma));
        Exec(QStringLiteral("CREATE TABLE NM_PRUEB (COD_EMPR SMALLINT NOT NULL, RMT_PRUE INTEGER NOT NULL)"));
    }

    void TearDown() override {
        bd.Close();
        // Cleared before server.reset(), or the registered copy would keep the server and its
        // connections open during the DROP. FORCE ends sessions that remain, and IF EXISTS covers
        // a CREATE that failed after the name was set.
        RegisterLocalServer(nullptr);
        server.reset();
        if (!pgDatabase.isEmpty()) Admin(adminUri, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(pgDatabase));
    }

    void Exec(const QString& sql, const QVariantList& binds = {}) { bd.Exec(sql, binds); }
    QVariant Scalar(const QString& sql, const QVariantList& binds = {}) {
        QSqlQuery q = bd.Exec(sql, binds);
        // No row gives a null QVariant, which Count turns into 0.
        return q.next() ? q.value(0) : QVariant();
    }
    qint64 Count(const QString& sql, const QVariantList& binds = {}) { return Scalar(sql, binds).toLongLong(); }

    // A logged-in server connection on the SQLite file, as a screen has it.
    void Conectar(SDCOMConnection& c, const QString& usuario = QStringLiteral("admin")) {
        c.SetObjectProgID(QStringLiteral("ZNmRanhoBD.ZNmRanho"));
        QVariantList set{QStringLiteral("LOCAL"), archivo};
        c.AppServer().Call(QStringLiteral("Set_Appserver"), set);
        QVariantList login{usuario, kClave};
        // The token is stored first because ProgramLogin sends it as the first item of its
        // request.
        c.SetSessionToken(c.AppServer().Call(QStringLiteral("IniciarSesion"), login).toString());
        QVariantList req{QVariant(QVariantList{c.SessionToken(), usuario, QString(), QStringLiteral("D"), 1,
                                               QStringLiteral("ZNmRanho"), QStringLiteral("127.0.0.1"),
                                               QStringLiteral("LOCAL")}),
                         QVariant(), QString()};
        ASSERT_EQ(c.AppServer().Call(QStringLiteral("ProgramLogin"), req).toInt(), 0);
        // The explicit QVariant makes the list one argument; without it the braces could yield the
        // inner list itself.
        QVariantList emp{QVariant(QVariantList{1})};
        c.AppServer().Call(QStringLiteral("AsignaEmpresa"), emp);
    }

    // Declared first and so destroyed last: the folder goes after the objects that hold the file
    // open.
    QTemporaryDir dir;
    QString uri, adminUri, pgDatabase, archivo;
    std::shared_ptr<TZuldarServer> server;
    TZDatabase bd;   // the test's own look at the database
};

// googletest accepts only letters, digits and underscores in these names, which "sqlite" and "pg"
// satisfy.
inline std::string EngineName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }
// Expands to the last two arguments of INSTANTIATE_TEST_SUITE_P, the values and the naming
// function.
#define LIBRE_ENGINES ::testing::Values(std::string("sqlite"), std::string("pg")), EngineName
