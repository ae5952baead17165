/*
 * Runs the RPC client transport and the HTTP server against each other over loopback sockets
 * inside one process. A fake handler takes the application's place: it keeps the context and
 * session it was given and echoes the call, so a test can compare what the client sent, what the
 * handler saw and what came back. The fixtures listen on port 0 and build their address from the
 * port the server reports, so that address has a meaning after SetUp has succeeded. The handler
 * and the request log are shared between the server's threads and the test's, hence their mutexes.
 */
#include "HttpServer.h"
#include "Transport.h"
#include "Exceptions.h"
#include <gtest/gtest.h>
#include <chrono>
#include <thread>
#include <httplib.h>
#include <QCborArray>
#include <QCborMap>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <mutex>
#include <stdexcept>

namespace {

// Answers every call with its name and session, and fills the second
// argument as a by-reference one.
class FakeHandler : public IRpcHandler {
public:
    TRpcResponse Handle(const TRpcRequest& request, const TRpcContext& context) override
    {
        {
            // The inner block releases the mutex before a failure is thrown or the answer is
            // built; only the copies need it.
            std::lock_guard<std::mutex> lock(mutex);
            lastContext = context;
            lastSession = request.session;
        }
        // Two call names select the failure paths. The text of an Exception is meant to reach the
        // client, while that of a plain std::runtime_error must not;
        // HandlerFailuresAnswerAsProtocolErrors checks both.
        if (request.call == QLatin1String("Falla"))
            throw Exception(QStringLiteral("La tabla no existe"));
        if (request.call == QLatin1String("Revienta"))
            throw std::runtime_error("secret internals");
        TRpcResponse r;
        r.result = QCborMap{{QStringLiteral("call"), request.call}, {QStringLiteral("n"), request.args.size()}};
        r.args = request.args;
        // Index 1 exists from two arguments on: [x, "", 3.5] goes back as [x, "lleno", 3.5], while
        // a call with none or one gets its arguments back unchanged.
        if (r.args.size() > 1)
            r.args[1] = QStringLiteral("lleno");
        return r;
    }
    // Returns a copy made under the lock, so the caller holds a snapshot that a later call cannot
    // change.
    TRpcContext Context()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lastContext;
    }
    std::mutex mutex;
    TRpcContext lastContext;
    QString lastSession;
};

// The session is the same for every request, so finding it in the handler shows that it travelled
// with the call.
TRpcRequest Req(const QString& call, QCborArray args = {})
{
    TRpcRequest r;
    r.call = call;
    r.session = QStringLiteral("sesion-1");
    r.args = std::move(args);
    return r;
}

class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        THttpServerOptions o;
        o.host = QStringLiteral("127.0.0.1");
        // The system picks a free port, which lets test runs share a machine; Port() gives the
        // real one after Start.
        o.port = 0;
        o.threads = 2;
        // 65,536 bytes, small enough for RawEndpoints to exceed with a 71,680-character argument.
        o.maxBodyBytes = 64 * 1024;
        o.keepAliveSeconds = 1;   // Stop waits for idle kept-alive connections
        o.metrics = [] { return QByteArray("zuldar_requests_total 3\n"); };
        // Evaluated when the server asks, not when the options are filled, so a test can flip the
        // flag while the server runs.
        o.healthy = [this] { return healthy.load(); };
        // Captures this and writes the fixture's log, so the fixture's fields must outlive the
        // server.
        o.onRequest = [this](const TRpcRequest& req, const TRpcResponse& resp, double seconds, const TRpcContext&) {
            std::lock_guard<std::mutex> lock(logMutex);
            log.push_back(req.call + (resp.Ok() ? QStringLiteral(" ok") : QStringLiteral(" error")));
            lastSeconds = seconds;
        };
        server = std::make_unique<THttpServer>(handler, o);
        QString error;
        // A fatal failure in SetUp keeps the test body from running, so the tests can use server
        // without checking it.
        ASSERT_TRUE(server->Start(error)) << error.toStdString();
        ASSERT_GT(server->Port(), 0);
    }
    QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(server->Port()); }

    FakeHandler handler;
    std::atomic<bool> healthy{true};
    std::mutex logMutex;
    std::vector<QString> log;
    // Negative until a request is logged, so a value of zero or more proves that onRequest stored
    // a time.
    double lastSeconds = -1;
    // Declared last and so destroyed first: the handler, the flag and the log are still there
    // while the server shuts down.
    std::unique_ptr<THttpServer> server;
};

} // namespace

