// Sessions and rights the server keeps in memory for a short time: what
// this instance changes (log-out, block, rights, password) shows at once;
// what another instance or the console changes shows once the kept value
// is old; the sliding expiry still slides; forged tokens keep nothing.
#include "ServerFixture.h"
#include "ServerRequests.h"
#include "ServerTestOptions.h"
#include <QThread>
#include <functional>

namespace {

// Sent by Write with each change; the row inserted there fills exactly the columns selected here.
const QString Detail = QStringLiteral("SELECT ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_RANG, SEC_RANG, TIP_CIUD, VAL_ALOJ "
                                      "FROM NM_RANHO WHERE COD_EMPR = :P_COD_EMPR AND COD_RANG = :P_COD_RANG");
// The program the admin session logs in to before AdminChange is used with it.
const QString AdminProg = QStringLiteral("ZGnUsuar");

// Waits for `done`, asking again every 50 ms, for at most 30 s.
bool Eventually(const std::function<bool()>& done) {
    // 600 rounds of 50 ms make the 30 s; the time done() itself takes comes on top.
    for (int i = 0; i < 600; ++i) {
        if (done()) return true;
        QThread::msleep(50);
    }
    // One last try, for a change that arrived during the final sleep.
    return done();
}

// Runs each test on the engine named by the parameter. The instances a test makes share one
// database through url but have no other link here, so a change made on one reaches another by way
// of the database.
class SessionCacheTest : public ::testing::TestWithParam<std::string> {
protected:
    // Chooses the database and starts no server; each test makes its own with Instance, since the
    // cache settings differ. A skip or a failed assertion here keeps the test body from running.
    void SetUp() override {
        TestCoreApp();
        if (GetParam() == "pg") {
            if (TTestPostgres::ClusterUri().isEmpty()) GTEST_SKIP() << "ZULDAR_TEST_PG no está definido";
            pg = std::make_unique<TTestPostgres>(QStringLiteral("zuldar_cache"));
            ASSERT_TRUE(pg->Created());
            url = pg->Uri();
        } else {
            url = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("zuldar.db"));
        }
    }
    void TearDown() override {
        // The servers were opened on this database, so they go before the object that stands for
        // it. After a skipped SetUp both are empty and this does nothing.
        servers.clear();
        pg.reset();
    }

    // One more instance on the test's database.
    TZuldarServer& Instance(int cacheSeconds, int sessionMinutes = 480, int entries = 20000) {
        // Both instances of a test get the same URL and demo password; the cache age, session
        // length and entry bound are what vary.
        TServerOptions o = TestServerOptions(url, DemoPassword);
        o.sessionCacheSeconds = cacheSeconds;
        o.sessionMinutes = sessionMinutes;
        o.sessionCacheEntries = entries;
        // Held by pointer, so the reference returned for an earlier instance stays valid when the
        // vector grows.
        servers.push_back(std::make_unique<TZuldarServer>(o));
        servers.back()->Open();
        return *servers.back();
    }

    // Hands the request straight to Handle in this process, with no network between. The token
    // travels as the request's session; log-in passes an empty one.
    static TRpcResponse Call(TZuldarServer& s, const QString& call, const QCborArray& args, const QString& token) {
        TRpcRequest r;
        r.call = call;
        r.session = token;
        r.args = args;
        TRpcContext ctx;
        ctx.peerAddress = QStringLiteral("127.0.0.1");
        TRpcResponse answer = s.Handle(r, ctx);
        if (answer.Ok()) answer.result = answer.ResultValue();   // a packet comes as its bytes
        return answer;
    }
    static QString Login(TZuldarServer& s, const QString& user, const QString& password = DemoPassword) {
        // The check is an EXPECT because a fatal one needs a void function; after a failed log-in
        // the test goes on with whatever string the result gives.
        const TRpcResponse r = Call(s, QStringLiteral("IniciarSesion"), LoginArgs<QCborArray>(user, password), QString());
        EXPECT_TRUE(r.Ok()) << (r.error ? r.error->message.toStdString() : std::string());
        return r.result.toString();
    }
    // Log-in and program log-in, as the menu and the screen do; company 1.
    static QString Open(TZuldarServer& s, const QString& user, const QString& program = QStringLiteral("ZNmRanho")) {
        const QString token = Login(s, user);
        // The token goes in twice, among the arguments and as the session of the request. A result
        // of 0 means the program log-in was accepted; otherwise the message is read from the
        // returned arguments.
        const TRpcResponse r = Call(s, QStringLiteral("ProgramLogin"),
                                    server_requests::ProgramLoginArgs<QCborArray>(token, user, {.program = program}), token);
        EXPECT_EQ(r.result.toInteger(), 0) << r.args.at(call_args::Message).toString().toStdString();
        return token;
    }

