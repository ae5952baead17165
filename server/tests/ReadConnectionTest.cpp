// The connection of the client's statements, kept between calls on one
// worker (every call of this suite runs on the test's own thread): each
// call sees its own companies only, whatever the call before it did or how
// it failed, and the trusted connection never keeps the reader's role.
#include "ServerFixture.h"
#include "ServerRequests.h"
#include "Exceptions.h"
#include <QMap>
#include <functional>

namespace {

const QString ByCompany = QStringLiteral("SELECT COD_EMPR, COUNT(*) AS N FROM NM_RANHO GROUP BY COD_EMPR ORDER BY COD_EMPR");
// Long enough to meet the time limit, the packet limit or a caller gone.
const QString Heavy = QStringLiteral("SELECT A.COD_PAIS, A.NOM_MPIO, B.NOM_MPIO AS N2 FROM GN_DIVIP A, GN_DIVIP B, GN_DIVIP C");
const QString HeavyCount = QStringLiteral("SELECT COUNT(*) AS N FROM GN_DIVIP A, GN_DIVIP B, GN_DIVIP C, GN_DIVIP D");

class ReadConnectionTest : public ServerTest {
protected:
    void Configure(TServerOptions& o) override {
        o.statementTimeoutMs = 500;
        o.maxPacketBytes = 256 * 1024;
    }

