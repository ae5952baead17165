// The in-process server behind the local transport.
#include "ZuldarServer.h"
#include "Transport.h"
#include <QFileInfo>

// The factory turns the demo option on when the database file is absent or empty, and opens the
// server before handing it over as the handler.
void RegisterZuldarLocalServer() {
    RegisterLocalServer([](const QString& sqliteFile) -> std::shared_ptr<IRpcHandler> {
        TServerOptions o;
        o.databaseUrl = QStringLiteral("sqlite:") + sqliteFile;
        const QFileInfo info(sqliteFile);
        o.demo = !info.exists() || info.size() == 0;
        o.logRequests = false;
        auto server = std::make_shared<TZuldarServer>(o);
        server->Open();
        return server;
    });
}