    // A new line of range 3 of company 1: "ok", or the error's code or the refused change's kind.
    QString Write(TZuldarServer& s, const QString& token) {
        // Each call takes a new SEC_RANG, 101 for the first one in a test, so repeated writes do
        // not collide with each other's rows. A refused write uses up its number too.
        const QCborMap row{{QStringLiteral("ACT_USUA"), QStringLiteral("x")}, {QStringLiteral("ACT_HORA"), QCborValue(ServerNow())},
                           {QStringLiteral("ACT_ESTA"), QStringLiteral("A")},  {QStringLiteral("COD_EMPR"), 1},
                           {QStringLiteral("COD_RANG"), 3},                    {QStringLiteral("SEC_RANG"), ++lastLine},
                           {QStringLiteral("TIP_CIUD"), QStringLiteral("P")},  {QStringLiteral("VAL_ALOJ"), 10.5}};
        const TRpcResponse r = Call(s, QStringLiteral("AS_ApplyUpdates"),
                                    server_requests::ApplyUpdatesArgs(QStringLiteral("DtsPNmRanhoDet"), Detail,
                                                                      {server_requests::InsertChange(row)}),
                                    token);
        // A refusal can come in two ways: the whole call fails and gives a code, or the call
        // succeeds and lists the change among its errors. Both become one string, so that the
        // tests can compare with a single word.
        if (!r.Ok()) return r.error->code;
        const QCborArray errors = r.result.toMap().value(QStringLiteral("errors")).toArray();
        // One change was sent, so looking at the first error is enough.
        return errors.isEmpty() ? QStringLiteral("ok") : errors.at(0).toMap().value(QStringLiteral("kind")).toString();
    }

    // The administrators' screen changes the first row of `provider` it lists for the user.
    static void AdminChange(TZuldarServer& s, const QString& admin, const QString& provider, const QString& user, const QCborMap& values) {
        // Reads first, because the update is built from the complete old row together with the new
        // values.
        const TRpcResponse read = Call(s, QStringLiteral("AS_GetRecords"),
                                       server_requests::GetRecordsArgs(provider, QString(), {{QStringLiteral("PST_COD_USUA"), user}}), admin);
        ASSERT_TRUE(read.Ok()) << read.error->message.toStdString();
        const QCborMap packet = read.result.toMap();
        for (qsizetype i = 0; i < packet.value(QStringLiteral("rows")).toArray().size(); ++i) {
            const QCborMap old = server_requests::PacketRow(packet, i);
            // The match is made on the trimmed value, so padding in the column does not matter,
            // and rows of other users are passed over.
            if (old.value(QStringLiteral("COD_USUA")).toString().trimmed() != user) continue;
            // Applies only to rows that have a program column. Of a user's rights, the row for
            // ZNmRanho in company 1 is the one to change, since Open and Write work with that
            // pair; rows without the column go straight to the update.
            if (old.contains(QStringLiteral("COD_PROG")) && (old.value(QStringLiteral("COD_PROG")).toString().trimmed() != QLatin1String("ZNmRanho") ||
                                                            old.value(QStringLiteral("COD_EMPR")).toInteger() != 1))
                continue;
            const TRpcResponse r = Call(s, QStringLiteral("AS_ApplyUpdates"),
                                        server_requests::ApplyUpdatesArgs(provider, QString(), {server_requests::UpdateChange(old, values)}), admin);
            // A fatal check ends this helper but not the test that called it, which goes on to its
            // next write.
            ASSERT_TRUE(r.Ok()) << r.error->message.toStdString();
            ASSERT_TRUE(r.result.toMap().value(QStringLiteral("errors")).toArray().isEmpty());
            return;
        }
        // Finding no row counts as a failure; otherwise a change that was never made could pass
        // for one the server had not noticed.
        FAIL() << "no row of " << user.toStdString() << " in " << provider.toStdString();
    }
    // BLO_USUA holds S for blocked and N for not blocked.
    static void SetBlocked(TZuldarServer& s, const QString& admin, const QString& user, bool blocked) {
        AdminChange(s, admin, QStringLiteral("DtsPGnUsuar"), user,
                    {{QStringLiteral("BLO_USUA"), blocked ? QStringLiteral("S") : QStringLiteral("N")}});
    }
    // Replaces the whole string of letters, so the caller gives every position, not just those
    // that change.
    static void SetLetters(TZuldarServer& s, const QString& admin, const QString& user, const QString& letters) {
        AdminChange(s, admin, QStringLiteral("DtsPGnDerus"), user, {{QStringLiteral("PER_USUA"), letters}});
    }

