#pragma once
// Client side of the wire: one call, one answer, synchronous.
#include "zuldar_transport_export.h"
#include "Rpc.h"
#include <functional>
#include <memory>

struct ZULDAR_TRANSPORT_EXPORT TTransportOptions {
    int connectTimeoutMs = 5000;
    int readTimeoutMs = 120000;
    bool verifyCertificate = true;   // https: check the server's certificate and name
    // Authorities trusted for https (PEM). Empty: $ZULDAR_CA_FILE; empty too:
    // the system's store. A file given replaces the system's store.
    QString caCertFile;
    bool allowPlainHttp = false;     // plain http to a host that is not loopback
};

class ZULDAR_TRANSPORT_EXPORT ITransport {
public:
    virtual ~ITransport() = default;
    // Throws Exception (Spanish message) when the server cannot be reached or
    // answers something that is not the protocol; a server-side failure comes
    // back as response.error.
    virtual TRpcResponse Call(const TRpcRequest& request) = 0;
    virtual QString Describe() const = 0;   // for messages: "http://host:8213"
};

// address: "host", "host:port", "http://host:port", "https://host:port".
// Plain http is refused unless the host is loopback or allowPlainHttp is set.
ZULDAR_TRANSPORT_EXPORT std::unique_ptr<ITransport> MakeHttpTransport(const QString& address, const TTransportOptions& options = {});

// The in-process server on a SQLite file. The server library registers the
// factory (the data layer never links the server); without it, MakeLocalTransport
// throws Exception.
using TLocalServerFactory = std::function<std::shared_ptr<IRpcHandler>(const QString& sqliteFile)>;
ZULDAR_TRANSPORT_EXPORT void RegisterLocalServer(TLocalServerFactory factory);
ZULDAR_TRANSPORT_EXPORT bool LocalServerAvailable();
ZULDAR_TRANSPORT_EXPORT std::unique_ptr<ITransport> MakeLocalTransport(const QString& sqliteFile);

// Default port of the application server.
constexpr int DefaultServerPort = 8213;

// A server address split into its parts. Without a scheme, https is assumed,
// except for a loopback host, which gets http.
struct ZULDAR_TRANSPORT_EXPORT TServerAddress {
    QString scheme;   // "http" or "https"
    QString host;     // without brackets for IPv6
    int port = DefaultServerPort;
    QString ToString() const;   // "https://host:8213", "http://[::1]:8213"
};
// False with a Spanish reason for an empty or malformed address.
ZULDAR_TRANSPORT_EXPORT bool ParseServerAddress(const QString& address, TServerAddress& out, QString& reason);
// 127.0.0.0/8, ::1 and localhost.
ZULDAR_TRANSPORT_EXPORT bool IsLoopbackHost(const QString& host);
