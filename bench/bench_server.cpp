// Server figures on PostgreSQL: fetching rate lines through AS_GetRecords
// over HTTP against psql's COPY of the same query (and on into a client
// dataset), and 8 concurrent clients asking place names for a 1,000-line
// range. Needs ZULDAR_TEST_PG (a
// throw-away cluster where databases may be created), as the tests do.
#include "HttpServer.h"
#ifdef ZULDAR_BENCH_DATASET
#include "ClientDataSet.h"
#endif
#include "ServerCore.h"
#include "Transport.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlError>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// Given to the server as its demo password and used by OpenSession to log in, so both sides must
// keep using this constant.
const QString Password = QStringLiteral("clave-bench");

// The inner block destroys the query and the database handle before removeDatabase, which Qt
// requires to come after the last use of the connection. The name is then free for the second
// call, at the end of the run.
bool AdminExec(const QString& url, const QString& sql) {
    bool ok = false;
    {
        TDbSettings s = ParseDatabaseUrl(url);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench-admin"));
        db.setHostName(s.host);
        db.setPort(s.port);
        db.setUserName(s.user);
        db.setPassword(s.password);
        db.setDatabaseName(s.database);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(sql);
            if (!ok) std::fprintf(stderr, "%s\n", q.lastError().text().toUtf8().constData());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-admin"));
    return ok;
}

// A failed call ends the process, so callers can read the result of what is returned without
// checking it. Client threads use this too.
TRpcResponse CallOrDie(ITransport& t, const TRpcRequest& request) {
    TRpcResponse r = t.Call(request);
    if (!r.Ok()) {
        std::fprintf(stderr, "%s: %s\n", request.call.toUtf8().constData(), r.error->message.toUtf8().constData());
        std::exit(1);
    }
    return r;
}

TRpcResponse CallOrDie(ITransport& t, const QString& call, const QString& session, const QCborArray& args) {
    return CallOrDie(t, TRpcRequest{call, session, args});
}

// The token returned by the first call is sent twice in the second: as the request's session and
// as the first element of its login array.
QString OpenSession(ITransport& t) {
    const QString token = CallOrDie(t, QStringLiteral("IniciarSesion"), QString(), {QStringLiteral("admin"), Password}).result.toString();
    CallOrDie(t, QStringLiteral("ProgramLogin"), token,
              {QCborArray{token, QStringLiteral("admin"), QString(), QStringLiteral("D"), 1, QStringLiteral("ZNmRanho"), QString(),
                          QStringLiteral("DCOM")},
               QCborArray(), QString()});
    return token;
}

double Seconds(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e9; }

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString admin = qEnvironmentVariable("ZULDAR_TEST_PG");
    // Without a cluster the program reports success, so a plain run on a machine without
    // PostgreSQL does not count as a failure.
    if (admin.isEmpty()) {
        std::printf("bench_server: ZULDAR_TEST_PG no está definido; nada que medir.\n");
        return 0;
    }
    const QString dbName = QStringLiteral("zuldar_bench_%1").arg(QCoreApplication::applicationPid());
    if (!AdminExec(admin, QStringLiteral("CREATE DATABASE %1").arg(dbName))) return 1;
    QUrl url(admin);
    url.setPath(QLatin1Char('/') + dbName);
    int status = 0;
    {
        // The server, its HTTP front and the transport live in this block, so they are gone before
        // the database is dropped below.
        TServerOptions o;
        o.databaseUrl = url.toString();
        o.demo = true;
        o.demoPassword = Password;
        o.logRequests = false;
        TZuldarServer server(o);
        server.Open();
        // 100,000 lines in one range of company 1.
        Exec(server.Core().Db().Trusted(),
             QStringLiteral("INSERT INTO NM_RANHO (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_RANG, SEC_RANG, TIP_CIUD, COD_PAIS, "
                            "COD_DPTO, COD_MPIO, VAL_ALOJ) SELECT 'admin', now(), 'A', 1, 900, g, 'P', 170, 5, 1, g * 10.5 "
                            "FROM generate_series(2, 100001) g"));
        // Refreshes the planner's statistics after the bulk insert, so that the measured queries
        // are not planned from the empty table's figures.
        ExecPlain(server.Core().Db().Trusted(), QStringLiteral("ANALYZE NM_RANHO"));
        THttpServerOptions ho;
        // The system picks the port, so http.Port() is read only after Start has succeeded.
        ho.port = 0;
        ho.threads = 8;
        THttpServer http(server, ho);
        QString error;
        if (!http.Start(error)) {
            std::fprintf(stderr, "%s\n", error.toUtf8().constData());
            return 1;
        }
        const QString address = QStringLiteral("127.0.0.1:%1").arg(http.Port());
        auto transport = MakeHttpTransport(address);
        const QString token = OpenSession(*transport);

        std::printf("Fetch of rate lines (AS_GetRecords over HTTP vs psql COPY), PostgreSQL:\n");
        // Keeps the best of three runs for each way of fetching, which reduces the effect of cold
        // caches and other load. Both use the same SQL text, so they ask for the same rows in the
        // same order.
        const auto measure = [&](int rows, const char* note) {
            const QString sql = QStringLiteral("SELECT * FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 900 ORDER BY SEC_RANG LIMIT %1").arg(rows);
            const TRpcRequest fetch{QStringLiteral("AS_GetRecords"), token, {QStringLiteral("DtsPNmRanhoDet"), sql, QCborMap()}};
            double best = 1e9;
            qsizetype got = 0;
            for (int run = 0; run < 3; ++run) {
                QElapsedTimer t;
                t.start();
                TRpcResponse r = CallOrDie(*transport, fetch);
                // The clock is read before the rows are counted, so walking the result does not
                // add to the server's time.
                best = std::min(best, Seconds(t));
                got = r.result.toMap().value(QStringLiteral("rows")).toArray().size();
            }
            double copy = 1e9;
            for (int run = 0; run < 3; ++run) {
                QProcess psql;
                // The output is discarded, so no disk or terminal slows the copy. The time still
                // includes starting psql and connecting, which weighs more on the smaller fetch.
                psql.setStandardOutputFile(QProcess::nullDevice());
                QElapsedTimer t;
                t.start();
                psql.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), url.toString(), QStringLiteral("-c"),
                                                    QStringLiteral("COPY (%1) TO STDOUT").arg(sql)});
                psql.waitForFinished(120000);
                copy = std::min(copy, Seconds(t));
                if (psql.exitCode() != 0) {
                    std::fprintf(stderr, "psql: %s\n", psql.readAllStandardError().constData());
                    status = 1;
                }
            }
            // A ratio above 1 means the server took longer: 0.300 s against 0.150 s prints 2.00.
            std::printf("  %6d lines%s: server %.3f s (%lld rows), psql COPY %.3f s, ratio %.2f\n", rows, note, best,
                        static_cast<long long>(got), copy, best / copy);
