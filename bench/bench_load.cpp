// Many concurrent sessions against the real zuldar-server process, on
// SQLite and (with ZULDAR_TEST_PG) PostgreSQL: each session logs in, starts
// the program, then fetches its range, asks the place names of its lines and
// changes its own line a few times, and logs out; again and again. Prints
// requests per second, errors, p50/p99 per call and the server's memory at
// start, peak and end.
//
//   bench_load [--sessions N] [--seconds S] [--think-ms T] [--rounds R] [--engine sqlite|pg|both] [-- server flags]
#include "LoadMix.h"
#include <QTemporaryDir>

namespace {

int RunEngine(const QString& engine, const QString& db, const TSettings& s) {
    std::printf("%s: %d sessions for %d s, %d ms between calls, %d rounds per log-in\n", engine.toUtf8().constData(), s.sessions,
                s.seconds, s.thinkMs, s.rounds);
    std::fflush(stdout);
    TServerProcess server;
    if (!server.Start(db, s.serverArgs)) {
        std::fprintf(stderr, "no arrancó el servidor\n");
        return 1;
    }
    TLoad load(QStringLiteral("127.0.0.1:%1").arg(server.port), s);
    if (!load.Prepare()) return 1;
    QThread::msleep(500);
    const qint64 start = StatusKb(server.Pid(), "VmRSS:");
    load.Run(server.Pid());
    QThread::msleep(7000);   // kept-alive connections close, sessions end
    const qint64 end = StatusKb(server.Pid(), "VmRSS:");
    std::printf("  server memory (RSS): start %.1f MB, peak %.1f MB, end %.1f MB\n\n", start / 1024.0, load.peakKb / 1024.0,
                end / 1024.0);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TSettings s;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        const QString v = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == QLatin1String("--sessions")) s.sessions = v.toInt(), ++i;
        else if (a == QLatin1String("--seconds")) s.seconds = v.toInt(), ++i;
        else if (a == QLatin1String("--think-ms")) s.thinkMs = v.toInt(), ++i;
        else if (a == QLatin1String("--rounds")) s.rounds = v.toInt(), ++i;
        else if (a == QLatin1String("--engine")) s.engine = v, ++i;
        else if (a == QLatin1String("--")) {
            s.serverArgs = args.mid(i + 1);
            break;
        } else {
            std::fprintf(stderr, "uso: bench_load [--sessions N] [--seconds S] [--think-ms T] [--rounds R] [--engine sqlite|pg|both] [-- opciones del servidor]\n");
            return 2;
        }
    }
    if (s.sessions < 1 || s.seconds < 1 || s.rounds < 1) return 2;
    int status = 0;
    if (s.engine != QLatin1String("pg")) {
        QTemporaryDir dir;
        status |= RunEngine(QStringLiteral("SQLite"), QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("carga.db")), s);
    }
    const QString admin = qEnvironmentVariable("ZULDAR_TEST_PG");
    if (s.engine != QLatin1String("sqlite")) {
        if (admin.isEmpty()) {
            std::printf("PostgreSQL: ZULDAR_TEST_PG no está definido; sin medir.\n");
        } else {
            const QString name = QStringLiteral("zuldar_carga_%1").arg(QCoreApplication::applicationPid());
            if (!PgAdmin(admin, QStringLiteral("CREATE DATABASE %1").arg(name))) return 1;
            QUrl url(admin);
            url.setPath(QLatin1Char('/') + name);
            status |= RunEngine(QStringLiteral("PostgreSQL"), url.toString(), s);
            PgAdmin(admin, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
        }
    }
    return status;
}
