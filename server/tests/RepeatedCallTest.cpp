// Calls that arrive twice: a write repeated with its id runs once and gets
// the first answer, in the process, after a restart and over HTTP through a
// connection that loses the request or its answer.
#include "ServerFixture.h"
#include "ServerRequests.h"
#include "ServerTestOptions.h"
#include "Transport.h"
#include <QCborStreamReader>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <atomic>
#include <mutex>
#include <thread>

namespace {

// Used by two of the writes: InsertLine passes it as the statement whose rows are changed, and the
// rates call passes it as the first element of its array.
const QString Detail = QStringLiteral("SELECT ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_RANG, SEC_RANG, TIP_CIUD, VAL_ALOJ "
                                      "FROM NM_RANHO WHERE COD_EMPR = :P_COD_EMPR AND COD_RANG = :P_COD_RANG");

// ACT_HORA takes the time of the call, so two calls with the same sec can give different
// arguments. A repeat must therefore send the array built the first time, not one built again.
QCborArray InsertLine(int sec) {
    const QCborMap row{{QStringLiteral("ACT_USUA"), QStringLiteral("admin")}, {QStringLiteral("ACT_HORA"), QCborValue(ServerNow())},
                       {QStringLiteral("ACT_ESTA"), QStringLiteral("A")},     {QStringLiteral("COD_EMPR"), 1},
                       {QStringLiteral("COD_RANG"), 4},                       {QStringLiteral("SEC_RANG"), sec},
                       {QStringLiteral("TIP_CIUD"), QStringLiteral("P")},     {QStringLiteral("VAL_ALOJ"), 10.5}};
    return server_requests::ApplyUpdatesArgs(QStringLiteral("DtsPNmRanhoDet"), Detail, QCborArray{server_requests::InsertChange(row)});
}

// A writing call, and how much of what it writes is in the database.
struct TWrite {
    // Also becomes part of the call ids, so it must differ between the writes of one test: all of
    // them run in the same session.
    const char* name;
    QString call;
    QCborArray args;
    QString effect;   // a number that grows with each run
};

// The order counts, as one test takes the rates call by its index, 2. The effects move
// differently: apply counts its own row, from 0 to 1, while group and rates change a stored value
// again on a further run with the same arguments.
std::vector<TWrite> Writes() {
    return {
        {"apply", QStringLiteral("AS_ApplyUpdates"), InsertLine(500),
         QStringLiteral("SELECT COUNT(*) FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 4 AND SEC_RANG = 500")},
        {"group", QStringLiteral("EjecutarSQL"),
         {QCborArray{QStringLiteral("UPDATE NM_RANHO SET VAL_INIC = VAL_INIC + 1 WHERE COD_EMPR = 1 AND SEC_RANG = 1 AND COD_RANG = 2")},
          QCborValue(), QString(), QCborMap()},
         QStringLiteral("SELECT VAL_INIC FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 2 AND SEC_RANG = 1")},
        {"rates", QStringLiteral("ActualiarRegistros"),
         {QCborArray{Detail, 0, 100, 1, 1, 1}, QCborValue(), QString()},
         QStringLiteral("SELECT SUM(VAL_ALOJ) FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 1")},
    };
}

// A server in the process on a fresh demo database of one engine.
class RepeatedCallTest : public ::testing::TestWithParam<std::string> {
protected:
    // Only the url depends on the engine, and it must be set before Restart() builds a server from
    // it. A skipped test returns before that, with server still null, which TearDown accepts.
    void SetUp() override {
        TestCoreApp();
        if (Pg()) {
            if (TTestPostgres::ClusterUri().isEmpty()) GTEST_SKIP() << "ZULDAR_TEST_PG no está definido";
            pg = std::make_unique<TTestPostgres>(QStringLiteral("zuldar_rep"));
            ASSERT_TRUE(pg->Created());
            url = pg->Uri();
        } else {
            url = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("zuldar.db"));
        }
        Restart();
    }
    void TearDown() override {
        // The server goes before the PostgreSQL database it was opened on.
        server.reset();
        pg.reset();
    }
    bool Pg() const { return GetParam() == "pg"; }
    // The same database under a new server, as after a restart.
    void Restart() {
        // Destroyed first on purpose: assigning the new server alone would build it while the old
        // one was still alive on the same database.
        server.reset();
        server = std::make_unique<TZuldarServer>(TestServerOptions(url, DemoPassword));
        server->Open();
    }
    // Calls Handle directly, with no HTTP between, so the test alone decides whether a call is
    // repeated. An empty id stands for a call without one.
    TRpcResponse CallWithId(const QString& call, const QCborArray& args, const QString& session, const QString& id = QString()) {
        TRpcRequest r{call, session, args};
        r.id = id;
        TRpcContext ctx;
        ctx.peerAddress = QStringLiteral("127.0.0.1");
        return server->Handle(r, ctx);
    }
    TRpcResponse Call(const QString& call, const QCborArray& args, const QString& session) { return CallWithId(call, args, session); }
    // Log-in, program log-in and company 1, as a screen does.
    QString Open(const QString& user) {
        // Each call logs in anew, so a second Open for the same user gives the other session that
        // the id tests need.
        const QString token = Call(QStringLiteral("IniciarSesion"), LoginArgs<QCborArray>(user, DemoPassword), QString()).result.toString();
        const QCborArray start = server_requests::ProgramLoginArgs<QCborArray>(
            token, user, {.userType = QStringLiteral("C"), .clientAddress = QStringLiteral("127.0.0.1")});
        EXPECT_EQ(Call(QStringLiteral("ProgramLogin"), start, token).result.toInteger(), 0);
        EXPECT_TRUE(Call(QStringLiteral("AsignaEmpresa"), AssignCompanyArgs<QCborArray>(1), token).Ok());
        return token;
    }
    // Reads on the trusted connection, outside the sessions under test. A query without rows gives
    // an invalid QVariant, which Count and Effect turn into 0.
    QVariant Scalar(const QString& sql) {
        QSqlQuery q = Exec(server->Core().Db().Trusted(), sql);
        return q.next() ? q.value(0) : QVariant();
    }
    qint64 Count(const QString& sql) { return Scalar(sql).toLongLong(); }
    double Effect(const TWrite& w) { return Scalar(w.effect).toDouble(); }
    TServerCore& Core() { return server->Core(); }

