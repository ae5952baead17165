#pragma once
// What the load figures share: the server process on a free port (through
// the tests' launcher), its memory, an admin statement on PostgreSQL, and
// the mix of calls many sessions make (log-in, program start, range fetch,
// place names, own-line changes, log-out). Included by one benchmark
// program each.
#include "ServerProcess.h"
#include "ServerRequests.h"
#include "Transport.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace {

const QString Password = QStringLiteral("clave-carga");
// Session i works on COD_RANG 100 + i, both where Prepare inserts and where Session reads; 200
// sessions take 100 to 299.
const int FirstRange = 100;
// Counts the detail lines, SEC_RANG 2 to 6; the heading row with SEC_RANG 1 comes on top, hence
// the + 1 in Prepare.
const int LinesPerRange = 5;

struct TSettings {
    int sessions = 200;
    int seconds = 60;
    int thinkMs = 100;   // pause between two calls of one session
    int rounds = 5;      // fetch + names + change per log-in
    // main tests for "pg" and "sqlite"; another word, such as this one, runs both engines.
    QString engine = QStringLiteral("both");
    QStringList serverArgs;   // after --: handed to zuldar-server
};

double Ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// The field name must include its colon, as in "VmRSS:". A line "VmRSS:   12345 kB" loses that
// prefix, is trimmed and split at the blank, and gives 12345. The result is -1 when the process is
// gone or has no such line.
qint64 StatusKb(qint64 pid, const char* field) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Runs one statement on a short-lived connection; a failure to open or to execute is printed and
// gives false. The host comes from the URL's host= query parameter, and the port is 5432 when the
// URL has none.
bool PgAdmin(const QString& url, const QString& sql) {
    bool ok = false;
    {
        QUrl u(url);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("carga-admin"));
        db.setHostName(QUrlQuery(u).queryItemValue(QStringLiteral("host")));
        db.setPort(u.port(5432));
        db.setUserName(u.userName());
        // The path of the URL is "/name"; mid(1) drops the slash.
        db.setDatabaseName(u.path().mid(1));
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(sql);
            if (!ok) std::fprintf(stderr, "%s\n", q.lastError().text().toUtf8().constData());
        } else {
            std::fprintf(stderr, "%s\n", db.lastError().text().toUtf8().constData());
        }
        db.close();
    }
    // Qt wants no QSqlDatabase or QSqlQuery left on a connection when its name is removed, and
    // warns that it is still in use otherwise. The inner block above exists to end both objects
    // first.
    QSqlDatabase::removeDatabase(QStringLiteral("carga-admin"));
    return ok;
}

// The server on `db` with the demo set, on a free port (or the given one).
// ZULDAR_BENCH_SERVER names another build of the server to measure.
bool StartBenchServer(TServerProcess& server, const QString& db, const QStringList& extra, int fixedPort = 0) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZULDAR_DEMO_PASSWORD"), Password);
    server.SetProgram(qEnvironmentVariable("ZULDAR_BENCH_SERVER"));
    server.Process().setStandardErrorFile(QProcess::nullDevice());
    return server.Launch(DemoServerArgs(db, fixedPort) + extra, env) > 0;
}

// Stopped as systemd stops it, with the time a loaded server may take.
const int StopMs = 40000;

// ProgramLogin as a client of the rate scale.
server_requests::TProgramStart ClientStart() {
    server_requests::TProgramStart s;
    s.userType = QStringLiteral("C");
    return s;
}

// A session of `user` in the rate scale's program: its token, or empty.
QString OpenSession(ITransport& t, const QString& user) {
    const TRpcResponse login = t.Call({QStringLiteral("IniciarSesion"), QString(), LoginArgs<QCborArray>(user, Password)});
    if (!login.Ok()) return QString();
    const QString token = login.result.toString();
    const TRpcResponse p = t.Call({QStringLiteral("ProgramLogin"), token, server_requests::ProgramLoginArgs<QCborArray>(token, user, ClientStart())});
    return p.Ok() && p.result.toInteger() == 0 ? token : QString();
}

// Samples of one call name. A failed attempt leaves its latency here too, so the size of ms is the
// number of attempts. An update refused as a conflict counts in conflicts and not in errors.
struct TCallStats {
    std::vector<double> ms;
    quint64 errors = 0, conflicts = 0;
};

