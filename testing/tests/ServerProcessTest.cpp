// The launcher every test and benchmark starts the server with: the port once
// it listens, the server's own words when it cannot start, a clean stop.
#include "ServerProcess.h"
#include "TestSupport.h"
#include <QTemporaryDir>

namespace {

TEST(ServerProcess, ListensStopsCleanlyAndReadsItsMetrics) {
    TestCoreApp();
    TTestServer server(QStringLiteral("clave-lanzador"));
    ASSERT_TRUE(server.Listening()) << server.Output().toStdString();
    EXPECT_EQ(server.Address(), QStringLiteral("127.0.0.1:%1").arg(server.Port()));
    EXPECT_EQ(server.Requests(QStringLiteral("IniciarSesion")), 0);
    EXPECT_TRUE(server.Stop());
    EXPECT_EQ(server.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.Process().exitCode(), 0);
    EXPECT_EQ(server.Requests(QStringLiteral("IniciarSesion")), -1);
}

TEST(ServerProcess, AServerThatCannotStartGivesNoPortAndItsReason) {
    TestCoreApp();
    TServerProcess server;
    EXPECT_EQ(server.Launch({QStringLiteral("--db"), QStringLiteral("nada:x"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")}), 0);
    EXPECT_FALSE(server.Listening());
    EXPECT_TRUE(server.Output().contains(QStringLiteral("Motor de base de datos no reconocido"))) << server.Output().toStdString();
    // What was read stays for a second look.
    EXPECT_TRUE(server.Output().contains(QStringLiteral("Motor de base de datos no reconocido")));
}

}  // namespace
