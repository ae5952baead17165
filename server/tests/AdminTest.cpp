// Administration of users and companies: the administrators' providers and
// password call on both engines, what clerks and auditors cannot reach by
// any path, and the console verbs on a new database followed by a log-in
// over HTTP through the real server.
#include "Admin_p.h"
#include "ServerRequests.h"
#include "ServerFixture.h"
#include "ServerProcess.h"
#include "Transport.h"
#include <QProcess>
#include <QSqlRecord>
#include <thread>

namespace {

// The tests open this program to reach the users and rights providers. The account admin gets rows
// and password changes under this code, while the same account logged in to ZNmRanho is refused
// with "rights".
const QString AdminProg = QStringLiteral("ZGnUsuar");

// Builds one entry of the delta that Apply sends. An empty map is left out instead of being sent
// empty, so an insert carries only "op" and "new", a delete only "op" and "old", and an update all
// three.
QCborMap Change(const char* op, const QCborMap& old, const QCborMap& values = {}) {
    QCborMap m{{QStringLiteral("op"), QString::fromLatin1(op)}};
    if (!old.isEmpty()) m.insert(QStringLiteral("old"), old);
    if (!values.isEmpty()) m.insert(QStringLiteral("new"), values);
    return m;
}

// A refusal can come in two places: the call itself fails and has an error code, or it succeeds
// and its result holds an "errors" list. Both are reduced to one word, taken from the first error.
// An empty string means neither was found, so comparing with QString() is the check for success.
QString Refusal(const TRpcResponse& r) {
    if (!r.Ok()) return r.error->code;
    const QCborArray e = r.result.toMap().value(QStringLiteral("errors")).toArray();
    return e.isEmpty() ? QString() : e.at(0).toMap().value(QStringLiteral("kind")).toString();
}

// Looks in the same two places as Refusal but takes the text, for the message of a failed
// assertion.
QString RefusalText(const TRpcResponse& r) {
    if (!r.Ok()) return r.error->message;
    const QCborArray e = r.result.toMap().value(QStringLiteral("errors")).toArray();
    return e.isEmpty() ? QString() : e.at(0).toMap().value(QStringLiteral("message")).toString();
}

class AdminTest : public ServerTest {
protected:
    void Configure(TServerOptions& o) override {
        // The lambda holds a pointer to the fixture and can run on whichever thread a call is
        // served, as when six administrators write at once, so appending takes the mutex.
        o.log = [this](const QString& line) {
            QMutexLocker lock(&logMutex);
            log << line;
        };
    }
    QMutex logMutex;
    QStringList log;
    // Log-in and program log-in of `program`, as the menu and the screen do.
    QString OpenProgram(const QString& user, const QString& program, const QString& password = DemoPassword) {
        // The answer to ProgramLogin is not looked at: the token comes back whether or not the
        // program was granted. A test that needs the program open finds out from its next call,
        // and the refusal tests can use one path for callers with and without rights.
        const QString token = Login(user, password);
        Call(QStringLiteral("ProgramLogin"),
             server_requests::ProgramLoginArgs<QCborArray>(
                 token, user, {.program = program, .userType = QStringLiteral("C"), .clientAddress = QStringLiteral("127.0.0.1")}),
             token);
        return token;
    }
    // Every row of the tables the administration writes, in one text.
    QString Snapshot() {
        QString out;
        // Each query has a fixed order, or returns a single row, so two snapshots of the same data
        // are equal as text. The change stamp ACT_HORA is among the columns, so a row written
        // again with the same values but a new stamp shows up too. Of the audit table only the
        // count is taken: one more audit row is enough to make the texts differ.
        for (const char* sql : {"SELECT COD_USUA, NOM_USUA, CLA_USUA, BLO_USUA, MEN_BLOQ, COD_EMPR, ACT_HORA FROM GN_USUAR ORDER BY COD_USUA",
                                "SELECT COD_USUA, COD_EMPR, COD_PROG, TIP_USUA, PER_USUA, ACT_HORA FROM GN_DERUS ORDER BY 1, 2, 3",
                                "SELECT COUNT(*) FROM GN_AUDSE", "SELECT COD_EMPR, NOM_EMPR FROM GN_EMPRE ORDER BY 1"}) {
            // Read straight from the database and not through Call, so the result does not depend
            // on what the session under test may see.
            QSqlQuery q = Exec(Core().Db().Trusted(), QString::fromLatin1(sql));
            while (q.next())
                for (int i = 0; i < q.record().count(); ++i) out += q.value(i).toString() + QLatin1Char('|');
            out += QLatin1Char('\n');
        }
        return out;
    }
    QCborArray Rows(const QString& token, const QString& provider, const QCborMap& params = {}) {
        TRpcResponse r = Call(QStringLiteral("AS_GetRecords"), server_requests::GetRecordsArgs(provider, QString(), params), token);
        EXPECT_TRUE(r.Ok()) << (r.error ? r.error->message.toStdString() : std::string());
        return r.result.toMap().value(QStringLiteral("rows")).toArray();
    }
    // The stored row of a user as the screen reads it (the old values of a change).
    QCborMap UserRow(const QString& token, const QString& user) {
        // Asks for the whole list and searches it here. PacketRow turns row i of the packet into a
        // map by column name, which is the form Change expects for "old". A user that is not found
        // gives an empty map, and Change would then send no "old" at all.
        TRpcResponse r = Call(QStringLiteral("AS_GetRecords"), server_requests::GetRecordsArgs(QStringLiteral("DtsPGnUsuar")), token);
        const QCborMap packet = r.result.toMap();
        for (qsizetype i = 0; i < packet.value(QStringLiteral("rows")).toArray().size(); ++i) {
            const QCborMap m = server_requests::PacketRow(packet, i);
            // Trimmed so that a code stored with blank padding still matches.
            if (m.value(QStringLiteral("COD_USUA")).toString().trimmed() == user) return m;
        }
        return {};
    }
};

// Runs each TEST_P of the fixture once per engine and puts the engine's name at the end of the
// test's name, so a failure tells which database it came from.
INSTANTIATE_TEST_SUITE_P(Engines, AdminTest, ::testing::Values("sqlite", "pg"),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

// Clerks, auditors, and an administrator outside the administrators'
// program, by every path a client has to the security tables.
TEST_P(AdminTest, OnlyAnAdministratorInTheUsersProgramReachesTheUsers) {
    // A hand-made row of the users program does not make a clerk an administrator.
    Run(QStringLiteral("INSERT INTO GN_DERUS (ACT_USUA, ACT_HORA, ACT_ESTA, COD_USUA, COD_EMPR, COD_PROG, TIP_USUA, PER_USUA) "
                       "VALUES ('admin', ?, 'A', 'analista', 1, 'ZGnUsuar', 'C', 'SSSSSSSSS')"),
        {DateTimeBind(ServerNow(), Core().Db().Dialect())});
    // Taken after the hand-made row, which is therefore part of the baseline, and before the
    // log-ins. The audit count in it also means that neither these log-ins nor the refused
    // attempts may add an audit row.
    const QString before = Snapshot();
    const QCborMap newUser{{QStringLiteral("COD_USUA"), QStringLiteral("intruso")}, {QStringLiteral("NOM_USUA"), QStringLiteral("x")},
                           {QStringLiteral("COD_EMPR"), 1}};
    // The change a clerk would gain most from: type D with all nine letters S in the users
    // program, for himself.
    const QCborMap newRight{{QStringLiteral("COD_USUA"), QStringLiteral("analista")}, {QStringLiteral("COD_EMPR"), 1},
                            {QStringLiteral("COD_PROG"), AdminProg}, {QStringLiteral("TIP_USUA"), QStringLiteral("D")},
                            {QStringLiteral("PER_USUA"), QStringLiteral("SSSSSSSSS")}};
    struct Caller { const char* user; QString program; };
    // The pairs separate the two conditions. The clerk with AdminProg has the hand-made row but is
    // no administrator; admin with ZNmRanho is an administrator but has another program open.
    // Either condition alone must not be enough.
    const Caller callers[] = {{"analista", QStringLiteral("ZNmRanho")}, {"analista", AdminProg}, {"auditor", QStringLiteral("ZNmRanho")},
                              {"auditor", AdminProg}, {"admin", QStringLiteral("ZNmRanho")}};
    for (const Caller& who : callers) {
        SCOPED_TRACE(std::string(who.user) + " en " + who.program.toStdString());
        const QString token = OpenProgram(QString::fromLatin1(who.user), who.program);
        // Reading is refused as well as writing, including the list of companies.
        for (const char* provider : {"DtsPGnUsuar", "DtsPGnDerus", "DtsPGnEmpUs"})
            EXPECT_EQ(Refusal(Call(QStringLiteral("AS_GetRecords"), {QString::fromLatin1(provider), QString(), QCborMap()}, token)),
                      QStringLiteral("rights"));
        EXPECT_EQ(Refusal(Apply(token, QStringLiteral("DtsPGnUsuar"), QString(), {Change("insert", {}, newUser)})), QStringLiteral("rights"));
        EXPECT_EQ(Refusal(Apply(token, QStringLiteral("DtsPGnDerus"), QString(), {Change("insert", {}, newRight)})), QStringLiteral("rights"));
        // The target is the administrator's own account, and one of the callers is admin himself:
        // even he cannot set a password from another program.
        EXPECT_EQ(Refusal(Call(QStringLiteral("AsignarClave"), {QStringLiteral("admin"), QStringLiteral("tomada-12345")}, token)),
                  QStringLiteral("rights"));
        // The general providers and statements never name the security tables.
        for (const char* table : {"GN_USUAR", "GN_DERUS", "GN_AUDSE"}) {
            // DtsPTemporal takes its SELECT from the client, so the refusal has to come from the
            // table named in the text and not from the provider's name.
            const QString select = QStringLiteral("SELECT * FROM %1").arg(QString::fromLatin1(table));
            EXPECT_EQ(Refusal(Call(QStringLiteral("AS_GetRecords"), {QStringLiteral("DtsPTemporal"), select, QCborMap()}, token)),
                      QStringLiteral("rights"));
            EXPECT_EQ(Refusal(Apply(token, QStringLiteral("DtsPTemporal"), select, {Change("insert", {}, newUser)})), QStringLiteral("rights"));
            TRpcResponse sql = Call(QStringLiteral("EjecutarSQL"),
                                    {QCborArray{QStringLiteral("UPDATE %1 SET ACT_ESTA = 'M' WHERE 1 = 1").arg(QString::fromLatin1(table))},
                                     QCborValue(), QCborValue()},
                                    token);
            EXPECT_TRUE(!sql.Ok() || sql.result.toInteger() == 1);
        }
        // Compared inside the loop so that the trace names the caller whose attempt changed
        // something.
        EXPECT_EQ(Snapshot(), before);
    }
}

// Follows one account through its life: created, given rights, given a password, logged in,
// blocked. Each step works on what the one before stored, which is why the steps are checked with
// ASSERT and cannot be reordered. The audit check near the end counts on exactly these changes.
TEST_P(AdminTest, AdministratorCreatesBlocksAndSetsPasswordsThroughTheServer) {
    const QString admin = OpenProgram(QStringLiteral("admin"), AdminProg);
    // A new clerk: no password yet, so nobody logs in as him.
    TRpcResponse created = Apply(admin, QStringLiteral("DtsPGnUsuar"), QString(),
                                 {Change("insert", {}, {{QStringLiteral("COD_USUA"), QStringLiteral("nomina1")},
                                                        {QStringLiteral("NOM_USUA"), QStringLiteral("Auxiliar de nómina")},
                                                        {QStringLiteral("COD_EMPR"), 1}, {QStringLiteral("ACT_USUA"), QStringLiteral("otro")}})});
    ASSERT_EQ(Refusal(created), QString()) << RefusalText(created).toStdString();
    // The client sent "otro" as the author of the change; the stored value must be the user of the
    // session, whatever the packet says.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT ACT_USUA FROM GN_USUAR WHERE COD_USUA = 'nomina1'")).toString(), QStringLiteral("admin"));
    EXPECT_FALSE(Call(QStringLiteral("IniciarSesion"), {QStringLiteral("nomina1"), QStringLiteral("!")}).Ok());
    // Program, type and letters are sent in lower case on purpose. The later checks expect them
    // normalised: ZNmRanho in the audit line, and C with SSNSSNSNS in the program list.
    TRpcResponse rights = Apply(admin, QStringLiteral("DtsPGnDerus"), QString(),
                                {Change("insert", {}, {{QStringLiteral("COD_USUA"), QStringLiteral("nomina1")}, {QStringLiteral("COD_EMPR"), 2},
                                                       {QStringLiteral("COD_PROG"), QStringLiteral("znmranho")},
                                                       {QStringLiteral("TIP_USUA"), QStringLiteral("c")},
                                                       {QStringLiteral("PER_USUA"), QStringLiteral("ssnssnsns")}})});
    ASSERT_EQ(Refusal(rights), QString()) << RefusalText(rights).toStdString();
    TRpcResponse password = Call(QStringLiteral("AsignarClave"), {QStringLiteral("nomina1"), QStringLiteral("nueva-clave-1")}, admin);
    ASSERT_TRUE(password.Ok()) << password.error->message.toStdString();
    EXPECT_EQ(password.args.at(1).toString(), QString());   // never echoed
    // What is stored must be an Argon2id hash in its encoded form, not the text that was sent.
    EXPECT_TRUE(Scalar(QStringLiteral("SELECT CLA_USUA FROM GN_USUAR WHERE COD_USUA = 'nomina1'")).toString().startsWith(QStringLiteral("$argon2id$")));
    const QString clerk = Login(QStringLiteral("nomina1"), QStringLiteral("nueva-clave-1"));
    TRpcResponse programs = Call(QStringLiteral("ProgramasUsuario"), {}, clerk);
    ASSERT_EQ(programs.result.toArray().size(), 1);   // never the users program
    // The company, the type and the nine letters joined in one string: 2, then C, then SSNSSNSNS.
    EXPECT_EQ(programs.result.toArray().at(0).toMap().value(QStringLiteral("tipoUsua")).toString(), QStringLiteral("2CSSNSSNSNS"));

    // Blocked: the open session is refused at once.
    QCborMap old = UserRow(admin, QStringLiteral("nomina1"));
    // "old" is the full row as just read and "new" only the two columns that change. The map is
    // kept, because after this update its stamp is out of date, and the conflict check below needs
    // just that.
    TRpcResponse blocked = Apply(admin, QStringLiteral("DtsPGnUsuar"), QString(),
                                 {Change("update", old, {{QStringLiteral("BLO_USUA"), QStringLiteral("S")},
                                                         {QStringLiteral("MEN_BLOQ"), QStringLiteral("Retirado")}})});
    ASSERT_EQ(Refusal(blocked), QString()) << RefusalText(blocked).toStdString();
    // Uses the token the clerk got before he was blocked, so the block has to be checked on the
    // call and not only at log-in.
    TRpcResponse refused = Call(QStringLiteral("DiviPol"), {QCborArray{170}, QCborValue(), QCborValue()}, clerk);
    ASSERT_FALSE(refused.Ok());
    // The clerk is shown the text the administrator wrote in MEN_BLOQ.
    EXPECT_EQ(refused.error->message, QStringLiteral("Retirado"));
    // The same change again carries an old stamp: someone changed the row since.
    EXPECT_EQ(Refusal(Apply(admin, QStringLiteral("DtsPGnUsuar"), QString(),
                            {Change("update", old, {{QStringLiteral("BLO_USUA"), QStringLiteral("N")}})})),
              QStringLiteral("conflict"));

    // Who changed what, from where, in the audit table; never a password.
    QSqlQuery audit = Exec(Core().Db().Trusted(), QStringLiteral("SELECT USU_AUDS, ORI_AUDS, OPE_AUDS, CLA_AUDS, TXT_AUDS FROM GN_AUDSE "
                                                                  "ORDER BY RMT_AUDS"));
    QStringList lines;
    while (audit.next())
        lines << QStringLiteral("%1 %2 %3 %4").arg(audit.value(0).toString(), audit.value(1).toString(), audit.value(2).toString(),
                                                  audit.value(3).toString());
    // Four accepted changes, four rows, in the order they were made. The failed log-in, the
    // blocked clerk's call and the stale update leave no row here.
    EXPECT_EQ(lines, (QStringList{"admin 127.0.0.1 crear usuario nomina1", "admin 127.0.0.1 dar derechos nomina1/2/ZNmRanho",
                                  "admin 127.0.0.1 cambiar clave nomina1", "admin 127.0.0.1 bloquear usuario nomina1"}));
    // Looks for both forms of the password: the plain text and the hash.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_AUDSE WHERE TXT_AUDS LIKE '%nueva-clave%' OR TXT_AUDS LIKE '%argon%'")), 0);
    // And in the server log.
    const QString text = log.join(QLatin1Char('\n'));
    EXPECT_TRUE(text.contains(QStringLiteral("usuario=admin origen=127.0.0.1 cambiar clave GN_USUAR nomina1"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("nueva-clave")) || text.contains(QStringLiteral("argon")));
}

// Changes the server refuses; each leaves every table as it was.
TEST_P(AdminTest, RefusedChangesLeaveEverythingAsItWas) {
    const QString admin = OpenProgram(QStringLiteral("admin"), AdminProg);
    // The current row, so that deleting or blocking himself is refused by the rule under test
    // ("rights") and not as a stale change ("conflict").
    const QCborMap self = UserRow(admin, QStringLiteral("admin"));
    QCborMap adminRight;
    {
        // The parameter narrows the provider to the administrator's own rights; the loop then
        // picks the one for the users program.
        TRpcResponse r = Call(QStringLiteral("AS_GetRecords"),
                              server_requests::GetRecordsArgs(QStringLiteral("DtsPGnDerus"), QString(),
                                                              QCborMap{{QStringLiteral("PST_COD_USUA"), QStringLiteral("admin")}}),
                              admin);
        const QCborMap packet = r.result.toMap();
        for (qsizetype i = 0; i < packet.value(QStringLiteral("rows")).toArray().size(); ++i) {
            const QCborMap m = server_requests::PacketRow(packet, i);
            if (m.value(QStringLiteral("COD_PROG")).toString().trimmed() == AdminProg) adminRight = m;
        }
        // With an empty map, Change would leave out "old" and the delete case would be refused for
        // some other reason than the one it tests.
        ASSERT_FALSE(adminRight.isEmpty());
    }
    auto right = [](const char* user, int company, const char* program, const char* type, const char* letters) {
        return QCborMap{{QStringLiteral("COD_USUA"), QString::fromLatin1(user)}, {QStringLiteral("COD_EMPR"), company},
                        {QStringLiteral("COD_PROG"), QString::fromLatin1(program)}, {QStringLiteral("TIP_USUA"), QString::fromLatin1(type)},
                        {QStringLiteral("PER_USUA"), QString::fromLatin1(letters)}};
    };
    struct Case { const char* what; const char* provider; QCborMap change; const char* kind; };
    // The expected kinds fall in three groups: "rights" for what this administrator may not do,
    // "key" for a row that already exists, and "database" for values that do not hold up. The user
    // ANALISTA gives "key" because codes are compared without regard to case, and SSNSSNSN fails
    // for having eight letters instead of nine.
    const Case cases[] = {
        {"a hash sent by the client", "DtsPGnUsuar",
         Change("insert", {}, {{QStringLiteral("COD_USUA"), QStringLiteral("hash")}, {QStringLiteral("CLA_USUA"), QStringLiteral("$argon2id$x")}}), "rights"},
        {"a user code with blanks", "DtsPGnUsuar", Change("insert", {}, {{QStringLiteral("COD_USUA"), QStringLiteral("a b")}}), "database"},
        {"an existing user in other case", "DtsPGnUsuar", Change("insert", {}, {{QStringLiteral("COD_USUA"), QStringLiteral("ANALISTA")}}), "key"},
        {"a user deleted", "DtsPGnUsuar", Change("delete", self), "rights"},
        {"the administrator blocks himself", "DtsPGnUsuar", Change("update", self, {{QStringLiteral("BLO_USUA"), QStringLiteral("S")}}), "rights"},
        {"a clerk in the users program", "DtsPGnDerus", Change("insert", {}, right("analista", 1, "ZGnUsuar", "C", "SSSSSSSSS")), "database"},
        {"eight letters", "DtsPGnDerus", Change("insert", {}, right("analista", 3, "ZNmRanho", "C", "SSNSSNSN")), "database"},
        {"an unknown type", "DtsPGnDerus", Change("insert", {}, right("analista", 3, "ZNmRanho", "X", "SSNSSNSNS")), "database"},
        {"an unknown company", "DtsPGnDerus", Change("insert", {}, right("analista", 9, "ZNmRanho", "C", "SSNSSNSNS")), "database"},
        {"an unknown program", "DtsPGnDerus", Change("insert", {}, right("analista", 3, "ZOtro", "C", "SSNSSNSNS")), "database"},
        {"an unknown user", "DtsPGnDerus", Change("insert", {}, right("nadie", 3, "ZNmRanho", "C", "SSNSSNSNS")), "database"},
        {"rights given twice", "DtsPGnDerus", Change("insert", {}, right("analista", 1, "ZNmRanho", "C", "SSNSSNSNS")), "key"},
        {"the administrator's own administration", "DtsPGnDerus", Change("delete", adminRight), "rights"},
        {"the companies list written", "DtsPGnEmpUs", Change("insert", {}, {{QStringLiteral("COD_EMPR"), 9}}), "rights"},
    };
    const QString before = Snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Behind a valid change, so the whole delta must roll back.
        const QCborArray delta{Change("insert", {}, {{QStringLiteral("COD_USUA"), QStringLiteral("valido")}}), c.change};
        const QString provider = QString::fromLatin1(c.provider);
        // The valid insert is a user row, so it goes in front only for DtsPGnUsuar; the other
        // providers get the bad change alone. Since Refusal reads the first error, the expected
        // kind also shows that the valid row raised none before it.
        EXPECT_EQ(Refusal(Apply(admin, provider, QString(), provider == QLatin1String("DtsPGnUsuar") ? delta : QCborArray{c.change})),
                  QString::fromLatin1(c.kind));
        EXPECT_EQ(Snapshot(), before);
    }
    // One is too short, with five characters. The other is long enough, with fourteen, but begins
    // and ends with a blank.
    for (const char* weak : {"corta", " con-espacios "})
        EXPECT_EQ(Refusal(Call(QStringLiteral("AsignarClave"), {QStringLiteral("analista"), QString::fromLatin1(weak)}, admin)),
                  QStringLiteral("args"));
    EXPECT_EQ(Snapshot(), before);
}

// The same new user from several administrators at once, or one change
// arriving twice: one is stored, the others are refused in words.
TEST_P(AdminTest, TheSameUserCreatedAtOnceIsStoredOnce) {
    QStringList tokens;
    // All six sessions are opened first, one after another, so that only the inserts compete.
    for (int i = 0; i < 6; ++i) tokens << OpenProgram(QStringLiteral("admin"), AdminProg);
    std::vector<std::thread> threads;
    QMutex mutex;
    QStringList outcomes;
    for (const QString& token : tokens)
        threads.emplace_back([&, token] {
            // Called before the mutex is taken: under the lock the inserts would run one by one
            // and nothing would be tested.
            const QString kind = Refusal(Apply(token, QStringLiteral("DtsPGnUsuar"), QString(),
                                               {Change("insert", {}, {{QStringLiteral("COD_USUA"), QStringLiteral("doble")}})}));
            QMutexLocker lock(&mutex);
            outcomes << (kind.isEmpty() ? QStringLiteral("ok") : kind);
        });
    // The threads hold references to mutex and outcomes, so they must end before the list is read
    // and before the function returns.
    for (std::thread& t : threads) t.join();
    outcomes.sort();
    // Which thread wins is open, hence the sort. Exactly one "ok" is expected, and the five others
    // get "key", not a raw database error.
    EXPECT_EQ(outcomes, (QStringList{"key", "key", "key", "key", "key", "ok"}));
    // The refused inserts must leave no audit row either.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_AUDSE WHERE CLA_AUDS = 'doble'")), 1);
}

// ---------------------------------------------------------------- console verbs

struct TVerbResult {
    // Stays at -1 for a program that did not exit normally, which matches none of the expected
    // codes 0, 1 and 2.
    int status = -1;
    QString out, err;
};

// Runs the server program once with the given arguments and collects its exit code and both
// outputs. The input stands for what would be typed, such as a password and its line end.
TVerbResult Verb(const QStringList& args, const QByteArray& input = QByteArray()) {
    TServerProcess server;
    server.Start(args);
    QProcess& p = server.Process();
    p.waitForStarted();
    p.write(input);
    // Closing the channel gives the program an end of input, so a verb that reads more than it was
    // given stops instead of waiting until the time limit.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Has no server inside the test: the verbs and the server run as separate processes that share
// only the database named by --db.
class AdminVerbs : public ::testing::TestWithParam<std::string> {};
INSTANTIATE_TEST_SUITE_P(Engines, AdminVerbs, ::testing::Values("sqlite", "pg"),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

// Goes from an empty database to a working administrator using the console alone, then logs in
// over HTTP to a server started on that same database. The order matters: the company must exist
// before a user can be given rights in it.
TEST_P(AdminVerbs, FirstAdministratorOnANewDatabaseLogsInOverHttp) {
    TestCoreApp();
    QTemporaryDir dir;
    // Declared outside the if so that the database lasts until the end of the test. The server
    // process object is declared later and is therefore destroyed first.
    std::unique_ptr<TTestPostgres> pg;
    // The folder "nueva" does not exist yet, so the first verb has to create it along with the
    // database.
    QString url = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("nueva/zuldar.db"));
    if (GetParam() == "pg") {
        if (TTestPostgres::ClusterUri().isEmpty()) GTEST_SKIP() << "ZULDAR_TEST_PG no está definido";
        pg = std::make_unique<TTestPostgres>(QStringLiteral("zuldar_adm"));
        ASSERT_TRUE(pg->Created());
        url = pg->Uri();
    }
    const QStringList db{QStringLiteral("--db"), url};
    const QByteArray password = "primera-clave-7Q";

    // With no users yet, the listing has to tell how to create the first administrator.
    TVerbResult r = Verb(QStringList{"usuario", "listar"} + db);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("usuario crear admin --tipo D"))) << r.out.toStdString();
    // Here --db comes before the verb, in the other calls after it; both orders must work.
    r = Verb(db + QStringList{"empresa", "crear", "1", "--nombre", "Hoteles del Páramo S.A.S."});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The password goes in through standard input, not as an argument. No --derechos is given:
    // type D gets all the letters, as the listing below shows, while type C without them is
    // refused.
    r = Verb(QStringList{"usuario", "crear", "jefe", "--tipo", "D", "--empresas", "1", "--nombre", "Jefa de nómina"} + db, password + "\n");
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QString::fromLatin1(password))) << r.err.toStdString();
    // The change is reported on the error output, which is why the line before looks for the
    // password there.
    EXPECT_TRUE(r.err.contains(QStringLiteral("crear usuario GN_USUAR jefe"))) << r.err.toStdString();

    // Refused, and nothing changes: each as the listing shows it.
    const QString listing = Verb(QStringList{"usuario", "listar"} + db).out;
    EXPECT_TRUE(listing.contains(QStringLiteral("ZGnUsuar  D SSSSSSSSS  empresas 1"))) << listing.toStdString();
    // The exit status tells two kinds of failure apart: 2 when the command line itself is not
    // understood, 1 when the order is understood but refused. "says" is a piece of the message
    // expected on the error output.
    struct Bad { QStringList args; QByteArray input; int status; const char* says; };
    // In the case with companies 1,4 the first exists and the second does not: the order must fail
    // as a whole and not leave the user with rights in company 1.
    const Bad bad[] = {
        {{"usuario", "crear", "pepe", "--tipo", "C", "--empresas", "1", "--clave", "x"}, "", 2, "Opción desconocida: --clave"},
        {{"usuario", "crear", "pepe", "--tipo", "C", "--empresas", "1"}, "otra-clave-9\n", 1, "Indique los derechos"},
        {{"usuario", "crear", "pepe", "--tipo", "C", "--empresas", "1,4", "--derechos", "SSNSSNSNS"}, "otra-clave-9\n", 1, "La empresa 4 no existe"},
        {{"usuario", "crear", "pepe", "--tipo", "C", "--empresas", "1", "--derechos", "SSNSSNSNS"}, "corta\n", 1, "al menos 8 caracteres"},
        {{"usuario", "crear", "pepe", "--tipo", "C", "--empresas", "1", "--programa", "ZGnUsuar", "--derechos", "SSNSSNSNS"}, "otra-clave-9\n", 1,
         "solo para administradores de tipo D"},
        {{"usuario", "crear", "JEFE", "--tipo", "A", "--empresas", "1"}, "otra-clave-9\n", 1, "ya existe"},
        {{"usuario", "clave", "nadie"}, "otra-clave-9\n", 1, "no existe"},
        {{"usuario", "borrar", "jefe"}, "", 2, "Orden desconocida"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.args.join(QLatin1Char(' ')).toStdString());
        r = Verb(b.args + db, b.input);
        EXPECT_EQ(r.status, b.status);
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(b.says))) << r.err.toStdString();
    }
    // One comparison after all the cases is enough, since a user left behind by any of them would
    // still be listed.
    EXPECT_EQ(Verb(QStringList{"usuario", "listar"} + db).out, listing);

    TServerProcess server;
    // Port 0 lets the system pick a free port, so parallel runs do not clash; Launch returns the
    // one in use.
    const int port = server.Launch(db + QStringList{"--listen", "127.0.0.1:0"});
    ASSERT_GT(port, 0) << server.Output().toStdString();
    auto http = MakeHttpTransport(QStringLiteral("127.0.0.1:%1").arg(port));
    TRpcResponse wrong = http->Call(TRpcRequest{QStringLiteral("IniciarSesion"), QString(), {QStringLiteral("jefe"), QStringLiteral("otra")}});
    EXPECT_FALSE(wrong.Ok());
    TRpcResponse login = http->Call(TRpcRequest{QStringLiteral("IniciarSesion"), QString(), {QStringLiteral("jefe"), QString::fromLatin1(password)}});
    ASSERT_TRUE(login.Ok()) << login.error->message.toStdString();
    const QString token = login.result.toString();
    TRpcResponse programs = http->Call(TRpcRequest{QStringLiteral("ProgramasUsuario"), token, {}});
    ASSERT_TRUE(programs.Ok());
    QStringList codes;
    for (const QCborValue& p : programs.result.toArray()) codes << p.toMap().value(QStringLiteral("programa")).toString();
    // The user was created without --programa, and that gave him both programs.
    EXPECT_EQ(codes, (QStringList{"ZGnUsuar", "ZNmRanho"}));
    // The session must open the users program before it can read DtsPGnUsuar, the same rule the
    // clerks' test checks from the other side.
    TRpcResponse started = http->Call(TRpcRequest{
        QStringLiteral("ProgramLogin"), token,
        server_requests::ProgramLoginArgs<QCborArray>(
            token, QStringLiteral("jefe"), {.program = AdminProg, .userType = QStringLiteral("C"), .clientAddress = QStringLiteral("127.0.0.1")})});
    ASSERT_EQ(started.result.toInteger(), 0);
    // The program log-in returns its data through its second argument; the element at index 8 is
    // the company's name, with its accent intact after the console, the database and HTTP.
    EXPECT_EQ(started.args.at(1).toArray().at(8).toString(), QStringLiteral("Hoteles del Páramo S.A.S."));
    TRpcResponse users = http->Call(TRpcRequest{QStringLiteral("AS_GetRecords"), token, {QStringLiteral("DtsPGnUsuar"), QString(), QCborMap()}});
    ASSERT_TRUE(users.Ok()) << users.error->message.toStdString();
    // Only jefe: a new database brings no users of its own, and the refused orders added none.
    EXPECT_EQ(users.result.toMap().value(QStringLiteral("rows")).toArray().size(), 1);
    ASSERT_TRUE(server.Stop());
}

}  // namespace