class TLoad {
public:
    TLoad(QString address, const TSettings& s) : m_address(std::move(address)), m_s(s) {}

    // One range per session, of company 1, with its lines.
    bool Prepare() {
        auto t = MakeHttpTransport(m_address);
        const QString token = OpenSession(*t, QStringLiteral("admin"));
        if (token.isEmpty()) return false;
        QCborArray delta;
        const QDateTime now = QDateTime::currentDateTime();
        for (int r = 0; r < m_s.sessions; ++r)
            for (int sec = 1; sec <= LinesPerRange + 1; ++sec) {
                QCborMap n{{QStringLiteral("ACT_HORA"), QCborValue(now)}, {QStringLiteral("ACT_ESTA"), QStringLiteral("A")},
                           {QStringLiteral("COD_EMPR"), 1}, {QStringLiteral("COD_RANG"), FirstRange + r},
                           {QStringLiteral("SEC_RANG"), sec}};
                if (sec == 1) {
                    n.insert(QStringLiteral("NOM_ALOJ"), QStringLiteral("Rango de carga %1").arg(r));
                    n.insert(QStringLiteral("VAL_INIC"), 1000.0);
                } else {
                    n.insert(QStringLiteral("TIP_CIUD"), QStringLiteral("P"));
                    n.insert(QStringLiteral("COD_PAIS"), 170);
                    n.insert(QStringLiteral("COD_DPTO"), sec == 2 ? 5 : 11);
                    n.insert(QStringLiteral("COD_MPIO"), 1);
                    n.insert(QStringLiteral("VAL_ALOJ"), 100.0 * sec);
                }
                delta << server_requests::InsertChange(n);
            }
        const TRpcResponse r =
            t->Call({QStringLiteral("AS_ApplyUpdates"), token, server_requests::ApplyUpdatesArgs(QStringLiteral("DtsPNmRanho"), QString(), delta)});
        const QCborArray errors = r.Ok() ? r.result.toMap().value(QStringLiteral("errors")).toArray() : QCborArray();
        if (!r.Ok() || !errors.isEmpty()) {
            std::fprintf(stderr, "preparación: %s\n",
                         (r.Ok() ? errors.at(0).toMap().value(QStringLiteral("message")).toString() : r.error->message).toUtf8().constData());
            return false;
        }
        t->Call({QStringLiteral("CerrarSesion"), token, {}});
        return true;
    }

    void Run(qint64 serverPid) {
        Run([serverPid] { return StatusKb(serverPid, "VmRSS:"); }, {});
    }