TEST_F(HttpServerTest, CallGoesThroughAndArgsComeBackFilled)
{
    auto t = MakeHttpTransport(Address());
    EXPECT_EQ(t->Describe(), QStringLiteral("http://127.0.0.1:%1").arg(server->Port()));
    // The nested array and the double must survive the trip in both directions; the empty string
    // is the slot the handler fills.
    const TRpcResponse r = t->Call(Req(QStringLiteral("DiviPol"), QCborArray{QCborArray{1, -1}, QString(), 3.5}));
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.result.toMap().value(QStringLiteral("call")).toString(), QStringLiteral("DiviPol"));
    EXPECT_EQ(r.args, (QCborArray{QCborArray{1, -1}, QStringLiteral("lleno"), 3.5}));
    EXPECT_EQ(handler.lastSession, QStringLiteral("sesion-1"));
    const TRpcContext ctx = handler.Context();
    EXPECT_EQ(ctx.peerAddress, QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(ctx.secure);
    // The request's log line is written once the answer is out: give it a moment.
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard<std::mutex> lock(logMutex);
            if (!log.empty()) break;
        }
        // Sleeps with the mutex released, or onRequest could not add its line. 200 rounds of 10 ms
        // allow about two seconds before the size check below fails.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard<std::mutex> lock(logMutex);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], QStringLiteral("DiviPol ok"));
    EXPECT_GE(lastSeconds, 0.0);
}

TEST_F(HttpServerTest, OneTransportKeepsItsConnection)
{
    auto a = MakeHttpTransport(Address());
    auto b = MakeHttpTransport(Address());
    a->Call(Req(QStringLiteral("Uno")));
    // The client's port identifies its TCP connection: seeing the same one in the next call means
    // the socket was reused.
    const int first = handler.Context().peerPort;
    a->Call(Req(QStringLiteral("Dos")));
    EXPECT_EQ(handler.Context().peerPort, first);
    b->Call(Req(QStringLiteral("Tres")));
    EXPECT_NE(handler.Context().peerPort, first);
}

TEST_F(HttpServerTest, ConnectionClosedByTheServerIsReopened)
{
    auto t = MakeHttpTransport(Address());
    ASSERT_TRUE(t->Call(Req(QStringLiteral("Uno"))).Ok());
    // Read before Stop, because the replacement must listen exactly where the transport already
    // points.
    const int port = server->Port();
    // The port has to be free before the new server starts. The assignment below destroys the old
    // object only after the new one is built.
    server->Stop();
    THttpServerOptions o;
    o.port = port;
    o.keepAliveSeconds = 1;
    server = std::make_unique<THttpServer>(handler, o);
    QString error;
    ASSERT_TRUE(server->Start(error)) << error.toStdString();
    // The transport still holds a connection to the stopped server; it must reconnect by itself,
    // without the caller seeing an error.
    EXPECT_TRUE(t->Call(Req(QStringLiteral("Dos"))).Ok());
}

TEST_F(HttpServerTest, HandlerFailuresAnswerAsProtocolErrors)
{
    auto t = MakeHttpTransport(Address());
    const TRpcResponse a = t->Call(Req(QStringLiteral("Falla"), QCborArray{7}));
    ASSERT_FALSE(a.Ok());
    EXPECT_EQ(a.error->code, QStringLiteral("internal"));
    EXPECT_EQ(a.error->message, QStringLiteral("La tabla no existe"));
    // The handler threw before filling any answer, yet the caller gets back the arguments it sent.
    EXPECT_EQ(a.args, QCborArray{7});
    const TRpcResponse b = t->Call(Req(QStringLiteral("Revienta")));
    ASSERT_FALSE(b.Ok());
    EXPECT_FALSE(b.error->message.contains(QStringLiteral("secret")));
    // The connection is still good.
    EXPECT_TRUE(t->Call(Req(QStringLiteral("Otra"))).Ok());
}

