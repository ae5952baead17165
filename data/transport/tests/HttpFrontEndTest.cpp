// The front end against clients nobody on the project wrote: raw requests a
// proxy could read differently, half-closes, errors on kept-alive
// connections, many idle connections from one address, non-reading fetches,
// the stop and the TLS suites.
#include "Cbor.h"
#include "HttpServer.h"
#include "RawHttpClient.h"
#include "Transport.h"
#include <gtest/gtest.h>
#include <QCborArray>
#include <QCborMap>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// "Eco" answers at once, "Lenta" after the milliseconds of its argument,
// "Flujo" [pieces] writes 64 KB pieces through the call's stream.
class Handler : public IRpcHandler {
public:
    // Answers with the call's own name as the result and its arguments unchanged, so a test can
    // tell which request an answer belongs to. Several server threads may be in here at once, so
    // the only state it touches is the atomic counters.
    TRpcResponse Handle(const TRpcRequest& request, const TRpcContext& context) override
    {
        // Counted on entry, before the call name is looked at, so a count of 0 proves that no
        // request of any kind got this far.
        ++calls;
        TRpcResponse r;
        if (request.call == QLatin1String("Lenta")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(request.args.at(0).toInteger()));
            // Goes up after the sleep, so it counts slow calls that ran to their end, not those
            // merely begun.
            ++slowDone;
        } else if (request.call == QLatin1String("Flujo") && context.resultStream) {
            // The piece is encoded once, as a CBOR byte string with its own header, and the same
            // bytes are written for each element. An argument of 3 gives an array of three 64 KB
            // strings.
            const QByteArray piece(64 * 1024, 'z');
            QByteArray item;
            TCborWriter w(item);
            w.Bytes(piece);
            IResultStream* out = context.resultStream;
            // 0x9f opens a CBOR array of unstated length, which 0xff closes below. The element
            // count therefore need not be known when the first byte goes out.
            bool ok = out->Write("\x9f", 1);
            // Above zero only while a handler is inside the write loop, so another thread can see
            // whether a stream is still being produced or held back.
            ++streaming;
            for (qint64 i = 0; ok && i < request.args.at(0).toInteger(); ++i)
                ok = out->Write(item.constData(), item.size());
            --streaming;
            // The break byte and End() are sent only when every write was taken. After a refused
            // write the caller is gone, so the item stays unfinished and the call counts as cut.
            if (ok) {
                out->Write("\xff", 1);
                out->End();
            } else {
                ++cut;
            }
        }
        r.result = request.call;
        r.args = request.args;
        return r;
    }
    std::atomic<int> calls{0}, slowDone{0}, streaming{0}, cut{0};
};

// Builds a whole request whose Content-Length is the real size of the encoded body. Another type
// changes only the header: the body remains valid CBOR, so a refusal can only come from the
// declared type.
QByteArray Post(const TRpcRequest& request, const QByteArray& type = "application/cbor")
{
    const QByteArray body = EncodeRequest(request);
    return "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\n\r\n" + body;
}

// The id stays empty, so two equal requests count as separate calls rather than as a repeat that
// gets the first answer.
TRpcRequest Req(const char* call, QCborArray args = {})
{
    TRpcRequest r;
    r.call = QString::fromLatin1(call);
    r.session = QStringLiteral("s");
    r.args = std::move(args);
    return r;
}

using TRaw = TRawHttpClient;

// The server holds a reference to the handler, so the handler is declared first: members are
// destroyed in reverse order, and the server goes before what it calls.
class FrontEnd : public ::testing::Test {
protected:
    // Overrides host, port and keep-alive whatever the caller passed; other options, such as the
    // connection caps, are kept. Port 0 lets the system pick a free one, so the real port is known
    // only after the start.
    void Start(THttpServerOptions o = {})
    {
        o.host = QStringLiteral("127.0.0.1");
        o.port = 0;
        o.keepAliveSeconds = 5;
        server = std::make_unique<THttpServer>(handler, o);
        QString error;
        ASSERT_TRUE(server->Start(error)) << error.toStdString();
        port = server->Port();
    }
    void SetUp() override { Start(); }
    Handler handler;
    std::unique_ptr<THttpServer> server;
    int port = 0;
};

} // namespace