    QMap<qint64, qint64> Seen(const QString& token) {
        QMap<qint64, qint64> seen;
        const QCborMap packet = Fetch(token, QStringLiteral("DtsPTemporal"), ByCompany);
        for (const QCborValue& row : packet.value(QStringLiteral("rows")).toArray())
            seen.insert(row.toArray().at(0).toInteger(), row.toArray().at(1).toInteger());
        return seen;
    }
    QMap<qint64, qint64> Stored(int company) {
        return {{company, Count(QStringLiteral("SELECT COUNT(*) FROM NM_RANHO WHERE COD_EMPR = ?"), {company})}};
    }
    // PostgreSQL: who each connection of this thread runs as.
    void ExpectRoles(const char* after) {
        if (!Pg()) return;
        QSqlQuery guarded = Exec(Core().Db().Guarded(), QStringLiteral("SELECT current_user"));
        ASSERT_TRUE(guarded.next());
        EXPECT_EQ(guarded.value(0).toString(), QString::fromLatin1(PgReaderRole())) << after;
        EXPECT_NE(Scalar(QStringLiteral("SELECT current_user")).toString(), QString::fromLatin1(PgReaderRole())) << after;
        EXPECT_NE(Scalar(QStringLiteral("SELECT current_user")).toString(), QString::fromLatin1(PgWriterRole())) << after;
    }
    TRpcResponse FetchLeaving(const QString& token, const QString& sql) {
        TRpcRequest r{QStringLiteral("AS_GetRecords"), token, server_requests::GetRecordsArgs(QStringLiteral("DtsPTemporal"), sql)};
        TRpcContext ctx;
        ctx.peerAddress = QStringLiteral("127.0.0.1");
        ctx.callerGone = [] { return true; };
        return server->Handle(r, ctx);
    }
};

INSTANTIATE_TEST_SUITE_P(Engines, ReadConnectionTest, ::testing::Values("sqlite", "pg"),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

TEST_P(ReadConnectionTest, CallsOfOtherCompaniesOnOneConnectionNeverSeeEachOthersRows) {
    AddUser(QStringLiteral("uno"), 1, QStringLiteral("C"), QStringLiteral("SSSSSSSSS"));
    AddUser(QStringLiteral("dos"), 2, QStringLiteral("C"), QStringLiteral("SSSSSSSSS"));
    const QString a = Open(QStringLiteral("uno"), 1), b = Open(QStringLiteral("dos"), 2);
    const QMap<qint64, qint64> one = Stored(1), two = Stored(2);
    ASSERT_GT(one.first(), 0);
    ASSERT_GT(two.first(), 0);
    // Alternating, and each twice in a row (the companies kept as they are).
    for (const QString& token : {a, b, b, a, a, b}) {
        EXPECT_EQ(Seen(token), token == a ? one : two);
        ExpectRoles("a read");
    }
    // One statement prepared on the connection for the repeated text, and
    // one each for the transaction's BEGIN, FETCH and ROLLBACK.
    if (Pg()) {
        QSqlQuery prepared = Exec(Core().Db().Guarded(),
                                  QStringLiteral("SELECT COUNT(*) FILTER (WHERE statement LIKE 'DECLARE%'), COUNT(*) "
                                                 "FROM pg_prepared_statements WHERE name LIKE 'zuldar%'"));
        ASSERT_TRUE(prepared.next());
        EXPECT_EQ(prepared.value(0).toInt(), 1);
        EXPECT_EQ(prepared.value(1).toInt(), 4);
    }
    // Near the cap of prepared statements, a text already prepared runs as
    // it is: nothing is deallocated for it.
    if (Pg()) {
        const auto prepared = [&] {
            QSqlQuery q = Exec(Core().Db().Guarded(), QStringLiteral("SELECT COUNT(*) FROM pg_prepared_statements WHERE name LIKE 'zuldar%'"));
            return q.next() ? q.value(0).toInt() : -1;
        };
        int count = 0;
        QString text;
        for (int i = 0; i < 80 && count < 61; ++i) {
            text = QStringLiteral("SELECT COD_EMPR FROM NM_RANHO WHERE SEC_RANG > %1").arg(i);
            Fetch(a, QStringLiteral("DtsPTemporal"), text);
            Fetch(a, QStringLiteral("DtsPTemporal"), text);   // (the first read of a text is planned on its own)
            count = prepared();
        }
        ASSERT_GE(count, 61);
        Fetch(a, QStringLiteral("DtsPTemporal"), text);
        EXPECT_EQ(prepared(), count);
    }
    // The plan check's verdict, kept per statement, refuses a repeat as it refused the first.
    for (int i = 0; i < 2; ++i) {
        const TRpcResponse r = Call(QStringLiteral("AS_GetRecords"),
                                    server_requests::GetRecordsArgs(QStringLiteral("DtsPTemporal"),
                                                                    QStringLiteral("SELECT * FROM (TABLE pg_roles) t")),
                                    a);
        EXPECT_FALSE(r.Ok()) << i;
    }
    // A group statement between reads: in the writer's role for its own
    // transaction only, limited to its company.
    const TRpcResponse group = Call(QStringLiteral("EjecutarSQL"),
                                    {QCborArray{QStringLiteral("UPDATE NM_RANHO SET VAL_ALOJ = VAL_ALOJ WHERE 1 = 1")}, QCborValue(), QString()}, a);
    ASSERT_TRUE(group.Ok());
    EXPECT_EQ(group.result.toInteger(), 0) << group.args.at(2).toString().toStdString();
    EXPECT_EQ(group.args.at(1).toInteger(), one.first());
    ExpectRoles("a group statement");
    EXPECT_EQ(Seen(b), two);
    // A write by the trusted connection between reads changes nothing of it.
    Run(QStringLiteral("UPDATE GN_PARSV SET VAL_PARA = VAL_PARA WHERE NOM_PARA = 'ESQUEMA'"));
    EXPECT_EQ(Seen(a), one);
    EXPECT_EQ(Seen(b), two);
}

// One statement, read again and again while its rows come and go: more
// than a batch, then none, then more again; every read whole, and the
// connection left for the next call in its role, out of any transaction.
TEST_P(ReadConnectionTest, AStatementThatOnceFilledABatchReadsWhenItComesShort) {
    AddUser(QStringLiteral("uno"), 1, QStringLiteral("C"), QStringLiteral("SSSSSSSSS"));
    const QString a = Open(QStringLiteral("uno"), 1);
    const QMap<qint64, qint64> one = Stored(1);
    const QString sql = QStringLiteral("SELECT A.COD_MPIO FROM GN_DIVIP A, GN_DIVIP B WHERE A.COD_DPTO = 5 AND B.COD_DPTO = 5 "
                                       "AND EXISTS (SELECT 1 FROM NM_RANHO R WHERE R.VAL_ALOJ > 0)");
    const qint64 all = Count(QStringLiteral("SELECT COUNT(*) FROM GN_DIVIP A, GN_DIVIP B WHERE A.COD_DPTO = 5 AND B.COD_DPTO = 5"));
    ASSERT_GT(all, 10000);
    const auto rows = [&] { return Fetch(a, QStringLiteral("DtsPTemporal"), sql).value(QStringLiteral("rows")).toArray().size(); };
    const QVariant kept = Scalar(QStringLiteral("SELECT MAX(VAL_ALOJ) FROM NM_RANHO WHERE COD_EMPR = 1"));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(rows(), all) << i;
    Run(QStringLiteral("UPDATE NM_RANHO SET VAL_ALOJ = 0"));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(rows(), 0) << i;
    Run(QStringLiteral("UPDATE NM_RANHO SET VAL_ALOJ = ? WHERE COD_EMPR = 1"), {kept});
    EXPECT_EQ(rows(), all);
    EXPECT_EQ(Seen(a), one);
    ExpectRoles("reads of one statement, long and short");
    if (Pg()) {
        QSqlQuery idle = Exec(Core().Db().Guarded(), QStringLiteral("SELECT now() = statement_timestamp()"));
        ASSERT_TRUE(idle.next());
        EXPECT_TRUE(idle.value(0).toBool()) << "the client connection was left in a transaction";
    }
}

// After a read that fails in the middle, the next client statement on that
// connection still runs in the reader role and with its own companies only.
TEST_P(ReadConnectionTest, AReadThatFailsLeavesTheNextOneRestrictedToItsCompanies) {
    AddUser(QStringLiteral("uno"), 1, QStringLiteral("C"), QStringLiteral("SSSSSSSSS"));
    AddUser(QStringLiteral("dos"), 2, QStringLiteral("C"), QStringLiteral("SSSSSSSSS"));
    const QString a = Open(QStringLiteral("uno"), 1), b = Open(QStringLiteral("dos"), 2);
    const QMap<qint64, qint64> one = Stored(1), two = Stored(2);
    struct TFailure {
        const char* name;
        std::function<TRpcResponse()> run;
        bool pgOnly = false;
    };
    const std::vector<TFailure> failures = {
        {"engine error", [&] {
             return Call(QStringLiteral("AS_GetRecords"),
                         server_requests::GetRecordsArgs(QStringLiteral("DtsPTemporal"),
                                                         Pg() ? QStringLiteral("SELECT 1 / (COD_EMPR - COD_EMPR) AS X FROM NM_RANHO")
                                                              : QStringLiteral("SELECT * FROM NM_RANHO WHERE NO_SUCH_COLUMN = 1")),
                         b);
         }},
        {"time limit", [&] {
             return Call(QStringLiteral("AS_GetRecords"), server_requests::GetRecordsArgs(QStringLiteral("DtsPTemporal"), HeavyCount), b);
         }},
        {"packet limit half read", [&] {
             return Call(QStringLiteral("AS_GetRecords"), server_requests::GetRecordsArgs(QStringLiteral("DtsPTemporal"), Heavy), b);
         }},
        {"caller gone", [&] { return FetchLeaving(b, HeavyCount); }},
        {"connection lost", [&] {
             // Every other backend of the login on this database: the client connection among them.
             Run(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
                                "AND usename = current_user AND pid <> pg_backend_pid()"));
             return Call(QStringLiteral("AS_GetRecords"), server_requests::GetRecordsArgs(QStringLiteral("DtsPTemporal"), ByCompany), b);
         }, true},
    };
    for (const TFailure& f : failures) {
        if (f.pgOnly && !Pg()) continue;
        ASSERT_EQ(Seen(b), two) << f.name;
        const TRpcResponse r = f.run();
        // A lost connection is opened anew before anything is read: the call goes through.
        if (std::string(f.name) == "connection lost") EXPECT_TRUE(r.Ok() && r.result.toMap().value(QStringLiteral("rows")).toArray().size() == two.size());
        else EXPECT_FALSE(r.Ok()) << f.name;
        ExpectRoles(f.name);
        // The same companies again, then others.
        EXPECT_EQ(Seen(b), two) << f.name;
        EXPECT_EQ(Seen(a), one) << f.name;
        EXPECT_EQ(Seen(b), two) << f.name;
    }
}

}  // namespace
