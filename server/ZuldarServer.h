#pragma once
// The application server: sessions, rights, providers and server methods
// behind the wire protocol of data/transport/Rpc.h.
#include "Rpc.h"
#include <QString>
#include <functional>
#include <memory>

struct TServerOptions {
    QString databaseUrl = QStringLiteral("sqlite:zuldar.db");
    bool demo = false;                  // load the demo set when the database has no companies
    QString demoPassword;               // empty: ZULDAR_DEMO_PASSWORD, else generated and printed once
    int sessionMinutes = 8 * 60;        // sliding expiry
    // Sessions and rights read from the database are used again for this
    // long (0: read on every call); another instance's log-out, block or
    // rights change shows here within it.
    int sessionCacheSeconds = 5;
    int sessionCacheEntries = 20000;    // of each: sessions, rights by user and program
    int statementTimeoutMs = 60000;     // client statements, both engines
    qint64 maxValueBytes = 16ll << 20;  // one value a client statement builds (SQLite) or one row (PostgreSQL)
    qint64 maxPacketBytes = 64ll << 20; // one fetched packet
    bool cheapPasswordHash = false;     // tests only: the minimum Argon2 cost
    // After three failed log-ins of one user from one address, that pair is
    // refused at once for this long, doubling up to the maximum.
    int loginDelayBaseMs = 250;
    int loginDelayMaxMs = 4000;
    // How long the answers of writing calls are kept for a repeat of the call.
    int keptAnswerMinutes = 10;
    // One line per request; empty: standard error. Never a password, token or value.
    std::function<void(const QString&)> log;
    bool logRequests = true;
};

class TServerCore;

class TZuldarServer : public IRpcHandler {
public:
    explicit TZuldarServer(TServerOptions options);
    ~TZuldarServer() override;
    // Connects, creates the schema on first start and loads the demo set
    // when asked. Throws Exception with the reason.
    void Open();
    TRpcResponse Handle(const TRpcRequest& request, const TRpcContext& context) override;
    QByteArray MetricsText();
    bool Healthy();
    QString EngineWord() const;
    // The demo password when this start created the demo users, else empty.
    QString CreatedDemoPassword() const;
    TServerCore& Core();
private:
    std::unique_ptr<TServerCore> d;
};

// Registers the in-process server with the local transport: a server on the
// given SQLite file, schema created on first use, demo set in a new file.
void RegisterZuldarLocalServer();