    // rss: the servers' memory now; tick: called every 200 ms with the time run.
    void Run(const std::function<qint64()>& rss, const std::function<void(qint64)>& tick) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        std::vector<std::map<QString, TCallStats>> stats(static_cast<size_t>(m_s.sessions));
        QElapsedTimer wall;
        wall.start();
        for (int i = 0; i < m_s.sessions; ++i)
            threads.emplace_back([this, i, &stop, &stats] { Session(i, stop, stats[static_cast<size_t>(i)]); });
        qint64 peak = 0;
        while (wall.elapsed() < qint64(m_s.seconds) * 1000) {
            QThread::msleep(200);
            peak = std::max(peak, rss());
            if (tick) tick(wall.elapsed());
        }
        stop = true;
        for (std::thread& t : threads) t.join();
        const double elapsed = wall.nsecsElapsed() / 1e9;
        std::map<QString, TCallStats> all;
        for (const auto& s : stats)
            for (const auto& [call, st] : s) {
                TCallStats& a = all[call];
                a.ms.insert(a.ms.end(), st.ms.begin(), st.ms.end());
                a.errors += st.errors;
                a.conflicts += st.conflicts;
            }
        quint64 total = 0, errors = 0, conflicts = 0;
        std::printf("  %-16s %9s %8s %9s %9s %9s\n", "call", "calls", "errors", "p50 ms", "p99 ms", "max ms");
        for (auto& [call, st] : all) {
            std::sort(st.ms.begin(), st.ms.end());
            auto pct = [&](double p) { return st.ms.empty() ? 0.0 : st.ms[std::min(st.ms.size() - 1, size_t(p * double(st.ms.size())))]; };
            std::printf("  %-16s %9zu %8llu %9.2f %9.2f %9.2f\n", call.toUtf8().constData(), st.ms.size(),
                        static_cast<unsigned long long>(st.errors), pct(0.50), pct(0.99), st.ms.empty() ? 0.0 : st.ms.back());
            total += st.ms.size();
            errors += st.errors;
            conflicts += st.conflicts;
        }
        std::vector<double> every;
        for (const auto& [call, st] : all) every.insert(every.end(), st.ms.begin(), st.ms.end());
        std::sort(every.begin(), every.end());
        auto at = [&](double p) { return every.empty() ? 0.0 : every[std::min(every.size() - 1, size_t(p * double(every.size())))]; };
        std::printf("  %-16s %9zu %8llu %9.2f %9.2f %9.2f\n", "(all)", every.size(), static_cast<unsigned long long>(errors), at(0.50),
                    at(0.99), every.empty() ? 0.0 : every.back());
        std::printf("  %llu calls in %.1f s: %.0f per second; %llu errors, %llu conflicts\n", static_cast<unsigned long long>(total),
                    elapsed, double(total) / elapsed, static_cast<unsigned long long>(errors), static_cast<unsigned long long>(conflicts));
        for (const QString& e : m_firstErrors) std::printf("    error: %s\n", e.toUtf8().constData());
        peakKb = std::max(peak, rss());
    }

    // Lines whose stored value is not the last one their session saw
    // applied: a write lost although it was answered as applied.
    int LostWrites() {
        auto t = MakeHttpTransport(m_address);
        const QString token = OpenSession(*t, QStringLiteral("admin"));
        if (token.isEmpty()) return -1;
        const TRpcResponse r = t->Call(
            {QStringLiteral("AS_GetRecords"), token,
             server_requests::GetRecordsArgs(
                 QStringLiteral("DtsPTemporal"),
                 QStringLiteral("SELECT COD_RANG, SEC_RANG, VAL_ALOJ FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG >= %1").arg(FirstRange))});
        if (!r.Ok()) {
            std::fprintf(stderr, "comprobación: %s\n", r.error->message.toUtf8().constData());
            return -1;
        }
        std::map<std::pair<int, int>, double> stored;
        for (const QCborValue& row : r.result.toMap().value(QStringLiteral("rows")).toArray())
            stored[{int(row.toArray().at(0).toInteger()), int(row.toArray().at(1).toInteger())}] = row.toArray().at(2).toDouble();
        int lost = 0;
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [line, value] : m_lastApplied)
            if (!stored.count(line) || std::abs(stored[line] - value) > 0.001) ++lost;
        return lost;
    }

    // In kB, set at the end of Run; it stays 0 if no reading succeeded.
    qint64 peakKb = 0;

