// zuldar-server: the application server over HTTP(S).
#include "AdminCommand.h"
#include "Backup.h"
#include "BuildSettings.h"
#include "Exceptions.h"
#include "HttpServer.h"
#include "SchemaVersions.h"
#include "Settings.h"
#include "ZuldarServer.h"
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <pthread.h>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns 1 so that main can report a failure and end with that exit status in one statement.
int Fail(const QString& message) {
    std::fprintf(stderr, "zuldar-server: %s\n", message.toUtf8().constData());
    return 1;
}

// The actions that answer and end without serving; none for the others.
std::optional<int> RunOneShot(const TServerSettings& settings) {
    using TAction = TServerSettings::TAction;
    switch (settings.action) {
    case TAction::Help:
        std::printf("%s%s", ServerUsage().toUtf8().constData(), AdminUsage().toUtf8().constData());
        return 0;
    case TAction::Version:
        std::printf("zuldar-server %s (%s, esquema %d)\n", ZULDAR_VERSION, ZULDAR_BUILD_DATE, SchemaVersion());
        return 0;
    case TAction::Backup:
        try {
            BackupSqliteDatabase(settings.server.databaseUrl, settings.backupFile);
        } catch (const Exception& e) {
            return Fail(e.Message());
        }
        std::printf("Copia de la base de datos escrita en %s\n", settings.backupFile.toUtf8().constData());
        return 0;
    case TAction::Upgrade:
    case TAction::Serve:
        break;
    }
    return std::nullopt;
}

// Opens the database (upgrading its schema) and, unless only that was asked,
// serves until a stop signal.
int Serve(const TServerSettings& settings, sigset_t stopSignals) {
    using TAction = TServerSettings::TAction;
    std::fprintf(stderr, "zuldar-server: %s\n", DescribeServerSettings(settings).toUtf8().constData());

    THttpServerOptions http = settings.http;
    TServerOptions options = settings.server;
    TZuldarServer server(options);
    try {
        server.Open();
    } catch (const Exception& e) {
        return Fail(e.Message());
    }
    if (settings.action == TAction::Upgrade) {
        std::printf("Esquema de la base de datos en la versión %d.\n", SchemaVersion());
        return 0;
    }
    http.metrics = [&server]() { return server.MetricsText(); };
    http.healthy = [&server]() { return server.Healthy(); };
    THttpServer front(server, http);
    QString error;
    if (!front.Start(error)) return Fail(error);
    std::printf("zuldar-server escuchando en %s://%s:%d (%s)\n", front.Secure() ? "https" : "http",
                http.host.toUtf8().constData(), front.Port(), server.EngineWord().toUtf8().constData());
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stopSignals, &sig);
    std::fprintf(stderr, "zuldar-server: deteniendo (las llamadas en curso terminan, hasta %d s)\n", http.stopTimeoutSeconds);
    // A second signal does not wait for them.
    std::thread([stopSignals]() mutable {
        int again = 0;
        sigwait(&stopSignals, &again);
        std::fprintf(stderr, "zuldar-server: detenido sin esperar las llamadas en curso\n");
        std::_Exit(1);
    }).detach();
    front.Stop();
    std::fprintf(stderr, "zuldar-server: detenido\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Signals are taken by the main thread only, before any worker starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The database and its copies hold password hashes: owner only, also
    // when started outside the unit (which sets the same mask).
    ::umask(::umask(0) | 077);
    // Without TZ the C library looks at the zone file again on every local
    // time (each log line): named once, it is read once. The same zone.
    if (!std::getenv("TZ") && ::access("/etc/localtime", R_OK) == 0) ::setenv("TZ", ":/etc/localtime", 0);
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    if (IsAdminCommand(args)) return RunAdminCommand(args);

    TServerSettings settings;
    try {
        settings = LoadServerSettings(args);
    } catch (const Exception& e) {
        return Fail(e.Message());
    }
    // Secrets are read; nothing started from here inherits them.
    for (const char* secret : {"ZULDAR_DB_PASSWORD", "ZULDAR_DEMO_PASSWORD"}) qunsetenv(secret);
    if (std::optional<int> done = RunOneShot(settings)) return *done;
    return Serve(settings, stopSignals);
}
