#include "SmallFetch.h"
#include "ServerRequests.h"
#include "Transport.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <atomic>
#include <map>
#include <cstdio>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const QString LoadPassword = QStringLiteral("clave-carga");

// Five lines of the bench's range, starting at `from`.
const QString Statement = QStringLiteral(
    "SELECT * FROM NM_RANHO WHERE COD_EMPR = :P_COD_EMPR AND COD_RANG = :P_COD_RANG AND SEC_RANG BETWEEN :P_DESDE AND :P_HASTA");

QCborArray FetchArgs(int from) {
    const QCborMap params{{QStringLiteral("P_COD_EMPR"), 1}, {QStringLiteral("P_COD_RANG"), 900},
                          {QStringLiteral("P_DESDE"), from}, {QStringLiteral("P_HASTA"), from + 4}};
    return server_requests::GetRecordsArgs(QStringLiteral("DtsPNmRanhoDet"), Statement, params);
}

// utime + stime (+ the waited-for children's) of a process, in seconds.
double CpuSeconds(qint64 pid, bool children = false) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray s = f.readAll();
    const int close = s.lastIndexOf(')');
    const QList<QByteArray> fields = s.mid(close + 2).split(' ');   // from field 3 on
    if (fields.size() < 15) return 0;
    double ticks = fields[11].toDouble() + fields[12].toDouble();
    if (children) ticks += fields[13].toDouble() + fields[14].toDouble();
    return ticks / double(sysconf(_SC_CLK_TCK));
}

qint64 ParentOf(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray s = f.readAll();
    return s.mid(s.lastIndexOf(')') + 2).split(' ').value(1).toLongLong();
}

// The CPU the cluster's processes spend over a window, sampled every 50 ms
// per process (a backend that ends is counted up to its last sample, not
// lost between its end and its parent's accounting).
class TClusterCpu {
public:
    explicit TClusterCpu(qint64 postmaster) : m_postmaster(postmaster) {
        Sample(true);
        m_thread = std::thread([this] {
            while (!m_stop) {
                QThread::msleep(50);
                Sample(false);
            }
        });
    }
    ~TClusterCpu() { Stop(); }
    double Stop() {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
            Sample(false);
        }
        double total = 0;
        for (const auto& [pid, times] : m_seen) total += times.second - times.first;
        return total;
    }
private:
    void Sample(bool first) {
        std::vector<qint64> pids{m_postmaster};
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool ok = false;
            const qint64 pid = entry.toLongLong(&ok);
            if (ok && ParentOf(pid) == m_postmaster) pids.push_back(pid);
        }
        for (qint64 pid : pids) {
            const double cpu = CpuSeconds(pid);
            auto it = m_seen.find(pid);
            // A process born in the window counts from zero.
            if (it == m_seen.end()) m_seen[pid] = {first ? cpu : 0.0, cpu};
            else it->second.second = std::max(it->second.second, cpu);
        }
    }
    qint64 m_postmaster;
    std::map<qint64, std::pair<double, double>> m_seen;   // CPU at the start, the last seen
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class TAdmin {
public:
    TAdmin(const QString& url, const QString& name) : m_name(name) {
        const QUrl u(url);
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        m_db.setHostName(QUrlQuery(u).queryItemValue(QStringLiteral("host")));
        m_db.setPort(u.port(5432));
        m_db.setUserName(u.userName());
        m_db.setDatabaseName(u.path().mid(1));
        if (!m_db.open()) std::fprintf(stderr, "%s\n", m_db.lastError().text().toUtf8().constData());
    }
    ~TAdmin() {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    QVariant Value(const QString& sql, bool quiet = false) {
        QSqlQuery q(m_db);
        if (!q.exec(sql)) {
            if (!quiet) std::fprintf(stderr, "%s\n", q.lastError().text().toUtf8().constData());
            return QVariant();
        }
        return q.next() ? q.value(0) : QVariant(true);
    }
private:
    QString m_name;
    QSqlDatabase m_db;
};

QString OpenLoadSession(ITransport& t) {
    const TRpcResponse login = t.Call({QStringLiteral("IniciarSesion"), QString(), LoginArgs<QCborArray>(QStringLiteral("admin"), LoadPassword)});
    if (!login.Ok()) return QString();
    const QString token = login.result.toString();
    server_requests::TProgramStart s;
    s.userType = QStringLiteral("C");
    const TRpcResponse p = t.Call({QStringLiteral("ProgramLogin"), token, server_requests::ProgramLoginArgs<QCborArray>(token, QStringLiteral("admin"), s)});
    return p.Ok() && p.result.toInteger() == 0 ? token : QString();
}

// `connections` clients calling for `seconds`; the calls answered with five lines.
qint64 RunClients(const QString& address, int connections, int seconds, const std::function<void()>& started) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false}, stop{false};
    std::atomic<qint64> calls{0}, failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < connections; ++i)
        threads.emplace_back([&, i] {
            std::unique_ptr<ITransport> t = MakeHttpTransport(address);
            const QString token = OpenLoadSession(*t);
            ++ready;
            while (!go) QThread::msleep(5);
            std::mt19937 rng(unsigned(i) + 1);
            while (!stop && !token.isEmpty()) {
                const TRpcResponse r = t->Call({QStringLiteral("AS_GetRecords"), token, FetchArgs(2 + int(rng() % 999000u))});
                if (r.Ok() && r.result.toMap().value(QStringLiteral("rows")).toArray().size() == 5) ++calls;
                else if (failures++ == 0) std::fprintf(stderr, "small fetch: %s\n", r.Ok() ? "no five lines" : r.error->message.toUtf8().constData());
            }
        });
    while (ready < connections) QThread::msleep(10);
    // Two seconds first, so every worker has its connections open.
    go = true;
    QThread::msleep(2000);
    const qint64 before = calls;
    started();
    QThread::msleep(static_cast<unsigned long>(seconds) * 1000);
    const qint64 counted = calls - before;
    stop = true;
    for (std::thread& t : threads) t.join();
    return counted;
}

}  // namespace

