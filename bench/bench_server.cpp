// Server figures on PostgreSQL, against the real zuldar-server process:
// rate lines fetched through AS_GetRecords over HTTP into a client dataset
// (the way a screen opens them) beside psql's COPY of the same query, for
// 100,000 and 1,000,000 lines, with ordinary and with all-distinct time
// stamps; the ratio, the server's peak memory above its idle size and the
// client's peak against the size of the dataset it decoded. Then many
// sessions on the usual mix of calls. Needs ZULDAR_TEST_PG (a throw-away
// cluster where databases may be created), as the tests do.
//
//   bench_server [--runs N] [--mix-sessions N] [--mix-seconds S] [--mix-think-ms T] [--small-only 1]
#include "LoadMix.h"
#include "ClientMemory.h"
#include "LoginBurst.h"
#include "SmallFetch.h"
#include "SqliteFetchBench.h"
#include "ServerCalls.h"
#include "SClientDataSet.h"
#include "SDCOMConnection.h"
#include "ClientDataSet.h"
#include <malloc.h>

namespace {

double Seconds(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e9; }

// The peak resident size of a process starts again from its current size.
void ResetPeak(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

struct TFetchFigures {
    double seconds = 1e9;
    qint64 rows = 0;
    double serverPeakMb = 0;   // above its size before the call
    double clientPeakMb = 0;   // above the client's size before the call
    double datasetMb = 0;      // what the open dataset holds on to
};

// The parts apart: the server's answer into bytes (no dataset), and the
// decoding of those bytes into a dataset (no server).
void Parts(SDCOMConnection& connection, const QString& sql, double& bytesSeconds, double& decodeSeconds) {
    QCborArray args = server_requests::GetRecordsArgs(QStringLiteral("DtsPNmRanhoDet"), sql);
    QElapsedTimer t;
    t.start();
    const QByteArray packet = connection.AppServer().CallEncoded(QStringLiteral("AS_GetRecords"), args);
    bytesSeconds = std::min(bytesSeconds, Seconds(t));
    t.restart();
    {
        TClientDataSet ds;
        ds.LoadFromPacketBytes(packet);
        decodeSeconds = std::min(decodeSeconds, Seconds(t));
    }
}

// One opening of the lines' dataset, timed, with both processes' peaks.
TFetchFigures OpenLines(SDCOMConnection& connection, const QString& sql, qint64 serverPid) {
    TFetchFigures f;
    malloc_trim(0);
    const qint64 self = QCoreApplication::applicationPid();
    const qint64 clientBefore = StatusKb(self, "VmRSS:");
    const qint64 serverBefore = StatusKb(serverPid, "VmRSS:");
    ResetPeak(self);
    ResetPeak(serverPid);
    {
        SClientDataSet ds;
        ds.SetRemoteServer(&connection);
        ds.SetProviderName(QStringLiteral("DtsPNmRanhoDet"));
        ds.SetCommandText(sql);
        QElapsedTimer t;
        t.start();
        ds.Open();
        f.seconds = Seconds(t);
        f.rows = ds.RecordCount();
        f.clientPeakMb = (StatusKb(self, "VmHWM:") - clientBefore) / 1024.0;
        f.serverPeakMb = (StatusKb(serverPid, "VmHWM:") - serverBefore) / 1024.0;
        // What was freed on the way goes back first; the rest is the dataset.
        malloc_trim(0);
        f.datasetMb = (StatusKb(self, "VmRSS:") - clientBefore) / 1024.0;
    }
    malloc_trim(0);
    return f;
}

double CopySeconds(const QString& url, const QString& sql, bool& ok) {
    QProcess psql;
    psql.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    psql.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), url, QStringLiteral("-c"),
                                        QStringLiteral("COPY (%1) TO STDOUT").arg(sql)});
    psql.waitForFinished(600000);
    const double s = Seconds(t);
    if (psql.exitCode() != 0) {
        std::fprintf(stderr, "psql: %s\n", psql.readAllStandardError().constData());
        ok = false;
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 3;
    bool smallOnly = false;   // only the small calls' figures
    TSettings mix;
    mix.sessions = 64;
    mix.seconds = 60;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString a = args[i];
        const int v = args[i + 1].toInt();
        if (a == QLatin1String("--runs")) runs = std::max(1, v);
        else if (a == QLatin1String("--mix-sessions")) mix.sessions = v;
        else if (a == QLatin1String("--mix-seconds")) mix.seconds = v;
        else if (a == QLatin1String("--mix-think-ms")) mix.thinkMs = v;
        else if (a == QLatin1String("--small-only")) smallOnly = v != 0;
        else {
            std::fprintf(stderr, "uso: bench_server [--runs N] [--mix-sessions N] [--mix-seconds S] [--mix-think-ms T] [--small-only 1]\n");
            return 2;
        }
    }
    const QString admin = qEnvironmentVariable("ZULDAR_TEST_PG");
    if (admin.isEmpty()) {
        std::printf("bench_server: ZULDAR_TEST_PG no está definido; nada que medir.\n");
        return 0;
    }
    const QString dbName = QStringLiteral("zuldar_bench_%1").arg(QCoreApplication::applicationPid());
    if (!PgAdmin(admin, QStringLiteral("CREATE DATABASE %1").arg(dbName))) return 1;
    QUrl url(admin);
    url.setPath(QLatin1Char('/') + dbName);
    int status = 0;
    {
        TServerProcess server;
        // A million lines make a packet of some 150 MB: the limit is raised for the figures.
        if (!StartBenchServer(server, url.toString(), {QStringLiteral("--threads"), QStringLiteral("16"), QStringLiteral("--max-packet-bytes"),
                                           QString::number(2ll << 30), QStringLiteral("--statement-timeout-seconds"), QStringLiteral("600")})) {
            std::fprintf(stderr, "no arrancó el servidor\n");
            return 1;
        }
        // 1,000,000 lines in one range of company 1.
        const QString dbUrl = url.toString();
        if (!PgAdmin(dbUrl, QStringLiteral("INSERT INTO NM_RANHO (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_RANG, SEC_RANG, TIP_CIUD, "
                                           "COD_PAIS, COD_DPTO, COD_MPIO, VAL_ALOJ) SELECT 'admin', now(), 'A', 1, 900, g, 'P', 170, 5, 1, "
                                           "g * 10.5 FROM generate_series(2, 1000001) g")) ||
            !PgAdmin(dbUrl, QStringLiteral("VACUUM ANALYZE NM_RANHO")))
            return 1;
        SDCOMConnection connection;
        connection.SetComputerName(QStringLiteral("127.0.0.1:%1").arg(server.Port()));
        {
            QVariantList login = LoginArgs<QVariantList>(QStringLiteral("admin"), Password);
            connection.SetSessionToken(connection.AppServer().Call(QStringLiteral("IniciarSesion"), login).toString());
            QCborArray start = server_requests::ProgramLoginArgs<QCborArray>(connection.SessionToken(), QStringLiteral("admin"));
            connection.AppServer().CallCbor(QStringLiteral("ProgramLogin"), start);
        }
        QThread::msleep(300);
        if (!smallOnly) {
        std::printf("Rate lines into a client dataset (SClientDataSet over HTTP) beside psql COPY of the same query, best of %d:\n", runs);
        std::printf("  %-28s %9s %9s %7s %10s %10s %10s %9s %9s\n", "", "dataset s", "COPY s", "ratio", "server MB", "client MB",
                    "dataset MB", "bytes s", "decode s");
        const auto measure = [&](int lines, const char* note) {
            const QString sql =
                QStringLiteral("SELECT * FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 900 AND SEC_RANG > 1 ORDER BY SEC_RANG LIMIT %1")
                    .arg(lines);
            TFetchFigures best;
            double copy = 1e9, bytes = 1e9, decode = 1e9;
            bool ok = true;
            for (int run = 0; run < runs; ++run) {
                // Side by side: the server and the database's own COPY in turn.
                const TFetchFigures f = OpenLines(connection, sql, server.Pid());
                if (f.seconds < best.seconds) best.seconds = f.seconds;
                best.rows = f.rows;
                best.serverPeakMb = std::max(best.serverPeakMb, f.serverPeakMb);
                best.clientPeakMb = std::max(best.clientPeakMb, f.clientPeakMb);
                best.datasetMb = std::max(best.datasetMb, f.datasetMb);
                copy = std::min(copy, CopySeconds(dbUrl, sql, ok));
                Parts(connection, sql, bytes, decode);
            }
            if (!ok || best.rows != lines) {
                std::fprintf(stderr, "  %d lines%s: %lld rows read\n", lines, note, static_cast<long long>(best.rows));
                status = 1;
            }
            std::printf("  %9d lines%-12s %9.3f %9.3f %7.2f %10.1f %10.1f %10.1f %9.3f %9.3f\n", lines, note, best.seconds, copy,
                        best.seconds / copy, best.serverPeakMb, best.clientPeakMb, best.datasetMb, bytes, decode);
            std::fflush(stdout);
        };
        measure(100000, "");
        measure(1000000, "");
        // The same lines, each with its own audit time (no two date-times alike).
        PgAdmin(dbUrl, QStringLiteral("UPDATE NM_RANHO SET ACT_HORA = ACT_HORA + SEC_RANG * INTERVAL '1.001 second' WHERE COD_RANG = 900"));
        PgAdmin(dbUrl, QStringLiteral("VACUUM ANALYZE NM_RANHO"));
        measure(100000, ", distinct");
        measure(1000000, ", distinct");
        for (const TSqliteFetchLine& l : MeasureSqliteFetch(runs))
            std::printf("  %9d lines%-12s %9.3f %9.3f %7.2f   (sqlite3 command line instead of COPY; %lld rows)\n", l.lines, ", SQLite",
                        l.datasetSeconds, l.cliSeconds, l.datasetSeconds / l.cliSeconds, static_cast<long long>(l.rows));
        std::printf("  (server MB: its peak above its idle size; client MB: the peak above the size before the call;\n"
                    "   dataset MB: what the open dataset holds; bytes s: the same call into the packet's bytes, no\n"
                    "   dataset; decode s: those bytes into a dataset, no server)\n\n");
        {
            const TClientMemory cm = MeasureClientMemory(
                connection, QStringLiteral("DtsPNmRanhoDet"),
                QStringLiteral("SELECT * FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 900 AND SEC_RANG > 1 ORDER BY SEC_RANG LIMIT 1000000"));
            std::printf("client memory 1000000 lines: %.1f MB for %.1f MB on the wire, ratio %.2f\n", cm.datasetMb, cm.wireMb, cm.Ratio());
        }
        }

        {
            const TLoginBurstFigures b = MeasureLoginBurst(QStringLiteral("127.0.0.1:%1").arg(server.Port()), Password);
            if (b.errors) std::fprintf(stderr, "log-in burst: %lld errors, first: %s\n", b.errors, b.firstError.toUtf8().constData());
            std::printf("log-in p99 at 64 concurrent: %.1f ms\nother calls p99 during log-in burst: %.1f ms\n\n", b.loginP99Ms, b.otherP99Ms);
            const TSmallFetchFigures s = MeasureSmallFetch(QStringLiteral("127.0.0.1:%1").arg(server.Port()), server.Pid(), dbUrl);
            std::printf("small fetch per core: %.0f calls, pgbench %.0f, ratio %.3f\n", s.callsPerCoreSecond, s.pgbenchPerCoreSecond,
                        s.pgbenchPerCoreSecond > 0 ? s.callsPerCoreSecond / s.pgbenchPerCoreSecond : 0.0);
            std::printf("statements per small fetch: %.1f\n\n", s.statementsPerCall);
            std::fflush(stdout);
        }

        // The usual mix of many sessions, on the same server.
        if (!smallOnly && mix.sessions > 0 && mix.seconds > 0) {
            std::printf("Mix of %d sessions for %d s (log-in, program start, range fetch, place names, change), %d ms between calls:\n",
                        mix.sessions, mix.seconds, mix.thinkMs);
            TLoad load(QStringLiteral("127.0.0.1:%1").arg(server.Port()), mix);
            if (!load.Prepare()) {
                status = 1;
            } else {
                load.Run(server.Pid());
                std::printf("  server memory (RSS) peak %.1f MB\n", load.peakKb / 1024.0);
            }
        }
    }
    PgAdmin(admin, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(dbName));
    return status;
}