TEST_F(HttpServerTest, RawEndpoints)
{
    // A bare HTTP client shows the status codes, which the transport turns into answers or
    // exceptions.
    httplib::Client c("127.0.0.1", server->Port());
    auto garbage = c.Post("/rpc", "not cbor at all", "application/cbor");
    ASSERT_TRUE(garbage);
    EXPECT_EQ(garbage->status, 400);

    auto health = c.Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(health->body, "ok");
    healthy = false;
    health = c.Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 503);

    auto metrics = c.Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->status, 200);
    EXPECT_EQ(metrics->body, "zuldar_requests_total 3\n");
    EXPECT_NE(metrics->get_header_value("Content-Type").find("text/plain"), std::string::npos);

    // The text alone takes 70 * 1024 = 71,680 bytes, above the fixture's limit of 65,536 before
    // any CBOR framing is added.
    TRpcRequest big = Req(QStringLiteral("Grande"), QCborArray{QString(70 * 1024, QLatin1Char('x'))});
    const QByteArray body = EncodeRequest(big);
    auto tooBig = c.Post("/rpc", body.constData(), static_cast<size_t>(body.size()), "application/cbor");
    ASSERT_TRUE(tooBig);
    EXPECT_EQ(tooBig->status, 413);
    try {
        // Through the transport the same refusal arrives as an Exception, not as an answer with
        // its error set.
        MakeHttpTransport(Address())->Call(big);
        FAIL() << "an oversized call must fail";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("tamaño máximo"))) << e.what();
    }
    std::lock_guard<std::mutex> lock(logMutex);
    EXPECT_TRUE(log.empty());   // nothing reached the handler
}

TEST_F(HttpServerTest, StartFailsWithAReason)
{
    THttpServerOptions busy;
    // The fixture's server holds this port, so the second one cannot bind it. Start reports that
    // by returning false with a text.
    busy.port = server->Port();
    THttpServer second(handler, busy);
    QString error;
    EXPECT_FALSE(second.Start(error));
    EXPECT_FALSE(error.isEmpty());

    THttpServerOptions noKey;
    noKey.port = 0;
    noKey.certFile = QStringLiteral("missing-cert.pem");
    THttpServer third(handler, noKey);
    // Cleared so that the text of the first failure cannot satisfy the last check.
    error.clear();
    EXPECT_FALSE(third.Start(error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(HttpTransport, UnreachableServerGivesSpanishMessage)
{
    // A port that was free a moment ago: nothing listens there now.
    int port = 0;
    {
        FakeHandler h;
        THttpServerOptions o;
        o.port = 0;
        THttpServer s(h, o);
        QString error;
        ASSERT_TRUE(s.Start(error));
        port = s.Port();
    }
    TTransportOptions opt;
    opt.connectTimeoutMs = 2000;
    // Outside the try on purpose: making the transport must succeed with no server there, and the
    // failure must come from Call.
    auto t = MakeHttpTransport(QStringLiteral("127.0.0.1:%1").arg(port), opt);
    try {
        t->Call(Req(QStringLiteral("ProgramLogin")));
        FAIL() << "no server listens";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(
            QStringLiteral("No se pudo conectar con el servidor de aplicaciones http://127.0.0.1:%1: ").arg(port)))
            << e.what();
    }
}

TEST(HttpTransport, AddressesAndThePlainHttpRule)
{
    // Without a scheme, loopback hosts get http and others https; without a port, 8213 is used. A
    // path is dropped, a bare ::1 gains brackets, and the host keeps its case. Ports 0 and 70000
    // fall outside the valid range.
    const struct {
        const char* address;
        bool valid;
        const char* normalized;
    } cases[] = {
        {"127.0.0.1", true, "http://127.0.0.1:8213"},
        {"localhost:9000", true, "http://localhost:9000"},
        {"[::1]:8300", true, "http://[::1]:8300"},
        {"::1", true, "http://[::1]:8213"},
        {"servidor.empresa.co", true, "https://servidor.empresa.co:8213"},
        {"servidor:8443", true, "https://servidor:8443"},
        {"HTTPS://Servidor:443/rpc", true, "https://Servidor:443"},
        {"http://127.5.6.7:80", true, "http://127.5.6.7:80"},
        {"", false, ""},
        {"ftp://servidor", false, ""},
        {"servidor:0", false, ""},
        {"servidor:70000", false, ""},
        {"servidor:abc", false, ""},
        {"usuario@servidor", false, ""},
        {"[::1", false, ""},
        {"servidor:", false, ""},
    };
    for (const auto& c : cases) {
        TServerAddress a;
        QString reason;
        EXPECT_EQ(ParseServerAddress(QString::fromUtf8(c.address), a, reason), c.valid) << c.address;
        if (c.valid)
            EXPECT_EQ(a.ToString(), QString::fromUtf8(c.normalized)) << c.address;
        else
            EXPECT_FALSE(reason.isEmpty()) << c.address;
    }
    for (const char* host : {"127.0.0.1", "127.255.0.9", "localhost", "LOCALHOST", "::1", "[::1]", "::ffff:127.0.0.1"})
        EXPECT_TRUE(IsLoopbackHost(QString::fromUtf8(host))) << host;
    // Near misses: an address with three parts, an octet of 256, and a name that merely begins
    // with localhost.
    for (const char* host : {"128.0.0.1", "10.0.0.1", "127.0.0", "127.0.0.256", "localhost.example.com", "::2", "servidor"})
        EXPECT_FALSE(IsLoopbackHost(QString::fromUtf8(host))) << host;

    // Refused before any byte leaves the machine: the transport is never made.
    for (const char* address : {"http://192.0.2.10:8213", "http://servidor.invalid"}) {
        try {
            MakeHttpTransport(QString::fromUtf8(address));
            ADD_FAILURE() << address;
        } catch (const Exception& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("sin cifrar"))) << e.what();
        }
    }
    // The option lifts the plain HTTP refusal for the same remote address; an unknown scheme stays
    // an error.
    TTransportOptions allow;
    allow.allowPlainHttp = true;
    EXPECT_NO_THROW(MakeHttpTransport(QStringLiteral("http://192.0.2.10:8213"), allow));
    EXPECT_THROW(MakeHttpTransport(QStringLiteral("ftp://192.0.2.10")), Exception);
}