TSmallFetchFigures MeasureSmallFetch(const QString& address, qint64 serverPid, const QString& dbUrl, int connections, int seconds) {
    TSmallFetchFigures f;
    TAdmin admin(dbUrl, QStringLiteral("small-fetch-db"));
    const qint64 postmaster = ParentOf(admin.Value(QStringLiteral("SELECT pg_backend_pid()")).toLongLong());
    if (postmaster <= 1) return f;

    // The server: its CPU and the cluster's over the same window (the
    // clients' own CPU is left out, as pgbench's is).
    double server0 = 0;
    std::unique_ptr<TClusterCpu> cluster;
    f.calls = RunClients(address, connections, seconds, [&] {
        server0 = CpuSeconds(serverPid);
        cluster.reset(new TClusterCpu(postmaster));
    });
    const double serverCpu = CpuSeconds(serverPid) - server0, clusterCpu = cluster->Stop();
    if (serverCpu + clusterCpu > 0) f.callsPerCoreSecond = double(f.calls) / (serverCpu + clusterCpu);
    // Where the CPU went, apart from the figure.
    if (f.calls > 0)
        std::fprintf(stderr, "small fetch: %lld calls in %d s; CPU per call: server %.0f us, database %.0f us\n",
                     static_cast<long long>(f.calls), seconds, serverCpu / double(f.calls) * 1e6, clusterCpu / double(f.calls) * 1e6);

    // pgbench with the same statement and as many connections.
    QTemporaryDir dir;
    QFile script(dir.filePath(QStringLiteral("cinco.sql")));
    if (script.open(QIODevice::WriteOnly)) {
        script.write("\\set d random(2, 999000)\n"
                     "SELECT * FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 900 AND SEC_RANG BETWEEN :d AND :d + 4;\n");
        script.close();
    }
    const QUrl u(dbUrl);
    QProcess pgbench;
    TClusterCpu pgbenchCpu(postmaster);
    pgbench.start(QStringLiteral("pgbench"), {QStringLiteral("-n"), QStringLiteral("-f"), script.fileName(), QStringLiteral("-c"),
                                              QString::number(connections), QStringLiteral("-j"), QString::number(qMax(1, connections / 8)),
                                              QStringLiteral("-T"), QString::number(seconds), QStringLiteral("-h"),
                                              QUrlQuery(u).queryItemValue(QStringLiteral("host")), QStringLiteral("-p"),
                                              QString::number(u.port(5432)), QStringLiteral("-U"), u.userName(), u.path().mid(1)});
    pgbench.waitForFinished(seconds * 1000 + 60000);
    const double pgCpu = pgbenchCpu.Stop();
    const QString out = QString::fromUtf8(pgbench.readAllStandardOutput());
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("actually processed: (\\d+)")).match(out);
    if (m.hasMatch()) f.pgbenchTransactions = m.captured(1).toLongLong();
    else std::fprintf(stderr, "pgbench: %s\n", pgbench.readAllStandardError().constData());
    if (pgCpu > 0) f.pgbenchPerCoreSecond = double(f.pgbenchTransactions) / pgCpu;

    // Statements per call as the engine logs them (log_statement = all:
    // every simple statement and every execution of a prepared one, also
    // those the statement statistics leave out), over sequential calls after
    // the log-in; the administrator's own lines are left out by their pid.
    QUrl other(dbUrl);
    other.setPath(QStringLiteral("/postgres"));
    TAdmin stats(other.toString(), QStringLiteral("small-fetch-stats"));
    const QString logFile = qEnvironmentVariable("ZULDAR_PG_DIR") + QStringLiteral("/server.log");
    const QString adminPid = stats.Value(QStringLiteral("SELECT pg_backend_pid()"), true).toString();
    if (!adminPid.isEmpty() && QFile::exists(logFile) &&
        stats.Value(QStringLiteral("ALTER SYSTEM SET log_statement = 'all'"), true).isValid() &&
        stats.Value(QStringLiteral("SELECT pg_reload_conf()"), true).isValid()) {
        const int sequential = 200;
        std::unique_ptr<ITransport> t = MakeHttpTransport(address);
        const QString token = OpenLoadSession(*t);
        QThread::msleep(500);   // every backend has taken the setting
        const qint64 from = QFileInfo(logFile).size();
        int done = 0;
        for (int i = 0; i < sequential && !token.isEmpty(); ++i)
            if (t->Call({QStringLiteral("AS_GetRecords"), token, FetchArgs(2 + i * 7)}).Ok()) ++done;
        QThread::msleep(200);
        QFile log(logFile);
        qint64 statements = 0;
        if (log.open(QIODevice::ReadOnly) && log.seek(from)) {
            const QByteArray own = "[" + adminPid.toLatin1() + "]";
            for (const QByteArray& line : log.readAll().split('\n'))
                if ((line.contains("LOG:  statement: ") || line.contains("LOG:  execute ")) && !line.contains(own)) ++statements;
        }
        stats.Value(QStringLiteral("ALTER SYSTEM RESET log_statement"), true);
        stats.Value(QStringLiteral("SELECT pg_reload_conf()"), true);
        if (done > 0) f.statementsPerCall = double(statements) / done;
    }
    return f;
}
