#pragma once
// HTTP(S) front end of the application server: POST /rpc, GET /healthz,
// GET /metrics. Keep-alive, a thread pool, TLS when a certificate is given.
#include "Rpc.h"
#include <functional>
#include <memory>

struct THttpServerOptions {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8213;                 // 0 picks a free port
    QString certFile, keyFile;       // both set: HTTPS
    int threads = 8;
    qint64 maxBodyBytes = 64ll * 1024 * 1024;
    int keepAliveSeconds = 5;        // idle time before a kept-alive connection is closed; Stop waits at most this
    std::function<QByteArray()> metrics;   // Prometheus text for GET /metrics
    std::function<bool()> healthy;         // GET /healthz: 200 "ok" or 503
    // One line per request, for the server's log (call, outcome, duration).
    std::function<void(const TRpcRequest&, const TRpcResponse&, double seconds, const TRpcContext&)> onRequest;
};

class THttpServer {
public:
    THttpServer(IRpcHandler& handler, THttpServerOptions options);
    ~THttpServer();
    // Binds and serves on a background thread; false with a reason when the
    // address cannot be bound or the certificate cannot be loaded.
    bool Start(QString& error);
    void Stop();
    int Port() const;            // the bound port
    bool Secure() const;
private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