    // Works on the instance's database directly, without a request through Handle; this is how the
    // tests imitate changes made outside the server.
    void Run(TZuldarServer& s, const QString& sql, const QVariantList& binds = {}) { Exec(s.Core().Db().Trusted(), sql, binds); }
    // First column of the first row, or an invalid QVariant when the query finds nothing.
    QVariant Scalar(TZuldarServer& s, const QString& sql, const QVariantList& binds = {}) {
        QSqlQuery q = Exec(s.Core().Db().Trusted(), sql, binds);
        return q.next() ? q.value(0) : QVariant();
    }

    // Members are destroyed in reverse order, so even without TearDown the servers would end
    // before pg and the directory holding the SQLite file.
    QTemporaryDir dir;
    std::unique_ptr<TTestPostgres> pg;
    QString url;
    std::vector<std::unique_ptr<TZuldarServer>> servers;
    int lastLine = 100;
};

// Each TEST_P runs once per engine, with the engine's name as the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, SessionCacheTest, ::testing::Values("sqlite", "pg"),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

// Against Clerk, the first, second, seventh and ninth letters go from S to N, while the fourth and
// fifth stay S. That is enough for the insert in Write to be refused.
const QString Lowered = QStringLiteral("NNNSSNNNN");   // browse and print only
const QString Clerk = QStringLiteral("SSNSSNSNS");     // the demo clerk's

// Kept far longer than the test runs: only what this instance drops on
// each change makes the next call see it.
TEST_P(SessionCacheTest, ChangesOnThisInstanceTakeEffectAtOnce) {
    TZuldarServer& s = Instance(600);
    const QString admin = Open(s, QStringLiteral("admin"), AdminProg);
    QString clerk = Open(s, QStringLiteral("analista"));
    // Besides proving that the clerk may write, this call makes the server read the session and
    // rights, so the steps below start from kept values.
    ASSERT_EQ(Write(s, clerk), QStringLiteral("ok"));
    struct TStep {
        const char* what;
        std::function<void()> change;
        const char* next;   // what the clerk's next write gets
    };
    // The order matters: each refusal but the last is undone by the step after it. The lambdas
    // hold clerk by reference, so logging in again replaces the token that the following writes
    // use. The new password comes last because it ends that session and nothing renews it.
    const TStep steps[] = {
        {"blocked", [&] { SetBlocked(s, admin, QStringLiteral("analista"), true); }, "rights"},
        {"unblocked", [&] { SetBlocked(s, admin, QStringLiteral("analista"), false); }, "ok"},
        {"rights lowered", [&] { SetLetters(s, admin, QStringLiteral("analista"), Lowered); }, "rights"},
        {"rights given back", [&] { SetLetters(s, admin, QStringLiteral("analista"), Clerk); }, "ok"},
        {"logged out", [&] { ASSERT_TRUE(Call(s, QStringLiteral("CerrarSesion"), {}, clerk).Ok()); }, "session"},
        {"logged in again", [&] { clerk = Open(s, QStringLiteral("analista")); }, "ok"},
        {"new password",
         [&] { ASSERT_TRUE(Call(s, QStringLiteral("AsignarClave"), {QStringLiteral("analista"), QStringLiteral("otra-clave-9")}, admin).Ok()); },
         "session"},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // Asked once with no waiting: with values kept for 600 s, an old one still in memory would
        // give the previous step's answer here.
        EXPECT_EQ(Write(s, clerk), QString::fromLatin1(step.next));
        EXPECT_EQ(Write(s, clerk), QString::fromLatin1(step.next));   // and after, from what is kept
    }
}

