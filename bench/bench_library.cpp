// General library figures on PostgreSQL: 8 processes x 2000 GenerarRMT calls
// on one company and table (calls per second, 99th percentile latency)
// beside the same statement run by pgbench with 8 clients (the anchor), and
// 10,000 cached error lines (lines per second, statements sent per 50
// errors) against the direct mode. Needs ZULDAR_TEST_PG, as the tests do.
#include "GnLibreSentencias_p.h"
#include "UGnLibre.h"
#include "ZuldarServer.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <ctime>
#include <thread>
#include <cstdio>
#include <vector>

namespace {

// Shared by the parent, the children and pgbench, so all do the same work: 8 x 2000 = 16,000
// calls, which is also the last number expected.
constexpr int kProcesos = 8, kLlamadas = 2000, kErrores = 10000;

// The machine's monotonic clock in microseconds, the same in every process.
long long Ahora() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 12 s and 345,678,901 ns give 12,345,678. The LL factor makes the product 64 bits wide.
    return ts.tv_sec * 1000000LL + ts.tv_nsec / 1000;
}

// A child: connected, it waits for the common start, then makes the calls;
// one latency in microseconds per line, and its end time last ("fin N").
int Hijo(const QString& uri, int llamadas, long long inicio) {
    // Connecting comes before the wait, so its cost stays out of the latencies and of the total.
    TDtmGnLibre lib;
    lib.ConectarBaseDatos(uri);
    while (Ahora() < inicio) std::this_thread::sleep_for(std::chrono::microseconds(200));
    QElapsedTimer t;
    std::vector<long long> lat;
    // Reserved up front so that the vector does not reallocate between timed calls.
    lat.reserve(size_t(llamadas));
    for (int i = 0; i < llamadas; ++i) {
        t.start();
        lib.GenerarRMT({1, QStringLiteral("NM_BENCH"), QStringLiteral("RMT_BENC")});
        lat.push_back(static_cast<long long>(t.nsecsElapsed() / 1000));
    }
    // Taken before any printing, so that writing 2,000 lines to the pipe does not lengthen the
    // run.
    const long long fin = Ahora();
    for (long long l : lat) std::printf("%lld\n", l);
    std::printf("fin %lld\n", fin);
    return 0;
}

// The same statement through pgbench, simple protocol, the same clients and
// calls: its transactions per second without the connection time; 0 when
// pgbench is missing or fails.
double Ancla(const QString& uri) {
    // Must outlive pgbench, which reads the script from it.
    QTemporaryDir dir;
    QFile script(dir.filePath(QStringLiteral("rmt.sql")));
    if (!script.open(QIODevice::WriteOnly)) return 0;
    // Built by the library's own statement function, so the anchor follows any change to that
    // statement. The semicolon ends the command in the pgbench script.
    script.write(GnLibreSentencias::ActualizarRmt(QStringLiteral("PG"), QStringLiteral("NM_BENCH"), QStringLiteral("RMT_BENC"), 1)
                     .toUtf8() + ";\n");
    script.close();
    QProcess p;
    // -n skips the vacuum of pgbench's standard tables, which this database lacks. -t is per
    // client, so 8 clients with 2,000 each make the same 16,000 transactions as the children.
    p.start(QStringLiteral("pgbench"), {QStringLiteral("-n"), QStringLiteral("-f"), script.fileName(), QStringLiteral("-c"),
                                        QString::number(kProcesos), QStringLiteral("-j"), QString::number(kProcesos),
                                        QStringLiteral("-t"), QString::number(kLlamadas), uri});
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "pgbench: %s\n", p.readAllStandardError().constData());
        return 0;
    }
    // Matches only the line without connection time, since the children connect before their clock
    // starts. Any other wording of pgbench's output gives 0, which the caller prints as a ratio of
    // 0.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("tps = ([0-9.]+) \\(without initial connection time\\)")).match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toDouble() : 0;
}

