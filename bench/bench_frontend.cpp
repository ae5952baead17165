// What one hostile client does to everyone else, against the real
// zuldar-server process on SQLite and (with ZULDAR_TEST_PG) PostgreSQL:
//   fetches  N large fetches whose caller never reads (4 KB receive buffer),
//            and another user's BuscarFechaServidor from another address
//            meanwhile: answered, p50/p99/max; on PostgreSQL how long the
//            abandoned statements stay in pg_stat_activity;
//   idle     400 idle connections (half kept alive, half silent) with
//            --max-connections 300, and 1,000 with the default caps, from
//            127.0.0.1; then calls from 127.0.0.2, each on a new connection.
//
//   bench_frontend [--engine sqlite|pg|both] [--fetches 16,64] [-- server flags]
// ZULDAR_BENCH_SERVER names another build of the server to measure.
#include "LoadMix.h"
#include "RawHttpClient.h"
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using TRaw = TRawHttpClient;

// Builds the whole request in one buffer. Content-Length counts the encoded CBOR bytes, and with
// no Connection header HTTP/1.1 leaves the connection open for the next call.
QByteArray Post(const TRpcRequest& r) {
    const QByteArray body = EncodeRequest(r);
    return "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/cbor\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

// Holds latencies of answered calls only, while asked counts every attempt; the percentiles
// therefore say nothing of calls that failed or timed out, and must be read beside "answered N of
// M".
struct TTimes {
    std::vector<double> ms;
    int asked = 0;
    void Print(const char* what) {
        // Sorts in place, so the order of the calls is lost after printing; at() and ms.back()
        // both depend on it.
        std::sort(ms.begin(), ms.end());
        // Takes the element at p times the count, rounded down and held inside the array. With 100
        // answers p50 is index 50 and p99 index 99; with 50 answers p99 is index 49, which is also
        // the maximum.
        auto at = [&](double p) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, size_t(p * double(ms.size())))]; };
        std::printf("    %-44s answered %3zu of %3d   p50 %8.2f ms   p99 %8.2f ms   max %8.2f ms\n", what, ms.size(), asked, at(0.5),
                    at(0.99), ms.empty() ? 0.0 : ms.back());
        std::fflush(stdout);
    }
};

// Calls from 127.0.0.2: on one kept-alive connection, or each on a new one.
TTimes OtherAddress(int port, const QString& token, int calls, bool newConnections, int timeoutMs) {
    TTimes t;
    std::unique_ptr<TRaw> kept;
    for (int i = 0; i < calls; ++i) {
        ++t.asked;
        QElapsedTimer one;
        // Started before the connection is made, so with new connections the figure includes
        // connecting and any wait to be accepted.
        one.start();
        std::unique_ptr<TRaw> fresh;
        TRaw* c;
        // The first pass has no kept connection yet, so it opens one in either mode.
        if (newConnections || !kept) {
            fresh = std::make_unique<TRaw>(port, "127.0.0.2");
            c = fresh.get();
        } else {
            c = kept.get();
        }
        // A refused connection, a failed send, a timeout or any status but 200 adds no latency and
        // shows only as a gap between asked and answered.
        if (c->connected && c->Send(Post({QStringLiteral("BuscarFechaServidor"), token, {}}))) {
            const QByteArray a = c->Answer(timeoutMs);
            if (a.startsWith("HTTP/1.1 200")) t.ms.push_back(Ms(one));
        }
        // Moving the pointer keeps the first connection for later passes. In the other mode fresh
        // is destroyed at the end of the pass, so connections do not pile up.
        if (!newConnections && !kept) kept = std::move(fresh);
        QThread::msleep(10);
    }
    return t;
}