// Another instance (or the console) changes the database: this one sees it
// once what it keeps is a second old.
TEST_P(SessionCacheTest, ChangesElsewhereShowWithinTheAge) {
    // Changes are made through other and observed through here; each keeps what it reads for one
    // second.
    TZuldarServer& here = Instance(1);
    TZuldarServer& other = Instance(1);
    const QString admin = Open(other, QStringLiteral("admin"), AdminProg);
    // Bound in the form the engine's dialect wants, as these inserts bypass the server's own
    // writing of dates.
    const QVariant now = DateTimeBind(ServerNow(), other.Core().Db().Dialect());
    // A user for each kind of change, so that all changes can be pending at once without one
    // hiding another's effect.
    for (const char* user : {"c1", "c2", "c3", "c4"}) {
        Run(other, QStringLiteral("INSERT INTO GN_USUAR (ACT_USUA, ACT_HORA, ACT_ESTA, COD_USUA, NOM_USUA, CLA_USUA, BLO_USUA, COD_EMPR) "
                                  "VALUES ('admin', ?, 'A', ?, ?, ?, 'N', 1)"),
            {now, QString::fromLatin1(user), QString::fromLatin1(user), HashPassword(DemoPassword, true)});
        // The same program and company that AdminChange looks for, with the letters that let Write
        // succeed.
        Run(other, QStringLiteral("INSERT INTO GN_DERUS (ACT_USUA, ACT_HORA, ACT_ESTA, COD_USUA, COD_EMPR, COD_PROG, TIP_USUA, PER_USUA) "
                                  "VALUES ('admin', ?, 'A', ?, 1, 'ZNmRanho', 'C', ?)"),
            {now, QString::fromLatin1(user), Clerk});
    }
    QMap<QString, QString> token;
    for (const char* who : {"c1", "c2", "c3", "c4", "c4b"}) {
        // Cutting the name to two characters makes c4b a second session of user c4. One of the two
        // is logged out and the other deleted from the table, so each way of ending a session is
        // seen separately.
        token[QLatin1String(who)] = Open(here, QString::fromLatin1(who).left(2));
        // Makes this instance keep the session and rights as they are before the change; without
        // it the later write could simply be a first read.
        ASSERT_EQ(Write(here, token[QLatin1String(who)]), QStringLiteral("ok")) << who;
    }
    struct TStep {
        const char* what;
        const char* session;
        std::function<void()> change;
        const char* next;   // what the session's next write gets
    };
    const TStep changes[] = {
        {"blocked there", "c1", [&] { SetBlocked(other, admin, QStringLiteral("c1"), true); }, "rights"},
        // what `zuldar-server usuario bloquear` writes
        {"blocked at the console", "c2", [&] { Run(other, QStringLiteral("UPDATE GN_USUAR SET BLO_USUA = 'S' WHERE COD_USUA = 'c2'")); }, "rights"},
        {"rights lowered there", "c3", [&] { SetLetters(other, admin, QStringLiteral("c3"), Lowered); }, "rights"},
        {"logged out there", "c4", [&] { ASSERT_TRUE(Call(other, QStringLiteral("CerrarSesion"), {}, token["c4"]).Ok()); }, "session"},
        {"session deleted in the database", "c4b",
         [&] { Run(other, QStringLiteral("DELETE FROM GN_SESIO WHERE HAS_SESI = ?"), {SessionTokenHash(token["c4b"])}); }, "session"},
    };
    // Nothing for c4 and c4b, whose sessions have ended and cannot be given back.
    const TStep undone[] = {
        {"unblocked there", "c1", [&] { SetBlocked(other, admin, QStringLiteral("c1"), false); }, "ok"},
        {"unblocked at the console", "c2", [&] { Run(other, QStringLiteral("UPDATE GN_USUAR SET BLO_USUA = 'N' WHERE COD_USUA = 'c2'")); }, "ok"},
        {"rights given back there", "c3", [&] { SetLetters(other, admin, QStringLiteral("c3"), Clerk); }, "ok"},
    };
    // Generic because the two arrays differ in length, five steps and three; taken by reference,
    // they keep their size for the range loops.
    const auto run = [&](const auto& steps) {
        // All changes are made before any is checked, so the waits for the kept values to age
        // overlap instead of adding up.
        for (const TStep& step : steps) step.change();
        for (const TStep& step : steps) {
            SCOPED_TRACE(step.what);
            // While the old value is still in use a write may succeed and insert a row; the next
            // attempt has a new line number, so asking again does no harm.
            EXPECT_TRUE(Eventually([&] { return Write(here, token[QLatin1String(step.session)]) == QLatin1String(step.next); }));
        }
    };
    run(changes);
    run(undone);
}

