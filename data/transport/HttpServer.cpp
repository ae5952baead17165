/*
 * Offers an IRpcHandler over HTTP or HTTPS through httplib, with extra routes for health and
 * metrics. Start sets up and binds a local server object, then moves it into Impl, adds the routes
 * and listens on a thread of its own. A failed Start leaves no server behind, so it can be tried
 * again. Requests run on the library's pool threads, so the handler and the option callbacks may
 * be called from several threads at once. Stop ends the loop, joins the thread and frees the
 * server.
 */
#include "HttpServer.h"
#include "NetCommon.h"
#include "Exceptions.h"
#include <httplib.h>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

// Writing to a connection the peer has closed raises SIGPIPE, which by default ends the process;
// once ignored, the write fails with an error instead. The setting holds for the whole process, so
// it is made once.
void IgnoreSigPipe()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

namespace {

TRpcResponse HandleSafely(IRpcHandler& handler, const TRpcRequest& request, const TRpcContext& context)
{
    // A failing handler must not take the connection down; the caller gets
    // the failure as a protocol error.
    try {
        return handler.Handle(request, context);
    } catch (const Exception& e) {
        // An Exception passes its own message to the caller; the std::exception branch below sends
        // a fixed text, so its details stay here. Both give back the arguments of the request.
        return TRpcResponse::Fail(QStringLiteral("internal"), e.Message(), request.args);
    } catch (const std::exception&) {
        return TRpcResponse::Fail(QStringLiteral("internal"),
                                  QStringLiteral("Error interno del servidor de aplicaciones"), request.args);
    }
}

} // namespace

// Gives code outside this file the same guard that the /rpc route uses.
TRpcResponse HandleRpcSafely(IRpcHandler& handler, const TRpcRequest& request, const TRpcContext& context)
{
    return HandleSafely(handler, request, context);
}

// Holds the handler by reference, so the handler must outlive the server. A non-null server means
// started; port and secure keep their last values after Stop.
struct THttpServer::Impl {
    IRpcHandler& handler;
    THttpServerOptions options;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    bool secure = false;

    Impl(IRpcHandler& h, THttpServerOptions o) : handler(h), options(std::move(o)) {}

    // The lambdas capture this, which stays valid because Impl lives on the heap behind a
    // unique_ptr. Needs server and secure to be set already.
    void Routes()
    {
        const bool tls = secure;
        server->Post("/rpc", [this, tls](const httplib::Request& req, httplib::Response& res) {
            // Taken before decoding, so the time reported to onRequest covers decoding, handling
            // and encoding, but not sending.
            const auto started = std::chrono::steady_clock::now();
            TRpcRequest request;
            QString reason;
            // A body that cannot be decoded reaches neither the handler nor onRequest.
            if (!DecodeRequest(QByteArray::fromStdString(req.body), request, reason)) {
                res.status = 400;
                res.set_content(("Petición no válida: " + reason).toStdString(), "text/plain; charset=utf-8");
                return;
            }
            // The answer goes out as bytes anyway: a handler may hand a large
            // result over already encoded.
            request.acceptEncodedResult = true;
            TRpcContext context;
            context.peerAddress = QString::fromStdString(req.remote_addr);
            context.peerPort = req.remote_port;
            context.secure = tls;
            const TRpcResponse response = HandleSafely(handler, request, context);
            const QByteArray body = EncodeResponse(response);
            // A failure reported by the handler also goes out with 200: the status speaks for the
            // transport, and the encoded body carries the error.
            res.status = 200;
            res.set_content(body.constData(), static_cast<size_t>(body.size()), "application/cbor");
            if (options.onRequest) {
                const double seconds =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                try {
                    options.onRequest(request, response, seconds, context);
                } catch (...) {
                    // The log line is not worth the answer.
                }
            }
        });
        server->Get("/healthz", [this](const httplib::Request&, httplib::Response& res) {
            // Without a healthy callback the answer is 200; a callback that throws counts as
            // unhealthy, like one that returns false.
            bool ok = true;
            if (options.healthy) {
                try {
                    ok = options.healthy();
                } catch (...) {
                    ok = false;
                }
            }
            res.status = ok ? 200 : 503;
            res.set_content(ok ? "ok" : "unavailable", "text/plain; charset=utf-8");
        });
        server->Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
            if (!options.metrics) {
                res.status = 404;
                return;
            }
            QByteArray text;
            try {
                text = options.metrics();
            } catch (...) {
                res.status = 500;
                return;
            }
            res.status = 200;
            res.set_content(text.constData(), static_cast<size_t>(text.size()), "text/plain; version=0.0.4; charset=utf-8");
        });
    }
};

THttpServer::THttpServer(IRpcHandler& handler, THttpServerOptions options)
    : d(std::make_unique<Impl>(handler, std::move(options)))
{
}

