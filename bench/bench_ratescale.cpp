// Opening a rate range: server calls and time for a range of 10 lines and
// one of 1,000, against a zuldar-server process. PostgreSQL when
// ZULDAR_TEST_PG names a cluster (a database is made and dropped for the
// run), else a SQLite file.
//
// The calls must not grow with the lines: the ranges' heads, the lines and
// one batch of place names, whatever the size of the range.
#include "DNmRanho.h"
#include "ServerCalls.h"
#include "ServerProcess.h"
#include "ServerRequests.h"
#include "Exceptions.h"
#include "SDCOMConnection.h"
#include "SessionContext.h"
#include "TDateTime.h"
#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

namespace {

// Measures how long a rate range takes to open and how many server calls that costs. main makes
// the database, launches the server, logs in and stores a small and a large range through
// CrearRango; BM_AbrirRango then opens them again and again with a new data module. Calls are
// counted from outside, as the difference between two readings of the server's counters. The
// globals carry the address and the logged-in connection to these functions, so main must set both
// before the first range is stored.
const QString kClave = QStringLiteral("bench-clave-escala");
QString g_direccion;          // host:port of the server
QString g_pgAdmin, g_pgBase;  // PostgreSQL: admin URL and the run's database
SDCOMConnection* g_conexion = nullptr;

// The server's /metrics text.
QString Metricas() {
    QTcpSocket s;
    // Splits at the last colon, so host:8080 gives the host and port 8080.
    const int dos = g_direccion.lastIndexOf(QLatin1Char(':'));
    s.connectToHost(g_direccion.left(dos), quint16(g_direccion.mid(dos + 1).toInt()));
    if (!s.waitForConnected(5000)) throw Exception(QStringLiteral("No se pudo leer /metrics"));
    // An HTTP/1.0 request without keep-alive asks for the connection to be closed after the
    // answer. That close ends the reading loop below; otherwise it would end after five seconds of
    // silence.
    s.write("GET /metrics HTTP/1.0\r\nHost: localhost\r\n\r\n");
    QByteArray r;
    while (s.waitForReadyRead(5000)) r += s.readAll();
    return QString::fromUtf8(r);
}

// Calls received: of one call, or of all when call is empty.
qint64 Llamadas(const QString& metricas, const QString& call = QString()) {
    // The closing quote after the name keeps DiviPol from also matching DiviPolLote. The name goes
    // into the pattern unescaped, so it must hold no regular expression characters. A counter that
    // is not in the text adds 0.
    const QRegularExpression linea(QStringLiteral("^zuldar_requests_total\\{call=\"%1\"\\} (\\d+)")
                                       .arg(call.isEmpty() ? QStringLiteral("[^\"]*") : call),
                                   QRegularExpression::MultilineOption);
    qint64 total = 0;
    auto it = linea.globalMatch(metricas);
    while (it.hasNext()) total += it.next().captured(1).toLongLong();
    return total;
}

QSqlDatabase Admin() {
    const QUrl u(g_pgAdmin);
    // The named connection is made once and then reused, because adding a second one under the
    // same name would replace the first. Passing false fetches it without opening it; AdminExec
    // does that.
    QSqlDatabase db = QSqlDatabase::contains(QStringLiteral("bench-admin"))
                          ? QSqlDatabase::database(QStringLiteral("bench-admin"), false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("bench-admin"));
    QString host = u.host();
    // A host parameter in the query wins over the host of the URL, which is how a socket directory
    // can be given.
    const QString socket = QUrlQuery(u).queryItemValue(QStringLiteral("host"));
    if (!socket.isEmpty()) host = socket;
    db.setHostName(host);
    db.setPort(u.port(5432));
    db.setUserName(u.userName());
    db.setPassword(u.password());
    db.setDatabaseName(u.path().mid(1));
    return db;
}

void AdminExec(const QString& sql) {
    QSqlDatabase db = Admin();
    if (!db.isOpen() && !db.open()) throw Exception(db.lastError().text());
    QSqlQuery q(db);
    if (!q.exec(sql)) throw Exception(q.lastError().text());
}

// A range of `lineas` lines over a few dozen places, stored in one apply.
void CrearRango(int rango, int lineas) {
    TDtmNmRanho dm;
    dm.SetConexion(g_conexion);
    // Appended with AND, so the module's own command text must already end in a condition.
    // BM_AbrirRango builds its query in the same way.
    dm.QryNmRanho.SetCommandText(dm.QryNmRanho.CommandText() + QStringLiteral(" AND COD_EMPR = 1 AND COD_RANG = ") +
                                 QString::number(rango));
    dm.QryNmRanho.Open();
    dm.QryNmRanho.Insert();
    dm.QryNmRanho.FieldByName(QStringLiteral("COD_RANG"))->SetAsInteger(rango);
    dm.QryNmRanho.FieldByName(QStringLiteral("NOM_ALOJ"))->SetAsString(QStringLiteral("Rango de %1 líneas").arg(lineas));
    dm.QryNmRanho.Post();
    const int dptos[] = {5, 8, 11, 13, 15, 17, 18, 19, 20, 23, 25, 27, 41, 44, 47, 50, 52, 54, 63, 66, 68, 70, 73, 76};
    // Numbered here rather than by a server look-up per line.
    SClientDataSet& d = dm.QryNmRanhoDet;
    // Posted lines stay in the dataset until the single ApplyUpdates after the loop.
    d.SetAutoApply(false);
    d.OnNewRecord = nullptr;
    for (int i = 0; i < lineas; ++i) {
        d.Append();
        d.FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(QStringLiteral("admin"));
        d.FieldByName(QStringLiteral("ACT_HORA"))->SetAsDateTime(Now());
        d.FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("A"));
        d.FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(1);
        d.FieldByName(QStringLiteral("COD_RANG"))->SetAsInteger(rango);
        d.FieldByName(QStringLiteral("SEC_RANG"))->SetAsInteger(i + 2);
        d.FieldByName(QStringLiteral("TIP_CIUD"))->SetAsString(QStringLiteral("P"));
        d.FieldByName(QStringLiteral("COD_PAIS"))->SetAsInteger(170);
        d.FieldByName(QStringLiteral("COD_DPTO"))->SetAsInteger(dptos[i % 24]);
        d.FieldByName(QStringLiteral("COD_MPIO"))->SetAsInteger(1 + (i / 24) % 2);
        d.FieldByName(QStringLiteral("VAL_ALOJ"))->SetAsFloat(100000 + i);
        d.Post();
    }
    // With -1 no number of errors stops the apply, so the returned count has to be checked: one
    // rejected line is enough to throw.
    if (d.ApplyUpdates(-1) != 0) throw Exception(QStringLiteral("No se guardaron las líneas"));
}