// Times GrabarLog and CerrarLog in one of the two modes and reports the statements sent, taken
// from the connection's own counter.
void Errores(const QString& uri, bool cache, int lineas) {
    TDtmGnLibre lib;
    lib.ConectarBaseDatos(uri);
    // A different log number for each mode, so the second run does not write to the log of the
    // first.
    const qint32 log = cache ? 1 : 2;
    if (cache) lib.InicLogCache(QStringLiteral("ZNmBench"), 1, log, &lib.DBGnLibre, QStringLiteral("bench"), Date(), QString(), 1);
    else lib.InicLog(QStringLiteral("ZNmBench"), 1, log, &lib.DBGnLibre, QStringLiteral("bench"), Date(), QString(), 1);
    // Read after the log is opened, so opening costs nothing in the figure.
    const qint64 antes = lib.DBGnLibre.StatementCount();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < lineas; ++i) lib.GrabarLog(i, QStringLiteral("Empleado %1 sin contrato vigente").arg(i));
    TDateTime fin;
    // Inside the timed part on purpose: whatever closing the log writes belongs to the cost of the
    // lines.
    lib.CerrarLog(Now(), fin);
    const double s = t.nsecsElapsed() / 1e9;
    // Scaled to 50 lines so that runs of different length compare: 10,000 lines are 200 groups,
    // and 400 statements would print 2.0.
    const double porCincuenta = double(lib.DBGnLibre.StatementCount() - antes) / (lineas / 50.0);
    std::printf("%-7s %6d error lines: %8.0f lines/s, %6.1f statements (round trips) per 50 errors\n",
                cache ? "cached" : "direct", lineas, lineas / s, porCincuenta);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    // The program starts itself as its own child. The five arguments are the program, --hijo, the
    // URL, the number of calls and the start time; this has to come before the environment check
    // and the creation of a database.
    if (a.size() == 5 && a[1] == QLatin1String("--hijo")) return Hijo(a[2], a[3].toInt(), a[4].toLongLong());
    const QString admin = qEnvironmentVariable("ZULDAR_TEST_PG");
    if (admin.isEmpty()) {
        std::fprintf(stderr, "bench_library: ZULDAR_TEST_PG no está definido\n");
        return 1;
    }
    const QString nombre = QStringLiteral("zuldar_bench_lib_%1").arg(QCoreApplication::applicationPid());
    {
        TZDatabase db;
        db.SetUri(admin);
        db.Exec(QStringLiteral("CREATE DATABASE %1").arg(nombre));
    }
    QUrl url(admin);
    url.setPath(QLatin1Char('/') + nombre);
    const QString uri = url.toString();
    int rc = 0;
    {
        // The server and the connection live in this block, so both are gone before the database
        // is dropped below.
        TServerOptions o;
        o.databaseUrl = uri;
        o.logRequests = false;
        TZuldarServer server(o);
        server.Open();
        TZDatabase db;
        db.SetUri(uri);
        db.Exec(QStringLiteral("CREATE TABLE NM_BENCH (COD_EMPR SMALLINT NOT NULL, RMT_BENC INTEGER NOT NULL)"));
        // Registers the program name under which Errores opens its logs. It comes after
        // server.Open(), as nothing here creates GN_PROGR.
        db.Exec(QStringLiteral("INSERT INTO GN_PROGR (ACT_USUA, ACT_HORA, ACT_ESTA, COD_PROG) "
                               "VALUES ('bench', CURRENT_TIMESTAMP, 'A', 'ZNmBench')"));

        std::vector<std::unique_ptr<QProcess>> hijos;
        // Every child is connected before the common start (as pgbench's
        // figure leaves the connections out).
        const long long inicio = Ahora() + 1500000;
        // They have 1.5 s to start and connect. One that takes longer begins late, and the delay
        // counts in the total time.
        for (int p = 0; p < kProcesos; ++p) {
            hijos.push_back(std::make_unique<QProcess>());
            hijos.back()->start(app.applicationFilePath(),
                                {QStringLiteral("--hijo"), uri, QString::number(kLlamadas), QString::number(inicio)});
        }
        std::vector<long long> lat;
        long long fin = inicio;
        // Waiting in turn does not distort the figures: each child prints only after its last
        // call, so one held up by a full pipe has already taken its times.
        for (auto& h : hijos) {
            h->waitForFinished(-1);
            if (h->exitCode() != 0) rc = 1;
            for (const QByteArray& l : h->readAllStandardOutput().split('\n')) {
                // The latest end of all children closes the interval, not the end of the child
                // read last.
                if (l.startsWith("fin ")) fin = std::max(fin, l.mid(4).toLongLong());
                else if (!l.isEmpty()) lat.push_back(l.toLongLong());
            }
        }
        // From the common start to the last end: 16,000 calls in 4 s are 4,000 per second.
        const double s = (fin - inicio) / 1e6;
        std::sort(lat.begin(), lat.end());
        // The counter starts in a new database, so after 16,000 calls it must stand at 16,000;
        // another value means numbers were lost or repeated. -1 stands for no row.
        QSqlQuery q = db.Exec(QStringLiteral("SELECT RMT_MAXI FROM GN_CORMT WHERE NOM_TABL = 'NM_BENCH'"));
        const int maxi = q.next() ? q.value(0).toInt() : -1;
        // With 16,000 latencies, p50 is index 8,000 and p99 index 15,840 of the sorted list,
        // turned from microseconds into milliseconds.
        std::printf("GenerarRMT %d processes x %d calls: %8.0f calls/s, p50 %.2f ms, p99 %.2f ms, last number %d%s\n",
                    kProcesos, kLlamadas, lat.size() / s, lat.empty() ? 0.0 : lat[lat.size() / 2] / 1000.0,
                    lat.empty() ? 0.0 : lat[size_t(lat.size() * 0.99)] / 1000.0, maxi,
                    maxi == kProcesos * kLlamadas ? "" : " (WRONG)");
        // Runs after the counter was read, because pgbench runs its statement on the same company
        // and table.
        const double ancla = Ancla(uri);
        std::printf("GenerarRMT %d processes: %.0f per s, anchor %.0f per s, ratio %.2f\n", kProcesos, lat.size() / s, ancla,
                    ancla > 0 ? lat.size() / s / ancla : 0.0);
        Errores(uri, true, kErrores);
        // A tenth of the lines, 1,000, for the direct mode; both printed rates are relative to the
        // line count.
        Errores(uri, false, kErrores / 10);
        db.Close();
    }
    // Connected to the administrator's database, since PostgreSQL cannot drop the one a session is
    // using.
    TZDatabase db;
    db.SetUri(admin);
    db.Exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(nombre));
    return rc;
}