// Sends two requests over one connection: a refused one, then a good one. If the server left any
// of the refused body unread, those bytes would be taken as the start of the second request and
// its 200 would not come.
TEST_F(FrontEnd, AnErrorAnswerLeavesTheKeptAliveConnectionGoodForTheNextRequest)
{
    const struct {
        const char* what;
        QByteArray request;
        const char* status;
    } firsts[] = {
        {"JSON body", Post(Req("Eco"), "application/json"), "HTTP/1.1 415"},
        {"unknown path", "GET /nada HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404"},
        {"wrong method", "GET /rpc HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405"},
        {"not CBOR", "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/cbor\r\nContent-Length: 3\r\n\r\nabc", "HTTP/1.1 400"},
    };
    for (const auto& first : firsts) {
        TRaw c(port);
        ASSERT_TRUE(c.connected);
        ASSERT_TRUE(c.Send(first.request));
        const QByteArray a = c.Answer();
        EXPECT_TRUE(a.startsWith(first.status)) << first.what << ": " << a.left(40).toStdString();
        ASSERT_TRUE(c.Send(Post(Req("Eco"))));
        const QByteArray b = c.Answer();
        EXPECT_TRUE(b.startsWith("HTTP/1.1 200")) << first.what << ": " << b.left(40).toStdString();
        EXPECT_TRUE(b.contains("application/cbor")) << first.what;
    }
}

// Each case is a complete request with a correct length, spoiled only in how its header lines are
// written. The connection has to close after the 400, since two readers could disagree on where
// such a request ends and the next begins.
TEST_F(FrontEnd, FramingAProxyCouldReadDifferentlyIsRefused)
{
    const QByteArray body = EncodeRequest(Req("Eco"));
    const QByteArray length = QByteArray::number(body.size());
    const struct {
        const char* what;
        QByteArray request;
    } cases[] = {
        {"space before the colon", "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/cbor\r\nContent-Length : " + length + "\r\n\r\n" + body},
        {"folded header", "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/cbor\r\nX-Uno: a\r\n b\r\nContent-Length: " + length + "\r\n\r\n" + body},
        {"bare LF ends", "POST /rpc HTTP/1.1\nHost: x\nContent-Type: application/cbor\nContent-Length: " + length + "\n\n" + body},
        {"one bare LF", "POST /rpc HTTP/1.1\r\nHost: x\nContent-Type: application/cbor\r\nContent-Length: " + length + "\r\n\r\n" + body},
        {"lone CR", "POST /rpc HTTP/1.1\r\nHost: x\rX: y\r\nContent-Type: application/cbor\r\nContent-Length: " + length + "\r\n\r\n" + body},
        {"tab in the name", "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/cbor\r\nContent-Length\t: " + length + "\r\n\r\n" + body},
    };
    for (const auto& c : cases) {
        TRaw raw(port);
        ASSERT_TRUE(raw.Send(c.request));
        const QByteArray a = raw.Answer();
        EXPECT_TRUE(a.startsWith("HTTP/1.1 400")) << c.what << ": " << a.left(40).toStdString();
        EXPECT_TRUE(a.toLower().contains("connection: close")) << c.what;
        EXPECT_TRUE(raw.Ended()) << c.what;
    }
    EXPECT_EQ(handler.calls.load(), 0);   // none of them reached the handler
}

// The client closes only its sending side and can still read. The quick call covers an end of
// input seen along with the request; the 300 ms one covers an end that arrives while the handler
// sleeps. No further request can follow, hence the expected close.
TEST_F(FrontEnd, AHalfCloseAfterTheRequestStillGetsItsAnswer)
{
    // Read with the request, or arriving while the call runs.
    for (const TRpcRequest& r : {Req("Eco"), Req("Lenta", {300})}) {
        TRaw c(port);
        ASSERT_TRUE(c.Send(Post(r)));
        c.HalfClose();
        const QByteArray a = c.Answer();
        EXPECT_TRUE(a.startsWith("HTTP/1.1 200")) << r.call.toStdString() << ": " << a.left(40).toStdString();
        EXPECT_TRUE(a.toLower().contains("connection: close")) << r.call.toStdString();
        // The 4 skips the blank line that ends the headers; all that remains is decoded as one
        // response body.
        EXPECT_TRUE(DecodeResponse(a.mid(a.indexOf("\r\n\r\n") + 4)).Ok());
        EXPECT_TRUE(c.Ended());
    }
    EXPECT_EQ(handler.slowDone.load(), 1);
}

