#pragma once
// HTTP(S) front end of the application server: POST /rpc, GET /healthz,
// GET /metrics. One thread reads and writes every connection without
// blocking, so slow or idle clients hold no worker; complete requests go to
// a pool of workers, and the calls named in slowCalls (the log-in, which
// hashes a password) to a pool of their own.
#include "Rpc.h"
#include <QStringList>
#include <functional>
#include <memory>

struct THttpServerOptions {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8213;                 // 0 picks a free port
    QString certFile, keyFile;       // both set: HTTPS
    int threads = 16;                // workers for the calls
    int slowThreads = 4;             // workers for slowCalls
    QStringList slowCalls;           // calls handled by the slow pool
    qint64 maxBodyBytes = 8ll * 1024 * 1024;   // request body, chunked or not
    int maxHeaderBytes = 16 * 1024;
    int keepAliveSeconds = 5;        // idle time before a kept-alive connection is closed
    int requestTimeoutMs = 10000;    // from a request's first byte (or the connection) to its last
    int writeTimeoutMs = 30000;      // to send one answer
    int keepAlivePerWorker = 256;    // idle connections kept per worker; the oldest beyond are closed
    int maxConnections = 4096;       // beyond, the oldest idle one of the address with most is closed (or the new one)
    int maxQueued = 2048;            // calls waiting for a worker; beyond, 503
    int maxRequestsPerConnection = 10000;
    std::function<QByteArray()> metrics;   // Prometheus text for GET /metrics
    std::function<bool()> healthy;         // GET /healthz: 200 "ok" or 503
    // One line per request, for the server's log (call, outcome, duration).
    std::function<void(const TRpcRequest&, const TRpcResponse&, double seconds, const TRpcContext&)> onRequest;
    int stopTimeoutSeconds = 30;     // Stop() waits this long for the calls in flight
    // Beyond, the address's oldest idle one is closed (or the new one). As
    // many as in total: behind a balancer or a NAT one address is everyone.
    int maxConnectionsPerAddress = 4096;
    // Workers that one address's slow readers may hold (two per session);
    // another slow reader's streamed answer is cut.
    int slowReadersPerAddress = 4;
};

class THttpServer {
public:
    THttpServer(IRpcHandler& handler, THttpServerOptions options);
    ~THttpServer();
    // Binds and serves on background threads; false with a reason when the
    // address cannot be bound or the certificate cannot be loaded.
    bool Start(QString& error);
    // Stops accepting (new connections are refused), closes the idle ones,
    // lets the calls in flight end and sends their answers with
    // Connection: close, up to stopTimeoutSeconds; then ends what is left.
    void Stop();
    int Port() const;            // the bound port
    bool Secure() const;
private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
