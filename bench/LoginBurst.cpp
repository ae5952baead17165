#include "LoginBurst.h"
#include "ServerRequests.h"
#include "Transport.h"
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

double Ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

double P99(std::vector<double> ms) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, size_t(0.99 * double(ms.size())))];
}

const QString Users[] = {QStringLiteral("admin"), QStringLiteral("analista"), QStringLiteral("auditor")};

// Everyone waits here until the round starts.
class TStartLine {
public:
    void Wait(int round) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [&] { return m_round >= round; });
    }
    void Go(int round) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_round = round;
        }
        m_cv.notify_all();
    }
private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_round = 0;
};

}  // namespace

TLoginBurstFigures MeasureLoginBurst(const QString& address, const QString& password, int clients, int rounds, int otherSessions) {
    TLoginBurstFigures f;
    std::mutex mutex;
    std::vector<double> logins, others;
    const auto error = [&](const QString& what) {
        std::lock_guard<std::mutex> lock(mutex);
        ++f.errors;
        if (f.firstError.isEmpty()) f.firstError = what.left(200);
    };

    // The other sessions, opened before the bursts.
    std::vector<std::unique_ptr<ITransport>> otherTransports;
    QStringList tokens;
    for (int i = 0; i < otherSessions; ++i) {
        otherTransports.push_back(MakeHttpTransport(address));
        ITransport& t = *otherTransports.back();
        const TRpcResponse login = t.Call({QStringLiteral("IniciarSesion"), QString(), LoginArgs<QCborArray>(QStringLiteral("admin"), password)});
        if (!login.Ok()) {
            error(login.error->message);
            return f;
        }
        const QString token = login.result.toString();
        server_requests::TProgramStart start;
        start.userType = QStringLiteral("C");
        t.Call({QStringLiteral("ProgramLogin"), token, server_requests::ProgramLoginArgs<QCborArray>(token, QStringLiteral("admin"), start)});
        tokens << token;
    }
    const QCborArray fiveLines = server_requests::GetRecordsArgs(
        QStringLiteral("DtsPTemporal"),
        QStringLiteral("SELECT COD_RANG, SEC_RANG, VAL_ALOJ FROM NM_RANHO WHERE COD_EMPR = 1 ORDER BY COD_RANG, SEC_RANG LIMIT 5"));

    std::atomic<bool> bursting{false}, done{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < otherSessions; ++i)
        threads.emplace_back([&, i] {
            ITransport& t = *otherTransports[size_t(i)];
            std::vector<double> mine;
            for (int n = 0; !done; ++n) {
                const bool timed = bursting;
                QElapsedTimer one;
                one.start();
                try {
                    const TRpcResponse r = n % 2 ? t.Call({QStringLiteral("AS_GetRecords"), tokens[i], fiveLines})
                                                 : t.Call({QStringLiteral("BuscarFechaServidor"), tokens[i], {}});
                    if (!r.Ok()) error(r.error->message);
                } catch (const std::exception& e) {
                    error(QString::fromUtf8(e.what()));
                }
                if (timed) mine.push_back(Ms(one));   // begun during a burst
                QThread::msleep(2);
            }
            std::lock_guard<std::mutex> lock(mutex);
            others.insert(others.end(), mine.begin(), mine.end());
        });

    // The clients, each with its connection, all starting a round together.
    TStartLine start;
    std::atomic<int> finished{0};
    std::vector<std::thread> burst;
    for (int i = 0; i < clients; ++i)
        burst.emplace_back([&, i] {
            std::unique_ptr<ITransport> t = MakeHttpTransport(address);
            const QString user = Users[i % 3];
            std::vector<double> mine;
            for (int round = 1; round <= rounds; ++round) {
                start.Wait(round);
                QElapsedTimer one;
                one.start();
                try {
                    const TRpcResponse r = t->Call({QStringLiteral("IniciarSesion"), QString(), LoginArgs<QCborArray>(user, password)});
                    if (!r.Ok()) error(r.error->message);
                } catch (const std::exception& e) {
                    error(QString::fromUtf8(e.what()));
                }
                mine.push_back(Ms(one));
                ++finished;
            }
            std::lock_guard<std::mutex> lock(mutex);
            logins.insert(logins.end(), mine.begin(), mine.end());
        });
    QThread::msleep(300);   // connections made, small calls running
    for (int round = 1; round <= rounds; ++round) {
        bursting = true;
        start.Go(round);
        while (finished < round * clients) QThread::msleep(1);
        bursting = false;
        QThread::msleep(200);
    }
    for (std::thread& t : burst) t.join();
    done = true;
    for (std::thread& t : threads) t.join();
    f.logins = static_cast<long long>(logins.size());
    f.others = static_cast<long long>(others.size());
    f.loginP99Ms = P99(logins);
    f.otherP99Ms = P99(others);
    return f;
}