private:
    // Session threads call this at the same time, hence the lock. It keeps the first 8 messages,
    // cut to 200 characters, so a server that fails constantly does not make the list grow.
    void Note(const QString& call, const QString& message) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_firstErrors.size() < 8) m_firstErrors << call + QStringLiteral(": ") + message.left(200);
    }

    void Session(int index, std::atomic<bool>& stop, std::map<QString, TCallStats>& stats) {
        std::unique_ptr<ITransport> t;
        try {
            t = MakeHttpTransport(m_address);
        } catch (const std::exception& e) {
            Note(QStringLiteral("conexión"), QString::fromUtf8(e.what()));
            return;
        }
        std::mt19937 rng(static_cast<unsigned>(index));
        const QString user = index % 2 ? QStringLiteral("analista") : QStringLiteral("admin");
        const int range = FirstRange + index;
        // Sessions start spread over the first second, as people arrive.
        QThread::msleep(static_cast<unsigned long>(rng() % 1000u));
        auto pause = [&] {
            if (m_s.thinkMs > 0) QThread::msleep(static_cast<unsigned long>(m_s.thinkMs / 2 + int(rng() % unsigned(m_s.thinkMs))));
        };
        // One timed call; false on a transport failure or an error answer.
        auto call = [&](const QString& name, const QString& session, const QCborArray& args, TRpcResponse& out) {
            QElapsedTimer one;
            one.start();
            bool ok = true;
            try {
                out = t->Call({name, session, args});
                ok = out.Ok();
                if (!ok) Note(name, out.error->message);
            } catch (const std::exception& e) {
                ok = false;
                Note(name, QString::fromUtf8(e.what()));
            }
            TCallStats& s = stats[name];
            s.ms.push_back(Ms(one));
            if (!ok) ++s.errors;
            pause();
            return ok;
        };
        const QString detail = QStringLiteral(
            "SELECT ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, TIP_CIUD, COD_PAIS, COD_DPTO, COD_MPIO, COD_LOCA, VAL_ALOJ, SEC_RANG, COD_RANG "
            "FROM NM_RANHO WHERE COD_EMPR = :P_COD_EMPR AND COD_RANG = :P_COD_RANG AND SEC_RANG > :P_SEC_RANG");
        const QCborMap params{{QStringLiteral("P_COD_EMPR"), 1}, {QStringLiteral("P_COD_RANG"), range}, {QStringLiteral("P_SEC_RANG"), 1}};
        while (!stop) {
            TRpcResponse r;
            if (!call(QStringLiteral("IniciarSesion"), QString(), LoginArgs<QCborArray>(user, Password), r)) continue;
            const QString token = r.result.toString();
            if (!call(QStringLiteral("ProgramLogin"), token, server_requests::ProgramLoginArgs<QCborArray>(token, user, ClientStart()), r) ||
                r.result.toInteger() != 0)
                continue;
            for (int round = 0; round < m_s.rounds && !stop; ++round) {
                if (!call(QStringLiteral("AS_GetRecords"), token, server_requests::GetRecordsArgs(QStringLiteral("DtsPNmRanhoDet"), detail, params), r))
                    break;
                const QCborMap packet = r.result.toMap();
                const QCborArray rows = packet.value(QStringLiteral("rows")).toArray();
                if (rows.isEmpty()) break;
                QCborArray places;
                for (const QCborValue& row : rows) {
                    const QCborArray v = row.toArray();
                    places << server_requests::PlaceCodes(v.at(5), v.at(6), v.at(7));
                }
                call(QStringLiteral("DiviPolLote"), token, ArgsAt<QCborArray>(call_args::RequestSize, {{call_args::Request, places}}), r);
                // The session's own line: its first.
                const QCborMap old = server_requests::PacketRow(packet, 0);
                const double value = double(rng() % 100000) / 100.0;
                const QCborMap changed{{QStringLiteral("VAL_ALOJ"), value},
                                       {QStringLiteral("ACT_HORA"), QCborValue(QDateTime::currentDateTime())},
                                       {QStringLiteral("ACT_ESTA"), QStringLiteral("M")}};
                const QCborArray delta{server_requests::UpdateChange(old, changed)};
                if (call(QStringLiteral("AS_ApplyUpdates"), token, server_requests::ApplyUpdatesArgs(QStringLiteral("DtsPNmRanhoDet"), detail, delta), r)) {
                    const QCborArray errors = r.result.toMap().value(QStringLiteral("errors")).toArray();
                    if (errors.isEmpty() && r.result.toMap().value(QStringLiteral("applied")).toInteger() == 1) {
                        std::lock_guard<std::mutex> lock(m_mutex);
                        m_lastApplied[{range, int(rows.at(0).toArray().at(10).toInteger())}] = value;
                    }
                    if (!errors.isEmpty()) {
                        const QCborMap e = errors.at(0).toMap();
                        if (e.value(QStringLiteral("kind")).toString() == QLatin1String("conflict")) {
                            ++stats[QStringLiteral("AS_ApplyUpdates")].conflicts;
                        } else {
                            ++stats[QStringLiteral("AS_ApplyUpdates")].errors;
                            Note(QStringLiteral("AS_ApplyUpdates"), e.value(QStringLiteral("message")).toString());
                        }
                    }
                }
            }
            call(QStringLiteral("CerrarSesion"), token, {}, r);
        }
    }

    QString m_address;
    TSettings m_s;
    std::mutex m_mutex;
    QStringList m_firstErrors;
    std::map<std::pair<int, int>, double> m_lastApplied;   // by range and line: the value of its last applied change
};

}  // namespace
