// Many concurrent sessions against the real zuldar-server process, on
// SQLite and (with ZULDAR_TEST_PG) PostgreSQL: each session logs in, starts
// the program, then fetches its range, asks the place names of its lines and
// changes its own line a few times, and logs out; again and again. Prints
// requests per second, errors, p50/p99 per call and the server's memory at
// start, peak and end.
//
// --rounds takes a list: "--rounds 100000,1" runs one log-in per session with
// many rounds, then a log-in every round. --haproxy runs two instances on one
// database behind the shipped HAProxy configuration and stops one of them
// (SIGTERM, then started again) every 10 s; at the end every line's stored
// value is checked against the last change its session saw applied.
//
//   bench_load [--sessions N] [--seconds S] [--think-ms T] [--rounds R[,R...]] [--engine sqlite|pg|both]
//              [--haproxy] [-- server flags]
//   e.g. bench_load --sessions 1000 --seconds 20 --rounds 100000,1 --engine both
#include "LoadMix.h"
#include <QStandardPaths>
#include <QTcpServer>
#include <functional>
#include <QTemporaryDir>

namespace {

int FreePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Two instances behind HAProxy; one of them stopped and started again every 10 s.
int RunBalanced(const QString& engine, const QString& db, const TSettings& s) {
    std::printf("%s behind HAProxy, one of two instances stopped every 10 s: %d sessions for %d s, %d ms between calls, %d rounds per log-in\n",
                engine.toUtf8().constData(), s.sessions, s.seconds, s.thinkMs, s.rounds);
    std::fflush(stdout);
    const QString haproxy = QStandardPaths::findExecutable(QStringLiteral("haproxy"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    if (haproxy.isEmpty()) {
        std::printf("  haproxy no está instalado; sin medir.\n\n");
        return 0;
    }
    const int ports[2] = {FreePort(), FreePort()};
    TServerProcess servers[2];
    for (int i = 0; i < 2; ++i)
        if (!StartBenchServer(servers[i], db, s.serverArgs, ports[i])) {
            std::fprintf(stderr, "no arrancó el servidor\n");
            return 1;
        }
    QFile shipped(QStringLiteral(ZULDAR_HAPROXY_CFG));
    if (!shipped.open(QIODevice::ReadOnly)) return 1;
    const int front = FreePort();
    QString cfg = QString::fromUtf8(shipped.readAll());
    cfg.replace(QStringLiteral("127.0.0.1:8213"), QStringLiteral("127.0.0.1:%1").arg(front));
    cfg.replace(QStringLiteral("127.0.0.1:8221"), QStringLiteral("127.0.0.1:%1").arg(ports[0]));
    cfg.replace(QStringLiteral("127.0.0.1:8222"), QStringLiteral("127.0.0.1:%1").arg(ports[1]));
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("haproxy.cfg")));
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write("global\n    maxconn " + QByteArray::number(std::max(4096, 4 * s.sessions)) + "\n\n" + cfg.toUtf8());
    file.close();
    QProcess balancer;
    balancer.setProcessChannelMode(QProcess::MergedChannels);
    balancer.start(haproxy, {QStringLiteral("-db"), QStringLiteral("-f"), file.fileName()});
    if (!balancer.waitForStarted()) return 1;
    QThread::msleep(1500);   // its health checks find both

    TLoad load(QStringLiteral("127.0.0.1:%1").arg(front), s);
    if (!load.Prepare()) return 1;
    // Stopped and started from this thread (the processes' own), between
    // two samples of the run; the sessions go on meanwhile.
    int restarts = 0, slowStops = 0;
    std::vector<double> stopSeconds;
    bool failed = false;
    auto tick = [&](qint64 elapsedMs) {
        if (failed || elapsedMs < qint64(restarts + 1) * 10000) return;
        TServerProcess& one = servers[restarts % 2];
        QElapsedTimer stop;
        stop.start();
        if (!one.Stop(StopMs)) ++slowStops;
        stopSeconds.push_back(stop.nsecsElapsed() / 1e9);
        if (!StartBenchServer(one, db, s.serverArgs, ports[restarts % 2])) {
            std::fprintf(stderr, "no volvió a arrancar el servidor\n");
            failed = true;
        }
        ++restarts;
    };
    load.Run([&] { return StatusKb(servers[0].Pid(), "VmRSS:") + StatusKb(servers[1].Pid(), "VmRSS:"); }, tick);
    const int lost = load.LostWrites();
    std::printf("  %d stops and restarts (SIGTERM to exit:", restarts);
    for (double sec : stopSeconds) std::printf(" %.2f s", sec);
    std::printf("; %d past the stop deadline); lost writes: %d\n", slowStops, lost);
    std::printf("  both servers' memory (RSS): peak %.1f MB\n\n", load.peakKb / 1024.0);
    std::fflush(stdout);
    balancer.terminate();
    balancer.waitForFinished(5000);
    return lost == 0 ? 0 : 1;
}

int RunEngine(const QString& engine, const QString& db, const TSettings& s) {
    std::printf("%s: %d sessions for %d s, %d ms between calls, %d rounds per log-in\n", engine.toUtf8().constData(), s.sessions,
                s.seconds, s.thinkMs, s.rounds);
    std::fflush(stdout);
    TServerProcess server;
    if (!StartBenchServer(server, db, s.serverArgs)) {
        std::fprintf(stderr, "no arrancó el servidor\n");
        return 1;
    }
    TLoad load(QStringLiteral("127.0.0.1:%1").arg(server.Port()), s);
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
    QList<int> rounds{s.rounds};
    bool balanced = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        const QString v = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == QLatin1String("--sessions")) s.sessions = v.toInt(), ++i;
        else if (a == QLatin1String("--seconds")) s.seconds = v.toInt(), ++i;
        else if (a == QLatin1String("--think-ms")) s.thinkMs = v.toInt(), ++i;
        else if (a == QLatin1String("--rounds")) {
            rounds.clear();
            for (const QString& r : v.split(QLatin1Char(','))) rounds << r.toInt();
            ++i;
        } else if (a == QLatin1String("--haproxy")) balanced = true;
        else if (a == QLatin1String("--engine")) s.engine = v, ++i;
        else if (a == QLatin1String("--")) {
            s.serverArgs = args.mid(i + 1);
            break;
        } else {
            std::fprintf(stderr, "uso: bench_load [--sessions N] [--seconds S] [--think-ms T] [--rounds R[,R...]] [--engine sqlite|pg|both] "
                                 "[--haproxy] [-- opciones del servidor]\n");
            return 2;
        }
    }
    if (s.sessions < 1 || s.seconds < 1 || rounds.isEmpty()) return 2;
    for (int r : rounds)
        if (r < 1) return 2;
    // Each mix on a database of its own.
    auto run = [&](const QString& engine, const std::function<QString(int)>& db) {
        int status = 0;
        for (int i = 0; i < rounds.size(); ++i) {
            TSettings one = s;
            one.rounds = rounds[i];
            const QString url = db(i);
            if (url.isEmpty()) return 1;
            status |= balanced ? RunBalanced(engine, url, one) : RunEngine(engine, url, one);
        }
        return status;
    };
    int status = 0;
    if (s.engine != QLatin1String("pg")) {
        QTemporaryDir dir;
        status |= run(QStringLiteral("SQLite"),
                      [&](int i) { return QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("carga-%1.db").arg(i)); });
    }
    const QString admin = qEnvironmentVariable("ZULDAR_TEST_PG");
    if (s.engine != QLatin1String("sqlite")) {
        if (admin.isEmpty()) {
            std::printf("PostgreSQL: ZULDAR_TEST_PG no está definido; sin medir.\n");
        } else {
            QStringList made;
            status |= run(QStringLiteral("PostgreSQL"), [&](int i) {
                const QString name = QStringLiteral("zuldar_carga_%1_%2").arg(QCoreApplication::applicationPid()).arg(i);
                if (!PgAdmin(admin, QStringLiteral("CREATE DATABASE %1").arg(name))) return QString();
                made << name;
                QUrl url(admin);
                url.setPath(QLatin1Char('/') + name);
                return url.toString();
            });
            for (const QString& name : made) PgAdmin(admin, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
        }
    }
    return status;
}