    // Declared before the server and so destroyed after it: the SQLite file lies in this
    // directory.
    QTemporaryDir dir;
    QString url;
    std::unique_ptr<TTestPostgres> pg;
    std::unique_ptr<TZuldarServer> server;
};

INSTANTIATE_TEST_SUITE_P(Engines, RepeatedCallTest, ::testing::Values("sqlite", "pg"),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

// The arguments are compared as CBOR bytes, so a changed type or order counts as a difference too.
// The ASSERT leaves only this helper; the calling test goes on.
void ExpectSameAnswer(const TRpcResponse& a, const TRpcResponse& b, const char* what) {
    ASSERT_TRUE(a.Ok() && b.Ok()) << what << ": " << (b.error ? b.error->message.toStdString() : std::string());
    EXPECT_EQ(a.result, b.result) << what;
    EXPECT_EQ(QCborValue(a.args).toCbor(), QCborValue(b.args).toCbor()) << what;
}

// Each write goes through the same steps: a first run, a repeat, a repeat after a restart, misuse
// of the id, another session and no id at all. The variable once holds the effect that must stand
// still while nothing may run.
TEST_P(RepeatedCallTest, AWriteRepeatedWithItsIdRunsOnceAndGetsTheFirstAnswer) {
    const QString token = Open(QStringLiteral("admin"));
    for (const TWrite& w : Writes()) {
        const double before = Effect(w);
        const QString id = QStringLiteral("llamada-%1").arg(QString::fromLatin1(w.name));
        const TRpcResponse first = CallWithId(w.call, w.args, token, id);
        ASSERT_TRUE(first.Ok()) << w.name;
        // Group and rates answer with an integer, where 0 is success and the third argument
        // carries the message. The result of apply is a map, so it counts as 0 here and its effect
        // is checked below.
        ASSERT_EQ(first.result.isInteger() ? first.result.toInteger() : 0, 0) << w.name << ": " << first.args.at(2).toString().toStdString();
        double once = Effect(w);
        // Without a visible change here, the later comparisons with once would prove nothing.
        ASSERT_NE(once, before) << w.name;
        ExpectSameAnswer(first, CallWithId(w.call, w.args, token, id), w.name);
        // The new server shares no memory with the old one, so this repeat can only be answered
        // from what the database kept.
        Restart();
        ExpectSameAnswer(first, CallWithId(w.call, w.args, token, id), w.name);
        EXPECT_EQ(Effect(w), once) << w.name;
        if (w.call == QLatin1String("EjecutarSQL")) {
            // Not run again, not even to be rolled back: no log number is lost.
            const TRpcResponse next = CallWithId(w.call, w.args, token, id + QStringLiteral("-siguiente"));
            // The log number comes back in the map of the fourth argument, for which the group
            // write passes an empty map.
            const auto number = [](const TRpcResponse& r) { return r.args.at(3).toMap().value(QStringLiteral("RMT_LOGB")).toInteger(); };
            // If the first run got number 7, this one must get 8. Had either repeat taken a
            // number, even in a transaction rolled back later, it would be 9 or more.
            EXPECT_EQ(number(next), number(first) + 1);
            // The new id made the update run again, so the expected value moves with it.
            once = Effect(w);
        }

        // The id with other arguments, or for another call, is refused and runs nothing.
        QCborArray other = w.args;
        // Changes a copy; w.args stays as sent, since the calls further down use it again.
        other[other.size() - 1] = QStringLiteral("otro");
        // The second pair is a log-out under the id of a write. If it were carried out, the
        // session would end and the calls that follow with this token would fail.
        for (const auto& [call, args] : {std::make_pair(w.call, other), std::make_pair(QStringLiteral("CerrarSesion"), QCborArray())}) {
            const TRpcResponse refused = CallWithId(call, args, token, id);
            ASSERT_FALSE(refused.Ok()) << w.name;
            EXPECT_EQ(refused.error->code, QStringLiteral("args")) << w.name;
            // The refusal names the id, so the caller can tell which call it is about.
            EXPECT_TRUE(refused.error->message.contains(id)) << refused.error->message.toStdString();
        }
        EXPECT_EQ(Effect(w), once) << w.name;
        // Ids are the session's own: another session's same id is another call.
        const QString second = Open(QStringLiteral("admin"));
        // Apply is left out because its row, SEC_RANG 500, is already there. The other two change
        // their number again on a second run.
        if (w.call != QLatin1String("AS_ApplyUpdates")) {
            EXPECT_TRUE(CallWithId(w.call, w.args, second, id).Ok()) << w.name;
            EXPECT_NE(Effect(w), once) << w.name;
        }
        // Without an id every call runs.
        if (w.call != QLatin1String("AS_ApplyUpdates")) {
            // Measured anew, since the call of the second session has just moved the effect away
            // from once.
            const double now = Effect(w);
            Call(w.call, w.args, token);
            EXPECT_NE(Effect(w), now) << w.name;
        }
    }
    // Logging out twice: the repeat gets its answer though the session is gone.
    const TRpcResponse out = CallWithId(QStringLiteral("CerrarSesion"), {}, token, QStringLiteral("fin"));
    // The first call ended the session, so this repeat is answered only if the kept answer is
    // found before the missing session is refused.
    ExpectSameAnswer(out, CallWithId(QStringLiteral("CerrarSesion"), {}, token, QStringLiteral("fin")), "logout");
    // A new id has no kept answer, so the closed session shows.
    EXPECT_EQ(CallWithId(QStringLiteral("CerrarSesion"), {}, token, QStringLiteral("otra")).error->code, QStringLiteral("session"));
}

// Repeats that come while the first run still writes: one of them writes,
// every one gets its answer.
TEST_P(RepeatedCallTest, RepeatsArrivingTogetherWriteOnce) {
    // All six threads use one session and one id, and the server has to let one of them write
    // while the others wait for its answer.
    const QString token = Open(QStringLiteral("admin"));
    for (const TWrite& w : Writes()) {
        const double before = Effect(w);
        // Sized before the threads start, so each thread writes its own element and the vector
        // never moves under them; no lock is needed.
        std::vector<TRpcResponse> answers(6);
        std::vector<std::thread> threads;
        for (TRpcResponse& a : answers)
            threads.emplace_back([&] { a = CallWithId(w.call, w.args, token, QStringLiteral("juntas-%1").arg(QString::fromLatin1(w.name))); });
        // The answers may be read only after all threads have ended.
        for (std::thread& t : threads) t.join();
        // The first answer is compared with itself as well, which checks that it succeeded.
        for (const TRpcResponse& a : answers) ExpectSameAnswer(answers.front(), a, w.name);
        const double after = Effect(w);
        // One run: the one row, or as far as one more run goes from there.
        if (w.call == QLatin1String("AS_ApplyUpdates")) {
            // The row did not exist before, so the count is the number of runs that wrote it.
            EXPECT_EQ(after, 1) << w.name;
        } else {
            // One more run under a new id measures what a single run adds. If VAL_INIC goes from 3
            // to 4 and then to 5, both steps are 1. Had two of the six calls run, it would go 3,
            // 5, 6, and the steps 1 and 2 would differ.
            ASSERT_TRUE(CallWithId(w.call, w.args, token, QStringLiteral("una-mas-%1").arg(QString::fromLatin1(w.name))).Ok());
            EXPECT_DOUBLE_EQ(Effect(w) - after, after - before) << w.name;
        }
    }
}

TEST_P(RepeatedCallTest, KeptAnswersExpireAndNoClientStatementReadsThem) {
    const QString token = Open(QStringLiteral("admin"));
    // Index 2 is the rates call, which can run again with the same arguments and still change its
    // number, as the end of the expiry check needs.
    const TWrite w = Writes().at(2);
    ASSERT_TRUE(CallWithId(w.call, w.args, token, QStringLiteral("guardada")).Ok());
    ASSERT_TRUE(CallWithId(w.call, w.args, token, QStringLiteral("guardada")).Ok());
    // The line breaks on both sides make the whole line match, so a value such as 10 does not pass
    // for 1. Two calls with one id are one repeat.
    EXPECT_TRUE(server->MetricsText().contains("\nzuldar_repeated_calls_total 1\n")) << server->MetricsText().toStdString();
    // One row for the two calls; the calls made by Open, sent without an id, left none.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_LLAMA")), 1);
    // Kept ten minutes, then gone: the id is free again.
    const QDateTime utc = WallClock(QDateTime::currentDateTimeUtc());
    // The time is passed in, so nothing has to wait. Nine and eleven minutes leave a minute on
    // either side of the limit for the time the test itself takes. The result is the number of
    // answers dropped.
    EXPECT_EQ(Core().DropExpiredAnswers(utc.addSecs(9 * 60)), 0);
    EXPECT_EQ(Core().DropExpiredAnswers(utc.addSecs(11 * 60)), 1);
    const double once = Effect(w);
    ASSERT_TRUE(CallWithId(w.call, w.args, token, QStringLiteral("guardada")).Ok());
    // With its answer dropped, the id no longer holds the call back and the write runs again.
    EXPECT_NE(Effect(w), once);

    // Two spellings, one in capitals with a star and one in small letters with a named column, so
    // the refusal cannot hang on letter case or on the column list.
    for (const char* sql : {"SELECT * FROM GN_LLAMA", "select res_llam from gn_llama"}) {
        const TRpcResponse r = Call(QStringLiteral("AS_GetRecords"), {QStringLiteral("DtsPTemporal"), QString::fromLatin1(sql), QCborMap()}, token);
        EXPECT_FALSE(r.Ok()) << sql;
    }
    if (Pg()) {
        // Checks the grants in the database itself, apart from the refusal by the server above.
        for (const char* role : {"zuldar_lector", "zuldar_escritor", "zuldar_proceso"})
            EXPECT_FALSE(Scalar(QStringLiteral("SELECT has_table_privilege('%1', 'gn_llama', 'SELECT')").arg(QString::fromLatin1(role))).toBool())
                << role;
    }
    // An id longer than the envelope allows is refused.
    const TRpcResponse tooLong = CallWithId(w.call, w.args, token, QString(MaxCallIdLength + 1, QLatin1Char('x')));
    // One character over MaxCallIdLength, the smallest length that must be refused.
    ASSERT_FALSE(tooLong.Ok());
    EXPECT_EQ(tooLong.error->code, QStringLiteral("args"));
}

// ---------------------------------------------------------------- over HTTP

// Between the client and the server: passes requests and answers on, but
// loses the first `times` requests (closing the connection before sending
// them on) or their answers (closing it once the server has answered).
class TLosingProxy {
public:
    enum class TLose { Request, Answer };
    // The port is left at 0 so the system picks a free one, which getsockname then reads back. If
    // any step fails, Port() stays 0 and no thread starts; the test checks for that. The thread is
    // started last, once the port is known.
    TLosingProxy(int serverPort, TLose lose, int times) : m_serverPort(serverPort), m_lose(lose), m_left(times) {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_listener, 16) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_accepting = std::thread([this] { Accept(); });
    }
    // The order matters. The flag stops the loops and shutdown wakes threads blocked in recv. The
    // accepting thread is joined first, so m_connections no longer grows while it is walked. The
    // lock is released before the joins, because Serve takes it on its way out. The listener is
    // closed when nobody polls it any more.
    ~TLosingProxy() {
        m_stop = true;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int fd : m_open) shutdown(fd, SHUT_RDWR);
        }
        if (m_accepting.joinable()) m_accepting.join();
        for (std::thread& t : m_connections) t.join();
        close(m_listener);
    }
    int Port() const { return m_port; }
    // The ids of the requests that came, in order.
    QStringList Ids() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_ids;
    }

