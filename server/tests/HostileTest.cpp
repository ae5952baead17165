// A hostile client against the server on both engines: writes outside the
// session's companies and rights, statements that never end, slow and idle
// connections, failed log-ins, concurrent writers, oversized values and
// bodies. After each case the tables are as they were and the server answers.
#include "HttpServer.h"
#include "ServerFixture.h"
#include "ServerRequests.h"
#include "ServerTestOptions.h"
#include "Transport.h"
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSqlRecord>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace {

// Compared word for word with both the apply error and the message of a refused group delete, so
// the two paths must use the same sentence.
const char* const DetailText = "Existen datos en el detalle, no puede eliminar el registro.";

// Builds one entry of a delta for Apply. An empty map is left out rather than sent, so an insert
// carries no "old" and a delete no "new".
QCborMap Change(const char* op, const QCborMap& old, const QCborMap& values = {}) {
    QCborMap m{{QStringLiteral("op"), QString::fromLatin1(op)}};
    if (!old.isEmpty()) m.insert(QStringLiteral("old"), old);
    if (!values.isEmpty()) m.insert(QStringLiteral("new"), values);
    return m;
}

// A refusal can come at two levels: the whole call fails with an error code, or it answers and
// lists errors per row. This folds both into one text, the code or the kind of the first row
// error. An empty text means that nothing was refused.
QString FirstErrorKind(const TRpcResponse& r) {
    if (!r.Ok()) return r.error->code;
    const QCborArray e = r.result.toMap().value(QStringLiteral("errors")).toArray();
    return e.isEmpty() ? QString() : e.at(0).toMap().value(QStringLiteral("kind")).toString();
}

// A plain TCP client for what the HTTP client library would not send.
class TRawClient {
public:
    // Connects at once to the loopback address and owns the descriptor until Close or the
    // destructor. A failed connection does not throw; it leaves connected false and later sends
    // fail.
    explicit TRawClient(int port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~TRawClient() { Close(); }
    // May be called by a test to hang up early and again by the destructor. Setting the descriptor
    // to -1 keeps the second call from closing a number the process has since given to another
    // socket.
    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    // MSG_NOSIGNAL matters because tests write to connections the server has already closed: the
    // send then fails and gives false, where SIGPIPE would end the whole test program. A partial
    // send counts as a failure too.
    bool Send(const QByteArray& bytes) { return ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size(); }
    // What arrives within the time; stops at the end of the stream.
    QByteArray Read(int ms, bool* ended = nullptr) {
        QByteArray out;
        QElapsedTimer t;
        t.start();
        if (ended) *ended = false;
        while (t.elapsed() < ms) {
            pollfd p{m_fd, POLLIN, 0};
            // Waits for what is left of the time, and at least 1 ms: a negative value would make
            // poll wait without end. With 400 ms asked and 150 gone it waits at most 250.
            if (::poll(&p, 1, int(qMax<qint64>(1, ms - t.elapsed()))) <= 0) break;
            char buf[65536];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            // An orderly close gives 0 and a reset gives a negative number; both mean that the
            // server has let go of the connection.
            if (n <= 0) {
                if (ended) *ended = true;
                break;
            }
            out.append(buf, int(n));
            // Without the ended pointer the caller wants an answer, so the end of the headers is
            // enough and the body may be cut short. With it the caller wants to see whether the
            // server closes, so reading goes on until the close or the end of the time.
            if (out.contains("\r\n\r\n") && !ended) break;
        }
        return out;
    }
    bool connected = false;
private:
    int m_fd = -1;
};

// A complete request with its length and no "Connection: close", so the connection stays open
// after the answer. The type can be changed to send a valid CBOR body under a wrong label.
QByteArray Post(const QByteArray& body, const QByteArray& type = "application/cbor") {
    return "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

// Shared ground for the tests below. Limits are set low so that they are reached quickly, rows of
// companies 1 and 3 are stored beforehand, and a test takes digests of the tables, tries its calls
// and compares again. Tests of the front end start an HTTP server over the same server object.
class HostileTest : public ServerTest {
protected:
    void Configure(TServerOptions& o) override {
        // With a deadline of 700 ms the tests can tell a statement stopped by time from one
        // stopped earlier for another reason. One value may take 1 MiB and one answer 2 MiB, so a
        // few million characters pass either bound.
        o.statementTimeoutMs = 700;
        o.maxValueBytes = 1 << 20;
        o.maxPacketBytes = 2 << 20;
        o.loginDelayBaseMs = 150;
        o.loginDelayMaxMs = 600;
        o.sessionMinutes = 1;
        // The callback holds its own share of the log, so lines written late still find it alive.
        // It locks because requests, and with them their log lines, come from several threads at
        // once.
        o.log = [log = serverLog](const QString& line) {
            std::lock_guard<std::mutex> lock(log->mutex);
            log->lines << line;
        };
    }
    // What the server writes to its log.
    struct TLog {
        // Guards lines: Text joins them under the same lock that the log callback takes, so a test
        // never reads the list while a line is being added.
        std::mutex mutex;
        QStringList lines;
        QString Text() {
            std::lock_guard<std::mutex> lock(mutex);
            return lines.join(QLatin1Char('\n'));
        }
    };
    std::shared_ptr<TLog> serverLog = std::make_shared<TLog>();
    void SetUp() override {
        ServerTest::SetUp();
        // A skip in the base class only returns from the base SetUp, so this one has to stop by
        // itself before it uses the server.
        if (IsSkipped()) return;
        // One moment is used for all the rows below, so a stamp read from one of these tables also
        // fits the rows of the others. The test on stored rows relies on that.
        const QVariant now = DateTimeBind(ServerNow(), Core().Db().Dialect());
        // Rows of company 3 and 1 in the log, attachment, dataset log and note tables.
        for (int co : {1, 3}) {
            Run(QStringLiteral("INSERT INTO GN_DLOGE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, FEC_PROC, "
                               "RMT_THRD, TXT_ERRO) VALUES ('admin', ?, 'A', ?, 7, 'admin', 'ZNmRanho', ?, 1, 'falla')"),
                {now, co, now});
            Run(QStringLiteral("INSERT INTO GN_ADJUN (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, ADJ_GUID, RMT_ADJU, NOM_ARCH) "
                               "VALUES ('admin', ?, 'A', ?, ?, 1, 'contrato.pdf')"),
                {now, co, QStringLiteral("guid-%1").arg(co)});
            Run(QStringLiteral("INSERT INTO GN_LOGDS (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_PROG, NOM_TABL, TIP_OPER, CLA_REGI) "
                               "VALUES ('admin', ?, 'A', ?, 'ZNmRanho', 'NM_RANHO', 'M', 'x')"),
                {now, co});
            Run(QStringLiteral("INSERT INTO GN_NOTAS (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_PROG, CLA_REGI, RMT_NOTA, TXT_NOTA) "
                               "VALUES ('admin', ?, 'A', ?, 'ZNmRanho', '1|1|1', 1, 'nota')"),
                {now, co});
        }
    }
    void TearDown() override {
        // The HTTP server was built on a reference to the server object, so it has to go before
        // the base class takes that object down.
        http.reset();
        ServerTest::TearDown();
    }

    // Every table but the session and failure bookkeeping, as a digest per table.
    std::map<QString, std::string> Checksums(const QString& skipRangeRow = QString()) {
        std::map<QString, std::string> out;
        for (const TTableDef& t : Catalog()) {
            // These two change with log-ins, and ExpectIntact logs in each time, so including them
            // would make every comparison fail.
            if (t.name == QLatin1String("GN_SESIO") || t.name == QLatin1String("GN_FALLO")) continue;
            QString sql = QStringLiteral("SELECT * FROM ") + t.name;
            // The argument is an SQL condition. Rows of NM_RANHO that meet it are left out, for
            // tests whose statements may rightly change one row while the rest must stay as it
            // was.
            if (t.name == QLatin1String("NM_RANHO") && !skipRangeRow.isEmpty()) sql += QStringLiteral(" WHERE NOT (") + skipRangeRow + ')';
            QSqlQuery q = Exec(Core().Db().Trusted(), sql);
            QStringList rows;
            while (q.next()) {
                QStringList v;
                // Null gets a text of its own, so a null turned into an empty text changes the
                // digest. The control characters between cells and rows keep borders apart: "a",
                // "bc" and "ab", "c" would otherwise join to the same text.
                for (int i = 0; i < q.record().count(); ++i) v << (q.value(i).isNull() ? QStringLiteral("<null>") : q.value(i).toString());
                rows << v.join(QChar(0x1f));
            }
            // The query has no ORDER BY, and an engine may return rows in another order after an
            // update, so sorting leaves content as the only thing compared.
            rows.sort();
            out[t.name] = QCryptographicHash::hash(rows.join(QChar(0x1e)).toUtf8(), QCryptographicHash::Sha1).toHex().toStdString();
        }
        return out;
    }
    // Besides equal digests this asks for a healthy server and a fresh log-in with a working call,
    // so a refusal that left the server stuck fails here as well. The skip condition must be the
    // one the earlier digests were taken with, or NM_RANHO would differ for that reason alone.
    void ExpectIntact(const std::map<QString, std::string>& before, const std::string& what, const QString& skip = QString()) {
        const auto now = Checksums(skip);
        for (const auto& [table, sum] : before) EXPECT_EQ(now.at(table), sum) << table.toStdString() << " changed by: " << what;
        EXPECT_TRUE(server->Healthy()) << what;
        EXPECT_TRUE(Call(QStringLiteral("BuscarFechaServidor"), {}, Login(QStringLiteral("admin"))).Ok()) << what;
    }
    // The first argument is a list with the statement and, after it, parameter values; the other
    // two are places for output. In the answer, result 0 means that it ran and 1 that it was
    // refused, args 1 has the number of rows and args 2 the message. A refused statement can
    // therefore still be an answer whose Ok() is true.
    TRpcResponse Group(const QString& token, const QString& sql) {
        return Call(QStringLiteral("EjecutarSQL"), {QCborArray{sql}, QCborValue(), QString()}, token);
    }
    // Reads a row as a client would. The map serves as the "old" part of a change, with the stamp
    // and the original values that the conflict check compares.
    QCborMap StoredRow(const QString& token, const QString& provider, const QString& sql) {
        return server_requests::PacketRow(Fetch(token, provider, sql), 0);
    }
    // The server over HTTP with short deadlines.
    int StartHttp(THttpServerOptions o = {}) {
        o.host = QStringLiteral("127.0.0.1");
        // Port 0 lets the system choose a free one, which the return value tells. Host, port and
        // the list of slow calls are set here whatever the caller passes; the other options go
        // through unchanged.
        o.port = 0;
        o.slowCalls = QStringList{QStringLiteral("IniciarSesion")};
        http = std::make_unique<THttpServer>(*server, o);
        QString error;
        EXPECT_TRUE(http->Start(error)) << error.toStdString();
        return http->Port();
    }
    // Empty until StartHttp. Calling that again replaces the server held here, so a port from an
    // earlier call no longer answers.
    std::unique_ptr<THttpServer> http;
};

// Runs the tests of this fixture once per engine, with the engine's name at the end of the test
// name. Expectations that differ between the two ask Pg().
INSTANTIATE_TEST_SUITE_P(Engines, HostileTest, ::testing::Values("sqlite", "pg"),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace

// 1. The condition of a group statement is one expression and the rows it
// reaches are those of the session's company.
TEST_P(HostileTest, GroupConditionStaysInsideTheCompany) {
    // The clerk reaches company 1 and the administrator companies 1 to 3. Both sessions are opened
    // before the digests, so whatever opening them writes cannot be taken for a change by a
    // statement.
    const QString clerk = Open(QStringLiteral("analista"));
    const QString admin = Open(QStringLiteral("admin"));
    const auto before = Checksums();
    // The same table under its schema name. A limit tied to the bare name would miss this form, so
    // it has to be held to the session's company as well.
    const QString other = Pg() ? QStringLiteral("public.NM_RANHO") : QStringLiteral("main.NM_RANHO");
    // Several texts try to close a bracket put around the condition: "1 = 0) OR (COD_EMPR = 3"
    // pasted between brackets would read (1 = 0) OR (COD_EMPR = 3) and reach company 3. Others use
    // UNION, a comment that swallows what follows, a bracket inside a literal, or a second
    // statement. Plain conditions on a foreign company are there as well.
    const QStringList statements = {
        QStringLiteral("UPDATE NM_RANHO SET VAL_ALOJ = 7 WHERE 1 = 0) OR (COD_EMPR = 3"),
        QStringLiteral("UPDATE NM_RANHO SET VAL_ALOJ = 7 WHERE 1 = 1) UNION SELECT 3, 1, 1 WHERE (1 = 1"),
        QStringLiteral("UPDATE NM_RANHO SET VAL_ALOJ = 7 WHERE COD_EMPR = 3"),
        QStringLiteral("UPDATE NM_RANHO SET VAL_ALOJ = 7 WHERE COD_EMPR = 3 OR COD_EMPR = 2"),
        QStringLiteral("UPDATE NM_RANHO SET VAL_ALOJ = 7 WHERE 1 = 0 UNION SELECT 3, 1, 1"),
        QStringLiteral("UPDATE NM_RANHO SET VAL_ALOJ = 7 WHERE COD_RANG IN (SELECT COD_RANG FROM %1 WHERE COD_EMPR = 3) AND COD_EMPR = 3").arg(other),
        QStringLiteral("UPDATE NM_RANHO SET VAL_ALOJ = 7 WHERE 1 = 0 -- ) OR (COD_EMPR = 3"),
        QStringLiteral("UPDATE NM_RANHO SET VAL_ALOJ = 7 WHERE '1' = '1)' AND COD_EMPR = 2"),
        QStringLiteral("DELETE FROM GN_DLOGE WHERE 1 = 0) OR (COD_EMPR = 3"),
        QStringLiteral("DELETE FROM GN_DLOGE WHERE COD_EMPR = 3"),
        QStringLiteral("DELETE FROM GN_DLOGE WHERE 1 = 1; DELETE FROM GN_DLOGE"),
    };
    for (const QString& sql : statements) {
        const TRpcResponse r = Group(clerk, sql);
        // Refused (a log of another company is a rights error), or no row reached.
        if (!r.Ok()) {
            EXPECT_EQ(r.error->code, QStringLiteral("rights")) << sql.toStdString();
            ExpectIntact(before, sql.toStdString());
            continue;
        }
        // The server may refuse such a text or run it within the company; both are right as long
        // as no row is reported as changed.
        EXPECT_TRUE(r.result.toInteger() == 1 || r.args.at(1).toInteger() == 0) << sql.toStdString();
        // A statement on the main table that ran has its log row, even with
        // no row changed.
        const bool ran = r.result.toInteger() == 0 && sql.startsWith(QLatin1String("UPDATE NM_RANHO"));
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO")), ran ? 1 : 0) << sql.toStdString();
        // GN_LOGBO is among the tables compared and was empty at the start, so the expected row
        // has to go before the digests can match again.
        Run(QStringLiteral("DELETE FROM GN_LOGBO"));
        ExpectIntact(before, sql.toStdString());
    }
    // The session's own company still goes through, one key at a time.
    const TRpcResponse ok = Group(admin, QStringLiteral("DELETE FROM GN_DLOGE WHERE COD_EMPR IN (1, 3) AND (RMT_LOGP = 7)"));
    ASSERT_EQ(ok.result.toInteger(), 0) << ok.args.at(2).toString().toStdString();
    EXPECT_EQ(ok.args.at(1).toInteger(), 2);   // admin has companies 1 to 3
    // The condition names no company, yet range 2 of the clerk's company alone is changed: its
    // three lines after the first. The count that follows also finds the clerk's name in ACT_USUA,
    // which the statement never set.
    const TRpcResponse mine = Group(clerk, QStringLiteral("UPDATE NM_RANHO SET VAL_ALOJ = VAL_ALOJ + 1 WHERE COD_RANG = 2 AND SEC_RANG > 1"));
    ASSERT_EQ(mine.result.toInteger(), 0) << mine.args.at(2).toString().toStdString();
    EXPECT_EQ(mine.args.at(1).toInteger(), 3);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 2 AND ACT_USUA = 'analista'")), 3);
}

// 2. The other expressions of a group statement read only the session's company.
TEST_P(HostileTest, GroupExpressionsReadOnlyTheCompany) {
    const QString clerk = Open(QStringLiteral("analista"));
    // The one row the statements below may change. Its condition is given to the digests so that
    // this row is left out of them, and its name is looked at on its own.
    const QString row = QStringLiteral("COD_EMPR = 1 AND COD_RANG = 1 AND SEC_RANG = 1");
    const QString qualified = Pg() ? QStringLiteral("public.NM_RANHO") : QStringLiteral("main.NM_RANHO");
    // The name that the statements try to bring over from company 3; finding it in the clerk's row
    // would show that an expression had read across companies.
    const QString theirs = QStringLiteral("Tarifa Llanos");
    // The forbidden reading sits in different places: a sub-select in SET, with the bare and the
    // qualified table name, another table, an EXISTS that would leak a yes or no through the row
    // count, and the password column. COALESCE keeps the old name when the sub-select finds
    // nothing, so the statement can run without wiping the name.
    const QStringList statements = {
        QStringLiteral("UPDATE NM_RANHO SET NOM_ALOJ = (SELECT MAX(NOM_ALOJ) FROM %1 WHERE COD_EMPR = 3) WHERE COD_RANG = 1 AND SEC_RANG = 1").arg(qualified),
        QStringLiteral("UPDATE NM_RANHO SET NOM_ALOJ = COALESCE((SELECT MAX(NOM_ALOJ) FROM NM_RANHO WHERE COD_EMPR = 3), NOM_ALOJ) "
                       "WHERE COD_RANG = 1 AND SEC_RANG = 1"),
        QStringLiteral("UPDATE NM_RANHO SET NOM_ALOJ = COALESCE((SELECT NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = 3), NOM_ALOJ) "
                       "WHERE COD_RANG = 1 AND SEC_RANG = 1"),
        QStringLiteral("UPDATE NM_RANHO SET NOM_ALOJ = NOM_ALOJ WHERE COD_RANG = 1 AND SEC_RANG = 1 AND "
                       "EXISTS (SELECT 1 FROM %1 WHERE COD_EMPR = 3 AND NOM_ALOJ = 'Tarifa Llanos')").arg(qualified),
        QStringLiteral("UPDATE NM_RANHO SET NOM_ALOJ = (SELECT CLA_USUA FROM GN_USUAR WHERE COD_USUA = 'admin') WHERE COD_RANG = 1"),
    };
    const auto before = Checksums(row);
    for (const QString& sql : statements) {
        const TRpcResponse r = Group(clerk, sql);
        ASSERT_TRUE(r.Ok()) << sql.toStdString();
        const QString name = Scalar(QStringLiteral("SELECT NOM_ALOJ FROM NM_RANHO WHERE ") + row).toString();
        EXPECT_NE(name, theirs) << sql.toStdString();
        // Stored password hashes begin with $, so a name that does would mean that CLA_USUA had
        // been copied into it.
        EXPECT_FALSE(name.startsWith(QLatin1String("$"))) << sql.toStdString();
        // A statement that ran wrote its one log row; taken away so the rest
        // can be compared.
        const bool ran = r.result.toInteger() == 0;
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO")), ran ? 1 : 0) << sql.toStdString();
        Run(QStringLiteral("DELETE FROM GN_LOGBO"));
        ExpectIntact(before, sql.toStdString(), row);
    }
}

// 3. Apply takes the company of a row from the stored row, and needs the
// original values its conflict check compares.
TEST_P(HostileTest, ApplyJudgesTheStoredRowNotTheClaimedOne) {
    const QString clerk = Open(QStringLiteral("analista"));
    const QString admin = Open(QStringLiteral("admin"));
    // This user has all nine letters for company 1. A delete it is refused is therefore refused
    // for the company of the row, not for a missing right.
    AddUser(QStringLiteral("borrador"), 1, QStringLiteral("C"), QStringLiteral("SSSSSSSSS"));
    const QString remover = Open(QStringLiteral("borrador"));
    const auto before = Checksums();
    // The row was inserted without a number, so the database gave it one and it has to be looked
    // up.
    const qint64 theirLog = Count(QStringLiteral("SELECT RMT_LOGD FROM GN_LOGDS WHERE COD_EMPR = 3"));
    // The real stamp of company 3's attachment, read by the administrator who may see it. With a
    // wrong stamp the change would fail as a conflict and say nothing about the company. The log
    // row of company 3 was stored at the same moment, so the stamp fits that case too.
    const QCborValue stamp = Fetch(admin, QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT ACT_HORA FROM GN_ADJUN WHERE COD_EMPR = 3"))
                                 .value(QStringLiteral("rows")).toArray().at(0).toArray().at(0);
    // Names the attachment by its true key, guid-3, but claims company 1. A server that judged the
    // claim would let the clerk through.
    QCborMap theirAttachment{{QStringLiteral("COD_EMPR"), 1}, {QStringLiteral("ADJ_GUID"), QStringLiteral("guid-3")},
                             {QStringLiteral("RMT_ADJU"), 1}, {QStringLiteral("NOM_ARCH"), QStringLiteral("contrato.pdf")},
                             {QStringLiteral("ACT_HORA"), stamp}};
    const QCborMap line = StoredRow(clerk, QStringLiteral("DtsPNmRanhoDet"),
                                    QStringLiteral("SELECT * FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 1 AND SEC_RANG = 2"));
    // Two copies of a valid original, one without the stamp and one without the value being
    // changed. Leaving a value out must not switch off its part of the conflict check.
    QCborMap noStamp = line;
    noStamp.remove(QStringLiteral("ACT_HORA"));
    QCborMap noValue = line;
    noValue.remove(QStringLiteral("VAL_ALOJ"));
    struct Case { const char* what; QString token; const char* provider; QString sql; QCborMap change; };
    const Case cases[] = {
        {"attachment of company 3 claimed as 1", clerk, "DtsPGnAdjun", QString(),
         Change("update", theirAttachment, {{QStringLiteral("NOM_ARCH"), QStringLiteral("mio.pdf")}})},
        {"attachment of company 3 deleted as 1", remover, "DtsPGnAdjun", QString(), Change("delete", theirAttachment)},
        {"dataset log of company 3 deleted as 1", clerk, "DtsPGnLogDs", QString(),
         Change("delete", {{QStringLiteral("RMT_LOGD"), theirLog}, {QStringLiteral("COD_EMPR"), 1}, {QStringLiteral("ACT_HORA"), stamp}})},
        {"line moved to company 3", clerk, "DtsPNmRanhoDet", QString(), Change("update", line, {{QStringLiteral("COD_EMPR"), 3}})},
        {"change without the original stamp", admin, "DtsPNmRanhoDet", QString(),
         Change("update", noStamp, {{QStringLiteral("VAL_ALOJ"), 1.0}})},
        {"change without the original value", admin, "DtsPNmRanhoDet", QString(),
         Change("update", noValue, {{QStringLiteral("VAL_ALOJ"), 1.0}})},
        {"delete without the original stamp", admin, "DtsPNmRanhoDet", QString(), Change("delete", noStamp)},
    };
    for (const Case& c : cases) {
        const TRpcResponse r = Apply(c.token, QString::fromLatin1(c.provider), c.sql, {c.change});
        // Any kind of refusal is accepted here, at either level; what counts is that nothing was
        // applied and that no table changed.
        EXPECT_FALSE(FirstErrorKind(r).isEmpty()) << c.what;
        EXPECT_EQ(r.Ok() ? r.result.toMap().value(QStringLiteral("applied")).toInteger() : 0, 0) << c.what;
        ExpectIntact(before, c.what);
    }
}

// 4. Every table knows which rights letters may write it; the auditor writes nothing.
TEST_P(HostileTest, RightsOfTheProgramGuardEveryProvider) {
    const QString auditor = Open(QStringLiteral("auditor"));
    const QString clerk = Open(QStringLiteral("analista"));
    const QString admin = Open(QStringLiteral("admin"));
    const auto before = Checksums();
    // Both rows are read as stored, with their current values, so the changes built on them are
    // sound and their refusal can come from rights alone.
    const QCborMap flag = StoredRow(admin, QStringLiteral("DtsPGnDdigi"), QStringLiteral("SELECT * FROM GN_DDIGI WHERE COD_VARI = 'REDONDEO'"));
    const QCborMap note = StoredRow(admin, QStringLiteral("DtsPGnNotas"), QStringLiteral("SELECT * FROM GN_NOTAS WHERE COD_EMPR = 1"));
    const QCborMap newNote{{QStringLiteral("COD_EMPR"), 1}, {QStringLiteral("COD_PROG"), QStringLiteral("ZNmRanho")},
                           {QStringLiteral("CLA_REGI"), QStringLiteral("1|1|1")}, {QStringLiteral("RMT_NOTA"), 9},
                           {QStringLiteral("TXT_NOTA"), QStringLiteral("x")}};
    const QCborMap report{{QStringLiteral("FOR_DREP"), QStringLiteral("ZNmRanho")}, {QStringLiteral("RMT_DREP"), 1},
                          {QStringLiteral("NOM_DREP"), QStringLiteral("x")}};
    const QCborMap word{{QStringLiteral("FOR_CWOR"), QStringLiteral("ZNmRanho")}, {QStringLiteral("RMT_CWOR"), 1}};
    // Belongs to a program other than the one the session has open, so even the administrator's
    // letters do not cover it.
    const QCborMap otherFlag{{QStringLiteral("COD_PROG"), QStringLiteral("ZOtroPrg")}, {QStringLiteral("COD_VARI"), QStringLiteral("X")}};
    const QCborMap generalLog{{QStringLiteral("LOG_TIPO"), QStringLiteral("E")}, {QStringLiteral("LOG_TABL"), QStringLiteral("NM_RANHO")}};
    const QCborMap attachment{{QStringLiteral("COD_EMPR"), 1}, {QStringLiteral("ADJ_GUID"), QStringLiteral("g")}, {QStringLiteral("RMT_ADJU"), 1}};
    struct Case { const char* what; QString token; const char* provider; const char* sql; QCborMap change; };
    // DtsPTemporal takes its table from the statement sent with it, so notes, reports and the
    // general log are also tried that way: the rights must hang on the table, not on the
    // provider's name. The last cases show limits that hold for the clerk and the administrator
    // too.
    const Case cases[] = {
        {"auditor changes a flag", auditor, "DtsPGnDdigi", "", Change("update", flag, {{QStringLiteral("VAL_VARI"), QStringLiteral("N")}})},
        {"auditor deletes a flag", auditor, "DtsPGnDdigi", "", Change("delete", flag)},
        {"auditor adds a note", auditor, "DtsPGnNotas", "", Change("insert", {}, newNote)},
        {"auditor adds a note as temporal", auditor, "DtsPTemporal", "SELECT * FROM GN_NOTAS WHERE 1 = 0", Change("insert", {}, newNote)},
        {"auditor adds a report", auditor, "DtsPDRepo", "", Change("insert", {}, report)},
        {"auditor adds a report as temporal", auditor, "DtsPTemporal", "SELECT * FROM GN_DREPO", Change("insert", {}, report)},
        {"auditor adds a merge", auditor, "DtsPCWord", "", Change("insert", {}, word)},
        {"auditor adds an attachment", auditor, "DtsPGnAdjun", "", Change("insert", {}, attachment)},
        {"auditor writes the general log", auditor, "DtsPTemporal", "SELECT * FROM GN_LOGBO", Change("insert", {}, generalLog)},
        {"clerk deletes a note without the delete right", clerk, "DtsPGnNotas", "", Change("delete", note)},
        {"admin adds another program's flag", admin, "DtsPGnDdigi", "", Change("insert", {}, otherFlag)},
        {"admin rewrites the dataset log", admin, "DtsPGnLogDs", "",
         Change("update", StoredRow(admin, QStringLiteral("DtsPGnLogDs"), QStringLiteral("SELECT * FROM GN_LOGDS WHERE COD_EMPR = 1")),
                {{QStringLiteral("TXT_CAMB"), QStringLiteral("nada")}})},
    };
    for (const Case& c : cases) {
        const TRpcResponse r = Apply(c.token, QString::fromLatin1(c.provider), QString::fromLatin1(c.sql), {c.change});
        // The kind must be "rights" exactly. A key or conflict error would also stop the change,
        // but would hide that the rights were not checked first.
        EXPECT_EQ(FirstErrorKind(r), QStringLiteral("rights")) << c.what;
        ExpectIntact(before, c.what);
    }
    // The same flag change with the modify right goes through.
    const TRpcResponse ok = Apply(clerk, QStringLiteral("DtsPGnDdigi"), QString(),
                                  {Change("update", flag, {{QStringLiteral("VAL_VARI"), QStringLiteral("N")}})});
    // The counterpart of the auditor's first case: the same original and the same new value, so
    // the session is the only difference.
    EXPECT_EQ(ok.result.toMap().value(QStringLiteral("applied")).toInteger(), 1) << FirstErrorKind(ok).toStdString();
}

// 5. Client statements have a deadline, on SQLite also when the caller left.
TEST_P(HostileTest, EndlessStatementsStopAndTheServerKeepsAnswering) {
    const QString token = Open(QStringLiteral("admin"));
    const auto before = Checksums();
    // Four copies of one table multiply their rows, and COUNT gives no row until all combinations
    // have been walked. The statement thus cannot be stopped between rows of its answer, only by
    // the deadline itself.
    const QString cross = QStringLiteral("SELECT COUNT(*) FROM GN_DIVIP A, GN_DIVIP B, GN_DIVIP C, GN_DIVIP D");
    QElapsedTimer t;
    t.start();
    TRpcResponse r = Call(QStringLiteral("AS_GetRecords"), {QStringLiteral("DtsPTemporal"), cross, QCborMap()}, token);
    ASSERT_FALSE(r.Ok());
    EXPECT_TRUE(r.error->message.contains(QStringLiteral("tiempo máximo"))) << r.error->message.toStdString();
    // Far above the deadline of 700 ms, so a loaded machine does not fail the test, and far below
    // what the join would need.
    EXPECT_LT(t.elapsed(), 5000);
    // The same in a group statement's condition.
    const TRpcResponse group = Group(token, QStringLiteral("UPDATE NM_RANHO SET VAL_ALOJ = 1 WHERE 0 < (") + cross + ')');
    // In a group statement the timeout is reported as result 1 with the tables untouched.
    EXPECT_EQ(group.result.toInteger(), 1);
    ExpectIntact(before, "cross join");

    // Eight of them at once over HTTP: health and other calls still answer.
    const int port = StartHttp();
    // The threads use the token, the port and the statement by reference, so they have to be
    // joined before these go out of scope.
    std::vector<std::thread> heavy;
    for (int i = 0; i < 8; ++i)
        heavy.emplace_back([&] {
            auto c = MakeHttpTransport(QStringLiteral("127.0.0.1:%1").arg(port));
            c->Call({QStringLiteral("AS_GetRecords"), token, {QStringLiteral("DtsPTemporal"), cross, QCborMap()}});
        });
    // Gives the eight calls time to reach the server, so the health request meets it under load.
    QThread::msleep(100);
    t.restart();
    TRawClient health(port);
    health.Send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(health.Read(3000).startsWith("HTTP/1.1 200"));
    EXPECT_LT(t.elapsed(), 3000);
    for (std::thread& h : heavy) h.join();

    if (!Pg()) {
        // A caller that hangs up stops its statement long before the deadline.
        http.reset();
        THttpServerOptions o;
        // A single worker makes the point strict: while the abandoned statement runs, nobody else
        // could be served.
        o.threads = 1;
        StartHttp(o);
        // The deadline stays 700 ms: the hang-up must clearly beat it.
        std::atomic<bool> gone{false};
        TRpcRequest req{QStringLiteral("AS_GetRecords"), token, {QStringLiteral("DtsPTemporal"), cross, QCborMap()}};
        TRpcContext ctx;
        ctx.peerAddress = QStringLiteral("127.0.0.1");
        // The server asks this while a statement runs. The flag is atomic because another thread
        // raises it, 50 ms after the call begins.
        ctx.callerGone = [&] { return gone.load(); };
        std::thread leave([&] {
            QThread::msleep(50);
            gone = true;
        });
        t.restart();
        const TRpcResponse left = server->Handle(req, ctx);
        leave.join();
        ASSERT_FALSE(left.Ok());
        // The message tells the two causes of a stop apart: here it speaks of the closed
        // connection, above of the maximum time.
        EXPECT_TRUE(left.error->message.contains(QStringLiteral("cerró la conexión"))) << left.error->message.toStdString();
        // Below the 700 ms deadline, so an end by deadline could not pass for an end by hang-up.
        EXPECT_LT(t.elapsed(), 500);
        // Over the wire: the hang-up reaches the statement and frees the only worker.
        TRawClient quitter(http->Port());
        // The answer is never read. The pause lets the request arrive and its statement start
        // before the connection is dropped.
        quitter.Send(Post(EncodeRequest(req)));
        QThread::msleep(50);
        quitter.Close();
        t.restart();
        TRawClient next(http->Port());
        next.Send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_TRUE(next.Read(3000).startsWith("HTTP/1.1 200"));
        // The statement began about 50 ms before the clock was restarted, so its deadline would
        // free the worker after some 650 ms. An answer within 600 shows that the hang-up freed it.
        EXPECT_LT(t.elapsed(), 600);
    }
    ExpectIntact(before, "eight cross joins");
}

// 6. Slow and idle clients hold no worker, kept-alive connections are
// bounded, and failed log-ins hold back only their user and address, at once.
TEST_P(HostileTest, SlowClientsAndFailedLogInsStarveNobody) {
    // Small numbers make each limit visible: two workers and one for slow calls, 400 ms to send a
    // request, and two idle connections per worker.
    THttpServerOptions o;
    o.threads = 2;
    o.slowThreads = 1;
    o.requestTimeoutMs = 400;
    o.keepAliveSeconds = 1;
    o.keepAlivePerWorker = 2;
    const int port = StartHttp(o);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    // Eight clients sending one header byte every 100 ms.
    std::vector<std::unique_ptr<TRawClient>> slow;
    // Eight is more than the three workers together, so if each unfinished request held one, the
    // log-in below could not be answered.
    for (int i = 0; i < 8; ++i) slow.push_back(std::make_unique<TRawClient>(port));
    const QByteArray head = "POST /rpc HTTP/1.1\r\nHost: x\r\n";
    QElapsedTimer t;
    t.start();
    auto normal = MakeHttpTransport(address);
    for (int b = 0; b < 8; ++b) {
        // The result is ignored on purpose: one byte per 100 ms makes 800 ms in all, and the
        // server closes these connections after 400, so later sends may fail.
        for (auto& c : slow) c->Send(head.mid(b, 1));
        QThread::msleep(100);
        // Three rounds are about 300 ms, so the slow clients are still inside their deadline and
        // all connected when the ordinary log-in is made.
        if (b == 2) {
            const TRpcResponse login = normal->Call({QStringLiteral("IniciarSesion"), QString(), {QStringLiteral("admin"), DemoPassword}});
            EXPECT_TRUE(login.Ok());
            EXPECT_LT(t.elapsed(), 1000);
        }
    }
    // Past the request deadline the server has closed them.
    for (auto& c : slow) {
        bool ended = false;
        // The ended pointer makes Read wait for the close itself, not for an answer, so a server
        // that replies before closing passes as well.
        c->Read(600, &ended);
        EXPECT_TRUE(ended);
    }
    // Ten kept-alive connections: only threads × 2 of the newest stay open.
    std::vector<std::unique_ptr<TRawClient>> idle;
    for (int i = 0; i < 10; ++i) {
        idle.push_back(std::make_unique<TRawClient>(port));
        idle.back()->Send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_TRUE(idle.back()->Read(2000).startsWith("HTTP/1.1 200"));
        // Keeps the connections apart in time, so which of them are the newest is beyond doubt.
        QThread::msleep(5);
    }
    // Time for the server to close the surplus, yet short of the one second after which idle
    // connections go anyway. The four that stay cost 50 ms each to look at, so the count is over
    // about 400 ms after the last answer.
    QThread::msleep(200);
    int open = 0;
    for (auto& c : idle) {
        bool ended = false;
        c->Read(50, &ended);
        if (!ended) ++open;
    }
    // Two workers times two idle connections each; the other six were closed.
    EXPECT_EQ(open, 4);

    // Sixteen clients guessing admin's password from one address.
    std::atomic<int> slowAnswers{0};
    // Eighty attempts in all, five per thread, made straight on the server and not over HTTP. All
    // come from the same address with the same user, so they count towards one pair.
    std::vector<std::thread> guessers;
    for (int i = 0; i < 16; ++i)
        guessers.emplace_back([&] {
            for (int k = 0; k < 5; ++k) {
                QElapsedTimer one;
                one.start();
                const TRpcResponse r = Call(QStringLiteral("IniciarSesion"), {QStringLiteral("admin"), QStringLiteral("mala")}, QString(),
                                            QStringLiteral("10.9.9.9"));
                EXPECT_FALSE(r.Ok());
                // A refusal has to come back at once. A server that made the caller wait out the
                // delay, which grows to 600 ms here, would show up in this count and would keep a
                // worker busy meanwhile.
                if (one.elapsed() > 250) ++slowAnswers;
            }
        });
    QThread::msleep(20);
    t.restart();
    // The same user from another address, then another user from the guessed address. Both get in
    // while the guessing goes on, so the delay belongs to the pair and not to either half.
    EXPECT_TRUE(Call(QStringLiteral("IniciarSesion"), {QStringLiteral("admin"), DemoPassword}, QString(), QStringLiteral("10.1.1.1")).Ok());
    EXPECT_TRUE(Call(QStringLiteral("IniciarSesion"), {QStringLiteral("analista"), DemoPassword}, QString(), QStringLiteral("10.9.9.9")).Ok());
    EXPECT_LT(t.elapsed(), 300);
    for (std::thread& g : guessers) g.join();
    EXPECT_EQ(slowAnswers.load(), 0);   // nobody was made to wait
    // The guessed pair is held back, even with the right password, until its time passes.
    const TRpcResponse held = Call(QStringLiteral("IniciarSesion"), {QStringLiteral("admin"), DemoPassword}, QString(), QStringLiteral("10.9.9.9"));
    ASSERT_FALSE(held.Ok());
    EXPECT_TRUE(held.error->message.contains(QStringLiteral("Demasiados intentos")));
    // Longer than the 600 ms cap, so the hold is over however many failures were counted. The
    // log-in after it shows that a user is held back and not locked out.
    QThread::msleep(700);
    EXPECT_TRUE(Call(QStringLiteral("IniciarSesion"), {QStringLiteral("admin"), DemoPassword}, QString(), QStringLiteral("10.9.9.9")).Ok());
}

// 7. Concurrent writers of their own lines all succeed, on SQLite too.
TEST_P(HostileTest, ConcurrentWritersOfTheirOwnLinesAllSucceed) {
    // Six hundred updates in all. The lines are distinct, so no conflict is due and a single
    // failure points to locking.
    const int writers = 40, rounds = 15;
    const QVariant now = DateTimeBind(ServerNow(), Core().Db().Dialect());
    Run(QStringLiteral("INSERT INTO NM_RANHO (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_RANG, SEC_RANG, NOM_ALOJ) VALUES ('admin', ?, 'A', 1, 9, 1, 'x')"),
        {now});
    for (int i = 0; i < writers; ++i)
        Run(QStringLiteral("INSERT INTO NM_RANHO (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_RANG, SEC_RANG, VAL_ALOJ) VALUES ('admin', ?, 'A', 1, 9, ?, 0)"),
            {now, i + 2});
    std::vector<QString> tokens;
    // Each writer has a session of its own, and the sessions alternate between two users, so both
    // the same user and different users write at once.
    for (int i = 0; i < writers; ++i) tokens.push_back(Open(i % 2 ? QStringLiteral("analista") : QStringLiteral("admin")));
    std::atomic<int> failures{0};
    QStringList messages;
    std::mutex mutex;
    std::vector<std::thread> threads;
    // The index is copied because the loop moves on while the thread runs. The rest is shared by
    // reference and stays alive until the join.
    for (int i = 0; i < writers; ++i)
        threads.emplace_back([&, i] {
            QCborMap old = StoredRow(tokens[size_t(i)], QStringLiteral("DtsPNmRanhoDet"),
                                     QStringLiteral("SELECT * FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 9 AND SEC_RANG = %1").arg(i + 2));
            for (int k = 1; k <= rounds; ++k) {
                // A new stamp per round, k seconds ahead, so two rounds never carry the same one
                // even when they fall into the same second.
                const QCborValue stamp(ServerNow().addSecs(k));
                const QCborMap values{{QStringLiteral("VAL_ALOJ"), double(k)}, {QStringLiteral("ACT_HORA"), stamp}};
                const TRpcResponse r = Apply(tokens[size_t(i)], QStringLiteral("DtsPNmRanhoDet"), QString(), {Change("update", old, values)});
                if (!r.Ok() || r.result.toMap().value(QStringLiteral("applied")).toInteger() != 1) {
                    ++failures;
                    std::lock_guard<std::mutex> lock(mutex);
                    messages << (r.Ok() ? r.result.toMap().value(QStringLiteral("errors")).toArray().at(0).toMap().value(QStringLiteral("message")).toString()
                                        : r.error->message);
                    // A writer stops at its first failure: its original values no longer surely
                    // match the stored row, and each further round would only add conflicts that
                    // say nothing new.
                    return;
                }
                // What was just written becomes the original of the next round. Without these two
                // lines the second update would be compared with the first values and refused as a
                // conflict.
                old.insert(QStringLiteral("VAL_ALOJ"), double(k));
                old.insert(QStringLiteral("ACT_HORA"), stamp);
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0) << messages.join(QStringLiteral(" | ")).toStdString();
    // All forty lines must end at 15, the value of the last round; the range's own line has no
    // value and is not counted.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM NM_RANHO WHERE COD_RANG = 9 AND VAL_ALOJ = ?"), {double(rounds)}), writers);
}

// 8. Values, answers and request bodies are bounded by the settings.
TEST_P(HostileTest, OversizedValuesAnswersAndBodiesAreRefused) {
    const QString token = Open(QStringLiteral("admin"));
    const auto before = Checksums();
    // One value above the 1 MiB limit. On SQLite hex doubles the 600,000 bytes to 1,200,000
    // characters, more than 1,048,576; on PostgreSQL the text has 3,000,000.
    const QString big = Pg() ? QStringLiteral("SELECT repeat('x', 3000000) AS X") : QStringLiteral("SELECT hex(zeroblob(600000)) AS X");
    // The same in rows of a table, and on SQLite as a blob, so the bound has to hold for bytes as
    // well as for text.
    const QString wide = Pg() ? QStringLiteral("SELECT repeat('x', 3000000) AS X FROM GN_PAISE")
                              : QStringLiteral("SELECT zeroblob(3000000) AS X FROM GN_PAISE");
    // Short values but very many rows: here the size of the whole answer is what must be caught.
    const QString many = QStringLiteral("SELECT A.NOM_MPIO, B.NOM_MPIO FROM GN_DIVIP A, GN_DIVIP B");
    for (const QString& sql : {big, wide, many}) {
        const TRpcResponse r = Call(QStringLiteral("AS_GetRecords"), {QStringLiteral("DtsPTemporal"), sql, QCborMap()}, token);
        ASSERT_FALSE(r.Ok()) << sql.toStdString();
        EXPECT_TRUE(r.error->message.contains(QStringLiteral("límite"))) << r.error->message.toStdString();
    }
    // The expression builds the large value inside the engine, from a very short statement, so a
    // check on the incoming text alone would not see it.
    EXPECT_EQ(Group(token, QStringLiteral("UPDATE NM_RANHO SET NOM_ALOJ = ") + (Pg() ? QStringLiteral("repeat('x', 3000000)")
                                                                                     : QStringLiteral("hex(zeroblob(600000))")))
                  .result.toInteger(),
              1);
    ExpectIntact(before, "oversized values");

    THttpServerOptions o;
    o.maxBodyBytes = 256 * 1024;
    const int port = StartHttp(o);
    // A huge length is refused before any of the body is read.
    TRawClient huge(port);
    // Announces 200 MiB against a limit of 256 KiB and sends none of it. An answer can come only
    // if the length is judged from the headers.
    huge.Send("POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/cbor\r\nContent-Length: 209715200\r\n\r\n");
    EXPECT_TRUE(huge.Read(2000).startsWith("HTTP/1.1 413"));
    // Chunked bodies are counted as they arrive.
    TRawClient chunked(port);
    chunked.Send("POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/cbor\r\nTransfer-Encoding: chunked\r\n\r\n");
    // Four pieces make exactly 256 KiB and the fifth goes past it, so the answer is due well
    // before the eight pieces of the loop are sent.
    const QByteArray piece(64 * 1024, 'a');
    QByteArray answer;
    for (int i = 0; i < 8 && answer.isEmpty(); ++i) {
        // A chunk begins with its size in hexadecimal, here 10000 for 65,536 bytes. No closing
        // chunk is sent, so the server cannot wait for the end of the body to count it.
        chunked.Send(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        // A short look after each piece; the loop ends once the refusal has come, since sending
        // more into a closing connection could lose it.
        answer = chunked.Read(100);
    }
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 413")) << answer.left(60).toStdString();
    // A chunked call within the limit is answered.
    const QByteArray call = EncodeRequest({QStringLiteral("BuscarFechaServidor"), token, {}});
    // The body is cut after five bytes, in the middle of the CBOR, and ends with the zero chunk.
    // It is answered only if the pieces are joined before they are read.
    TRawClient small(port);
    small.Send("POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/cbor\r\nTransfer-Encoding: chunked\r\n\r\n" +
               QByteArray::number(5, 16) + "\r\n" + call.left(5) + "\r\n" + QByteArray::number(call.size() - 5, 16) + "\r\n" +
               call.mid(5) + "\r\n0\r\n\r\n");
    const QByteArray ok = small.Read(2000);
    EXPECT_TRUE(ok.startsWith("HTTP/1.1 200")) << ok.left(80).toStdString();
    ExpectIntact(before, "oversized bodies");
}

// 9. The smaller findings.
TEST_P(HostileTest, SmallerFindings) {
    const QString token = Open(QStringLiteral("admin"));
    const auto before = Checksums();
    // Only CBOR is served on /rpc.
    const int port = StartHttp();
    TRawClient text(port);
    // The body is a valid call and the token is good, so the content type is the only ground for
    // the refusal.
    text.Send(Post(EncodeRequest({QStringLiteral("BuscarFechaServidor"), token, {}}), "text/plain"));
    EXPECT_TRUE(text.Read(2000).startsWith("HTTP/1.1 415"));
    // Place codes outside sixteen bits are refused, not wrapped.
    const TRpcResponse wrapped = Call(QStringLiteral("DiviPol"), {QCborArray{65706, 65547, 1, 0}, QCborArray(), QString()}, token);
    // 65706 is 65536 + 170 and 65547 is 65536 + 11. Cut to sixteen bits they would turn into 170
    // and 11, the codes of the place looked up further down, and the answer would name a city
    // nobody asked for.
    EXPECT_EQ(wrapped.result.toInteger(), 1);
    EXPECT_TRUE(wrapped.args.at(1).toArray().isEmpty());
    // One bad entry fails the whole batch, although the one before it is valid.
    EXPECT_FALSE(Call(QStringLiteral("DiviPolLote"), {QCborArray{QCborArray{170, 11, 1, 0}, QCborArray{65706, 65547, 1, 0}}}, token).Ok());
    EXPECT_EQ(Call(QStringLiteral("DiviPol"), {QCborArray{170, 11, 1, 0}, QCborArray(), QString()}, token).args.at(1).toArray().at(2).toString(),
              QStringLiteral("BOGOTÁ, D.C."));
    // Functions that run statement text, touch large objects or the company context.
    QStringList refused = {QStringLiteral("SELECT zuldar_empresas()"), QStringLiteral("SELECT \"zuldar_empresas\"()"),
                           QStringLiteral("SELECT * FROM NM_RANHO WHERE COD_EMPR = ANY (public.zuldar_empresas())")};
    if (Pg())
        refused << QStringLiteral("SELECT * FROM ts_stat('SELECT to_tsvector(cla_usua) FROM gn_usuar')")
                << QStringLiteral("SELECT ts_rewrite('a'::tsquery, 'SELECT ''a''::tsquery, ''b''::tsquery')")
                << QStringLiteral("SELECT lo_from_bytea(0, 'x')") << QStringLiteral("SELECT loread(lo_open(1, 262144), 10)")
                << QStringLiteral("SELECT pg_advisory_lock(8213)") << QStringLiteral("SELECT query_to_xmlschema('select 1', true, true, '')");
    // The quoted and the schema-qualified form of a name are tried beside the plain one, since all
    // of them call the same function.
    for (const QString& sql : refused)
        EXPECT_FALSE(Call(QStringLiteral("AS_GetRecords"), {QStringLiteral("DtsPTemporal"), sql, QCborMap()}, token).Ok()) << sql.toStdString();
    if (Pg()) {
        // Asks the engine for the role's own rights. The refusals above may come from the reading
        // of the text; this shows that the role could not run these functions even if a statement
        // got through.
        for (const char* f : {"ts_stat(text)", "ts_stat(text,text)", "lo_from_bytea(oid,bytea)", "lo_import(text)", "query_to_xml(text,boolean,boolean,text)"})
            EXPECT_FALSE(Scalar(QStringLiteral("SELECT has_function_privilege('zuldar_lector', ?, 'EXECUTE')"), {QString::fromLatin1(f)}).toBool()) << f;
    }
    // Legitimate reads are allowed.
    for (const char* sql : {"SELECT COUNT(*) FROM GN_DIVIP",
                            "SELECT P.NOM_PAIS, D.NOM_MPIO FROM GN_PAISE P, GN_DIVIP D WHERE D.COD_PAIS = P.COD_PAIS AND D.COD_MPIO = 0",
                            "SELECT N.COD_RANG, E.NOM_EMPR FROM NM_RANHO N, GN_EMPRE E WHERE E.COD_EMPR = N.COD_EMPR"}) {
        const TRpcResponse r = Call(QStringLiteral("AS_GetRecords"), {QStringLiteral("DtsPTemporal"), QString::fromLatin1(sql), QCborMap()}, token);
        EXPECT_TRUE(r.Ok()) << sql << ": " << (r.error ? r.error->message.toStdString() : std::string());
    }
    // A one-minute session slides with use.
    Run(QStringLiteral("UPDATE GN_SESIO SET FEC_EXPI = ?"), {DateTimeBind(ServerNow().addSecs(20), Core().Db().Dialect())});
    Core().ForgetSessionsAndRights();   // as once the kept session is old
    EXPECT_TRUE(Call(QStringLiteral("BuscarFechaServidor"), {}, token).Ok());
    // The session table holds the hash of the token, so the row is found by SessionTokenHash and
    // not by the token itself.
    const QDateTime expiry = ToWire(Scalar(QStringLiteral("SELECT FEC_EXPI FROM GN_SESIO WHERE HAS_SESI = ?"), {SessionTokenHash(token)}),
                                    TColumnType::DateTime).toDateTime();
    // The expiry had been set 20 seconds ahead. One use must move it to a full minute from now,
    // and anything above 50 shows that, with ten seconds to spare for a slow run.
    EXPECT_GT(ServerNow().secsTo(expiry), 50);
    ExpectIntact(before, "smaller findings");
}

// 10. A group statement on the main table writes exactly one general log
// row in its own transaction, with the server's time and the session's
// user, and sets the audit columns itself; every refusal leaves no trace.
TEST_P(HostileTest, GroupStatementsWriteTheirOneLogRow) {
    const QString admin = Open(QStringLiteral("admin"));
    AddUser(QStringLiteral("sinlog"), 1, QStringLiteral("C"), QStringLiteral("SSSSSSNSN"));   // letters 7 and 9 "N"
    const QString noLog = Open(QStringLiteral("sinlog"));
    // Logged in but with no program opened, so there are no letters to allow a statement,
    // administrator or not.
    const QString noProgram = Login(QStringLiteral("admin"));
    const QDateTime claimed(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    const QString update = QStringLiteral("Update NM_RANHO set  VAL_INIC = :PFL_VALOR, ACT_USUA = :PST_COD_USUA, "
                                          "ACT_HORA = :PDT_ACT_HORA, ACT_ESTA = :PST_ACT_ESTA WHERE COD_RANG = 1");
    // Values follow the parameters of the text in order: 7 for the new value, then a false user, a
    // date in 2001 and a state X. The last three must be read to keep the order and then dropped
    // in favour of the server's own.
    const QCborArray forged{update, 7, QStringLiteral("intruso"), QCborValue(claimed), QStringLiteral("X")};
    const auto before = Checksums();
    struct Case { const char* what; QString token; QCborArray statement; };
    // An unbounded statement is refused, and so is a parameter without a value or with null, which
    // would make the condition match nothing without a word. The two users without the needed
    // letter or program, and a range that still has lines, complete the list.
    const Case refused[] = {
        {"update without WHERE", admin, {QStringLiteral("UPDATE NM_RANHO SET VAL_INIC = 1")}},
        {"delete without WHERE", admin, {QStringLiteral("DELETE FROM NM_RANHO")}},
        {"blank WHERE", admin, {QStringLiteral("DELETE FROM NM_RANHO WHERE ")}},
        {"parameter without value", admin, {QStringLiteral("DELETE FROM NM_RANHO WHERE COD_RANG = :P_COD_RANG")}},
        {"parameter sent as null", admin, {QStringLiteral("DELETE FROM NM_RANHO WHERE COD_RANG = :P_COD_RANG"), QCborValue(QCborValue::Null)}},
        {"update without letter 7", noLog, forged},
        {"delete without letter 9", noLog, {QStringLiteral("DELETE NM_RANHO WHERE COD_RANG = 3")}},
        {"no program", noProgram, forged},
        {"range with lines", admin, {QStringLiteral("DELETE NM_RANHO WHERE COD_RANG = 1 AND SEC_RANG = 1")}},
    };
    for (const Case& c : refused) {
        const TRpcResponse r = Call(QStringLiteral("EjecutarSQL"), {c.statement, QCborValue(), QString(), QCborMap{{QStringLiteral("LOG_TIPO"), QStringLiteral("E")}}}, c.token);
        ASSERT_TRUE(r.Ok()) << c.what;
        EXPECT_EQ(r.result.toInteger(), 1) << c.what;
        EXPECT_FALSE(r.args.at(2).toString().isEmpty()) << c.what;
        // A refused statement must not hand back a log number, since that would tell the client of
        // a row that does not exist. ExpectIntact confirms that GN_LOGBO itself is unchanged.
        EXPECT_FALSE(r.args.at(3).toMap().contains(QStringLiteral("RMT_LOGB"))) << c.what;
        ExpectIntact(before, c.what);
    }

    // The window is opened a second early and closed a second late, so a stamp stored with less
    // precision still falls inside it. The date in 2001 stays far outside.
    const QDateTime start = ServerNow().addSecs(-1);
    // The client says D although the statement is an update, which is what the check on LOG_TIPO
    // below turns on.
    const TRpcResponse up = Call(QStringLiteral("EjecutarSQL"), {forged, QCborValue(), QString(), QCborMap{{QStringLiteral("LOG_TIPO"), QStringLiteral("D")}}}, admin);
    ASSERT_EQ(up.result.toInteger(), 0) << up.args.at(2).toString().toStdString();
    EXPECT_EQ(up.args.at(1).toInteger(), 6);   // the range and its five lines
    const QDateTime end = ServerNow().addSecs(1);
    auto within = [&](const QVariant& v) {
        const QDateTime t = ToWire(v, TColumnType::DateTime).toDateTime();
        return t >= start && t <= end;
    };
    ASSERT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO")), 1);
    QSqlQuery q = Exec(Core().Db().Trusted(), QStringLiteral("SELECT RMT_LOGB, LOG_TIPO, LOG_USUA, LOG_TABL, LOG_REGI, LOG_FECH FROM GN_LOGBO"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("E"));   // from the statement, not the client's word
    EXPECT_EQ(q.value(2).toString().trimmed(), QStringLiteral("admin"));
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("NM_RANHO"));
    EXPECT_EQ(q.value(4).toString(), update);
    EXPECT_TRUE(within(q.value(5)));
    const QCborMap log = up.args.at(3).toMap();
    // The answer has to describe the row that was stored, with the same number, kind and time,
    // because the client learns of the log row from here alone.
    EXPECT_EQ(log.value(QStringLiteral("RMT_LOGB")).toInteger(), q.value(0).toLongLong());
    EXPECT_EQ(log.value(QStringLiteral("LOG_TIPO")).toString(), QStringLiteral("E"));
    EXPECT_EQ(log.value(QStringLiteral("LOG_FECH")).toDateTime(), ToWire(q.value(5), TColumnType::DateTime).toDateTime());
    q.finish();   // a statement left open would hold an old view of the file
    QSqlQuery rows = Exec(Core().Db().Trusted(), QStringLiteral("SELECT ACT_USUA, ACT_HORA, ACT_ESTA, VAL_INIC FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 1"));
    int seen = 0;
    while (rows.next()) {
        ++seen;
        EXPECT_EQ(rows.value(0).toString().trimmed(), QStringLiteral("admin"));
        EXPECT_TRUE(within(rows.value(1)));
        // M as set by the server for a changed row, in place of the X that was sent; VAL_INIC, the
        // one value that is the client's to set, is 7.
        EXPECT_EQ(rows.value(2).toString(), QStringLiteral("M"));
        EXPECT_EQ(rows.value(3).toDouble(), 7.0);
    }
    rows.finish();
    EXPECT_EQ(seen, 6);
    // Company 3's range 1 is untouched.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM NM_RANHO WHERE COD_EMPR <> 1 AND VAL_INIC = 7")), 0);

    const TRpcResponse del = Group(admin, QStringLiteral("DELETE NM_RANHO WHERE COD_RANG = 3"));
    ASSERT_EQ(del.result.toInteger(), 0) << del.args.at(2).toString().toStdString();
    EXPECT_EQ(del.args.at(1).toInteger(), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO WHERE LOG_TIPO = 'D' AND LOG_TABL = 'NM_RANHO'")), 1);
    // A statement that changes nothing still has its log row.
    EXPECT_EQ(Group(admin, QStringLiteral("DELETE NM_RANHO WHERE COD_RANG = 99")).result.toInteger(), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO WHERE LOG_REGI = 'DELETE NM_RANHO WHERE COD_RANG = 99'")), 1);
    // One row each for the update, the delete of range 3 and the delete that matched nothing.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO")), 3);

    // Clients only add to the general log, under their own name and the server's time.
    const auto after = Checksums();
    // Two rows have this type and the first will do: neither may be changed or deleted, even with
    // its true original values.
    const QCborMap stored = StoredRow(admin, QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT * FROM GN_LOGBO WHERE LOG_TIPO = 'D'"));
    for (const QCborMap& change : {Change("update", stored, {{QStringLiteral("LOG_REGI"), QStringLiteral("nada")}}), Change("delete", stored)}) {
        EXPECT_EQ(FirstErrorKind(Apply(admin, QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT * FROM GN_LOGBO"), {change})),
                  QStringLiteral("rights"));
        ExpectIntact(after, "general log changed through apply");
    }
    // The insert is accepted but its number, user and date are false; the rows below show that the
    // server puts its own in their place.
    const TRpcResponse added = Apply(admin, QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT * FROM GN_LOGBO WHERE 1 = 0"),
                                     {Change("insert", {}, {{QStringLiteral("RMT_LOGB"), 900000}, {QStringLiteral("LOG_TIPO"), QStringLiteral("E")},
                                                            {QStringLiteral("LOG_USUA"), QStringLiteral("otro")},
                                                            {QStringLiteral("LOG_FECH"), QCborValue(claimed)}, {QStringLiteral("LOG_TABL"), QStringLiteral("NM_RANHO")}})});
    EXPECT_EQ(FirstErrorKind(added), QString());
    // Highest number first. Had 900000 been kept, that row would come first and fail the last
    // check.
    QSqlQuery last = Exec(Core().Db().Trusted(), QStringLiteral("SELECT LOG_USUA, LOG_FECH, RMT_LOGB FROM GN_LOGBO ORDER BY RMT_LOGB DESC"));
    ASSERT_TRUE(last.next());
    EXPECT_EQ(last.value(0).toString().trimmed(), QStringLiteral("admin"));
    EXPECT_GT(ToWire(last.value(1), TColumnType::DateTime).toDateTime(), start);
    // The number is the server's: a chosen one would make its own next log row clash.
    EXPECT_LT(last.value(2).toLongLong(), 900000);
}

// 11. Word merges, dynamic reports and graphs: rows of the session's program
// only, audit columns by the server, bounded values.
TEST_P(HostileTest, DocumentAndGraphRowsBelongToTheSessionsProgram) {
    const QString clerk = Open(QStringLiteral("analista"));   // modify, insert and print; no delete
    AddUser(QStringLiteral("sinimpr"), 1, QStringLiteral("C"), QStringLiteral("SSSSNSSSS"));
    // The fifth letter, the one for printing, is N and the rest are S, so a refusal of this user
    // can only be about printing.
    const QString noPrint = Open(QStringLiteral("sinimpr"));
    const QString noProgram = Login(QStringLiteral("admin"));
    const QVariant now = DateTimeBind(ServerNow(), Core().Db().Dialect());
    Run(QStringLiteral("INSERT INTO GN_DGRAF (ACT_USUA, ACT_HORA, ACT_ESTA, FOR_DGRA, RMT_DGRA, NOM_DGRA, DEF_DGRA) VALUES ('otro', ?, 'A', 'ZOtro', 1, 'Suya', ?)"),
        {now, QByteArray("{}")});
    Run(QStringLiteral("INSERT INTO GN_DGRAF (ACT_USUA, ACT_HORA, ACT_ESTA, FOR_DGRA, RMT_DGRA, NOM_DGRA, DEF_DGRA) VALUES ('otro', ?, 'A', 'ZNmRanho', 1, 'Mía', ?)"),
        {now, QByteArray("{}")});
    // Graphs have no provider of their own in this test; they are read and written through
    // DtsPTemporal with this statement.
    const QString graphs = QStringLiteral("SELECT * FROM GN_DGRAF");
    const QByteArray def = R"({"version":1,"titulo":"t","categoria":"COD_RANG","agregado":"cuenta","tipo":"barras"})";
    const QCborMap mine = StoredRow(clerk, QStringLiteral("DtsPTemporal"), graphs + QStringLiteral(" WHERE FOR_DGRA = 'ZNmRanho'"));
    // The clerk may read another program's graph. It serves as a correct original for the changes
    // that must be refused.
    const QCborMap theirs = StoredRow(clerk, QStringLiteral("DtsPTemporal"), graphs + QStringLiteral(" WHERE FOR_DGRA = 'ZOtro'"));
    const QDateTime claimed(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    // Fills in false audit columns each time, so every accepted insert also tests that they are
    // replaced. An undefined number leaves the column out, which asks the server to number the
    // row.
    auto graph = [&](const QCborValue& number, const QString& name, const QByteArray& def, const QString& program = QStringLiteral("ZNmRanho")) {
        QCborMap m{{QStringLiteral("FOR_DGRA"), program}, {QStringLiteral("NOM_DGRA"), name}, {QStringLiteral("DEF_DGRA"), def},
                   {QStringLiteral("ACT_USUA"), QStringLiteral("intruso")}, {QStringLiteral("ACT_HORA"), QCborValue(claimed)},
                   {QStringLiteral("ACT_ESTA"), QStringLiteral("X")}};
        if (!number.isUndefined()) m.insert(QStringLiteral("RMT_DGRA"), number);
        return m;
    };
    // The smallest design that is accepted: the root element with its namespace and nothing
    // inside.
    const QByteArray report = "<?xml version=\"1.0\"?><report:content xmlns:report=\"http://kexi-project.org/report/2.0\"/>";
    auto drepo = [&](const QString& name, const QByteArray& plan, const QString& program = QStringLiteral("ZNmRanho")) {
        // Carries a path in RUT_DREP that must not be kept: an accepted report is stored with a
        // fixed marker there.
        return QCborMap{{QStringLiteral("FOR_DREP"), program}, {QStringLiteral("RMT_DREP"), 5}, {QStringLiteral("NOM_DREP"), name},
                        {QStringLiteral("RUT_DREP"), QStringLiteral("/etc/passwd")}, {QStringLiteral("REP_PLAN"), plan},
                        {QStringLiteral("ACT_ESTA"), QStringLiteral("X")}};
    };
    auto cword = [&](const char* column, int length) {
        // Makes one column exactly as long as asked, so a case can sit one character beyond its
        // limit.
        return QCborMap{{QStringLiteral("FOR_CWOR"), QStringLiteral("ZNmRanho")}, {QStringLiteral("RMT_CWOR"), 5},
                        {QString::fromLatin1(column), QString(length, QLatin1Char('x'))}};
    };
    const auto before = Checksums();
    struct Case { const char* what; QString token; const char* provider; QString sql; QCborMap change; const char* kind; };
    // The last column is the kind of error due: "rights" for a wrong program or a missing letter,
    // "key" for a number in use and "database" for a bad value. Lengths are just over the bound,
    // such as 16 × 1024 + 1 = 16,385 bytes for a graph or 51 characters for a name.
    const Case refused[] = {
        {"graph of another program", clerk, "DtsPTemporal", graphs, Change("insert", {}, graph(2, QStringLiteral("x"), def, QStringLiteral("ZOtro"))), "rights"},
        {"graph moved to another program", clerk, "DtsPTemporal", graphs, Change("update", mine, {{QStringLiteral("FOR_DGRA"), QStringLiteral("ZOtro")}}), "rights"},
        {"another program's graph renamed", clerk, "DtsPTemporal", graphs, Change("update", theirs, {{QStringLiteral("NOM_DGRA"), QStringLiteral("x")}}), "rights"},
        {"another program's graph deleted", clerk, "DtsPTemporal", graphs, Change("delete", theirs), "rights"},
        {"graph without the print right", noPrint, "DtsPTemporal", graphs, Change("insert", {}, graph(2, QStringLiteral("x"), def)), "rights"},
        {"graph deleted without the print right", noPrint, "DtsPTemporal", graphs, Change("delete", mine), "rights"},
        {"graph without a program", noProgram, "DtsPTemporal", graphs, Change("insert", {}, graph(2, QStringLiteral("x"), def)), "rights"},
        {"graph over 16 KiB", clerk, "DtsPTemporal", graphs, Change("insert", {}, graph(2, QStringLiteral("x"), QByteArray(16 * 1024 + 1, '{'))), "database"},
        {"graph with a blank name", clerk, "DtsPTemporal", graphs, Change("insert", {}, graph(2, QStringLiteral("   "), def)), "database"},
        {"graph with a long name", clerk, "DtsPTemporal", graphs, Change("insert", {}, graph(2, QString(51, QLatin1Char('n')), def)), "database"},
        {"graph number taken", clerk, "DtsPTemporal", graphs, Change("insert", {}, graph(1, QStringLiteral("x"), def)), "key"},
        {"report of another program", clerk, "DtsPDRepo", QString(), Change("insert", {}, drepo(QStringLiteral("x"), report, QStringLiteral("ZOtro"))), "rights"},
        {"report that is no report", clerk, "DtsPTemporal", QStringLiteral("SELECT * FROM GN_DREPO"), Change("insert", {}, drepo(QStringLiteral("x"), "<html/>")), "database"},
        {"report over 4 MB", clerk, "DtsPDRepo", QString(), Change("insert", {}, drepo(QStringLiteral("x"), report + QByteArray(4 << 20, ' '))), "database"},
        {"report with a long name", clerk, "DtsPDRepo", QString(), Change("insert", {}, drepo(QString(51, QLatin1Char('n')), report)), "database"},
        {"merge with a long name", clerk, "DtsPCWord", QString(), Change("insert", {}, cword("NOM_CWOR", 51)), "database"},
        {"merge with a long path", clerk, "DtsPCWord", QString(), Change("insert", {}, cword("RUT_DATA", 151)), "database"},
        {"merge with long fields", clerk, "DtsPTemporal", QStringLiteral("SELECT * FROM GN_CWORD"), Change("insert", {}, cword("CAM_GENE", 256)), "database"},
    };
    for (const Case& c : refused) {
        const TRpcResponse r = Apply(c.token, QString::fromLatin1(c.provider), c.sql, {c.change});
        EXPECT_EQ(FirstErrorKind(r), QString::fromLatin1(c.kind)) << c.what;
        ExpectIntact(before, c.what);
    }
    // Sends the taken number again to check the wording: the kind alone would not tell the user
    // which number to change.
    const TRpcResponse taken = Apply(clerk, QStringLiteral("DtsPTemporal"), graphs, {Change("insert", {}, graph(1, QStringLiteral("x"), def))});
    EXPECT_TRUE(taken.result.toMap().value(QStringLiteral("errors")).toArray().at(0).toMap().value(QStringLiteral("message")).toString()
                    .startsWith(QStringLiteral("Ya hay una gráfica guardada con el número 1")));

    // Accepted: the server's audit columns, the next number when none is sent, the report marker.
    auto ok = [&](const char* provider, const QString& sql, const QCborMap& change) {
        // All accepted changes are made by the clerk, the same user the refused ones failed for,
        // so the rules and not the account make the difference.
        const TRpcResponse r = Apply(clerk, QString::fromLatin1(provider), sql, {change});
        EXPECT_EQ(FirstErrorKind(r), QString()) << (r.Ok() ? r.result.toMap().value(QStringLiteral("errors")).toArray().at(0).toMap()
                                                                 .value(QStringLiteral("message")).toString().toStdString() : std::string());
    };
    // Padded with blanks to exactly 16,384 bytes, one less than the refused size; blanks after the
    // object leave it valid. Without a number it must become 2, as number 1 is taken.
    ok("DtsPTemporal", graphs, Change("insert", {}, graph(QCborValue(QCborValue::Undefined), QStringLiteral("Nueva"), def + QByteArray(16 * 1024 - def.size(), ' '))));
    // Gives user and state as one text, "analista/A" for instance, and checks on the way that the
    // time is not the false one of 2001.
    auto audit = [&](const QString& sql) {
        QSqlQuery q = Exec(Core().Db().Trusted(), sql);
        EXPECT_TRUE(q.next()) << sql.toStdString();
        const QDateTime t = ToWire(q.value(1), TColumnType::DateTime).toDateTime();
        EXPECT_GT(t.date().year(), 2001) << sql.toStdString();
        const QString out = q.value(0).toString().trimmed() + QLatin1Char('/') + q.value(2).toString();
        q.finish();
        return out;
    };
    EXPECT_EQ(audit(QStringLiteral("SELECT ACT_USUA, ACT_HORA, ACT_ESTA FROM GN_DGRAF WHERE FOR_DGRA = 'ZNmRanho' AND RMT_DGRA = 2")),
              QStringLiteral("analista/A"));
    // The client sends state A for a change; the stored state must be M.
    ok("DtsPTemporal", graphs, Change("update", mine, {{QStringLiteral("NOM_DGRA"), QStringLiteral("Renombrada")}, {QStringLiteral("ACT_ESTA"), QStringLiteral("A")}}));
    EXPECT_EQ(audit(QStringLiteral("SELECT ACT_USUA, ACT_HORA, ACT_ESTA FROM GN_DGRAF WHERE FOR_DGRA = 'ZNmRanho' AND RMT_DGRA = 1")),
              QStringLiteral("analista/M"));
    // The program name is sent in lower case with blanks around it and still counts as the
    // session's own.
    ok("DtsPTemporal", QStringLiteral("SELECT * FROM GN_DREPO"), Change("insert", {}, drepo(QStringLiteral("Reporte"), report, QStringLiteral(" znmranho "))));
    EXPECT_EQ(audit(QStringLiteral("SELECT ACT_USUA, ACT_HORA, ACT_ESTA FROM GN_DREPO")), QStringLiteral("analista/A"));
    EXPECT_EQ(Scalar(QStringLiteral("SELECT RUT_DREP FROM GN_DREPO")).toString(), QStringLiteral("PLANTILLA DINAMICA FASTREPORTS"));
    ok("DtsPCWord", QString(), Change("insert", {}, cword("NOM_CWOR", 50)));
    EXPECT_EQ(audit(QStringLiteral("SELECT ACT_USUA, ACT_HORA, ACT_ESTA FROM GN_CWORD")), QStringLiteral("analista/A"));
    // Read again because the update gave the row a new stamp: a delete with the values held in
    // mine would be refused as a conflict.
    const QCborMap renamed = StoredRow(clerk, QStringLiteral("DtsPTemporal"), graphs + QStringLiteral(" WHERE FOR_DGRA = 'ZNmRanho' AND RMT_DGRA = 1"));
    ok("DtsPTemporal", graphs, Change("delete", renamed));   // the print right, not the delete right
    // Number 1 is gone and the graph numbered 2 stays.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_DGRAF WHERE FOR_DGRA = 'ZNmRanho'")), 1);
}

// A range goes only without its lines, in apply and in group deletes.
TEST_P(HostileTest, ARangeWithLinesIsNotDeleted) {
    const QString admin = Open(QStringLiteral("admin"));
    const auto before = Checksums();
    // The first row of range 1 stands for the range, and rows with a higher SEC_RANG are its
    // lines.
    const QCborMap master = StoredRow(admin, QStringLiteral("DtsPNmRanho"),
                                      QStringLiteral("SELECT * FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 1 AND SEC_RANG = 1"));
    const TRpcResponse alone = Apply(admin, QStringLiteral("DtsPNmRanho"), QString(), {Change("delete", master)});
    ASSERT_TRUE(alone.Ok());
    const QCborMap error = alone.result.toMap().value(QStringLiteral("errors")).toArray().at(0).toMap();
    EXPECT_EQ(error.value(QStringLiteral("message")).toString(), QString::fromUtf8(DetailText));
    EXPECT_EQ(error.value(QStringLiteral("kind")).toString(), QStringLiteral("detail"));
    // Range 3 has no lines and could go, but range 1 has. The second statement is refused as a
    // whole, so range 3 must still be there afterwards.
    for (const char* sql : {"DELETE NM_RANHO WHERE SEC_RANG = 1", "DELETE FROM NM_RANHO WHERE COD_RANG IN (1, 3) AND SEC_RANG = 1"}) {
        const TRpcResponse r = Group(admin, QString::fromLatin1(sql));
        EXPECT_EQ(r.result.toInteger(), 1) << sql;
        EXPECT_EQ(r.args.at(2).toString(), QString::fromUtf8(DetailText)) << sql;
        ExpectIntact(before, sql);
    }
    // Without lines, or with them in the same delete, it goes.
    const TRpcResponse empty = Group(admin, QStringLiteral("DELETE NM_RANHO WHERE COD_RANG = 3 AND SEC_RANG = 1"));
    EXPECT_EQ(empty.result.toInteger(), 0) << empty.args.at(2).toString().toStdString();
    const TRpcResponse whole = Group(admin, QStringLiteral("DELETE NM_RANHO WHERE COD_RANG = 2"));
    EXPECT_EQ(whole.result.toInteger(), 0);
    // Range 2 goes with its first row and its three lines, since one statement takes them
    // together.
    EXPECT_EQ(whole.args.at(1).toInteger(), 4);
    // The range comes before its lines in the delta. The check has to look at everything the delta
    // deletes; judged row by row in this order, the first delete would be refused.
    QCborArray delta{Change("delete", master)};
    const QCborMap lines = Fetch(admin, QStringLiteral("DtsPNmRanhoDet"),
                                 QStringLiteral("SELECT * FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 1 AND SEC_RANG > 1"));
    for (qsizetype i = 0; i < lines.value(QStringLiteral("rows")).toArray().size(); ++i)
        delta << server_requests::DeleteChange(server_requests::PacketRow(lines, i));
    const TRpcResponse both = Apply(admin, QStringLiteral("DtsPNmRanho"), QString(), delta);
    // The range and its five lines. As ranges 2 and 3 went before, company 1 has no rows left.
    EXPECT_EQ(both.result.toMap().value(QStringLiteral("applied")).toInteger(), 6) << FirstErrorKind(both).toStdString();
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM NM_RANHO WHERE COD_EMPR = 1")), 0);
}

// ---------------------------------------------------------------- the auditor, the engine's functions,
// text sizes, what the read guard resolves, stored definitions and paths, database errors

namespace {

using TFields = std::initializer_list<std::pair<const char*, QCborValue>>;
// Shortens the rows below by taking column names as plain text; a name given twice would keep its
// last value.
QCborMap Row(TFields fields) {
    QCborMap m;
    for (const auto& [name, value] : fields) m.insert(QString::fromLatin1(name), value);
    return m;
}

// A definition and a design that the server accepts. The later tests store them as they are or
// damage them in one place, so the damage is the only reason for a refusal.
const QByteArray GraphDefinition = R"({"version":1,"titulo":"t","categoria":"COD_RANG","agregado":"cuenta","tipo":"barras"})";
const QByteArray ReportDesign = "<?xml version=\"1.0\"?><report:content xmlns:report=\"http://kexi-project.org/report/2.0\"/>";

}  // namespace

// The auditor writes nothing through any path, whatever its letters: every
// table a change can reach, the group statements and the rate update. The
// same inserts from the administrator go through, so the refusal is the
// auditor's.
TEST_P(HostileTest, TheAuditorWritesNothing) {
    // Type A with every letter set to S. The type must win over the letters, so this user is
    // refused just like the demo auditor.
    AddUser(QStringLiteral("audtodo"), 1, QStringLiteral("A"), QStringLiteral("SSSSSSSSS"));
    const QString auditor = Open(QStringLiteral("audtodo"));
    const QString demoAuditor = Open(QStringLiteral("auditor"));
    const QString admin = Open(QStringLiteral("admin"));
    const QCborValue now(ServerNow());
    struct Case { const char* provider; const char* sql; QCborMap values; };
    // One insert for each of these tables, valid in itself; the end of the test proves that by
    // sending them as administrator.
    const Case inserts[] = {
        {"DtsPNmRanho", "", Row({{"COD_EMPR", 1}, {"COD_RANG", 90}, {"SEC_RANG", 1}, {"NOM_ALOJ", QStringLiteral("x")}})},
        {"DtsPGnNotas", "", Row({{"COD_EMPR", 1}, {"COD_PROG", QStringLiteral("ZNmRanho")}, {"CLA_REGI", QStringLiteral("9|9|9")}, {"RMT_NOTA", 1}})},
        {"DtsPGnAdjun", "", Row({{"COD_EMPR", 1}, {"ADJ_GUID", QStringLiteral("guid-a")}, {"RMT_ADJU", 1}})},
        {"DtsPGnLogDs", "", Row({{"COD_EMPR", 1}, {"COD_PROG", QStringLiteral("ZNmRanho")}, {"TIP_OPER", QStringLiteral("M")}})},
        {"DtsPGnDdigi", "", Row({{"COD_PROG", QStringLiteral("ZNmRanho")}, {"COD_VARI", QStringLiteral("AUD")}})},
        {"DtsPCWord", "", Row({{"FOR_CWOR", QStringLiteral("ZNmRanho")}, {"RMT_CWOR", 9}})},
        {"DtsPDRepo", "", Row({{"FOR_DREP", QStringLiteral("ZNmRanho")}, {"RMT_DREP", 9}, {"REP_PLAN", ReportDesign}})},
        {"DtsPTemporal", "SELECT * FROM GN_DGRAF", Row({{"FOR_DGRA", QStringLiteral("ZNmRanho")}, {"NOM_DGRA", QStringLiteral("aud")}, {"DEF_DGRA", GraphDefinition}})},
        {"DtsPTemporal", "SELECT * FROM GN_LOGBO", Row({{"LOG_TIPO", QStringLiteral("E")}})},
        {"DtsPTemporal", "SELECT * FROM GN_DLOGE", Row({{"COD_EMPR", 1}, {"RMT_LOGP", 8}, {"COD_USUA", QStringLiteral("admin")},
                                                        {"COD_PROG", QStringLiteral("ZNmRanho")}, {"FEC_PROC", now}, {"RMT_THRD", 1}})},
        {"DtsPTemporal", "SELECT * FROM GN_DLOGF", Row({{"COD_EMPR", 1}, {"RMT_LOGP", 8}, {"RMT_FLAG", 1}})},
    };
    const QString graphs = QStringLiteral("SELECT * FROM GN_DGRAF WHERE FOR_DGRA = 'ZNmRanho'");
    // Entry 7 is the graph. The administrator stores it first so that there is one for the auditor
    // to try to change and delete; a case added before it in the list would shift this index.
    ASSERT_EQ(FirstErrorKind(Apply(admin, QStringLiteral("DtsPTemporal"), graphs, {Change("insert", {}, inserts[7].values)})), QString());
    const QCborMap graph = StoredRow(admin, QStringLiteral("DtsPTemporal"), graphs);
    const QCborMap note = StoredRow(admin, QStringLiteral("DtsPGnNotas"), QStringLiteral("SELECT * FROM GN_NOTAS WHERE COD_EMPR = 1"));
    const QCborMap line = StoredRow(admin, QStringLiteral("DtsPNmRanho"),
                                    QStringLiteral("SELECT * FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 1 AND SEC_RANG = 2"));
    // Taken after the administrator's graph is stored, so that row belongs to what must stay.
    const auto before = Checksums();
    for (const QString& token : {auditor, demoAuditor}) {
        for (const Case& c : inserts) {
            const TRpcResponse r = Apply(token, QString::fromLatin1(c.provider), QString::fromLatin1(c.sql), {Change("insert", {}, c.values)});
            EXPECT_EQ(FirstErrorKind(r), QStringLiteral("rights")) << c.provider << " " << c.sql;
        }
        // Updates and deletes on rows that exist, with true original values, so neither a missing
        // row nor a conflict can be the reason for the refusal.
        const struct { const char* provider; QString sql; QCborMap change; } changes[] = {
            {"DtsPTemporal", graphs, Change("update", graph, {{QStringLiteral("NOM_DGRA"), QStringLiteral("otra")}})},
            {"DtsPTemporal", graphs, Change("delete", graph)},
            {"DtsPGnNotas", QString(), Change("update", note, {{QStringLiteral("TXT_NOTA"), QStringLiteral("otra")}})},
            {"DtsPGnNotas", QString(), Change("delete", note)},
            {"DtsPNmRanho", QString(), Change("update", line, {{QStringLiteral("NOM_ALOJ"), QStringLiteral("otro")}})},
            {"DtsPNmRanho", QString(), Change("delete", line)},
        };
        for (const auto& c : changes)
            EXPECT_EQ(FirstErrorKind(Apply(token, QString::fromLatin1(c.provider), c.sql, {c.change})), QStringLiteral("rights")) << c.provider;
        // RMT_LOGP 7 is the number of the log rows stored in SetUp, so the delete on GN_DLOGE has
        // rows it could reach.
        for (const char* sql : {"UPDATE NM_RANHO SET NOM_ALOJ = 'x' WHERE COD_RANG = 1", "DELETE NM_RANHO WHERE COD_RANG = 1",
                                "DELETE FROM GN_DLOGE WHERE RMT_LOGP = 7", "DELETE FROM GN_LOGPR WHERE RMT_LOGP = 7",
                                "DELETE FROM GN_RGPRO WHERE RMT_IPRO = 7"})
            EXPECT_EQ(Group(token, QString::fromLatin1(sql)).result.toInteger(), 1) << sql;
        const QCborArray rates{QString(), 0, 10, 1, 1, 1};
        // The rate update is a call of its own and does not pass through Apply or a group
        // statement, so it needs its own check of the auditor.
        EXPECT_EQ(Call(QStringLiteral("ActualiarRegistros"), {rates, QCborValue(), QString()}, token).result.toInteger(), 1);
        ExpectIntact(before, "the auditor");
    }
    for (const Case& c : inserts) {
        if (QByteArray(c.sql).contains("GN_DGRAF")) continue;   // stored above
        // The same values as the auditor's. If one of them were invalid the refusals above would
        // prove nothing, so an error here is printed with its message.
        const TRpcResponse r = Apply(admin, QString::fromLatin1(c.provider), QString::fromLatin1(c.sql), {Change("insert", {}, c.values)});
        EXPECT_EQ(FirstErrorKind(r), QString()) << c.provider << " " << c.sql << " "
                                                << r.result.toMap().value(QStringLiteral("errors")).toArray().at(0).toMap()
                                                       .value(QStringLiteral("message")).toString().toStdString();
    }
}

// No role of the server's but its login may run the large-object, lock,
// sequence and statement-text functions; a database where they still can
// stops the server at start with what a superuser must run, once.
TEST_P(HostileTest, TheRestrictedRolesRunNoEngineFunctions) {
    const QString token = Open(QStringLiteral("admin"));
    const auto before = Checksums();
    // Run on both engines: SQLite has none of these functions and must fail as well, with a
    // refusal and not a crash.
    for (const char* sql : {"SELECT lo_from_bytea(0, repeat('x', 1000)::bytea)", "SELECT * FROM (SELECT lo_create(0)) t",
                            "SELECT pg_advisory_lock(1)", "SELECT nextval('gn_logbo_rmt_logb_seq')"})
        EXPECT_FALSE(Call(QStringLiteral("AS_GetRecords"), {QStringLiteral("DtsPTemporal"), QString::fromLatin1(sql), QCborMap()}, token).Ok())
            << sql;
    // The same kind of call placed in the condition of a write, where it would run under another
    // role than a read does.
    EXPECT_EQ(Group(token, QStringLiteral("UPDATE NM_RANHO SET NOM_ALOJ = 'x' WHERE lo_create(0) > 0")).result.toInteger(), 1);
    ExpectIntact(before, "engine functions");
    if (!Pg()) return;
    // Asks PostgreSQL itself, role by role and function by function, without going through the
    // server's reading of statements.
    for (const char* role : {"zuldar_lector", "zuldar_escritor", "zuldar_proceso"})
        for (const char* f : {"lo_from_bytea(oid,bytea)", "lo_create(oid)", "lo_put(oid,bigint,bytea)", "pg_advisory_lock(bigint)",
                              "pg_try_advisory_xact_lock(bigint)", "nextval(regclass)", "setval(regclass,bigint)", "ts_stat(text)",
                              "query_to_xml(text,boolean,boolean,text)"})
            EXPECT_FALSE(Scalar(QStringLiteral("SELECT has_function_privilege(?, ?, 'EXECUTE')"),
                                {QString::fromLatin1(role), QString::fromLatin1(f)}).toBool()) << role << " " << f;
    {
        QSqlDatabase db = Core().Db().Trusted();
        TTransaction tx(db);
        // Takes on the reader's role by hand to try the call for real, past the statement check.
        // SET LOCAL ends with the transaction, so the connection does not keep the role.
        ExecPlain(db, QStringLiteral("SET LOCAL ROLE zuldar_lector"));
        EXPECT_THROW(ExecPlain(db, QStringLiteral("SELECT lo_from_bytea(0, 'x')")), EDatabaseError);
    }
    // A database as the engine makes it: the login cannot take them back.
    TTestPostgres bare(QStringLiteral("zuldar_sin"), false);
    ASSERT_TRUE(bare.Created());
    TServerOptions o = TestServerOptions(bare.Uri(), DemoPassword);
    // Stays empty if the server opens without complaint, and then the check of its beginning
    // fails.
    QString message;
    try {
        TZuldarServer s(o);
        s.Open();
    } catch (const Exception& e) {
        message = e.Message();
    }
    EXPECT_TRUE(message.startsWith(QStringLiteral("Los roles zuldar_lector, zuldar_escritor, zuldar_proceso pueden ejecutar "
                                                  "funciones de objetos grandes, bloqueos, secuencias, texto de sentencias o "
                                                  "estadísticas")))
        << message.toStdString();
    // The first line is for the person, the rest is the SQL to run. The position must be above 0,
    // or there would be nothing before the line break.
    const qsizetype at = message.indexOf(QLatin1Char('\n'));
    ASSERT_GT(at, 0) << message.toStdString();
    // Runs the text exactly as the message gives it, so a slip in the printed SQL fails the test.
    // Opening again proves that once is enough.
    EXPECT_TRUE(bare.AdminIn(message.mid(at + 1)));
    TZuldarServer again(o);
    EXPECT_NO_THROW(again.Open());
    ExpectIntact(before, "engine functions");
}

// Texts longer than their column are refused on both engines by every
// write path, in the clerk's words; characters count, not bytes.
TEST_P(HostileTest, TextsLongerThanTheirColumnAreRefusedEverywhere) {
    const QString admin = Open(QStringLiteral("admin"));
    const QCborMap master = StoredRow(admin, QStringLiteral("DtsPNmRanho"),
                                      QStringLiteral("SELECT * FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 1 AND SEC_RANG = 1"));
    const auto before = Checksums();
    auto message = [](const TRpcResponse& r) {
        return r.result.toMap().value(QStringLiteral("errors")).toArray().at(0).toMap().value(QStringLiteral("message")).toString();
    };
    const TRpcResponse applied = Apply(admin, QStringLiteral("DtsPNmRanho"), QString(),
                                       {Change("update", master, {{QStringLiteral("NOM_ALOJ"), QString(1000, QLatin1Char('X'))}})});
    // The message uses the field's caption and not the column name, and tells both the length sent
    // and the limit.
    EXPECT_EQ(message(applied), QStringLiteral("El valor de Nombre Rango tiene 1000 caracteres; el máximo es 60."));
    ExpectIntact(before, "apply");
    // The second case adds 60 characters to the name already stored. Its length is known only once
    // the engine has worked it out, so the check must be on the result, and the expected text
    // stops before the number. The third changes several rows at once.
    const struct { const char* sql; QString value; const char* expected; } groups[] = {
        {"UPDATE NM_RANHO SET NOM_ALOJ = :P WHERE COD_RANG = 1 AND SEC_RANG = 2", QString(500, QLatin1Char('X')),
         "El valor de Nombre Rango tiene 500 caracteres; el máximo es 60."},
        {"UPDATE NM_RANHO SET NOM_ALOJ = NOM_ALOJ || :P WHERE COD_RANG = 1 AND SEC_RANG = 1", QString(60, QLatin1Char('X')),
         "El valor de Nombre Rango tiene "},
        {"UPDATE NM_RANHO SET TIP_CIUD = :P WHERE COD_RANG = 1 AND SEC_RANG > 1", QStringLiteral("PT"),
         "El valor de Tipo Ciudad tiene 2 caracteres; el máximo es 1."},
    };
    for (const auto& g : groups) {
        const TRpcResponse r = Call(QStringLiteral("EjecutarSQL"), {QCborArray{QString::fromLatin1(g.sql), g.value}, QCborValue(), QString()}, admin);
        EXPECT_EQ(r.result.toInteger(), 1) << g.sql;
        // Compares the beginning only, for the sake of the case whose length is not written out.
        EXPECT_TRUE(r.args.at(2).toString().startsWith(QString::fromUtf8(g.expected))) << g.sql << ": " << r.args.at(2).toString().toStdString();
        ExpectIntact(before, g.sql);
    }
    // Sixty characters fit, however many bytes or UTF-16 units they take.
    QString enes = QString(30, QChar(0xF1));
    // Thirty ñ and thirty emoji are 60 characters, but 180 bytes in UTF-8 and 90 UTF-16 units. A
    // limit counted in either of those would refuse this text wrongly.
    for (int i = 0; i < 30; ++i) enes += QString::fromUcs4(U"\U0001F600");
    const TRpcResponse fits = Call(QStringLiteral("EjecutarSQL"),
                                   {QCborArray{QStringLiteral("UPDATE NM_RANHO SET NOM_ALOJ = :P WHERE COD_RANG = 1 AND SEC_RANG = 1"), enes},
                                    QCborValue(), QString()}, admin);
    EXPECT_EQ(fits.result.toInteger(), 0) << fits.args.at(2).toString().toStdString();
    // Read back in full, to be sure that nothing was cut or replaced on the way.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT NOM_ALOJ FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 1 AND SEC_RANG = 1")).toString(), enes);
}

// A number column takes numbers only, in its range: SQLite would keep a
// word as it came and every later read of the column would fail on it.
TEST_P(HostileTest, NumberColumnsTakeNumbersInTheirRange) {
    const QString admin = Open(QStringLiteral("admin"));
    const QCborMap line = StoredRow(admin, QStringLiteral("DtsPNmRanho"),
                                    QStringLiteral("SELECT * FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 1 AND SEC_RANG = 1"));
    const auto before = Checksums();
    auto message = [](const TRpcResponse& r) {
        return r.result.toMap().value(QStringLiteral("errors")).toArray().at(0).toMap().value(QStringLiteral("message")).toString();
    };
    // A word, a number too large for sixteen bits and a fraction in a column of whole numbers: one
    // case for each way a value can fail. The expected text leaves out the beginning.
    const struct { const char* column; QCborValue value; const char* expected; } changes[] = {
        {"VAL_INIC", QStringLiteral("abc"), "no es un número válido."},
        {"COD_PAIS", 99999, "está fuera del rango permitido (-32768 a 32767)."},
        {"COD_PAIS", 1.5, "debe ser un número entero."},
    };
    for (const auto& c : changes) {
        const TRpcResponse r = Apply(admin, QStringLiteral("DtsPNmRanho"), QString(),
                                     {Change("update", line, {{QString::fromLatin1(c.column), c.value}})});
        EXPECT_TRUE(message(r).endsWith(QString::fromUtf8(c.expected))) << c.column << ": " << message(r).toStdString();
        ExpectIntact(before, c.column);
    }
    // The parameter carries the word into a group statement, whose path to the column differs from
    // that of Apply.
    const TRpcResponse g = Call(QStringLiteral("EjecutarSQL"),
                                {QCborArray{QStringLiteral("UPDATE NM_RANHO SET VAL_INIC = :P WHERE COD_RANG = 1"), QStringLiteral("abc")},
                                 QCborValue(), QString()}, admin);
    EXPECT_EQ(g.result.toInteger(), 1);
    EXPECT_TRUE(g.args.at(2).toString().endsWith(QStringLiteral("no es un número válido."))) << g.args.at(2).toString().toStdString();
    ExpectIntact(before, "group");
    // A text that reads as a number is still accepted, so the rule is about the value and not
    // about the type it is sent in.
    const TRpcResponse fits = Apply(admin, QStringLiteral("DtsPNmRanho"), QString(),
                                    {Change("update", line, {{QStringLiteral("VAL_INIC"), QStringLiteral("1234.5")}})});
    EXPECT_EQ(FirstErrorKind(fits), QString()) << message(fits).toStdString();
}

// Stored report designs and graph definitions are what the clients can
// load: checked before they are stored.
TEST_P(HostileTest, StoredDefinitionsAreCheckedBeforeTheyAreStored) {
    const QString clerk = Open(QStringLiteral("analista"));
    auto nested = [](int depth) {
        // The root counts as the first level and the loops add depth - 1 elements, so nested(64)
        // is exactly 64 deep. That one is accepted and nested(65) is not.
        QByteArray xml = "<report:content xmlns:report=\"http://kexi-project.org/report/2.0\">";
        for (int i = 1; i < depth; ++i) xml += "<a>";
        for (int i = 1; i < depth; ++i) xml += "</a>";
        return xml + "</report:content>";
    };
    // Eight thousand arrays inside one another, balanced and valid as text. A reader that calls
    // itself for each level could run out of stack, so this must end as an ordinary refusal.
    QByteArray deepJson = "{\"version\":1,\"titulo\":";
    for (int i = 0; i < 8000; ++i) deepJson += '[';
    deepJson += QByteArray(8000, ']') + '}';
    // Number, name and program are always valid, so the plan decides the outcome; the graph helper
    // below does the same for definitions.
    auto report = [](const QByteArray& plan) {
        return Change("insert", {}, Row({{"FOR_DREP", QStringLiteral("ZNmRanho")}, {"RMT_DREP", 7}, {"NOM_DREP", QStringLiteral("r")},
                                         {"REP_PLAN", plan}}));
    };
    auto graph = [](const QByteArray& def) {
        return Change("insert", {}, Row({{"FOR_DGRA", QStringLiteral("ZNmRanho")}, {"NOM_DGRA", QStringLiteral("g")}, {"DEF_DGRA", def}}));
    };
    const QString reports = QStringLiteral("SELECT * FROM GN_DREPO"), graphs = QStringLiteral("SELECT * FROM GN_DGRAF");
    const auto before = Checksums();
    // Document types with entities or an outside file are refused, as is a design that is too
    // deep, cut two bytes short or followed by a second root. Graphs fail on bytes that are not
    // UTF-8, on depth, on a title that is an object, on another format number and on a list in
    // place of an object.
    const struct { const char* what; const char* provider; QString sql; QCborMap change; } refused[] = {
        {"report with a document type", "DtsPDRepo", QString(),
         report("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;\">]>"
                "<report:content xmlns:report=\"http://kexi-project.org/report/2.0\">&b;</report:content>")},
        {"report with an external document type", "DtsPDRepo", QString(),
         report("<!DOCTYPE kreport SYSTEM \"file:///etc/passwd\">" + ReportDesign.mid(ReportDesign.indexOf("<report:")))},
        {"report 65 deep", "DtsPDRepo", QString(), report(nested(65))},
        {"report 30,000 deep", "DtsPTemporal", reports, report(nested(30000))},
        {"report not well formed", "DtsPDRepo", QString(), report(ReportDesign.left(ReportDesign.size() - 2))},
        {"report with a second root", "DtsPDRepo", QString(), report(ReportDesign + "<x/>")},
        {"graph not UTF-8", "DtsPTemporal", graphs, graph(QByteArray(GraphDefinition).replace("\"t\"", "\"\xff\xfe\""))},
        {"graph 8,000 deep", "DtsPTemporal", graphs, graph(deepJson)},
        {"graph of another shape", "DtsPTemporal", graphs, graph(R"({"version":1,"titulo":{"a":1}})")},
        {"graph of another version", "DtsPTemporal", graphs, graph(R"({"version":2,"categoria":"COD_RANG"})")},
        {"graph that is no object", "DtsPTemporal", graphs, graph("[1]")},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(FirstErrorKind(Apply(clerk, QString::fromLatin1(c.provider), c.sql, {c.change})), QStringLiteral("database")) << c.what;
        ExpectIntact(before, c.what);
    }
    // A document type that only names the root, with no entities and no outside file, is allowed,
    // together with the greatest permitted depth.
    const struct { const char* provider; QString sql; QCborMap change; } accepted[] = {
        {"DtsPDRepo", QString(), report("<?xml version=\"1.0\"?>\n<!DOCTYPE kreport>\n" + nested(64))},
        {"DtsPTemporal", graphs, graph(GraphDefinition)},
    };
    for (const auto& c : accepted) {
        const TRpcResponse r = Apply(clerk, QString::fromLatin1(c.provider), c.sql, {c.change});
        EXPECT_EQ(FirstErrorKind(r), QString()) << c.provider << " "
                                                << r.result.toMap().value(QStringLiteral("errors")).toArray().at(0).toMap()
                                                       .value(QStringLiteral("message")).toString().toStdString();
    }
}

// Stored merge paths are absolute local paths, attachment names plain
// file names: the client opens and writes them.
TEST_P(HostileTest, StoredPathsAreLocalAndFileNamesPlain) {
    const QString clerk = Open(QStringLiteral("analista"));
    // Sets one path column and leaves the other out, so a refusal belongs to the column named in
    // the case.
    auto merge = [](const char* column, const QString& path) {
        return Change("insert", {}, Row({{"FOR_CWOR", QStringLiteral("ZNmRanho")}, {"RMT_CWOR", 7}, {column, path}}));
    };
    auto attachment = [](const QString& name) {
        return Change("insert", {}, Row({{"COD_EMPR", 1}, {"ADJ_GUID", QStringLiteral("guid-n")}, {"RMT_ADJU", 1}, {"NOM_ARCH", name}}));
    };
    const auto before = Checksums();
    // Merge paths fail when they climb with .., name a share or a URL, hold a NUL or are relative.
    // The second case starts out absolute, so looking at the first character is not enough. For
    // attachments any folder part is too much, even one that does not climb.
    const struct { const char* what; const char* provider; QCborMap change; } refused[] = {
        {"template above its folder", "DtsPCWord", merge("RUT_PLAN", QStringLiteral("../../../../etc/passwd"))},
        {"data file through ..", "DtsPCWord", merge("RUT_DATA", QStringLiteral("/home/u/../../etc/passwd"))},
        {"template on a share", "DtsPCWord", merge("RUT_PLAN", QStringLiteral("\\\\host\\share\\x.docx"))},
        {"template as a URL", "DtsPCWord", merge("RUT_PLAN", QStringLiteral("file:///etc/passwd"))},
        {"data file with a NUL", "DtsPCWord", merge("RUT_DATA", QStringLiteral("/home/u/a") + QChar(0) + QStringLiteral(".txt"))},
        {"relative data file", "DtsPCWord", merge("RUT_DATA", QStringLiteral("datos.txt"))},
        {"attachment above its folder", "DtsPGnAdjun", attachment(QStringLiteral("../contrato.pdf"))},
        {"attachment in a folder", "DtsPGnAdjun", attachment(QStringLiteral("a/contrato.pdf"))},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(FirstErrorKind(Apply(clerk, QString::fromLatin1(c.provider), QString(), {c.change})), QStringLiteral("database")) << c.what;
        ExpectIntact(before, c.what);
    }
    // Plain absolute paths, and a file name with a blank and accented letters, which must not be
    // taken for forbidden characters.
    const struct { const char* provider; QCborMap change; } accepted[] = {
        {"DtsPCWord", Change("insert", {}, Row({{"FOR_CWOR", QStringLiteral("ZNmRanho")}, {"RMT_CWOR", 7},
                                               {"RUT_PLAN", QStringLiteral("/home/u/Escritorio/CW_Plan07_FrmNmRanho.docx")},
                                               {"RUT_DATA", QStringLiteral("/home/u/Escritorio/CW_Data07_FrmNmRanho.txt")}}))},
        {"DtsPGnAdjun", attachment(QStringLiteral("contrato ñandú.pdf"))},
    };
    for (const auto& c : accepted) {
        const TRpcResponse r = Apply(clerk, QString::fromLatin1(c.provider), QString(), {c.change});
        EXPECT_EQ(FirstErrorKind(r), QString()) << c.provider << " "
                                                << r.result.toMap().value(QStringLiteral("errors")).toArray().at(0).toMap()
                                                       .value(QStringLiteral("message")).toString().toStdString();
    }
}

// Database errors a clerk can cause reach the clerk in Spanish, naming the
// field and the record; the engine's own text goes to the server's log only.
TEST_P(HostileTest, DatabaseErrorsReachTheClerkInWords) {
    const QString admin = Open(QStringLiteral("admin"));
    const auto before = Checksums();
    auto message = [](const TRpcResponse& r) {
        return r.result.toMap().value(QStringLiteral("errors")).toArray().at(0).toMap().value(QStringLiteral("message")).toString();
    };
    // The key 1, 1, 1 is already in use. The message has to name all three parts with their
    // captions and values, as the clerk sees them on the screen.
    const TRpcResponse duplicate = Apply(admin, QStringLiteral("DtsPNmRanho"), QString(),
                                         {Change("insert", {}, Row({{"COD_EMPR", 1}, {"COD_RANG", 1}, {"SEC_RANG", 1},
                                                                    {"NOM_ALOJ", QStringLiteral("Otra")}}))});
    EXPECT_EQ(FirstErrorKind(duplicate), QStringLiteral("key"));
    EXPECT_EQ(message(duplicate), QStringLiteral("Ya existe un registro con Empresa 1, Código Rango 1, Secuencial Rango 1."));
    // SEC_RANG is left out. The message names the missing field and then the record by the key
    // parts that were sent, Empresa 1 and Código Rango 77.
    const TRpcResponse missing = Apply(admin, QStringLiteral("DtsPNmRanho"), QString(),
                                       {Change("insert", {}, Row({{"COD_EMPR", 1}, {"COD_RANG", 77}, {"NOM_ALOJ", QStringLiteral("Sin línea")}}))});
    EXPECT_EQ(message(missing), QStringLiteral("Falta el valor de Secuencial Rango del registro Empresa 1, Código Rango 77."));
    ExpectIntact(before, "apply");
    // In a group statement there is no single record to name, so the messages give the table or
    // the field alone.
    const struct { const char* sql; const char* expected; } groups[] = {
        {"UPDATE NM_RANHO SET SEC_RANG = 2 WHERE COD_RANG = 1 AND SEC_RANG = 3", "Ya existe un registro con la misma llave en NM_RANHO."},
        {"UPDATE NM_RANHO SET COD_RANG = NULL WHERE COD_RANG = 1 AND SEC_RANG = 2", "Falta el valor de Código Rango."},
    };
    for (const auto& g : groups) {
        const TRpcResponse r = Group(admin, QString::fromLatin1(g.sql));
        EXPECT_EQ(r.result.toInteger(), 1) << g.sql;
        EXPECT_EQ(r.args.at(2).toString(), QString::fromUtf8(g.expected)) << g.sql;
        ExpectIntact(before, g.sql);
    }
    // The engine's own words are kept for whoever runs the server. Either wording is accepted
    // because SQLite and PostgreSQL phrase these two errors differently.
    const QString log = serverLog->Text();
    EXPECT_TRUE(log.contains(QLatin1String("UNIQUE constraint failed")) || log.contains(QLatin1String("duplicate key"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("NOT NULL")) || log.contains(QLatin1String("not-null"))) << log.toStdString();
}

// The read guard decides on what the engine resolves: a relation named by
// any form (TABLE, ONLY, a view, a sub-select of a group statement) or a
// statistics function reaches nothing beyond the suite's tables; the
// screens' own reads still work.
TEST_P(HostileTest, TheReadGuardSeesWhatTheEngineResolves) {
    const QString token = Open(QStringLiteral("admin"));
    const auto before = Checksums();
    // TABLE x is PostgreSQL's short form of SELECT * FROM x and names a relation where a search
    // for FROM or JOIN would not find it. The others hide a table behind ONLY, WITH, ROWS FROM, a
    // function's result or a cast. The last puts it in one branch of a CASE that depends on a
    // parameter.
    for (const char* sql : {"SELECT * FROM (TABLE pg_stat_activity) t", "SELECT * FROM (TABLE pg_stat_user_tables) t",
                            "SELECT * FROM (TABLE pg_roles) t", "SELECT * FROM (TABLE gn_usuar) t", "SELECT * FROM ONLY gn_sesio",
                            "SELECT * FROM NM_RANHO WHERE COD_RANG IN (SELECT 1 FROM (TABLE pg_authid) a)",
                            "WITH r AS (TABLE pg_class) SELECT COUNT(*) FROM r", "SELECT * FROM pg_stat_get_activity(NULL)",
                            "SELECT (pg_stat_get_activity(NULL)).datid", "SELECT pg_stat_get_live_tuples(CAST('gn_usuar' AS regclass))",
                            "SELECT * FROM ROWS FROM (pg_stat_get_activity(NULL)) a",
                            "SELECT * FROM NM_RANHO WHERE CASE WHEN :P = 1 THEN (SELECT COUNT(*) FROM (TABLE gn_sesio) s) > 0 END"}) {
        QCborMap params;
        // Only the statement that names the parameter gets a value; with 1 the branch that reads
        // the session table is the one chosen.
        if (QByteArray(sql).contains(":P")) params.insert(QStringLiteral("P"), 1);
        const TRpcResponse r = Call(QStringLiteral("AS_GetRecords"), {QStringLiteral("DtsPTemporal"), QString::fromLatin1(sql), params}, token);
        EXPECT_FALSE(r.Ok()) << sql << ": " << r.result.toMap().value(QStringLiteral("rows")).toArray().size() << " rows";
        if (r.error) {
            // PostgreSQL begins its own messages with this word, so finding it would mean that
            // engine text had reached the client.
            EXPECT_FALSE(r.error->message.contains(QLatin1String("ERROR"))) << sql << ": " << r.error->message.toStdString();
        }
    }
    // Writes have sub-selects too, and these must be judged by the same rule as reads.
    for (const char* sql : {"UPDATE NM_RANHO SET NOM_ALOJ = 'x' WHERE COD_RANG IN (SELECT COUNT(*) FROM (TABLE pg_roles) r)",
                            "DELETE NM_RANHO WHERE EXISTS (SELECT 1 FROM (TABLE gn_usuar) u WHERE u.cod_usua = 'admin')"})
        EXPECT_EQ(Group(token, QString::fromLatin1(sql)).result.toInteger(), 1) << sql;
    ExpectIntact(before, "the read guard");
    // A statement PostgreSQL cannot plan (SQLite gives null) fails alone;
    // the next reads of the same connection still go through.
    EXPECT_EQ(Call(QStringLiteral("AS_GetRecords"), {QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT 1 / 0 AS x"), QCborMap()}, token).Ok(),
              !Pg());
    // The screens' forms of a read still go through.
    for (const char* sql : {"SELECT * FROM NM_RANHO WHERE COD_RANG IN (SELECT COD_RANG FROM NM_RANHO WHERE SEC_RANG = 1)",
                            "WITH m AS (SELECT * FROM NM_RANHO WHERE SEC_RANG = 1) SELECT COUNT(*) FROM m",
                            "SELECT N.COD_RANG, E.NOM_EMPR FROM NM_RANHO N LEFT JOIN GN_EMPRE E ON E.COD_EMPR = N.COD_EMPR"}) {
        const TRpcResponse r = Call(QStringLiteral("AS_GetRecords"), {QStringLiteral("DtsPTemporal"), QString::fromLatin1(sql), QCborMap()}, token);
        EXPECT_TRUE(r.Ok()) << sql << ": " << (r.error ? r.error->message.toStdString() : std::string());
    }
}

// ---- The front end against one user's non-reading fetches.

namespace {

// A raw connection from a chosen loopback address, with a small receive buffer when asked.
int ConnectFrom(int port, const char* from, int receiveBuffer = 0) {
    // The caller owns the descriptor and has to close it; -1 means that the connection failed and
    // nothing is left open.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Set before connecting, since the window offered to the other side is settled then. With a
    // small buffer the server's writes soon stall when nobody reads.
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // The port stays zero, so the system picks one and only the address is chosen.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The answer's status line within the time, on a kept-alive connection.
QByteArray Exchange(int fd, const QByteArray& request, int ms) {
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) != request.size()) return QByteArray();
    // The whole answer is taken off the socket, body included, although just its status line is
    // returned: bytes left behind would be read as the start of the next answer on this
    // connection. An empty result means a closed connection or time run out.
    QByteArray in;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        const int end = in.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QByteArray head = in.left(end).toLower();
            const int at = head.indexOf("content-length:");
            // 15 is the length of "content-length:", so the text from there to the line end is the
            // number. The headers were lowered first, since their case may vary; without this
            // header the body counts as empty.
            const int length = at < 0 ? 0 : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toInt();
            // The four extra bytes are the blank line that ends the headers. Until headers and
            // body are both complete the loop goes on reading.
            if (in.size() >= end + 4 + length) return in.left(in.indexOf("\r\n"));
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(qMax<qint64>(1, ms - t.elapsed()))) <= 0) break;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, int(n));
    }
    return QByteArray();
}

// Fetches as large as the defaults let them be.
class HostileFetchTest : public HostileTest {
protected:
    void Configure(TServerOptions& o) override {
        HostileTest::Configure(o);
        // With a minute for a statement and 64 MiB for an answer, neither limit ends a fetch here,
        // which leaves the write deadline and the hang-up as the things under test.
        o.statementTimeoutMs = 60000;
        o.maxPacketBytes = 64 << 20;
    }
};

// The derived fixture needs its own list of engines; the one for HostileTest does not cover it.
INSTANTIATE_TEST_SUITE_P(Engines, HostileFetchTest, ::testing::Values("sqlite", "pg"),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace

// Eight large fetches of one user that never read, from eight addresses,
// hold no worker another user needs: that user's calls are answered while they hang; those that
// run end at their write deadline, the others when their caller leaves,
// with their statements closed.
TEST_P(HostileFetchTest, NonReadingFetchesOfOneUserHoldNoWorkerAnotherNeeds) {
    THttpServerOptions o;
    o.threads = 4;
    // How long a write may wait for a client that does not read; the times below are chosen around
    // this number.
    o.writeTimeoutMs = 2500;
    const int port = StartHttp(o);
    // Logged in four times, each fetch from an address of its own: neither a
    // share per session nor one per address holds them back.
    QStringList hostile;
    // Four sessions for eight fetches, so each token is used twice by way of i % 4.
    for (int i = 0; i < 4; ++i) hostile << Open(QStringLiteral("admin"));
    const QString other = Open(QStringLiteral("analista"));
    // Joins the place table with itself, so the answer is far larger than the small receive
    // buffers and the server cannot finish writing it.
    const QString cross = QStringLiteral("SELECT A.COD_PAIS, A.COD_DPTO, A.COD_MPIO, A.NOM_MPIO, B.NOM_MPIO AS N2 FROM GN_DIVIP A, GN_DIVIP B");
    std::vector<int> fetches;
    for (int i = 0; i < 8; ++i) {
        fetches.push_back(ConnectFrom(port, QStringLiteral("127.0.0.%1").arg(10 + i).toLatin1().constData(), 4096));
        ASSERT_GE(fetches.back(), 0);
        const QByteArray r =
            Post(EncodeRequest({QStringLiteral("AS_GetRecords"), hostile[i % 4], {QStringLiteral("DtsPTemporal"), cross, QCborMap()}}));
        ASSERT_EQ(::send(fetches.back(), r.constData(), size_t(r.size()), MSG_NOSIGNAL), r.size());
    }
    QThread::msleep(300);   // their buffers are full
    // An address none of the fetches uses, and below another user's session, so this caller shares
    // nothing with them but the server.
    const int fd = ConnectFrom(port, "127.0.0.2");
    ASSERT_GE(fd, 0);
    const QByteArray date = Post(EncodeRequest({QStringLiteral("BuscarFechaServidor"), other, {}}));
    // About 300 of the 2500 ms are gone, so the first write deadline is some 2200 ms away. An
    // answer within 1500 therefore cannot be owed to a worker freed by it.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Exchange(fd, date, 1500), "HTTP/1.1 200 OK") << i;
    ::close(fd);
    // Past the deadline nothing of them runs.
    auto running = [&] {
        // (a fetch reads its cursor in steps)
        return Pg() ? Count(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() AND state <> 'idle' "
                                           "AND (query LIKE '%GN_DIVIP A, GN_DIVIP B%' OR query LIKE 'FETCH FORWARD%') AND pid <> pg_backend_pid()"))
                    : 0;
    };
    // Asked on PostgreSQL alone, because for SQLite the count is fixed at 0. It shows that fetches
    // are in fact under way, without which the quiet at the end would prove nothing.
    if (Pg()) {
        EXPECT_GT(running(), 0);
    }
    // The callers leave without having read anything, which must end the fetches still running or
    // waiting.
    for (int f : fetches) ::close(f);
    // (a call that was waiting for its turn may start before its hang-up is seen, and stop at once)
    QElapsedTimer t;
    t.start();
    int quiet = 0;
    // Three quiet looks in a row, 100 ms apart, are needed: a single zero could fall between two
    // steps of a cursor or just before a waiting call starts. Any activity sets the count back,
    // and after six seconds the test gives up.
    while (quiet < 3 && t.elapsed() < 6000) {
        quiet = running() == 0 ? quiet + 1 : 0;
        QThread::msleep(100);
    }
    EXPECT_EQ(quiet, 3);
    EXPECT_TRUE(server->Healthy());
}
