// zuldar-server: the application server over HTTP(S).
#include "HttpServer.h"
#include "ZuldarServer.h"
#include "Exceptions.h"
#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <pthread.h>

namespace {

void Usage() {
    std::fprintf(stderr,
                 "Uso: zuldar-server [--config ARCHIVO] [--db URL] [--listen HOST:PUERTO] [--demo]\n"
                 "                   [--cert ARCHIVO --key ARCHIVO] [--allow-plain-http] [--session-minutes N]\n"
                 "                   [--threads N] [--login-threads N] [--statement-seconds N] [--request-timeout-ms N]\n"
                 "                   [--idle-seconds N] [--keep-alive-per-worker N] [--max-connections N]\n"
                 "                   [--max-body-mb N] [--max-value-mb N] [--max-packet-mb N]\n"
                 "  URL: sqlite:RUTA (predeterminado zuldar.db) o postgresql://usuario:clave@host:puerto/base?host=/dir\n"
                 "  Variables: ZULDAR_DB, ZULDAR_LISTEN, ZULDAR_DEMO_PASSWORD\n");
}

bool IsLoopback(const QString& host) {
    if (host == QLatin1String("localhost")) return true;
    QHostAddress a(host);
    return !a.isNull() && a.isLoopback();
}

int Fail(const QString& message) {
    std::fprintf(stderr, "zuldar-server: %s\n", message.toUtf8().constData());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Signals are taken by the main thread only, before any worker starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();

    QString config, db, listen, cert, key;
    bool demo = false, plain = false;
    int sessionMinutes = 0;
    TServerOptions options;
    THttpServerOptions http;
    http.slowCalls = QStringList{QStringLiteral("IniciarSesion")};
    http.slowThreads = qMax(2, QThread::idealThreadCount() / 4);
    // Limits and pools: a positive whole number each.
    auto number = [](const QString& name, const QString& text) {
        bool ok = false;
        const qint64 n = text.toLongLong(&ok);
        if (!ok || n <= 0 || n > 1000000) throw Exception(QStringLiteral("Valor no válido para %1: %2").arg(name, text));
        return n;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        auto value = [&]() -> QString {
            if (i + 1 >= args.size()) throw Exception(QStringLiteral("Falta el valor de %1.").arg(a));
            return args[++i];
        };
        try {
            if (a == QLatin1String("--config")) config = value();
            else if (a == QLatin1String("--db")) db = value();
            else if (a == QLatin1String("--listen")) listen = value();
            else if (a == QLatin1String("--cert")) cert = value();
            else if (a == QLatin1String("--key")) key = value();
            else if (a == QLatin1String("--session-minutes")) sessionMinutes = value().toInt();
            else if (a == QLatin1String("--threads")) http.threads = int(number(a, value()));
            else if (a == QLatin1String("--login-threads")) http.slowThreads = int(number(a, value()));
            else if (a == QLatin1String("--statement-seconds")) options.statementTimeoutMs = int(number(a, value()) * 1000);
            else if (a == QLatin1String("--request-timeout-ms")) http.requestTimeoutMs = int(number(a, value()));
            else if (a == QLatin1String("--idle-seconds")) http.keepAliveSeconds = int(number(a, value()));
            else if (a == QLatin1String("--keep-alive-per-worker")) http.keepAlivePerWorker = int(number(a, value()));
            else if (a == QLatin1String("--max-connections")) http.maxConnections = int(number(a, value()));
            else if (a == QLatin1String("--max-body-mb")) http.maxBodyBytes = number(a, value()) << 20;
            else if (a == QLatin1String("--max-value-mb")) options.maxValueBytes = number(a, value()) << 20;
            else if (a == QLatin1String("--max-packet-mb")) options.maxPacketBytes = number(a, value()) << 20;
            else if (a == QLatin1String("--demo")) demo = true;
            else if (a == QLatin1String("--allow-plain-http")) plain = true;
            else if (a == QLatin1String("--help") || a == QLatin1String("-h")) { Usage(); return 0; }
            else { Usage(); return Fail(QStringLiteral("Opción desconocida: %1").arg(a)); }
        } catch (const Exception& e) {
            return Fail(e.Message());
        }
    }
    // Order: command line, then environment, then the settings file.
    QSettings* file = nullptr;
    if (!config.isEmpty()) {
        if (!QFileInfo::exists(config)) return Fail(QStringLiteral("No existe el archivo de configuración %1.").arg(config));
        file = new QSettings(config, QSettings::IniFormat);
    }
    auto setting = [&](const QString& current, const char* env, const char* keyName, const QString& fallback) {
        if (!current.isEmpty()) return current;
        const QString e = qEnvironmentVariable(env);
        if (!e.isEmpty()) return e;
        if (file) {
            const QString v = file->value(QStringLiteral("server/") + QLatin1String(keyName)).toString();
            if (!v.isEmpty()) return v;
        }
        return fallback;
    };
    db = setting(db, "ZULDAR_DB", "db", QStringLiteral("sqlite:zuldar.db"));
    listen = setting(listen, "ZULDAR_LISTEN", "listen", QStringLiteral("127.0.0.1:8213"));
    cert = setting(cert, "ZULDAR_CERT", "cert", QString());
    key = setting(key, "ZULDAR_KEY", "key", QString());
    if (file) {
        demo = demo || file->value(QStringLiteral("server/demo")).toBool();
        plain = plain || file->value(QStringLiteral("server/allow-plain-http")).toBool();
        if (!sessionMinutes) sessionMinutes = file->value(QStringLiteral("server/session-minutes")).toInt();
    }
    delete file;

    const int colon = listen.lastIndexOf(QLatin1Char(':'));
    http.host = colon > 0 ? listen.left(colon) : listen;
    if (http.host.startsWith(QLatin1Char('[')) && http.host.endsWith(QLatin1Char(']'))) http.host = http.host.mid(1, http.host.size() - 2);
    bool portOk = true;
    http.port = colon > 0 ? listen.mid(colon + 1).toInt(&portOk) : 8213;
    if (!portOk || http.port < 0 || http.port > 65535) return Fail(QStringLiteral("Puerto no válido en %1.").arg(listen));
    if (cert.isEmpty() != key.isEmpty()) return Fail(QStringLiteral("Use --cert y --key juntos."));
    http.certFile = cert;
    http.keyFile = key;
    if (cert.isEmpty() && !IsLoopback(http.host) && !plain)
        return Fail(QStringLiteral("Sin certificado solo se atiende en la interfaz local; use --cert/--key o --allow-plain-http."));

    options.databaseUrl = db;
    options.demo = demo;
    if (sessionMinutes > 0) options.sessionMinutes = sessionMinutes;
    TZuldarServer server(options);
    try {
        server.Open();
    } catch (const Exception& e) {
        return Fail(e.Message());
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
    std::fprintf(stderr, "zuldar-server: deteniendo\n");
    front.Stop();
    return 0;
}