// Destroying a std::thread that is still joinable ends the process, so the thread is stopped and
// joined first.
THttpServer::~THttpServer()
{
    Stop();
}

bool THttpServer::Start(QString& error)
{
    if (d->server) {
        error = QStringLiteral("El servidor ya está en marcha");
        return false;
    }
    IgnoreSigPipe();
    const THttpServerOptions& o = d->options;
    // Either file is enough to ask for HTTPS. With one of them missing Start fails, instead of
    // quietly serving plain HTTP.
    const bool wantTls = !o.certFile.isEmpty() || !o.keyFile.isEmpty();
    std::unique_ptr<httplib::Server> server;
    if (wantTls) {
        if (o.certFile.isEmpty() || o.keyFile.isEmpty()) {
            error = QStringLiteral("Para HTTPS hacen falta el certificado y la clave privada");
            return false;
        }
        // Checked before loading so that the error can name the file; a failure of is_valid can
        // only point at the pair.
        for (const QString& f : {o.certFile, o.keyFile}) {
            if (!QFileInfo(f).isReadable()) {
                error = QStringLiteral("No se puede leer el archivo %1").arg(f);
                return false;
            }
        }
        auto ssl = std::make_unique<httplib::SSLServer>(QFile::encodeName(o.certFile).constData(),
                                                        QFile::encodeName(o.keyFile).constData());
        if (!ssl->is_valid()) {
            error = QStringLiteral("No se pudo cargar el certificado %1 con la clave %2").arg(o.certFile, o.keyFile);
            return false;
        }
        server = std::move(ssl);
    } else {
        server = std::make_unique<httplib::Server>();
    }
    // At least one worker: a setting of 0 or -3 gives 1, since a pool without threads would serve
    // nobody.
    const size_t threads = static_cast<size_t>(qMax(1, o.threads));
    // The library calls this when it starts listening and owns the pool it gets. That happens
    // outside this scope, hence the capture by value.
    server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server->set_keep_alive_max_count(1000);
    server->set_keep_alive_timeout(qMax(1, o.keepAliveSeconds));
    // The library's default also sets SO_REUSEPORT, which would let a second
    // server share a busy port instead of failing to start.
    server->set_socket_options([](socket_t sock) {
        // SO_REUSEADDR lets a restarted server bind its port while old connections are still
        // closing.
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof(yes));
    });
    server->set_read_timeout(30);
    server->set_write_timeout(30);
    // A negative limit is raised to 0 before the cast, which would otherwise turn -1 into the
    // largest size_t.
    server->set_payload_max_length(static_cast<size_t>(qMax<qint64>(0, o.maxBodyBytes)));
    server->set_tcp_nodelay(true);

    const std::string host = o.host.toStdString();
    int port = o.port;
    // Port 0 lets the system choose; the number it gives is kept for Port().
    if (port == 0) {
        port = server->bind_to_any_port(host);
        if (port < 0) {
            error = QStringLiteral("No se pudo abrir un puerto libre en %1").arg(o.host);
            return false;
        }
    } else if (port < 0 || port > 65535 || !server->bind_to_port(host, port)) {
        // Also reached by a port outside 0 to 65535, for which no bind is tried.
        error = QStringLiteral("No se pudo abrir la dirección %1:%2 (¿puerto en uso o dirección no válida?)").arg(o.host).arg(port);
        return false;
    }
    d->server = std::move(server);
    d->port = port;
    d->secure = wantTls;
    // Routes copies secure, so it comes after that assignment, and before the thread starts, so
    // that the first request finds its route.
    d->Routes();
    httplib::Server* raw = d->server.get();
    // Shared with the thread, which sets it when listening ends, usually long after Start has
    // returned and its locals are gone.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // The bare pointer stays valid because the server is reset only after this thread is joined.
    d->thread = std::thread([raw, ended] {
        raw->listen_after_bind();
        ended->store(true);
    });
    // Stop() only takes effect once the loop runs; wait for it so a quick
    // Start/Stop pair cannot leave the thread listening.
    while (!raw->is_running() && !ended->load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The loop ended without ever being seen running, so listening failed. Joining and resetting
    // put the object back to not started.
    if (ended->load() && !raw->is_running()) {
        d->thread.join();
        d->server.reset();
        error = QStringLiteral("El servidor no pudo atender en %1:%2").arg(o.host).arg(port);
        return false;
    }
    return true;
}

// Does nothing when not started, so the destructor may call it after an explicit Stop. The order
// is fixed: stop makes listen_after_bind return, join waits for that, and only then is the server
// freed.
void THttpServer::Stop()
{
    if (!d->server)
        return;
    d->server->stop();
    if (d->thread.joinable())
        d->thread.join();
    d->server.reset();
}

// Gives 0 until a Start has bound a port, then the real number, even when the options asked for 0.
int THttpServer::Port() const
{
    return d->port;
}

bool THttpServer::Secure() const
{
    return d->secure;
}