#ifdef ZULDAR_BENCH_DATASET
            // The whole way into a client dataset: from the value tree, and
            // from the packet's bytes read straight into rows.
            double tree = 1e9, bytes = 1e9;
            for (int run = 0; run < 3; ++run) {
                QElapsedTimer t;
                t.start();
                {
                    // The dataset lives in its own block, so the time covers the HTTP call, the
                    // load and the dataset's destruction. The variant from bytes is timed the same
                    // way.
                    TClientDataSet ds;
                    ds.LoadFromPacket(CallOrDie(*transport, fetch).result.toMap());
                }
                tree = std::min(tree, Seconds(t));
                // A copy of the same request that differs only in accepting an encoded result,
                // which ResultBytes then hands over undecoded to the dataset.
                TRpcRequest raw = fetch;
                raw.acceptEncodedResult = true;
                t.restart();
                {
                    TClientDataSet ds;
                    ds.LoadFromPacketBytes(CallOrDie(*transport, raw).ResultBytes());
                }
                bytes = std::min(bytes, Seconds(t));
            }
            std::printf("  %6d lines%s into a client dataset: from values %.3f s, from bytes %.3f s\n", rows, note, tree, bytes);
#endif
        };
        measure(10000, "");
        measure(100000, "");
        // The same lines, each with its own audit time (no two date-times alike).
        Exec(server.Core().Db().Trusted(),
             QStringLiteral("UPDATE NM_RANHO SET ACT_HORA = ACT_HORA + SEC_RANG * INTERVAL '1.001 second' WHERE COD_RANG = 900"));
        measure(100000, ", all times different");

        // 8 clients, each asking the names of a 1,000-line range.
        QCborArray lines;
        // The 1,000 lines cycle through these eight places, so each one is asked for 125 times in
        // a call.
        const int places[][3] = {{5, 1}, {13, 1}, {11, 1}, {47, 1}, {50, 1}, {5, 2}, {76, 1}, {8, 1}};
        for (int i = 0; i < 1000; ++i) {
            const int* p = places[i % 8];
            lines << QCborArray{170, p[0], p[1], -1};
        }
        const int clients = 8, callsEach = 40;
        // Sized before the threads start. Each thread appends only to its own inner vector, so no
        // lock is needed, and the results are read only after the joins.
        std::vector<std::vector<double>> latencies(clients);
        QElapsedTimer wall;
        wall.start();
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, c]() {
                // Each client has its own transport and session. The log-in happens before the
                // per-call clock starts, so it affects the wall time but not the latencies.
                auto t = MakeHttpTransport(address);
                const QString s = OpenSession(*t);
                for (int i = 0; i < callsEach; ++i) {
                    QElapsedTimer one;
                    one.start();
                    CallOrDie(*t, QStringLiteral("DiviPolLote"), s, {lines});
                    latencies[c].push_back(Seconds(one));
                }
            });
        for (std::thread& t : threads) t.join();
        const double elapsed = Seconds(wall);
        std::vector<double> all;
        for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
        std::sort(all.begin(), all.end());
        // With 8 x 40 = 320 samples the index is 0.99 * 319 = 315.81, cut to 315: the 316th
        // smallest, with four samples after it.
        const double p99 = all[static_cast<size_t>(0.99 * (all.size() - 1))];
        // The rate counts only the DiviPolLote calls: 320 of them in 4 s of wall time give 80
        // requests/s.
        std::printf("DiviPolLote, 8 clients x %d calls of 1,000 lines: %.1f requests/s, p99 %.1f ms (log-ins included in the wall time)\n",
                    callsEach, all.size() / elapsed, p99 * 1000);
        // Stops the HTTP side while the server object it was built on still exists.
        http.Stop();
    }
    AdminExec(admin, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(dbName));
    return status;
}