private:
    void Accept() {
        while (!m_stop) {
            pollfd p{m_listener, POLLIN, 0};
            // Wakes every 50 ms to look at m_stop; a plain accept could block for ever and hang
            // the destructor.
            if (poll(&p, 1, 50) <= 0) continue;
            const int fd = accept(m_listener, nullptr, nullptr);
            if (fd < 0) continue;
            TimeOut(fd);
            // Held over both lines, so the descriptor is in m_open before Serve can remove it.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open << fd;
            m_connections.emplace_back([this, fd] { Serve(fd); });
        }
    }
    // Nothing here waits for ever.
    static void TimeOut(int fd) {
        // After ten seconds without progress recv or send fails, and the callers treat that like a
        // closed connection.
        const timeval limit{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    // Reads one HTTP message, head and body, into out. The body's length comes from
    // Content-Length, or is 0 without it: with the blank line at offset 100 and a length of 50, it
    // reads until 154 bytes are there. Returns false when the peer closes, on an error or at the
    // time limit, and out may then hold part of a message.
    static bool ReadMessage(int fd, QByteArray& out) {
        out.clear();
        char buf[8192];
        qsizetype headEnd = -1, length = 0;
        while (headEnd < 0 || out.size() < headEnd + 4 + length) {
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            out.append(buf, int(n));
            // The assignment inside the condition makes the header lines be searched once, when
            // the blank line is first seen.
            if (headEnd < 0 && (headEnd = out.indexOf("\r\n\r\n")) >= 0) {
                // Splitting at the line feed leaves a carriage return, which trimmed() removes.
                // Header names may come in any case, hence toLower; 15 is the length of
                // "content-length:".
                for (const QByteArray& line : out.left(headEnd).split('\n'))
                    if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
            }
        }
        return true;
    }
    static bool SendAll(int fd, const QByteArray& bytes) {
        for (qsizetype sent = 0; sent < bytes.size();) {
            // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to
            // a closed connection into an error instead of a SIGPIPE that would end the test
            // process.
            const ssize_t n = send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += n;
        }
        return true;
    }
    // Opens a connection of its own for each request and returns only once the whole answer has
    // arrived, so a lost answer belongs to a call the server has finished. An empty result means
    // failure.
    QByteArray Forward(const QByteArray& request) {
        const int up = socket(AF_INET, SOCK_STREAM, 0);
        TimeOut(up);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(quint16(m_serverPort));
        QByteArray answer;
        if (connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || !SendAll(up, request) || !ReadMessage(up, answer))
            answer.clear();
        close(up);
        return answer;
    }
    // Runs on a thread per client connection and takes requests until the client closes, something
    // fails or a loss is due. Every way out leads to the close at the end.
    void Serve(int fd) {
        QByteArray request;
        while (!m_stop && ReadMessage(fd, request)) {
            QCborStreamReader r(request.mid(request.indexOf("\r\n\r\n") + 4));
            const QCborMap envelope = QCborValue::fromCbor(r).toMap();
            bool lose;
            {
                // The count is shared by all connections, as a repeat may come over a new one.
                // With one loss to give, the first request takes it and the second passes. The id
                // is noted before the loss, so Ids() lists lost requests too.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_ids << envelope.value(QStringLiteral("id")).toString();
                lose = m_left > 0;
                if (lose) --m_left;
            }
            // Leaves before Forward, so the server never sees this request.
            if (lose && m_lose == TLose::Request) break;
            const QByteArray answer = Forward(request);
            // With an answer to lose, the server has already run the call; only the client is left
            // without word of it.
            if (lose || answer.isEmpty() || !SendAll(fd, answer)) break;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        // Removed and closed under one lock, so the destructor cannot shut down a descriptor
        // number that the system has already given to something else.
        m_open.removeAll(fd);
        close(fd);
    }

    int m_serverPort;
    TLose m_lose;
    // Losses still to give; read and lowered under m_mutex.
    int m_left;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    QList<int> m_open;
    QStringList m_ids;
    std::thread m_accepting;
    std::vector<std::thread> m_connections;
};

class RepeatedOverHttpTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        TestCoreApp();
        if (GetParam() == "pg") {
            if (TTestPostgres::ClusterUri().isEmpty()) GTEST_SKIP() << "ZULDAR_TEST_PG no está definido";
            pg = std::make_unique<TTestPostgres>(QStringLiteral("zuldar_rep"));
            ASSERT_TRUE(pg->Created());
            url = pg->Uri();
        } else {
            url = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("zuldar.db"));
        }
        Start();
        // Logs in straight at the server, not through a losing proxy, so the proxies see only the
        // inserts.
        auto t = MakeHttpTransport(server->Address());
        const TRpcResponse login = t->Call({QStringLiteral("IniciarSesion"), QString(), LoginArgs<QCborArray>(QStringLiteral("admin"), DemoPassword)});
        ASSERT_TRUE(login.Ok());
        token = login.result.toString();
        const QCborArray start =
            server_requests::ProgramLoginArgs<QCborArray>(token, QStringLiteral("admin"), {.clientAddress = QStringLiteral("127.0.0.1")});
        ASSERT_EQ(t->Call({QStringLiteral("ProgramLogin"), token, start}).result.toInteger(), 0);
        ASSERT_TRUE(t->Call({QStringLiteral("AsignaEmpresa"), token, AssignCompanyArgs<QCborArray>(1)}).Ok());
    }
    void TearDown() override {
        // The server and the test's own connection are closed before the database goes.
        server.reset();
        db.reset();
        pg.reset();
    }
    // Starts on the same url, so a second call finds what the first server stored.
    void Start() {
        server.reset();
        server = std::make_unique<TTestServer>(DemoPassword, url);
        ASSERT_TRUE(server->Listening()) << server->Output().toStdString();
    }
    // Looks at the table over a connection of the test's own, opened on first use and kept until
    // TearDown. A query without a row gives -1, which cannot be mistaken for a count of 0.
    qint64 Lines(int sec) {
        if (!db) db = std::make_unique<TDatabase>(ParseDatabaseUrl(url));
        QSqlQuery q = Exec(db->Trusted(), QStringLiteral("SELECT COUNT(*) FROM NM_RANHO WHERE COD_RANG = 4 AND SEC_RANG = ?"), {sec});
        return q.next() ? q.value(0).toLongLong() : -1;
    }
    // One request per line: a repeat sends the same bytes.
    TRpcResponse Insert(ITransport& t, int sec, const QString& id = QString()) {
        // Built again, the line would carry a new time, and the same id with other arguments is
        // refused.
        if (!lines.contains(sec)) lines.insert(sec, InsertLine(sec));
        TRpcRequest r{QStringLiteral("AS_ApplyUpdates"), token, lines.value(sec)};
        // Left empty, the id is up to the transport; the proxy test relies on that to see which
        // ids it sends.
        r.id = id;
        return t.Call(r);
    }

    QTemporaryDir dir;
    QString url, token;
    QMap<int, QCborArray> lines;
    std::unique_ptr<TTestPostgres> pg;
    std::unique_ptr<TTestServer> server;
    std::unique_ptr<TDatabase> db;
};

