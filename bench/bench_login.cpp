// The log-in burst of bench_server alone, against the real zuldar-server
// process on PostgreSQL (ZULDAR_TEST_PG) or, without it, on a SQLite file:
// 64 clients logging in at once, several rounds, and small calls of other
// sessions meanwhile.
//
//   bench_login [--clients N] [--rounds N] [-- server settings…]
#include "LoadMix.h"
#include "LoginBurst.h"
#include <QTemporaryDir>

// Parses the options, prepares a throw-away database, starts one server on it and turns the
// burst's figures into two p99 lines and an exit status. The database URL chosen here goes to
// StartBenchServer, and the address of the running server goes to MeasureLoginBurst. The exit
// status is 2 for a wrong option, and 1 when the database cannot be made, the server does not
// start or the burst reports errors.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int clients = 64, rounds = 10;
    QStringList serverArgs;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--")) {
            serverArgs = args.mid(i + 1);
            break;
        }
        // An option takes two words, so a final --clients without its number falls through to the
        // usage text. Text that is no number reads as 0 and is raised to 1.
        if (i + 1 < args.size() && args[i] == QLatin1String("--clients")) clients = std::max(1, args[++i].toInt());
        else if (i + 1 < args.size() && args[i] == QLatin1String("--rounds")) rounds = std::max(1, args[++i].toInt());
        else {
            std::fprintf(stderr, "uso: bench_login [--clients N] [--rounds N] [-- ajustes del servidor]\n");
            return 2;
        }
    }
    const QString admin = qEnvironmentVariable("ZULDAR_TEST_PG");
    const QString dbName = QStringLiteral("zuldar_bench_login_%1").arg(QCoreApplication::applicationPid());
    QTemporaryDir dir;
    QString db;
    if (admin.isEmpty()) {
        db = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("zuldar.db"));
    } else {
        if (!PgAdmin(admin, QStringLiteral("CREATE DATABASE %1").arg(dbName))) return 1;
        QUrl url(admin);
        url.setPath(QLatin1Char('/') + dbName);
        db = url.toString();
    }
    int status = 0;
    {
        TServerProcess server;
        if (!StartBenchServer(server, db, QStringList{QStringLiteral("--threads"), QStringLiteral("16")} + serverArgs)) {
            std::fprintf(stderr, "no arrancó el servidor\n");
            status = 1;
        } else {
            std::printf("%d clients, %d rounds, %s\n", clients, rounds, admin.isEmpty() ? "SQLite" : "PostgreSQL");
            const TLoginBurstFigures b = MeasureLoginBurst(server.Address(), Password, clients, rounds);
            if (b.errors) {
                std::fprintf(stderr, "%lld errors, first: %s\n", b.errors, b.firstError.toUtf8().constData());
                status = 1;
            }
            std::printf("log-in p99 at %d concurrent: %.1f ms\nother calls p99 during log-in burst: %.1f ms\n", clients, b.loginP99Ms,
                        b.otherP99Ms);
            std::printf("  (%lld log-ins, %lld other calls)\n", b.logins, b.others);
            server.Stop(StopMs);
        }
    }
    // Runs after the inner block has destroyed the server object, and also when the start or the
    // burst failed, since those only set status. FORCE ends sessions still connected, which would
    // otherwise make the drop fail.
    if (!admin.isEmpty()) PgAdmin(admin, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(dbName));
    return status;
}
