#pragma once
// A server on a fresh demo database of one engine: SQLite in a temp folder,
// or a new database in the PostgreSQL cluster named by ZULDAR_TEST_PG.
#include "ServerCore_p.h"
#include "TestSupport.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

inline const QString DemoPassword = QStringLiteral("demo-clave");

class ServerTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override;
    void TearDown() override;
    bool Pg() const { return GetParam() == "pg"; }
    // Settings of the server a suite needs, before it opens.
    virtual void Configure(TServerOptions&) {}

    TRpcResponse Call(const QString& call, QCborArray args, const QString& session = QString(),
                      const QString& peer = QStringLiteral("127.0.0.1"));
    QString Login(const QString& user, const QString& password = DemoPassword);
    // Log-in, program log-in and company selection, as a screen does.
    QString Open(const QString& user, int company = 1);
    QCborMap Fetch(const QString& session, const QString& provider, const QString& sql, const QCborMap& params = {});
    TRpcResponse Apply(const QString& session, const QString& provider, const QString& sql, const QCborArray& delta);
    qint64 Count(const QString& sql, const QVariantList& binds = {});
    QVariant Scalar(const QString& sql, const QVariantList& binds = {});
    void Run(const QString& sql, const QVariantList& binds = {});
    // A user with the given rights on one company of the rate scale program.
    void AddUser(const QString& user, int company, const QString& type, const QString& letters);

    TServerCore& Core() { return server->Core(); }
    std::unique_ptr<TZuldarServer> server;
    QTemporaryDir dir;
    std::unique_ptr<TTestPostgres> pg;
};