// Counts the statements still active on the database that match the pattern, or are cursor
// fetches. Returns -1 when the connection or the query fails, which callers must tell apart from
// 0. The inner block is needed because Qt wants every QSqlDatabase and QSqlQuery copy gone before
// removeDatabase.
int PgRowsOf(const QString& url, const QString& like) {
    int n = -1;
    {
        QUrl u(url);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("frente-pg"));
        // The host comes from the URL's host= query item, the port and user from its authority
        // part. mid(1) drops the slash of the path: /zuldar_frente_7 names the database
        // zuldar_frente_7.
        db.setHostName(QUrlQuery(u).queryItemValue(QStringLiteral("host")));
        db.setPort(u.port(5432));
        db.setUserName(u.userName());
        db.setDatabaseName(u.path().mid(1));
        if (db.open()) {
            QSqlQuery q(db);
            // (a fetch reads its cursor in steps)
            q.prepare(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() AND state <> 'idle' "
                                     "AND (query LIKE ? OR query LIKE 'FETCH FORWARD%') AND pid <> pg_backend_pid()"));
            q.addBindValue(like);
            if (q.exec() && q.next()) n = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("frente-pg"));
    return n;
}

// Uses two sessions on one server: admin sends the fetches, analista makes the measured calls. The
// quiet figure has to be taken before the first fetch goes out, as it is the base for comparing
// the loaded one.
void Fetches(const QString& db, const QString& pgUrl, const QStringList& extra, int count) {
    TServerProcess server;
    if (!StartBenchServer(server, db, extra)) {
        std::printf("  no arrancó el servidor\n");
        return;
    }
    auto t = MakeHttpTransport(QStringLiteral("127.0.0.1:%1").arg(server.Port()));
    const QString a = OpenSession(*t, QStringLiteral("admin"));
    const QString b = OpenSession(*t, QStringLiteral("analista"));
    if (a.isEmpty() || b.isEmpty()) {
        std::printf("  no se pudo iniciar sesión\n");
        return;
    }
    // No join condition, so the result is the square of the table: 1,000 places would give
    // 1,000,000 rows. That makes an answer far larger than the socket buffers without loading any
    // data.
    const QString cross = QStringLiteral("SELECT A.COD_PAIS, A.COD_DPTO, A.COD_MPIO, A.NOM_MPIO, B.NOM_MPIO AS N2 FROM GN_DIVIP A, GN_DIVIP B");
    TTimes quiet = OtherAddress(server.Port(), b, 50, false, 60000);
    // Owns the unread connections; they must stay in this vector until the loaded figures and the
    // memory have been taken.
    std::vector<std::unique_ptr<TRaw>> hostile;
    for (int i = 0; i < count; ++i) {
        hostile.push_back(std::make_unique<TRaw>(server.Port(), "127.0.0.1", 4096));
        // Sent and never followed by Answer(), so the small receive buffer fills and the server
        // can no longer push out the rest of its reply.
        hostile.back()->Send(Post({QStringLiteral("AS_GetRecords"), a, server_requests::GetRecordsArgs(QStringLiteral("DtsPTemporal"), cross)}));
    }
    // Time for the fetches to reach the server and fill their buffers before the other user is
    // measured.
    QThread::msleep(300);
    TTimes loaded = OtherAddress(server.Port(), b, 100, false, 60000);
    std::printf("  %d non-reading fetches of one user, RSS %.1f MB\n", count, StatusKb(server.Pid(), "VmRSS:") / 1024.0);
    quiet.Print("other user, alone");
    loaded.Print("other user, during the fetches");
    if (!pgUrl.isEmpty()) {
        // Those running wait for their reader until the write deadline; the
        // caller leaving ends them all.
        int rows = PgRowsOf(pgUrl, QStringLiteral("%GN_DIVIP A, GN_DIVIP B%"));
        std::printf("    statements in pg_stat_activity while the fetches hang: %d", rows);
        // Destroying the clients is the moment their caller leaves; the timer starts right after
        // it.
        hostile.clear();
        QElapsedTimer w;
        w.start();
        // Polls every 100 ms for at most 60 s, so the printed time is no finer than that. A count
        // of 0 ends it, and so does -1 from a failed query, which is then printed as it is.
        while (rows > 0 && w.elapsed() < 60000) {
            QThread::msleep(100);
            rows = PgRowsOf(pgUrl, QStringLiteral("%GN_DIVIP A, GN_DIVIP B%"));
        }
        std::printf("; %d, %.1f s after their caller left\n", rows, w.elapsed() / 1000.0);
    }
    hostile.clear();
}