namespace {

class TlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        cert = dir.filePath(QStringLiteral("cert.pem"));
        key = dir.filePath(QStringLiteral("key.pem"));
        QProcess p;
        p.start(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                 QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                 QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-days"),
                 QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                 QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")});
        ASSERT_TRUE(p.waitForFinished(30000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        THttpServerOptions o;
        o.port = 0;
        o.certFile = cert;
        o.keyFile = key;
        server = std::make_unique<THttpServer>(handler, o);
        QString error;
        ASSERT_TRUE(server->Start(error)) << error.toStdString();
        ASSERT_TRUE(server->Secure());
    }
    QString Address() const { return QStringLiteral("https://127.0.0.1:%1").arg(server->Port()); }

    QTemporaryDir dir;
    QString cert, key;
    FakeHandler handler;
    std::unique_ptr<THttpServer> server;
};

} // namespace

TEST_F(TlsTest, CertificateCheckingRefusesAnUnknownAuthority)
{
    auto t = MakeHttpTransport(Address());
    try {
        t->Call(Req(QStringLiteral("ProgramLogin")));
        FAIL() << "a self-signed certificate is not trusted";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("certificado"))) << e.what();
    }
    // Req always sends a session, so an empty one means that no call arrived.
    EXPECT_TRUE(handler.lastSession.isEmpty());   // nothing reached the handler
}

TEST_F(TlsTest, TheCaFileMakesTheServerTrusted)
{
    TTransportOptions opt;
    // A self-signed certificate is its own authority, so the server's certificate file serves as
    // the CA file.
    opt.caCertFile = cert;
    auto t = MakeHttpTransport(Address(), opt);
    ASSERT_TRUE(t->Call(Req(QStringLiteral("ProgramLogin"))).Ok());
    EXPECT_TRUE(handler.Context().secure);

    TTransportOptions missing;
    missing.caCertFile = dir.filePath(QStringLiteral("no-such-ca.pem"));
    // Here the failure comes from making the transport, before any call.
    EXPECT_THROW(MakeHttpTransport(Address(), missing), Exception);
}
