/*
 * Times one ordered range query two ways: opened into a client dataset through a running server,
 * and run by the sqlite3 command line on the same database file. The server is launched first on a
 * temporary file, because the bulk insert needs NM_RANHO and nothing here creates that table. A
 * login then yields the session token that the dataset's connection uses. For each row count the
 * two ways alternate, and the smallest time of each is kept. A failed launch or a failed sqlite3
 * run gives an empty result.
 */
#include "SqliteFetchBench.h"
#include "ServerProcess.h"
#include "ServerRequests.h"
#include "SClientDataSet.h"
#include "SDCOMConnection.h"
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

const QString BenchPassword = QStringLiteral("clave-carga");

double Seconds(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e9; }

// The time covers the whole process, from start to exit, including the printing of rows, which go
// to the null device so that no terminal slows them.
bool Sqlite3(const QString& file, const QString& sql, double* seconds = nullptr) {
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("sqlite3"), {file, sql});
    p.waitForFinished(600000);
    // Set before the exit is checked, so the caller gets a time even when the run failed.
    if (seconds) *seconds = Seconds(t);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3: %s\n", p.readAllStandardError().constData());
        return false;
    }
    return true;
}

}  // namespace

QVector<TSqliteFetchLine> MeasureSqliteFetch(int runs) {
    QVector<TSqliteFetchLine> out;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("zuldar.db"));
    TServerProcess server;
    QProcessEnvironment env = ServerEnvironment();
    env.insert(QStringLiteral("ZULDAR_DEMO_PASSWORD"), BenchPassword);
    server.SetProgram(qEnvironmentVariable("ZULDAR_BENCH_SERVER"));
    server.Process().setStandardErrorFile(QProcess::nullDevice());
    // The packet limit is 2ll << 30 = 2,147,483,648 bytes; the long long matters, as the value
    // does not fit a 32-bit int.
    if (server.Launch(DemoServerArgs(QStringLiteral("sqlite:") + file) +
                          QStringList{QStringLiteral("--threads"), QStringLiteral("16"), QStringLiteral("--max-packet-bytes"),
                                      QString::number(2ll << 30), QStringLiteral("--statement-timeout-seconds"), QStringLiteral("600")},
                      env) <= 0)
        return out;
    // 1,000,000 lines in one range of company 1, as on PostgreSQL.
    if (!Sqlite3(file, QStringLiteral("WITH RECURSIVE g(x) AS (SELECT 2 UNION ALL SELECT x + 1 FROM g WHERE x < 1000001) "
                                      "INSERT INTO NM_RANHO (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_RANG, SEC_RANG, TIP_CIUD, "
                                      "COD_PAIS, COD_DPTO, COD_MPIO, VAL_ALOJ) SELECT 'admin', strftime('%Y-%m-%d %H:%M:%f', 'now'), "
                                      "'A', 1, 900, x, 'P', 170, 5, 1, x * 10.5 FROM g; ANALYZE;")))
        return out;
    SDCOMConnection connection;
    connection.SetComputerName(server.Address());
    QVariantList login = LoginArgs<QVariantList>(QStringLiteral("admin"), BenchPassword);
    connection.SetSessionToken(connection.AppServer().Call(QStringLiteral("IniciarSesion"), login).toString());
    QCborArray start = server_requests::ProgramLoginArgs<QCborArray>(connection.SessionToken(), QStringLiteral("admin"));
    connection.AppServer().CallCbor(QStringLiteral("ProgramLogin"), start);
    for (int lines : {100000, 1000000}) {
        // The inserted SEC_RANG values run from 2 to 1,000,001, so the LIMIT alone sets the size:
        // 100,000 takes 2 to 100,001 of them.
        const QString sql =
            QStringLiteral("SELECT * FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 900 AND SEC_RANG > 1 ORDER BY SEC_RANG LIMIT %1").arg(lines);
        TSqliteFetchLine line;
        line.lines = lines;
        // A start value above any real run, so the first std::min replaces it.
        line.datasetSeconds = line.cliSeconds = 1e9;
        for (int run = 0; run < runs; ++run) {
            {
                // A new dataset for each run, destroyed before sqlite3 starts, so neither a later
                // run nor the command line shares memory with rows already loaded.
                SClientDataSet ds;
                ds.SetRemoteServer(&connection);
                ds.SetProviderName(QStringLiteral("DtsPNmRanhoDet"));
                ds.SetCommandText(sql);
                QElapsedTimer t;
                t.start();
                ds.Open();
                line.datasetSeconds = std::min(line.datasetSeconds, Seconds(t));
                line.rows = ds.RecordCount();
            }
            double cli = 0;
            // Gives up everything, including a row count already measured, so the caller never
            // sees a partial table.
            if (!Sqlite3(file, sql, &cli)) return {};
            line.cliSeconds = std::min(line.cliSeconds, cli);
        }
        out << line;
    }
    return out;
}
