#pragma once
// The library's database tests: a fresh database of one engine with the
// server's schema and demo set (SQLite in a temp folder, or a new database
// in the PostgreSQL cluster named by ZULDAR_TEST_PG), a batch program in
// GN_PROGR, a numbered test table, and the in-process server on the same
// database for the calls that go through the application server.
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

class BaseLibreTest : public ::testing::TestWithParam<std::string> {
protected:
    bool Pg() const { return GetParam() == "pg"; }

    void SetUp() override {
        TestCoreApp();
        ASSERT_TRUE(dir.isValid());
        TServerOptions o;
        o.demo = true;
        o.demoPassword = kClave;
        o.cheapPasswordHash = true;
        o.logRequests = false;
        o.loginDelayBaseMs = 0;
        if (Pg()) {
            if (TTestPostgres::ClusterUri().isEmpty()) GTEST_SKIP() << "ZULDAR_TEST_PG no está definido";
            pg = std::make_unique<TTestPostgres>(QStringLiteral("zuldar_lib"));
            ASSERT_TRUE(pg->Created());
            uri = pg->Uri();
        } else {
            archivo = dir.filePath(QStringLiteral("zuldar.db"));
            uri = QStringLiteral("sqlite:") + archivo;
        }
        o.databaseUrl = uri;
        server = std::make_shared<TZuldarServer>(o);
        server->Open();
        std::shared_ptr<TZuldarServer> s = server;
        RegisterLocalServer([s](const QString&) -> std::shared_ptr<IRpcHandler> { return s; });
        bd.SetUri(uri);
        Exec(QStringLiteral("INSERT INTO GN_PROGR (ACT_USUA, ACT_HORA, ACT_ESTA, COD_PROG, NOM_PROG) VALUES "
                            "('admin', CURRENT_TIMESTAMP, 'A', '%1', 'Liquidación de prueba')").arg(kPrograma));
        Exec(QStringLiteral("CREATE TABLE NM_PRUEB (COD_EMPR SMALLINT NOT NULL, RMT_PRUE INTEGER NOT NULL)"));
    }

    void TearDown() override {
        bd.Close();
        RegisterLocalServer(nullptr);
        server.reset();
        pg.reset();
    }

    void Exec(const QString& sql, const QVariantList& binds = {}) { bd.Exec(sql, binds); }
    QVariant Scalar(const QString& sql, const QVariantList& binds = {}) {
        QSqlQuery q = bd.Exec(sql, binds);
        return q.next() ? q.value(0) : QVariant();
    }
    qint64 Count(const QString& sql, const QVariantList& binds = {}) { return Scalar(sql, binds).toLongLong(); }

    // A logged-in server connection to the in-process server, as a screen has it.
    void Conectar(SDCOMConnection& c, const QString& usuario = QStringLiteral("admin")) {
        ASSERT_EQ(LogInAsScreen(c, usuario, kClave, Pg() ? QStringLiteral("servidor") : archivo), 0);
    }

    QTemporaryDir dir;
    std::unique_ptr<TTestPostgres> pg;
    QString uri, archivo;
    std::shared_ptr<TZuldarServer> server;
    TZDatabase bd;   // the test's own look at the database
};

inline std::string EngineName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }
#define LIBRE_ENGINES ::testing::Values(std::string("sqlite"), std::string("pg")), EngineName