// A one-minute session slides every six seconds of use: a call served from
// what is kept writes the new expiry when it is due, and only then.
TEST_P(SessionCacheTest, KeptSessionsStillSlide) {
    // Values are kept for 600 s but the session lasts one minute, so the expiry has to move while
    // the session is being served from memory.
    TZuldarServer& s = Instance(600, 1);
    const QString token = Open(s, QStringLiteral("analista"));
    const QString hash = SessionTokenHash(token);
    // Reads the expiry from the table, not from what the server keeps; ToWire turns either
    // engine's value into a date and time that can be compared.
    const auto expiry = [&] {
        return ToWire(Scalar(s, QStringLiteral("SELECT FEC_EXPI FROM GN_SESIO WHERE HAS_SESI = ?"), {hash}), TColumnType::DateTime).toDateTime();
    };
    const auto lastUse = [&] { return Scalar(s, QStringLiteral("SELECT FEC_ULTI FROM GN_SESIO WHERE HAS_SESI = ?"), {hash}).toString(); };
    ASSERT_TRUE(Call(s, QStringLiteral("BuscarFechaServidor"), {}, token).Ok());
    const QDateTime first = expiry();
    // The calls made while waiting are themselves the use that moves the expiry. Six seconds fits
    // well within the 30 s limit, and a refused call counts as not yet done.
    ASSERT_TRUE(Eventually([&] { return Call(s, QStringLiteral("BuscarFechaServidor"), {}, token).Ok() && expiry() > first; }));
    const QString slid = lastUse();
    // These calls follow right after a slide and have to fit in the six seconds before the next
    // one is due. An unchanged FEC_ULTI shows that none of them wrote the row.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(Call(s, QStringLiteral("BuscarFechaServidor"), {}, token).Ok());
    EXPECT_EQ(lastUse(), slid);
}

// Only sessions the database knows are kept, and no more than the bound;
// the ones pushed out still work, read again.
TEST_P(SessionCacheTest, ForgedTokensKeepNothingAndTheSizeIsBounded) {
    // Room for three sessions, with the usual 480 minutes, so that neither age nor expiry empties
    // the cache during the test.
    TZuldarServer& s = Instance(600, 480, 3);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(Call(s, QStringLiteral("BuscarFechaServidor"), {}, NewSessionToken()).error->code, QStringLiteral("session"));
    EXPECT_EQ(s.Core().KeptSessionCount(), 0);
    QStringList tokens;
    // Five separate sessions of one user, two more than fit. The date call needs no program
    // log-in, so Login is enough.
    for (int i = 0; i < 5; ++i) tokens << Login(s, QStringLiteral("auditor"));
    // After the first round at most three of the five are kept, so in the second at least two have
    // to be read from the database again and must still be accepted.
    for (int round = 0; round < 2; ++round)
        for (const QString& token : tokens) {
            EXPECT_TRUE(Call(s, QStringLiteral("BuscarFechaServidor"), {}, token).Ok());
            EXPECT_LE(s.Core().KeptSessionCount(), 3);
        }
}

}  // namespace

// A value read before a drop is not kept after it; the oldest read goes first.
TEST(AgedMap, KeepsNothingReadBeforeADropAndDropsTheOldestFirst) {
    // Room for two entries, so a third key pushes one out.
    TAgedMap<int> m(60000, 2);
    // A ticket is taken before the value is read and handed to Put afterwards, which lets the map
    // tell whether a drop came in between.
    const auto early = m.Ticket();
    // Dropping x also rejects the later Put of a: the early ticket is out of date for the whole
    // map, not just for the dropped key.
    m.Drop(QStringLiteral("x"));
    m.Put(QStringLiteral("a"), 1, early);
    EXPECT_FALSE(m.Find(QStringLiteral("a")));
    // With fresh tickets all three are accepted, and c pushes out a, the oldest.
    for (const char* k : {"a", "b", "c"}) m.Put(QString::fromLatin1(k), 1, m.Ticket());
    EXPECT_FALSE(m.Find(QStringLiteral("a")));
    EXPECT_TRUE(m.Find(QStringLiteral("b")) && m.Find(QStringLiteral("c")));
    m.Put(QStringLiteral("b"), 2, m.Ticket());   // read again: now the newest
    // The order is now c, b, so d pushes out c; had the second Put of b kept its old place, b
    // would have gone instead.
    m.Put(QStringLiteral("d"), 1, m.Ticket());
    EXPECT_EQ(m.Find(QStringLiteral("b")).value_or(0), 2);
    EXPECT_FALSE(m.Find(QStringLiteral("c")));
    // An age of zero switches keeping off, even with room for ten entries and a fresh ticket.
    TAgedMap<int> off(0, 10);
    off.Put(QStringLiteral("a"), 1, off.Ticket());
    EXPECT_FALSE(off.Find(QStringLiteral("a")));
}