namespace {

// A TLS 1.2 or 1.3 handshake offering only the given suites; true when the
// server takes it.
bool Handshake(int port, int maxVersion, const char* ciphers)
{
    // A client context does not verify the server's certificate by default, so the self-signed
    // ones made by the test are accepted and the outcome turns on version and suites.
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_max_proto_version(ctx, maxVersion);
    // This list governs TLS 1.2 and below; TLS 1.3 suites are set apart from it, so the 1.3 offer
    // passes null and keeps the library's defaults.
    if (ciphers)
        SSL_CTX_set_cipher_list(ctx, ciphers);
    int fd = -1;
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            fd = s;
        else
            ::close(s);
    }
    // Stays false when the connection itself fails, so false means no session was set up, for
    // whatever reason.
    bool ok = false;
    if (fd >= 0) {
        SSL* ssl = SSL_new(ctx);
        // The SSL object does not take ownership of the descriptor, so it is closed separately
        // after SSL_free.
        SSL_set_fd(ssl, fd);
        ok = SSL_connect(ssl) == 1;
        SSL_free(ssl);
        ::close(fd);
    }
    SSL_CTX_free(ctx);
    return ok;
}

} // namespace

// Runs every offer against both an EC and an RSA certificate, because the key type decides which
// suites a server can use. The accepted TLS 1.2 offers name an ECDSA and an RSA variant, so one
// row serves both certificates.
TEST(FrontEndTls, OnlyForwardSecretAeadSuites)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* type : {"ec", "rsa"}) {
        const QString cert = dir.filePath(QStringLiteral("%1.pem").arg(QLatin1String(type)));
        const QString key = dir.filePath(QStringLiteral("%1.key").arg(QLatin1String(type)));
        QProcess p;
        QStringList args{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey")};
        args << (type == std::string("ec") ? QStringList{QStringLiteral("ec"), QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1")}
                                          : QStringList{QStringLiteral("rsa:2048")});
        // The key is written without a passphrase, so the server can load it unattended.
        args << QStringList{QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-days"),
                            QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")};
        p.start(QStringLiteral("openssl"), args);
        // Also false when the openssl program cannot be started, so the test needs it on the path.
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        Handler h;
        THttpServerOptions o;
        o.port = 0;
        o.certFile = cert;
        o.keyFile = key;
        THttpServer server(h, o);
        QString error;
        ASSERT_TRUE(server.Start(error)) << error.toStdString();
        const struct {
            int version;
            const char* ciphers;
            bool taken;
        } offers[] = {
            {TLS1_3_VERSION, nullptr, true},
            {TLS1_2_VERSION, "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256", true},
            {TLS1_2_VERSION, "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305", true},
            {TLS1_2_VERSION, "AES128-SHA", false},
            {TLS1_2_VERSION, "AES256-GCM-SHA384", false},                                   // no forward secrecy
            {TLS1_2_VERSION, "ECDHE-ECDSA-AES128-SHA:ECDHE-RSA-AES128-SHA", false},         // not AEAD
            {TLS1_2_VERSION, "DHE-RSA-AES128-SHA", false},
        };
        for (const auto& offer : offers)
            EXPECT_EQ(Handshake(server.Port(), offer.version, offer.ciphers), offer.taken) << type << " " << (offer.ciphers ? offer.ciphers : "TLS 1.3");
    }
}

// Stops the server with three connections in different states: one with a call running, one idle
// after its answer, one with a request partly sent. The idle one is closed at once; the other two
// get their answers first and are closed after them.
TEST_F(FrontEnd, StopAnswersTheCallsInFlightAndRefusesNewConnections)
{
    TRaw running(port), idle(port), halfway(port);
    ASSERT_TRUE(running.Send(Post(Req("Lenta", {400}))));
    ASSERT_TRUE(idle.Send(Post(Req("Eco"))));
    EXPECT_TRUE(idle.Answer().contains("Connection: keep-alive"));
    const QByteArray next = Post(Req("Eco"));
    // The first 20 bytes are exactly the request line with its line end, so the server has begun a
    // request but seen no header yet.
    ASSERT_TRUE(halfway.Send(next.left(20)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));   // the slow call is running
    // On its own thread, because the test must go on sending and reading while Stop waits for the
    // open requests.
    std::thread stop([this] { server->Stop(); });
    // About 200 ms of the slow call's 400 have now passed, so the checks that follow run while it
    // is still in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(TRaw(port).connected);   // the balancer moves on
    EXPECT_TRUE(idle.Ended());            // nothing of a request was on it
    ASSERT_TRUE(halfway.Send(next.mid(20)));
    for (TRaw* c : {&halfway, &running}) {
        const QByteArray a = c->Answer();
        EXPECT_TRUE(a.startsWith("HTTP/1.1 200")) << a.left(40).toStdString();
        EXPECT_TRUE(a.contains("Connection: close")) << a.toStdString();
        EXPECT_FALSE(a.contains("Keep-Alive")) << a.toStdString();
        EXPECT_TRUE(c->Ended());
    }
    stop.join();
    EXPECT_EQ(handler.slowDone.load(), 1);
}

// Each round makes one cap the tight one: 400 connections against a total of 300, then 1000
// against 64 for one address, with the other cap at 4096, out of reach. New callers must still be
// answered, which needs older idle connections to give way.
TEST_F(FrontEnd, IdleConnectionsFromOneAddressLockNobodyOut)
{
    const struct {
        const char* what;
        int total, perAddress, idle;
        size_t openAtMost;
    } caps[] = {
        {"total cap", 300, 4096, 400, 300},
        {"address cap", 4096, 64, 1000, 64},
    };
    for (const auto& cap : caps) {
        // The old server is gone before the next is built, so connections of the first round do
        // not count in the second.
        server.reset();
        THttpServerOptions o;
        o.maxConnections = cap.total;
        o.maxConnectionsPerAddress = cap.perAddress;
        Start(o);
        // Half kept alive after one answer, half silent.
        std::vector<std::unique_ptr<TRaw>> idle;
        for (int i = 0; i < cap.idle; ++i) {
            idle.push_back(std::make_unique<TRaw>(port));
            if (i % 2 == 0) {
                idle.back()->Send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
                idle.back()->Answer(2000);
            }
        }
        for (const char* from : {"127.0.0.2", "127.0.0.1"}) {
            TRaw other(port, from);
            ASSERT_TRUE(other.connected) << cap.what;
            ASSERT_TRUE(other.Send(Post(Req("Eco"))));
            EXPECT_TRUE(other.Answer().startsWith("HTTP/1.1 200")) << cap.what << " from " << from;
        }
        // The survivors must number 151 to 300 in the first round and 33 to 64 in the second:
        // within the cap, yet not cleared out wholesale.
        size_t open = 0;
        for (auto& c : idle)
            if (!c->Ended(0))
                ++open;
        EXPECT_LE(open, cap.openAtMost) << cap.what;
        EXPECT_GT(open, cap.openAtMost / 2) << cap.what;   // the newest stay
    }
}

// Half-sent requests from two addresses holding the total cap keep nobody
// out: past a second the one sending the longest gives way.
TEST_F(FrontEnd, HalfSentRequestsAtTheCapLockNobodyOut)
{
    THttpServerOptions o;
    o.maxConnections = 40;
    Start(o);
    std::vector<std::unique_ptr<TRaw>> stalled;
    for (int i = 0; i < 40; ++i) {
        // Twenty connections come from each address, and none sends the blank line that ends the
        // headers, so all 40 places are held by unfinished requests.
        stalled.push_back(std::make_unique<TRaw>(port, i % 2 ? "127.0.0.1" : "127.0.0.3"));
        ASSERT_TRUE(stalled.back()->Send("POST /rpc HTTP/1.1\r\nHost: x\r\n"));
    }
    // Takes every stalled request past the one second after which it may be displaced.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    TRaw other(port, "127.0.0.2");
    ASSERT_TRUE(other.connected);
    ASSERT_TRUE(other.Send(Post(Req("Eco"))));
    EXPECT_TRUE(other.Answer().startsWith("HTTP/1.1 200"));
    size_t ended = 0;
    for (auto& c : stalled)
        if (c->Ended(0))
            ++ended;
    // One newcomer needs one place, so exactly one stalled connection is given up and the other 39
    // stay.
    EXPECT_EQ(ended, 1u);
}
