// The real zuldar-server process on a free port, spoken to over HTTP.
#include "Transport.h"
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One GET per connection, with the raw reply returned whole so that a caller can test the status
// line or search the body. Failure to connect gives an empty array, which makes the caller's
// startsWith or contains check fail without a crash.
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
    QTemporaryDir dir;
    QProcess p;
    // Starts from the caller's environment so that the child keeps its library paths. The database
    // and listen variables are removed, which leaves the command line as the one source of those
    // two settings.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZULDAR_DEMO_PASSWORD"), QStringLiteral("clave-binaria"));
    env.remove(QStringLiteral("ZULDAR_DB"));
    env.remove(QStringLiteral("ZULDAR_LISTEN"));
    p.setProcessEnvironment(env);
    // The two streams must stay apart: the port is parsed from standard output, while the request
    // log is checked on standard error.
    p.setProcessChannelMode(QProcess::SeparateChannels);
    // Port 0 lets the system pick a free port, so parallel runs do not collide. The real number is
    // then known only from what the process prints.
    p.start(QStringLiteral(ZULDAR_SERVER_BINARY),
            {QStringLiteral("--db"), QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("z.db")), QStringLiteral("--listen"),
             QStringLiteral("127.0.0.1:0"), QStringLiteral("--demo")});
    ASSERT_TRUE(p.waitForStarted());
    int port = 0;
    QByteArray out;
    QElapsedTimer t;
    t.start();
    const QRegularExpression re(QStringLiteral("escuchando en http://127\\.0\\.0\\.1:(\\d+)"));
    // Waits in slices of half a second, up to a minute, and gives up early when the process has
    // ended. The output is accumulated because readAllStandardOutput hands over each byte once.
    while (!port && t.elapsed() < 60000 && p.state() == QProcess::Running) {
        p.waitForReadyRead(500);
        out += p.readAllStandardOutput();
        const auto m = re.match(QString::fromUtf8(out));
        if (m.hasMatch()) port = m.captured(1).toInt();
    }
    // The streamed operands are evaluated only when the assertion fails. On success standard error
    // is therefore still unread, and the log checks at the end of the test see it from the first
    // line.
    ASSERT_GT(port, 0) << out.toStdString() << p.readAllStandardError().toStdString();

    EXPECT_TRUE(HttpGet(port, "/healthz").startsWith("HTTP/1.1 200"));
    auto transport = MakeHttpTransport(QStringLiteral("127.0.0.1:%1").arg(port));
    TRpcRequest login{QStringLiteral("IniciarSesion"), QString(), {QStringLiteral("admin"), QStringLiteral("clave-binaria")}};
    TRpcResponse session = transport->Call(login);
    ASSERT_TRUE(session.Ok()) << session.error->message.toStdString();
    const QString token = session.result.toString();
    TRpcRequest program{QStringLiteral("ProgramLogin"), token,
                        {QCborArray{token, QStringLiteral("admin"), QString(), QStringLiteral("D"), 1, QStringLiteral("ZNmRanho"),
                                    QString(), QStringLiteral("DCOM")},
                         QCborArray(), QString()}};
    EXPECT_EQ(transport->Call(program).result.toInteger(), 0);
    TRpcRequest fetch{QStringLiteral("AS_GetRecords"), token,
                      {QStringLiteral("DtsPNmRanho"), QStringLiteral("SELECT * FROM NM_RANHO WHERE SEC_RANG = 1"), QCborMap()}};
    TRpcResponse packet = transport->Call(fetch);
    ASSERT_TRUE(packet.Ok());
    EXPECT_EQ(packet.result.toMap().value(QStringLiteral("rows")).toArray().size(), 5);
    // Read after the single fetch and before the process is stopped, since the counter is served
    // by the process itself.
    const QByteArray metrics = HttpGet(port, "/metrics");
    EXPECT_TRUE(metrics.contains("zuldar_requests_total{call=\"AS_GetRecords\"} 1"));

    p.terminate();
    EXPECT_TRUE(p.waitForFinished(10000));
    // One line per request, and never the password or the token.
    const QByteArray log = p.readAllStandardError();
    EXPECT_TRUE(log.contains("call=AS_GetRecords user=admin"));
    EXPECT_FALSE(log.contains("clave-binaria"));
    EXPECT_FALSE(log.contains(token.toUtf8()));
}

}  // namespace

#include "ZuldarServer.h"

namespace {

TEST(LocalServer, ANewFileGetsTheSchemaAndTheDemoSet) {
    QTemporaryDir dir;
    qputenv("ZULDAR_DEMO_PASSWORD", "clave-local");
    RegisterZuldarLocalServer();
    ASSERT_TRUE(LocalServerAvailable());
    auto transport = MakeLocalTransport(dir.filePath(QStringLiteral("local.db")));
    TRpcResponse login = transport->Call(TRpcRequest{QStringLiteral("IniciarSesion"), QString(),
                                                     {QStringLiteral("analista"), QStringLiteral("clave-local")}});
    // The password has served its purpose once the login has been answered. Removing it ahead of
    // the assertions keeps it from other tests even when one of them returns early.
    qunsetenv("ZULDAR_DEMO_PASSWORD");
    ASSERT_TRUE(login.Ok());
    TRpcResponse programs = transport->Call(TRpcRequest{QStringLiteral("ProgramasUsuario"), login.result.toString(), {}});
    ASSERT_TRUE(programs.Ok());
    EXPECT_EQ(programs.result.toArray().size(), 1);
}

}  // namespace