INSTANTIATE_TEST_SUITE_P(Engines, RepeatedOverHttpTest, ::testing::Values("sqlite", "pg"),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

// A lost request reaches the server once, by its repeat. A lost answer makes the server get the
// call twice and write once. With both answers lost the caller gets an error, though the row is
// written.
TEST_P(RepeatedOverHttpTest, TheClientSendsAgainOnceWithTheSameIdWhenNoAnswerCame) {
    struct TCase {
        TLosingProxy::TLose lose;
        int times;
        bool answered;
    } cases[] = {{TLosingProxy::TLose::Request, 1, true}, {TLosingProxy::TLose::Answer, 1, true}, {TLosingProxy::TLose::Answer, 2, false}};
    // Raised for each case, so every case inserts a row of its own, 601 to 603, and counts only
    // that one.
    int sec = 600;
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.lose == TLosingProxy::TLose::Request ? "request" : "answer") << " x" << c.times);
        TLosingProxy proxy(server->Port(), c.lose, c.times);
        ASSERT_GT(proxy.Port(), 0);
        auto t = MakeHttpTransport(QStringLiteral("127.0.0.1:%1").arg(proxy.Port()));
        ++sec;
        if (c.answered) {
            const TRpcResponse r = Insert(*t, sec);
            ASSERT_TRUE(r.Ok()) << r.error->message.toStdString();
            // Holds for the lost answer too: the repeat reports the one row of the first run, not
            // an error about a row already there.
            EXPECT_EQ(r.result.toMap().value(QStringLiteral("applied")).toInteger(), 1);
            EXPECT_EQ(r.result.toMap().value(QStringLiteral("errors")).toArray().size(), 0);
        } else {
            // Only once: the second loss reaches the caller.
            try {
                Insert(*t, sec);
                ADD_FAILURE() << "answered through two lost answers";
            } catch (const Exception& e) {
                EXPECT_TRUE(e.Message().contains(QStringLiteral("no se recibió respuesta"))) << e.Message().toStdString();
            }
        }
        const QStringList ids = proxy.Ids();
        // Two requests in all three cases, so after two lost answers there was no third try.
        ASSERT_EQ(ids.size(), 2);
        EXPECT_EQ(ids.at(0), ids.at(1));
        // No id was given to Insert, so this one was made by the transport.
        EXPECT_GE(ids.at(0).size(), 16);
        // Checked after the failed call as well: an error at the caller does not mean that nothing
        // was written.
        EXPECT_EQ(Lines(sec), 1);
    }
}

// Here the test sends the repeat itself under a fixed id, as no connection is lost and the
// transport has no reason to repeat.
TEST_P(RepeatedOverHttpTest, ARepeatAfterARestartGetsTheFirstAnswer) {
    auto t = MakeHttpTransport(server->Address());
    const TRpcResponse first = Insert(*t, 700, QStringLiteral("antes-de-reiniciar"));
    ASSERT_TRUE(first.Ok());
    ASSERT_EQ(first.result.toMap().value(QStringLiteral("applied")).toInteger(), 1);
    t.reset();
    Start();
    // A new transport, since the address is asked anew from the server just started.
    t = MakeHttpTransport(server->Address());
    const TRpcResponse again = Insert(*t, 700, QStringLiteral("antes-de-reiniciar"));
    ASSERT_TRUE(again.Ok()) << again.error->message.toStdString();
    EXPECT_EQ(again.result, first.result);
    EXPECT_EQ(Lines(700), 1);
    // Asked of the new server, to show that the repeat did reach it.
    EXPECT_GE(server->Requests(QStringLiteral("AS_ApplyUpdates")), 1);
}

}  // namespace