// Logs in before the idle connections are opened, so the session token exists already when the
// caps begin to bite.
void Idle(const QString& db, const QStringList& extra, int idle, const QStringList& caps) {
    TServerProcess server;
    if (!StartBenchServer(server, db, extra + caps)) {
        std::printf("  no arrancó el servidor\n");
        return;
    }
    auto t = MakeHttpTransport(QStringLiteral("127.0.0.1:%1").arg(server.Port()));
    const QString b = OpenSession(*t, QStringLiteral("analista"));
    // Only the token is needed from here on; the transport is released before the idle connections
    // are counted out.
    t.reset();
    std::vector<std::unique_ptr<TRaw>> conns;
    for (int i = 0; i < idle; ++i) {
        conns.push_back(std::make_unique<TRaw>(server.Port(), "127.0.0.1"));
        // Even ones complete a request and then stay quiet, odd ones never send a byte: 400 gives
        // 200 of each kind.
        if (i % 2 == 0 && conns.back()->Send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")) conns.back()->Answer(2000);
    }
    // The 5 s limit bounds the wait when the server does not answer: 10 calls wait for answers at
    // most 50 s in all.
    TTimes other = OtherAddress(server.Port(), b, idle >= 1000 ? 50 : 10, true, 5000);
    const QString what = QStringLiteral("%1 idle from one address%2").arg(idle).arg(caps.isEmpty() ? QString() : QLatin1Char(' ') + caps.join(QLatin1Char(' ')));
    std::printf("  %s\n", what.toUtf8().constData());
    other.Print("calls from another address, new connections");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString engine = QStringLiteral("both");
    QList<int> fetches{16, 64};
    QStringList extra;
    const QStringList args = app.arguments();
    // Everything after "--" goes to the server untouched, so flags of this program must come
    // before it.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--engine") && i + 1 < args.size()) engine = args[++i];
        else if (args[i] == QLatin1String("--fetches") && i + 1 < args.size()) {
            fetches.clear();
            for (const QString& n : args[++i].split(QLatin1Char(','))) fetches << n.toInt();
        } else if (args[i] == QLatin1String("--")) {
            extra = args.mid(i + 1);
            break;
        } else {
            std::fprintf(stderr, "uso: bench_frontend [--engine sqlite|pg|both] [--fetches 16,64] [-- opciones del servidor]\n");
            return 2;
        }
    }
    // Each call inside starts a server of its own, but all of them share one database.
    auto run = [&](const QString& name, const QString& db, const QString& pgUrl) {
        std::printf("%s\n", name.toUtf8().constData());
        for (int n : fetches) Fetches(db, pgUrl, extra, n);
        Idle(db, extra, 400, {QStringLiteral("--max-connections"), QStringLiteral("300")});
        Idle(db, extra, 1000, {});
        std::printf("\n");
    };
    if (engine != QLatin1String("pg")) {
        // Lives until run returns; its destructor then removes the database file.
        QTemporaryDir dir;
        run(QStringLiteral("SQLite"), QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("frente.db")), QString());
    }
    const QString admin = qEnvironmentVariable("ZULDAR_TEST_PG");
    if (engine != QLatin1String("sqlite")) {
        if (admin.isEmpty()) {
            std::printf("PostgreSQL: ZULDAR_TEST_PG no está definido; sin medir.\n");
        } else {
            // The process id keeps two runs on one cluster from using the same database name.
            const QString name = QStringLiteral("zuldar_frente_%1").arg(QCoreApplication::applicationPid());
            if (!PgAdmin(admin, QStringLiteral("CREATE DATABASE %1").arg(name))) return 1;
            QUrl url(admin);
            url.setPath(QLatin1Char('/') + name);
            // The same URL is passed twice: as the server's database, and as pgUrl, which turns on
            // the pg_stat_activity part that SQLite skips with an empty string.
            run(QStringLiteral("PostgreSQL"), url.toString(), url.toString());
            // FORCE ends sessions still connected, without which PostgreSQL refuses to drop the
            // database.
            PgAdmin(admin, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
        }
    }
    return 0;
}
