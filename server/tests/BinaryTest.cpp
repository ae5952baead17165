// The real zuldar-server process on a free port, spoken to over HTTP.
#include "TestSupport.h"
#include "ServerRequests.h"
#include "Transport.h"
#include "ZuldarServer.h"
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Speaks plain HTTP over a blocking socket and gives back the whole answer, status line first, or
// an empty array when no connection is made in five seconds. The "Connection: close" header makes
// the server end the stream, which ends the read loop; without it the loop would sit out its five
// seconds after the last byte.
QByteArray HttpGet(int port, const char* path) {
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    if (!s.waitForConnected(5000)) return QByteArray();
    s.write(QByteArray("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray out;
    while (s.waitForReadyRead(5000)) out += s.readAll();
    return out + s.readAll();
}

TEST(ServerBinary, AnswersHealthLogInAndFetchOverHttp) {
    TestCoreApp();
    TTestServer server(QStringLiteral("clave-binaria"));
    // An assertion, because a port read from a process that is not listening would make each later
    // step fail for the wrong reason. The process output is printed to show why it did not start.
    ASSERT_TRUE(server.Listening()) << server.Output().toStdString();
    const int port = server.Port();

    EXPECT_TRUE(HttpGet(port, "/healthz").startsWith("HTTP/1.1 200"));
    auto transport = MakeHttpTransport(server.Address());
    TRpcRequest login{QStringLiteral("IniciarSesion"), QString(), {QStringLiteral("admin"), QStringLiteral("clave-binaria")}};
    TRpcResponse session = transport->Call(login);
    ASSERT_TRUE(session.Ok()) << session.error->message.toStdString();
    const QString token = session.result.toString();
    TRpcRequest program{QStringLiteral("ProgramLogin"), token, server_requests::ProgramLoginArgs<QCborArray>(token, QStringLiteral("admin"))};
    EXPECT_EQ(transport->Call(program).result.toInteger(), 0);
    TRpcRequest fetch{QStringLiteral("AS_GetRecords"), token,
                      server_requests::GetRecordsArgs(QStringLiteral("DtsPNmRanho"), QStringLiteral("SELECT * FROM NM_RANHO WHERE SEC_RANG = 1"))};
    TRpcResponse packet = transport->Call(fetch);
    ASSERT_TRUE(packet.Ok());
    EXPECT_EQ(packet.result.toMap().value(QStringLiteral("rows")).toArray().size(), 5);
    EXPECT_EQ(server.Requests(QStringLiteral("AS_GetRecords")), 1);

    // The log is read after the process has ended, so it holds what was written on shutdown too
    // and the two negative checks below see the whole text.
    QProcess& p = server.Process();
    p.terminate();
    EXPECT_TRUE(p.waitForFinished(10000));
    // One line per request, and never the password or the token.
    const QByteArray log = p.readAllStandardError();
    EXPECT_TRUE(log.contains("call=AS_GetRecords user=admin"));
    EXPECT_FALSE(log.contains("clave-binaria"));
    EXPECT_FALSE(log.contains(token.toUtf8()));
}

}  // namespace

namespace {

TEST(LocalServer, ANewFileGetsTheSchemaAndTheDemoSet) {
    TestCoreApp();
    QTemporaryDir dir;
    // Sets the password the log-in below uses for a demo user, so it has to be in place before the
    // database is created.
    qputenv("ZULDAR_DEMO_PASSWORD", "clave-local");
    RegisterZuldarLocalServer();
    ASSERT_TRUE(LocalServerAvailable());
    auto transport = MakeLocalTransport(dir.filePath(QStringLiteral("local.db")));
    TRpcResponse login = transport->Call(TRpcRequest{QStringLiteral("IniciarSesion"), QString(),
                                                     {QStringLiteral("analista"), QStringLiteral("clave-local")}});
    // Removed before the assertion on the log-in, so a failed test does not leave it behind for
    // later ones.
    qunsetenv("ZULDAR_DEMO_PASSWORD");
    ASSERT_TRUE(login.Ok());
    TRpcResponse programs = transport->Call(TRpcRequest{QStringLiteral("ProgramasUsuario"), login.result.toString(), {}});
    ASSERT_TRUE(programs.Ok());
    EXPECT_EQ(programs.result.toArray().size(), 1);
}

}  // namespace