void BM_AbrirRango(benchmark::State& state) {
    const int lineas = int(state.range(0));
    // The numbers must match the ranges main stores: 90 holds 10 lines and 91 holds 1,000. Another
    // size added to the benchmark needs a range of its own in both places.
    const int rango = lineas == 10 ? 90 : 91;
    qint64 llamadas = 0, lotes = 0, sueltas = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Read before the module exists, so any call made while it is built or connected is
        // counted, although it is not timed.
        const QString antes = Metricas();
        // A new screen each time: no place name known yet.
        auto dm = std::make_unique<TDtmNmRanho>();
        dm->SetConexion(g_conexion);
        dm->QryNmRanho.SetCommandText(dm->QryNmRanho.CommandText() + QStringLiteral(" AND COD_EMPR = 1 AND COD_RANG = ") +
                                      QString::number(rango));
        state.ResumeTiming();
        dm->QryNmRanho.Open();   // the range's scroll opens its lines
        TDataSet& d = dm->QryNmRanhoDet;
        // Reading the place name on every line is part of the measure, since names fetched one by
        // one would show up here as calls growing with the lines.
        for (d.First(); !d.Eof(); d.Next()) benchmark::DoNotOptimize(d.FieldByName(QStringLiteral("DtfNmbMpio"))->AsString());
        state.PauseTiming();
        if (d.RecordCount() != lineas) state.SkipWithError("el rango no tiene las líneas esperadas");
        const QString despues = Metricas();
        llamadas += Llamadas(despues) - Llamadas(antes);
        lotes += Llamadas(despues, QStringLiteral("DiviPolLote")) - Llamadas(antes, QStringLiteral("DiviPolLote"));
        sueltas += Llamadas(despues, QStringLiteral("DiviPol")) - Llamadas(antes, QStringLiteral("DiviPol"));
        dm.reset();
        // The timer must be running again when the iteration ends, because the next one begins by
        // pausing it.
        state.ResumeTiming();
    }
    // Totals become averages per opening: 40 calls over 10 iterations would show as 4.
    const double n = double(state.iterations());
    state.counters["llamadas"] = double(llamadas) / n;
    state.counters["DiviPolLote"] = double(lotes) / n;
    state.counters["DiviPol"] = double(sueltas) / n;
    state.SetLabel(QStringLiteral("%1 líneas").arg(lineas).toStdString());
}
// Real time is used because much of the work happens in the server process, which this process's
// CPU time leaves out.
BENCHMARK(BM_AbrirRango)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin when constructed. A value
    // already set is kept; otherwise offscreen lets the run go without a display.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication* app = new QApplication(argc, argv);   // left for the process end, as the report engine wants
    Q_UNUSED(app);
    benchmark::Initialize(&argc, argv);

    // Declared before the server, so the directory with the SQLite file is removed only after the
    // server object is gone.
    QTemporaryDir dir;
    QString db;
    g_pgAdmin = qEnvironmentVariable("ZULDAR_TEST_PG");
    try {
        if (!g_pgAdmin.isEmpty()) {
            g_pgBase = QStringLiteral("zuldar_bench_%1").arg(QCoreApplication::applicationPid());
            AdminExec(QStringLiteral("CREATE DATABASE %1").arg(g_pgBase));
            QUrl u(g_pgAdmin);
            u.setPath(QLatin1Char('/') + g_pgBase);
            db = u.toString();
            std::printf("Motor: PostgreSQL (%s)\n", g_pgBase.toUtf8().constData());
        } else {
            db = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("bench.db"));
            std::printf("Motor: SQLite (defina ZULDAR_TEST_PG para PostgreSQL)\n");
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "bench_ratescale: %s\n", e.what());
        return 1;
    }

    TServerProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The server receives the same password that the log-in below sends.
    env.insert(QStringLiteral("ZULDAR_DEMO_PASSWORD"), kClave);
    if (!server.Launch(DemoServerArgs(db), env)) {
        std::fprintf(stderr, "bench_ratescale: el servidor no arrancó:\n%s\n", server.Output().toUtf8().constData());
        return 1;
    }
    g_direccion = server.Address();

    int rc = 0;
    {
        SDCOMConnection conexion;
        g_conexion = &conexion;
        try {
            conexion.SetComputerName(g_direccion);
            QVariantList login = LoginArgs<QVariantList>(QStringLiteral("admin"), kClave);
            // The calls build on one another: the token from IniciarSesion goes into ProgramLogin,
            // and the company is assigned after that.
            conexion.SetSessionToken(conexion.AppServer().Call(QStringLiteral("IniciarSesion"), login).toString());
            server_requests::TProgramStart inicio;
            inicio.clientAddress = QStringLiteral("127.0.0.1");
            QVariantList req = server_requests::ProgramLoginArgs<QVariantList>(conexion.SessionToken(), QStringLiteral("admin"), inicio);
            // Any result but 0 is a refusal, and its text is read back from the argument list that
            // was passed in.
            if (conexion.AppServer().Call(QStringLiteral("ProgramLogin"), req).toInt() != 0)
                throw Exception(req.value(call_args::Message).toString());
            QVariantList emp = AssignCompanyArgs<QVariantList>(1);
            conexion.AppServer().Call(QStringLiteral("AsignaEmpresa"), emp);
            // The client's own session values are set to the user and company just given to the
            // server, before any data module is created.
            gStCodUsua = QStringLiteral("admin");
            gSmCodEmpr = 1;
            CrearRango(90, 10);
            CrearRango(91, 1000);
            benchmark::RunSpecifiedBenchmarks();
        } catch (const Exception& e) {
            std::fprintf(stderr, "bench_ratescale: %s\n", e.what());
            rc = 1;
        }
        // Cleared before conexion goes out of scope, so the global never points to a destroyed
        // connection. The block ends before the server is stopped.
        g_conexion = nullptr;
    }
    server.Stop();
    // Filled only for PostgreSQL, so a SQLite run skips this. The drop comes after the server has
    // stopped, and a failure here is printed without changing the exit status.
    if (!g_pgBase.isEmpty()) {
        try {
            AdminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(g_pgBase));
        } catch (const Exception& e) {
            std::fprintf(stderr, "bench_ratescale: %s\n", e.what());
        }
    }
    benchmark::Shutdown();
    return rc;
}
