// Every call of the server against SQLite, and against PostgreSQL when
// ZULDAR_TEST_PG names a throw-away cluster; the security cases on both.
#include "ServerFixture.h"
#include "ServerRequests.h"
#include "ServerTestOptions.h"
#include "Exceptions.h"
#include "BuildSettings.h"
#include <QImage>
#include <QSqlError>

namespace {

// Gives row i as a map from column name to value, so tests read a cell by its name and do not
// depend on the column order of the statement.
QCborMap Row(const QCborMap& packet, int i) { return server_requests::PacketRow(packet, i); }

// A packet without "rows" counts as 0, because a missing value turns into an empty array. A failed
// Fetch returns such a packet, so a count of 0 means "no rows" only together with the success
// check inside Fetch.
int RowCount(const QCborMap& packet) { return static_cast<int>(packet.value(QStringLiteral("rows")).toArray().size()); }

// The rows with SEC_RANG = 1 head a range. The text ends inside its WHERE clause, so a test can
// append " AND COD_EMPR = 1 ORDER BY COD_RANG" and still have a valid statement.
const QString Master = QStringLiteral(
    "SELECT ACT_USUA, ACT_HORA, ACT_ESTA, CAS_CONT, ADJ_GUID, COD_EMPR, \r\n"
    "       COD_RANG, SEC_RANG, NOM_ALOJ, VAL_INIC, FEC_INIC, FEC_FINA  \r\n FROM NM_RANHO\r\n WHERE SEC_RANG = 1\r\n");
// The lines of a range sit in the same table as its head, with a higher SEC_RANG. A fetch has to
// supply the three named parameters; Apply sends this text with a delta and without parameter
// values.
const QString Detail = QStringLiteral(
    "SELECT ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, TIP_CIUD, \r\n       COD_PAIS, COD_DPTO, COD_MPIO, COD_LOCA, VAL_ALOJ, \r\n"
    "       SEC_RANG, COD_RANG \r\n FROM NM_RANHO\r\n WHERE COD_EMPR = :P_COD_EMPR\r\n   AND COD_RANG = :P_COD_RANG\r\n"
    "   AND SEC_RANG > :P_SEC_RANG\r\n");

QCborMap DetailParams(int company, int range) {
    QCborMap p;
    p.insert(QStringLiteral("P_COD_EMPR"), company);
    p.insert(QStringLiteral("P_COD_RANG"), range);
    p.insert(QStringLiteral("P_SEC_RANG"), 1);
    return p;
}

}  // namespace

// Settles the options completely before the server is built from them, then opens it. A skip or a
// failed ASSERT in here leaves the function early, and GoogleTest then does not run the test body,
// so no test meets a null server.
void ServerTest::SetUp() {
    TestCoreApp();
    TServerOptions o = TestServerOptions(QString(), DemoPassword);
    if (Pg()) {
        // Returns with both server and pg still null. GoogleTest calls TearDown even after a skip,
        // which is fine because resetting an empty unique_ptr does nothing.
        if (TTestPostgres::ClusterUri().isEmpty()) GTEST_SKIP() << "ZULDAR_TEST_PG no está definido";
        pg = std::make_unique<TTestPostgres>(QStringLiteral("zuldar_t"));
        ASSERT_TRUE(pg->Created());
        o.databaseUrl = pg->Uri();
    } else {
        // GoogleTest makes a new fixture object for each test, and dir is a member of it, so the
        // database file never exists beforehand and no rows pass from one test to the next.
        o.databaseUrl = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("zuldar.db"));
    }
    // Runs after the defaults and the database address are set, so a derived suite can override
    // any of them, and before the server is built, while a change still counts.
    Configure(o);
    server = std::make_unique<TZuldarServer>(o);
    server->Open();
}

// The server goes first because it works on the database that pg stands for. Leaving this to the
// destructors would reverse it: members die in the opposite order of declaration, so pg and the
// temp folder would go before the server.
void ServerTest::TearDown() {
    server.reset();
    pg.reset();
}

// Hands the request straight to the server's Handle, with no network between. Failures come back
// inside the answer, so this method checks nothing itself and suits tests that expect a refusal.
TRpcResponse ServerTest::Call(const QString& call, QCborArray args, const QString& session, const QString& peer) {
    TRpcRequest r;
    r.call = call;
    r.session = session;
    r.args = std::move(args);
    TRpcContext ctx;
    ctx.peerAddress = peer;
    // Packets come back as the bytes the server wrote; the tests read values.
    TRpcResponse answer = server->Handle(r, ctx);
    // After this step a test reads result alone, whichever of the two forms the server used. An
    // answer without encoded bytes keeps the result it came with.
    if (!answer.encodedResult.isEmpty()) {
        answer.result = answer.ResultValue();
        answer.encodedResult.clear();
    }
    return answer;
}

// Uses EXPECT because the ASSERT macros return without a value and do not compile in a function
// that returns one. After a failed log-in the test therefore goes on with an empty token, and
// later failures may just follow from this one.
QString ServerTest::Login(const QString& user, const QString& password) {
    TRpcResponse r = Call(QStringLiteral("IniciarSesion"), LoginArgs<QCborArray>(user, password));
    EXPECT_TRUE(r.Ok()) << (r.error ? r.error->message.toStdString() : std::string());
    return r.result.toString();
}

// The order matters: the token from the log-in is needed by both later calls, and the selected
// company is the one that group statements are limited to afterwards.
QString ServerTest::Open(const QString& user, int company) {
    const QString token = Login(user);
    TRpcResponse r = Call(QStringLiteral("ProgramLogin"),
                          server_requests::ProgramLoginArgs<QCborArray>(
                              token, user, {.company = company, .userType = QStringLiteral("C"), .clientAddress = QStringLiteral("127.0.0.1")}),
                          token);
    // A refused program log-in is a normal answer with a non-zero result, and its reason is in the
    // Message argument; that is why the text is taken from there and not from r.error.
    EXPECT_EQ(r.result.toInteger(), 0) << r.args.at(call_args::Message).toString().toStdString();
    EXPECT_TRUE(Call(QStringLiteral("AsignaEmpresa"), AssignCompanyArgs<QCborArray>(company), token).Ok());
    return token;
}

// For statements that must succeed: a failure is reported together with the SQL, and the caller
// gets an empty map. Tests of refused statements go through Call instead.
QCborMap ServerTest::Fetch(const QString& session, const QString& provider, const QString& sql, const QCborMap& params) {
    TRpcResponse r = Call(QStringLiteral("AS_GetRecords"), server_requests::GetRecordsArgs(provider, sql, params), session);
    EXPECT_TRUE(r.Ok()) << (r.error ? r.error->message.toStdString() : std::string()) << " | " << sql.toStdString();
    return r.result.toMap();
}

// Checks nothing, because a refusal has two forms that tests tell apart. A call refused as a whole
// is not Ok. A call that is Ok can still report "applied" 0 and list the failing changes under
// "errors", each with a "kind".
TRpcResponse ServerTest::Apply(const QString& session, const QString& provider, const QString& sql, const QCborArray& delta) {
    return Call(QStringLiteral("AS_ApplyUpdates"), server_requests::ApplyUpdatesArgs(provider, sql, delta), session);
}

// Reads past the limits set on client statements, so tests can look into tables such as GN_SESIO
// and at rows of all companies. Without a row it gives an invalid QVariant, which the number
// conversions turn into 0.
QVariant ServerTest::Scalar(const QString& sql, const QVariantList& binds) {
    QSqlQuery q = Exec(Core().Db().Trusted(), sql, binds);
    return q.next() ? q.value(0) : QVariant();
}
// Also reads a stored counter such as NUM_FALL. A missing row and a stored 0 both give 0, so a
// test that must tell them apart should expect a non-zero value or count the rows.
qint64 ServerTest::Count(const QString& sql, const QVariantList& binds) { return Scalar(sql, binds).toLongLong(); }
// The question marks are filled in list order on both engines. Dates go through DateTimeBind
// first, since their bound form depends on the dialect.
void ServerTest::Run(const QString& sql, const QVariantList& binds) { Exec(Core().Db().Trusted(), sql, binds); }

// Needs both rows: the account in GN_USUAR lets the user log in, and the row in GN_DERUS gives the
// rights that the program log-in looks for. The password is DemoPassword, so Open(user) works
// without further arguments.
void ServerTest::AddUser(const QString& user, int company, const QString& type, const QString& letters) {
    const QVariant now = DateTimeBind(ServerNow(), Core().Db().Dialect());
    // The list binds user twice on purpose, first as the code and then as the name.
    Run(QStringLiteral("INSERT INTO GN_USUAR (ACT_USUA, ACT_HORA, ACT_ESTA, COD_USUA, NOM_USUA, CLA_USUA, BLO_USUA, COD_EMPR) "
                       "VALUES ('admin', ?, 'A', ?, ?, ?, 'N', ?)"),
        {now, user, user, HashPassword(DemoPassword, true), company});
    Run(QStringLiteral("INSERT INTO GN_DERUS (ACT_USUA, ACT_HORA, ACT_ESTA, COD_USUA, COD_EMPR, COD_PROG, TIP_USUA, PER_USUA) "
                       "VALUES ('admin', ?, 'A', ?, ?, 'ZNmRanho', ?, ?)"),
        {now, user, company, type, letters});
}

// The value picks the engine through Pg() and also becomes the end of the test name, so it may
// hold only letters, digits and underscores. Pg() knows just "pg"; another value added here would
// run on SQLite.
INSTANTIATE_TEST_SUITE_P(Engines, ServerTest, ::testing::Values("sqlite", "pg"),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

// ---------------------------------------------------------------- sessions

TEST_P(ServerTest, LogInAnswersTheSameForUnknownUsersAndWrongPasswords) {
    const QString token = Login(QStringLiteral("admin"));
    EXPECT_EQ(token.size(), 43);
    // Both calls send the same password, which differs from DemoPassword. That leaves the
    // existence of the account as the one difference between them.
    TRpcResponse wrong = Call(QStringLiteral("IniciarSesion"), {QStringLiteral("admin"), QStringLiteral("otra")});
    TRpcResponse unknown = Call(QStringLiteral("IniciarSesion"), {QStringLiteral("nadie"), QStringLiteral("otra")});
    ASSERT_FALSE(wrong.Ok());
    ASSERT_FALSE(unknown.Ok());
    // Code and text must both match, or a caller could find out which user names exist.
    EXPECT_EQ(wrong.error->code, unknown.error->code);
    EXPECT_EQ(wrong.error->message, unknown.error->message);
    EXPECT_EQ(wrong.args.at(1).toString(), QString());   // the password is not echoed
    // The database keeps a hash of the token, never the token, and counts the failures.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_SESIO WHERE HAS_SESI = ?"), {token}), 0);
    // The counterpart of the query before it: one hit for the hash shows that the session row is
    // there, so the 0 for the plain token is not just an empty table.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_SESIO WHERE HAS_SESI = ?"), {SessionTokenHash(token)}), 1);
    // The key holds the user in capitals and the peer address, so "admin" is counted under ADMIN.
    // Unknown names are counted as well, which keeps the two cases alike here too.
    EXPECT_EQ(Count(QStringLiteral("SELECT NUM_FALL FROM GN_FALLO WHERE CLA_FALL = 'p:ADMIN|127.0.0.1'")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT NUM_FALL FROM GN_FALLO WHERE CLA_FALL = 'p:NADIE|127.0.0.1'")), 1);
    EXPECT_TRUE(Call(QStringLiteral("CerrarSesion"), {}, token).Ok());
    // The same token that worked before must now be refused, so closing a session has to take
    // effect on the server at once.
    EXPECT_EQ(Call(QStringLiteral("BuscarFechaServidor"), {}, token).error->code, QStringLiteral("session"));
}

TEST_P(ServerTest, ForgedOrExpiredTokensGetNothing) {
    const QString token = Open(QStringLiteral("admin"));
    // A new token that no log-in handed out, so the refusals below come from the missing session.
    const QString forged = NewSessionToken();
    // ProgramLogin reports a dead session as result 2 inside a normal answer, while the other
    // calls here fail with the error code "session". A client has to handle both forms.
    EXPECT_EQ(Call(QStringLiteral("ProgramLogin"), server_requests::ProgramLoginArgs<QCborArray>(forged, QStringLiteral("admin"))).result.toInteger(),
              2);
    EXPECT_EQ(Call(QStringLiteral("AS_GetRecords"), {QStringLiteral("DtsPNmRanho"), Master, QCborMap()}, forged).error->code,
              QStringLiteral("session"));
    // Moves the expiry of all sessions five seconds into the past instead of waiting. The token
    // was fully working until now, so this also shows that later calls look at the stored expiry.
    Run(QStringLiteral("UPDATE GN_SESIO SET FEC_EXPI = ?"), {DateTimeBind(ServerNow().addSecs(-5), Core().Db().Dialect())});
    // The delta is empty, so no row can cause an error and the refusal can come only from the
    // session.
    TRpcResponse expired = Call(QStringLiteral("AS_ApplyUpdates"), {QStringLiteral("DtsPNmRanho"), Master, QCborArray(), -1}, token);
    ASSERT_FALSE(expired.Ok());
    EXPECT_EQ(expired.error->code, QStringLiteral("session"));
    EXPECT_EQ(Call(QStringLiteral("ProgramLogin"), server_requests::ProgramLoginArgs<QCborArray>(token, QStringLiteral("admin")), token)
                  .result.toInteger(),
              2);
}

// The server draws the demo companies' logos without an image library.
TEST_P(ServerTest, DemoLogosArePngImagesOfTheCompanysColours) {
    struct Case { int company; QColor disc, bar; };
    for (const Case& c : {Case{1, QColor(0, 84, 147), QColor(255, 176, 0)}, Case{2, QColor(240, 90, 40), QColor(240, 90, 40)}}) {
        // Data that cannot be decoded gives a null image, and the ASSERT below stops the test
        // before it reads pixels from it.
        const QImage logo = QImage::fromData(Scalar(QStringLiteral("SELECT BMP_REPO FROM GN_EMPRE WHERE COD_EMPR = ?"),
                                                    {c.company}).toByteArray(), "PNG");
        ASSERT_FALSE(logo.isNull()) << c.company;
        EXPECT_EQ(logo.size(), QSize(151, 94));
        EXPECT_EQ(logo.pixelColor(0, 0), QColor(250, 250, 247));
        EXPECT_EQ(logo.pixelColor(42, 47), c.disc);
        EXPECT_EQ(logo.pixelColor(100, 25), c.bar);
        // Pixels count from 0, so (150, 93) is the last one of a 151 by 94 image. Comparing it
        // with one at the left edge shows that the picture is drawn to its very end.
        EXPECT_EQ(logo.pixelColor(150, 93), logo.pixelColor(0, 90));
    }
}

TEST_P(ServerTest, ProgramLoginFillsTheSixteenAnswerElements) {
    const QString token = Login(QStringLiteral("analista"));
    namespace pl = program_login;
    // Kept in a variable because the refusals further down send the same request again with one
    // element changed.
    QCborArray req = server_requests::ProgramLoginRequest<QCborArray>(
        token, QStringLiteral("analista"), {.company = 2, .userType = QStringLiteral("C"), .clientAddress = QStringLiteral("10.0.0.5")});
    TRpcResponse r = Call(QStringLiteral("ProgramLogin"), server_requests::AnsweredArgs(req), token);
    ASSERT_EQ(r.result.toInteger(), 0);
    // Argument 0 is the request, 1 the answer elements and 2 the message. Clients read the
    // elements by position, so moving one breaks them even if its value stays right.
    const QCborArray a = r.args.at(1).toArray();
    ASSERT_EQ(a.size(), 16);
    EXPECT_EQ(a.at(0).toString(), Pg() ? QStringLiteral("PG") : QStringLiteral("SQLITE"));
    EXPECT_FALSE(a.at(1).toString().isEmpty());
    EXPECT_FALSE(a.at(4).toBool());
    EXPECT_TRUE(a.at(6).toBool());
    // The codes and the names are two comma-separated lists in the same order: code 1 goes with
    // the first name, code 2 with the second.
    EXPECT_EQ(a.at(7).toString(), QStringLiteral("1,2"));
    EXPECT_EQ(a.at(8).toString(), QStringLiteral("Hoteles Andinos S.A.S.,Turismo del Caribe Ltda."));
    EXPECT_EQ(a.at(9).toString(), QStringLiteral(ZULDAR_VERSION));
    EXPECT_EQ(a.at(10).toString(), QStringLiteral(ZULDAR_BUILD_DATE));
    // Made up of the requested company 2, the user type C and nine right letters. The list of
    // programs below gives the same type and letters behind a 1.
    EXPECT_EQ(a.at(11).toString(), QStringLiteral("2CSSNSSNSNS"));
    EXPECT_EQ(a.at(13).toString(), QStringLiteral("dd/mm/yyyy"));
    EXPECT_TRUE(a.at(15).toBool());   // demo database
    // The wrong user, an unknown program, and a user without rights.
    req[pl::ReqUser] = QStringLiteral("admin");
    EXPECT_EQ(Call(QStringLiteral("ProgramLogin"), server_requests::AnsweredArgs(req), token).result.toInteger(), 1);
    // The right user goes back in before the program changes; otherwise the next refusal could
    // still be due to the user.
    req[pl::ReqUser] = QStringLiteral("analista");
    req[pl::ReqProgram] = QStringLiteral("ZOtroPrg");
    TRpcResponse unknown = Call(QStringLiteral("ProgramLogin"), server_requests::AnsweredArgs(req), token);
    EXPECT_EQ(unknown.result.toInteger(), 1);
    EXPECT_FALSE(unknown.args.at(2).toString().isEmpty());

    TRpcResponse programs = Call(QStringLiteral("ProgramasUsuario"), {}, token);
    ASSERT_EQ(programs.result.toArray().size(), 1);
    const QCborMap p = programs.result.toArray().at(0).toMap();
    EXPECT_EQ(p.value(QStringLiteral("programa")).toString(), QStringLiteral("ZNmRanho"));
    EXPECT_EQ(p.value(QStringLiteral("biblioteca")).toString(), QStringLiteral("REvUveri.odzl"));
    EXPECT_EQ(p.value(QStringLiteral("nombre")).toString(), QStringLiteral("Escala de alojamiento hotel"));
    EXPECT_EQ(p.value(QStringLiteral("tipoUsua")).toString(), QStringLiteral("1CSSNSSNSNS"));
    // Companies outside the user's rights cannot be selected.
    EXPECT_EQ(Call(QStringLiteral("AsignaEmpresa"), {QCborArray{3}}, token).error->code, QStringLiteral("rights"));
    EXPECT_TRUE(Call(QStringLiteral("AsignaEmpresa"), {QCborArray{0}}, token).Ok());
}

// ---------------------------------------------------------------- providers

TEST_P(ServerTest, FetchGivesTheDeclaredTypesAndTheRows) {
    const QString token = Open(QStringLiteral("admin"));
    // The order is needed because the test reads row 0 as range 1, and without ORDER BY neither
    // engine promises an order.
    const QCborMap master = Fetch(token, QStringLiteral("DtsPNmRanho"), Master + QStringLiteral(" AND COD_EMPR = 1 ORDER BY COD_RANG"));
    // Indexed by name so that the column order does not matter. A field that is missing gives an
    // empty map, and the type check then fails under the name of that column.
    QMap<QString, QCborMap> fields;
    for (const QCborValue& f : master.value(QStringLiteral("fields")).toArray())
        fields.insert(f.toMap().value(QStringLiteral("name")).toString(), f.toMap());
    // These are the types a client relies on, and they must be the same on both engines. Sizes
    // apply to the text columns; the other types report 0.
    struct Want { const char* name; const char* type; int size; bool key; };
    const Want wants[] = {{"ACT_USUA", "string", 8, false}, {"ACT_HORA", "datetime", 0, false}, {"COD_EMPR", "smallint", 0, true},
                          {"SEC_RANG", "integer", 0, true}, {"NOM_ALOJ", "string", 60, false}, {"VAL_INIC", "float", 0, false},
                          {"FEC_INIC", "datetime", 0, false}, {"CAS_CONT", "integer", 0, false}};
    for (const Want& w : wants) {
        const QCborMap f = fields.value(QString::fromLatin1(w.name));
        EXPECT_EQ(f.value(QStringLiteral("type")).toString(), QString::fromLatin1(w.type)) << w.name;
        EXPECT_EQ(f.value(QStringLiteral("size")).toInteger(), w.size) << w.name;
        EXPECT_EQ(f.value(QStringLiteral("key")).toBool(), w.key) << w.name;
    }
    // One statement through two providers in a row: each its own main table.
    const QString companies = QStringLiteral("SELECT COD_EMPR, NOM_EMPR FROM GN_EMPRE WHERE COD_EMPR = 1");
    // The third pass repeats the first one. If the server kept field information by statement text
    // alone, the second or third pass would get the "readonly" flag of the provider before it.
    for (const auto& [provider, writable] : {std::pair{"DtsPExpExcel", true}, std::pair{"DtsPNmRanhoDet", false}, std::pair{"DtsPExpExcel", true}}) {
        const QCborArray f = Fetch(token, QString::fromLatin1(provider), companies).value(QStringLiteral("fields")).toArray();
        ASSERT_EQ(f.size(), 2) << provider;
        EXPECT_EQ(f.at(1).toMap().value(QStringLiteral("readonly")).toBool(), !writable) << provider;
    }
    ASSERT_EQ(RowCount(master), 3);
    const QCborMap first = Row(master, 0);
    EXPECT_EQ(first.value(QStringLiteral("NOM_ALOJ")).toString(), QStringLiteral("Tarifa nacional 2024"));
    EXPECT_EQ(first.value(QStringLiteral("VAL_INIC")).toDouble(), 150000.0);
    // Dates travel as UTC. Were the stored midnight taken as local time, a server five hours
    // behind UTC would answer 05:00 and fail here, while one running on UTC would pass.
    EXPECT_EQ(first.value(QStringLiteral("FEC_INIC")).toDateTime(), QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    // A database null must arrive as null and not as 0, although the column is declared as an
    // integer.
    EXPECT_TRUE(first.value(QStringLiteral("CAS_CONT")).isNull());

    const QCborMap lines = Fetch(token, QStringLiteral("DtsPNmRanhoDet"), Detail, DetailParams(1, 1));
    EXPECT_EQ(RowCount(lines), 5);
    // A computed column belongs to no table, so it is found by its alias. The value 6 fits the
    // five lines counted above, which are numbered from 2.
    const QCborMap max = Fetch(token, QStringLiteral("DtsPTemporal"),
                               QStringLiteral(" SELECT MAX(SEC_RANG) MAXIMO FROM NM_RANHO\r\n WHERE COD_EMPR = 1\r\n   AND COD_RANG = 1"));
    EXPECT_EQ(Row(max, 0).value(QStringLiteral("MAXIMO")).toInteger(), 6);
    // This provider brings its own statement: the client sends an empty text and just the
    // parameter.
    const QCborMap company = Fetch(token, QStringLiteral("DtsGnEmpre"), QString(), QCborMap{{QStringLiteral("PSM_COD_EMPR"), 2}});
    ASSERT_EQ(RowCount(company), 1);
    const QCborMap c = Row(company, 0);
    EXPECT_EQ(c.value(QStringLiteral("INI_EMPR")).toString(), QStringLiteral("TCARIBE"));
    // The escape ends after 89 because P is not a hex digit, so the literal is that byte followed
    // by "PNG". The column has to arrive as raw bytes.
    EXPECT_TRUE(c.value(QStringLiteral("BMP_REPO")).toByteArray().startsWith("\x89PNG"));
    EXPECT_EQ(c.value(QStringLiteral("UNI_DADS")).toString(), QStringLiteral("PESOS"));
}

TEST_P(ServerTest, ApplyWritesTheSessionUserAndRollsBackAFailingDelta) {
    const QString token = Open(QStringLiteral("admin"));
    const QDateTime now = ServerNow();
    // Builds the insertion of one line of range 3 in company 1. It claims a false user on purpose,
    // so the test can see that the server writes the session's user instead.
    auto line = [&](int sec, double value) {
        QCborMap n{{QStringLiteral("ACT_USUA"), QStringLiteral("hacker")}, {QStringLiteral("ACT_HORA"), QCborValue(now)},
                   {QStringLiteral("ACT_ESTA"), QStringLiteral("A")}, {QStringLiteral("COD_EMPR"), 1},
                   {QStringLiteral("COD_RANG"), 3}, {QStringLiteral("SEC_RANG"), sec}, {QStringLiteral("TIP_CIUD"), QStringLiteral("P")},
                   {QStringLiteral("VAL_ALOJ"), value}};
        return server_requests::InsertChange(n);
    };
    TRpcResponse ok = Apply(token, QStringLiteral("DtsPNmRanhoDet"), Detail, {line(2, 1000.5)});
    ASSERT_TRUE(ok.Ok());
    EXPECT_EQ(ok.result.toMap().value(QStringLiteral("applied")).toInteger(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT ACT_USUA FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 3 AND SEC_RANG = 2")).toString(),
              QStringLiteral("admin"));
    // A good row and a duplicate key: nothing of the delta stays.
    TRpcResponse dup = Apply(token, QStringLiteral("DtsPNmRanhoDet"), Detail, {line(3, 1), line(2, 2)});
    // A row that fails does not make the call fail: the answer is Ok and the details are in its
    // result.
    ASSERT_TRUE(dup.Ok());
    const QCborMap res = dup.result.toMap();
    EXPECT_EQ(res.value(QStringLiteral("applied")).toInteger(), 0);
    const QCborMap err = res.value(QStringLiteral("errors")).toArray().at(0).toMap();
    // The index counts from 0 within the delta, so 1 names line(2, 2), whose key was already
    // written by the first Apply.
    EXPECT_EQ(err.value(QStringLiteral("index")).toInteger(), 1);
    EXPECT_EQ(err.value(QStringLiteral("kind")).toString(), QStringLiteral("key"));
    EXPECT_FALSE(err.value(QStringLiteral("message")).toString().isEmpty());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 3")), 2);
    // Unknown columns never reach the statement.
    QCborMap bad = line(4, 1);
    // Qt containers are values: n is a copy, so it has to be put back into the change after it is
    // altered.
    QCborMap n = bad.value(QStringLiteral("new")).toMap();
    // A column name that carries SQL text. Pasted into a statement it would become part of the
    // command, so the name must be checked against the known columns.
    n.insert(QStringLiteral("VAL_ALOJ = 0 --"), 1);
    bad.insert(QStringLiteral("new"), n);
    TRpcResponse col = Apply(token, QStringLiteral("DtsPNmRanhoDet"), Detail, {bad});
    EXPECT_EQ(col.result.toMap().value(QStringLiteral("errors")).toArray().at(0).toMap().value(QStringLiteral("kind")).toString(),
              QStringLiteral("database"));
}

TEST_P(ServerTest, ApplyRefusesARowChangedSinceItWasRead) {
    const QString token = Open(QStringLiteral("admin"));
    const QCborMap read = Row(Fetch(token, QStringLiteral("DtsPNmRanhoDet"), Detail, DetailParams(1, 1)), 0);
    // Pairs new values with the old ones in read. As read never changes, the second use sends
    // values that the first one has already made out of date.
    auto update = [&](double value, const QString& user) {
        QCborMap n{{QStringLiteral("VAL_ALOJ"), value}, {QStringLiteral("ACT_USUA"), user},
                   {QStringLiteral("ACT_HORA"), QCborValue(ServerNow().addSecs(1))}, {QStringLiteral("ACT_ESTA"), QStringLiteral("M")}};
        return QCborArray{server_requests::UpdateChange(read, n)};
    };
    TRpcResponse first = Apply(token, QStringLiteral("DtsPNmRanhoDet"), Detail, update(111, QStringLiteral("otro")));
    ASSERT_EQ(first.result.toMap().value(QStringLiteral("applied")).toInteger(), 1);
    const QString where = QStringLiteral(" FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 1 AND SEC_RANG = ?");
    // The key comes from the row itself, since Detail has no ORDER BY and so does not fix which
    // line comes first.
    const QVariant sec = read.value(QStringLiteral("SEC_RANG")).toInteger();
    // The client sent "otro" as the user; the row must carry the user of the session.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT ACT_USUA") + where, {sec}).toString(), QStringLiteral("admin"));
    // The same old values again: someone else changed the row meanwhile.
    TRpcResponse second = Apply(token, QStringLiteral("DtsPNmRanhoDet"), Detail, update(222, QStringLiteral("admin")));
    const QCborMap res = second.result.toMap();
    EXPECT_EQ(res.value(QStringLiteral("applied")).toInteger(), 0);
    EXPECT_EQ(res.value(QStringLiteral("errors")).toArray().at(0).toMap().value(QStringLiteral("kind")).toString(), QStringLiteral("conflict"));
    // The refused change must leave the value of the first one, 111, and not 222.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL_ALOJ") + where, {sec}).toDouble(), 111.0);
    // Delete with the stale values is a conflict too; with fresh ones it goes.
    QCborArray del{server_requests::DeleteChange(read)};
    EXPECT_EQ(Apply(token, QStringLiteral("DtsPNmRanhoDet"), Detail, del).result.toMap().value(QStringLiteral("applied")).toInteger(), 0);
    const QCborMap fresh = Row(Fetch(token, QStringLiteral("DtsPNmRanhoDet"), Detail, DetailParams(1, 1)), 0);
    del = {server_requests::DeleteChange(fresh)};
    EXPECT_EQ(Apply(token, QStringLiteral("DtsPNmRanhoDet"), Detail, del).result.toMap().value(QStringLiteral("applied")).toInteger(), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*)") + where, {sec}), 0);
}

TEST_P(ServerTest, ApplyChecksTheRightsOfEachCompany) {
    const QString analista = Open(QStringLiteral("analista"));   // delete right "N"
    const QCborMap read = Row(Fetch(analista, QStringLiteral("DtsPNmRanhoDet"), Detail, DetailParams(1, 1)), 0);
    QCborArray del{server_requests::DeleteChange(read)};
    // A missing right is reported for the change, with the kind "rights", and not as a failed
    // call.
    const QCborMap r = Apply(analista, QStringLiteral("DtsPNmRanhoDet"), Detail, del).result.toMap();
    EXPECT_EQ(r.value(QStringLiteral("errors")).toArray().at(0).toMap().value(QStringLiteral("kind")).toString(), QStringLiteral("rights"));
    // A row claimed for a company outside the user's rights.
    QCborMap other = read;
    other.insert(QStringLiteral("COD_EMPR"), 3);
    // No demo row uses 40, so the count at the end finds an inserted row whatever company it was
    // stored under.
    other.insert(QStringLiteral("SEC_RANG"), 40);
    QCborArray ins{server_requests::InsertChange(other)};
    EXPECT_EQ(Apply(analista, QStringLiteral("DtsPNmRanhoDet"), Detail, ins).result.toMap().value(QStringLiteral("applied")).toInteger(), 0);
    const QString auditor = Open(QStringLiteral("auditor"));
    other.insert(QStringLiteral("COD_EMPR"), 1);
    EXPECT_EQ(Apply(auditor, QStringLiteral("DtsPNmRanhoDet"), Detail, ins).result.toMap().value(QStringLiteral("applied")).toInteger(), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM NM_RANHO WHERE SEC_RANG = 40")), 0);
    EXPECT_FALSE(Apply(analista, QStringLiteral("DtsGnEmpre"), QString(), ins).Ok());   // read-only provider
}

TEST_P(ServerTest, TemporalProviderWritesOnlyItsOneWritableTable) {
    const QString token = Open(QStringLiteral("admin"));
    // The condition 1 = 0 returns the columns without rows, which is enough for a client that just
    // wants to insert.
    const QString logSql = QStringLiteral("SELECT LOG_TIPO,LOG_USUA,LOG_FECH,LOG_TABL,LOG_REGI FROM GN_LOGBO WHERE 1 = 0");
    // The user is false here as well: in this table the session's user goes into LOG_USUA. The SQL
    // in LOG_REGI is plain data and is stored, not run.
    QCborMap n{{QStringLiteral("LOG_TIPO"), QStringLiteral("E")}, {QStringLiteral("LOG_USUA"), QStringLiteral("otro")},
               {QStringLiteral("LOG_FECH"), QCborValue(ServerNow())}, {QStringLiteral("LOG_TABL"), QStringLiteral("NM_RANHO")},
               {QStringLiteral("LOG_REGI"), QStringLiteral("Update NM_RANHO set VAL_INIC = 1")}};
    QCborArray ins{server_requests::InsertChange(n)};
    EXPECT_EQ(RowCount(Fetch(token, QStringLiteral("DtsPTemporal"), logSql)), 0);
    ASSERT_EQ(Apply(token, QStringLiteral("DtsPTemporal"), logSql, ins).result.toMap().value(QStringLiteral("applied")).toInteger(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT LOG_USUA FROM GN_LOGBO")).toString(), QStringLiteral("admin"));
    // Not the program's tables, not joins, not the security tables.
    const char* refused[] = {"SELECT * FROM NM_RANHO", "SELECT * FROM GN_LOGBO L, GN_EMPRE E", "SELECT * FROM GN_USUAR"};
    // The delta is the one that was just accepted, so the refusal depends on the statement alone.
    // NM_RANHO can be written through its own provider but not through this one, and a join is
    // refused even if it includes GN_LOGBO.
    for (const char* sql : refused) {
        TRpcResponse r = Apply(token, QStringLiteral("DtsPTemporal"), QString::fromLatin1(sql), ins);
        ASSERT_FALSE(r.Ok()) << sql;
        EXPECT_EQ(r.error->code, QStringLiteral("rights")) << sql;
    }
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_LOGBO")), 1);
}

// ---------------------------------------------------------------- read guard

TEST_P(ServerTest, ClientStatementsCannotWriteNorReadSecrets) {
    // Uses admin, so that a refusal is not simply due to a user with few rights.
    const QString token = Open(QStringLiteral("admin"));
    const qint64 rows = Count(QStringLiteral("SELECT COUNT(*) FROM NM_RANHO"));
    const qint64 users = Count(QStringLiteral("SELECT COUNT(*) FROM GN_USUAR"));
    // Covers writes, a second statement, security tables in other spellings and positions, a
    // function that changes the role, and SELECT INTO. In "-- x\n;" the line break ends the
    // comment, so the semicolon counts; in "'a;' AS X;" the first semicolon is text and the second
    // one is real. A check has to read both correctly.
    QStringList refused = {
        QStringLiteral("DELETE FROM NM_RANHO"),
        QStringLiteral("UPDATE NM_RANHO SET VAL_ALOJ = 0"),
        QStringLiteral("SELECT 1; DELETE FROM NM_RANHO"),
        QStringLiteral("SELECT 1 -- x\n; DELETE FROM NM_RANHO"),
        QStringLiteral("SELECT 'a;' AS X; DROP TABLE NM_RANHO"),
        QStringLiteral("SELECT * FROM GN_USUAR"),
        QStringLiteral("select cla_usua from gn_usuar"),
        QStringLiteral("SELECT * FROM NM_RANHO WHERE EXISTS (SELECT 1 FROM GN_USUAR WHERE CLA_USUA LIKE '$%')"),
        QStringLiteral("SELECT * FROM \"GN_SESIO\""),
        QStringLiteral("SELECT * FROM NM_RANHO N JOIN GN_DERUS D ON D.COD_EMPR = N.COD_EMPR"),
        QStringLiteral("SELECT set_config('role', current_user, true), * FROM NM_RANHO"),
        QStringLiteral("SELECT * FROM zuldar_contexto"),
        QStringLiteral("SELECT * INTO COPIA FROM NM_RANHO"),
    };
    if (Pg()) {
        // query_to_xml runs the text it is given as a query of its own. The table name is then
        // inside a string literal, where a check of the tables in the outer statement does not
        // find it.
        refused << QStringLiteral("SELECT * FROM pg_catalog.pg_authid")
                << QStringLiteral("SELECT query_to_xml('select cla_usua from gn_usuar', true, true, '')")
                << QStringLiteral("SELECT query_to_xml('delete from nm_ranho returning *', true, true, '')")
                << QStringLiteral("SELECT query_to_xml('select 1 from pg_catalog.set_config(''role'', ''postgres'', true)', true, true, '')");
    } else {
        // SQLite also accepts a schema prefix and names in square brackets, so the same table can
        // be written in ways that a search for the plain name misses.
        refused << QStringLiteral("SELECT * FROM main.NM_RANHO") << QStringLiteral("SELECT * FROM sqlite_master")
                << QStringLiteral("SELECT * FROM [GN_USUAR]");
    }
    for (const QString& sql : refused) {
        TRpcResponse r = Call(QStringLiteral("AS_GetRecords"), {QStringLiteral("DtsPTemporal"), sql, QCborMap()}, token);
        EXPECT_FALSE(r.Ok()) << sql.toStdString();
    }
    // Compares with the counts taken at the start, to catch a statement that was reported as
    // refused but still changed rows.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM NM_RANHO")), rows);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_USUAR")), users);
}

TEST_P(ServerTest, ASessionSeesOnlyTheRowsOfItsCompanies) {
    // All nine letters are S, so rows missing below are due to the company and not to a missing
    // right.
    AddUser(QStringLiteral("uno"), 1, QStringLiteral("C"), QStringLiteral("SSSSSSSSS"));
    const QString token = Open(QStringLiteral("uno"));
    // Each statement asks for other companies by another route: directly, through a subquery, a
    // WITH clause or a UNION. Fetch also expects success, so the rule is that such rows are left
    // out silently, not that the statement is refused.
    const char* statements[] = {
        "SELECT * FROM NM_RANHO WHERE COD_EMPR = 2",
        "SELECT * FROM NM_RANHO N WHERE N.COD_EMPR IN (SELECT COD_EMPR FROM GN_EMPRE WHERE COD_EMPR <> 1)",
        "SELECT * FROM GN_EMPRE WHERE COD_EMPR = 2",
        "WITH R AS (SELECT * FROM NM_RANHO) SELECT * FROM R WHERE COD_EMPR = 2",
        "SELECT * FROM NM_RANHO WHERE COD_EMPR = 2 UNION ALL SELECT * FROM NM_RANHO WHERE COD_EMPR = 3",
    };
    for (const char* sql : statements) EXPECT_EQ(RowCount(Fetch(token, QStringLiteral("DtsPNmRanho"), QString::fromLatin1(sql))), 0) << sql;
    EXPECT_EQ(RowCount(Fetch(token, QStringLiteral("DtsGnEmpre"), QString(), QCborMap{{QStringLiteral("PSM_COD_EMPR"), 2}})), 0);
    // Has no condition on the company at all. A single group shows that the rows are filtered
    // before they are counted.
    const QCborMap all = Fetch(token, QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT COD_EMPR, COUNT(*) N FROM NM_RANHO GROUP BY COD_EMPR"));
    ASSERT_EQ(RowCount(all), 1);
    EXPECT_EQ(Row(all, 0).value(QStringLiteral("COD_EMPR")).toInteger(), 1);
    // Tables without companies stay readable.
    EXPECT_GT(RowCount(Fetch(token, QStringLiteral("DtsPTemporal"), QStringLiteral("select * from gn_divip where cod_mpio = 0"))), 30);
}

// ---------------------------------------------------------------- methods

TEST_P(ServerTest, GroupStatementsTouchOnlyTheMainTableOfTheCurrentCompany) {
    const QString token = Open(QStringLiteral("admin"));
    // Argument 1 brings back the number of rows and argument 2 the message. The call is expected
    // to be Ok even for refused statements, because those are reported as result 1.
    auto run = [&](const QCborArray& statement) {
        TRpcResponse r = Call(QStringLiteral("EjecutarSQL"), {statement, QCborValue(), QString()}, token);
        EXPECT_TRUE(r.Ok());
        return r;
    };
    const QString update = QStringLiteral(
        "Update NM_RANHO set  VAL_INIC = 1200, ACT_USUA = 'hacker', ACT_HORA = :PDT_ACT_HORA, ACT_ESTA = :PST_ACT_ESTA "
        "WHERE SEC_RANG = 1 AND COD_EMPR = 1");
    // The values after the text fill its named parameters in order: the time goes to PDT_ACT_HORA
    // and "M" to PST_ACT_ESTA. The user written into the text is replaced by the session's, as the
    // count below shows.
    TRpcResponse ok = run({update, QCborValue(ServerNow()), QStringLiteral("M")});
    ASSERT_EQ(ok.result.toInteger(), 0) << ok.args.at(2).toString().toStdString();
    EXPECT_EQ(ok.args.at(1).toInteger(), 3);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM NM_RANHO WHERE VAL_INIC = 1200 AND ACT_USUA = 'admin' AND ACT_ESTA = 'M'")), 3);
    // The same statement aimed at another company reaches no row.
    const qint64 before = Count(QStringLiteral("SELECT COUNT(*) FROM NM_RANHO WHERE VAL_INIC = 1200"));
    // The session has company 1 selected, so this is accepted but finds nothing: the limit to the
    // current company is added to the condition of the client.
    TRpcResponse other = run({QStringLiteral("UPDATE NM_RANHO SET VAL_INIC = 1200 WHERE COD_EMPR = 2"), QCborValue()});
    EXPECT_EQ(other.args.at(1).toInteger(), 0);
    // The OR tests how that limit is added. AND binds tighter than OR, so a limit appended without
    // brackets would apply to the last term alone, and SEC_RANG > 1 would delete lines of all
    // companies. The four rows of company 2 must remain.
    TRpcResponse del = run({QStringLiteral(" DELETE \r\nNM_RANHO WHERE SEC_RANG > 1 OR COD_EMPR = 2")});
    ASSERT_EQ(del.result.toInteger(), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM NM_RANHO WHERE COD_EMPR = 2")), 4);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM NM_RANHO WHERE COD_EMPR = 1 AND SEC_RANG > 1")), 0);
    // The updated rows all have SEC_RANG = 1, so the delete must have left each of them in place.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM NM_RANHO WHERE VAL_INIC = 1200")), before);
    const char* refused[] = {"UPDATE GN_EMPRE SET NOM_EMPR = 'x' WHERE COD_EMPR = 1", "DROP TABLE NM_RANHO", "DELETE FROM GN_USUAR WHERE 1 = 1",
                             "UPDATE NM_RANHO SET COD_EMPR = 2 WHERE COD_EMPR = 1",
                             "UPDATE NM_RANHO SET VAL_INIC = (SELECT COUNT(*) FROM GN_USUAR) WHERE COD_EMPR = 1",
                             "DELETE FROM NM_RANHO WHERE 1 = 1; DELETE FROM GN_EMPRE", "INSERT INTO NM_RANHO SELECT * FROM NM_RANHO"};
    // Counted anew, because the delete above has changed the number of rows.
    const qint64 rows = Count(QStringLiteral("SELECT COUNT(*) FROM NM_RANHO"));
    for (const char* sql : refused) {
        TRpcResponse r = run({QString::fromLatin1(sql)});
        EXPECT_EQ(r.result.toInteger(), 1) << sql;
        EXPECT_FALSE(r.args.at(2).toString().isEmpty()) << sql;
    }
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM NM_RANHO")), rows);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM GN_EMPRE WHERE NOM_EMPR = 'x'")), 0);
    // Without the delete right the group delete is refused.
    const QString analista = Open(QStringLiteral("analista"));
    TRpcResponse denied = Call(QStringLiteral("EjecutarSQL"), {QCborArray{QStringLiteral("DELETE NM_RANHO WHERE COD_EMPR = 1")}, QCborValue(), QString()}, analista);
    EXPECT_EQ(denied.result.toInteger(), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM NM_RANHO")), rows);
}

TEST_P(ServerTest, RateUpdateChangesEveryLineOfTheRange) {
    const QString token = Open(QStringLiteral("admin"));
    // Type 0 adds the value as an amount and type 1 as a percentage. The session is a parameter so
    // that the same request can be sent by a user without the right.
    auto update = [&](const QString& session, int type, const QCborValue& value, int range = 1) {
        QCborArray req{Detail, type, value, range, 1, 1};
        return Call(QStringLiteral("ActualiarRegistros"), {req, QCborValue(), QString()}, session);
    };
    TRpcResponse r = update(token, 0, 0.005);
    ASSERT_EQ(r.result.toInteger(), 0) << r.args.at(2).toString().toStdString();
    EXPECT_EQ(r.args.at(1).toInteger(), 5);
    // 250000 plus 0.005 is 250000.005, and the half cent rounds up to 250000.01.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL_ALOJ FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 1 AND SEC_RANG = 2")).toDouble(), 250000.01);
    // The percentage comes as text here, while the amount above was a number; both forms have to
    // work.
    r = update(token, 1, QStringLiteral("10"));
    ASSERT_EQ(r.result.toInteger(), 0);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL_ALOJ FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 1 AND SEC_RANG = 3")).toDouble(), 330000.01);
    EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL_ALOJ FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 1 AND SEC_RANG = 2")).toDouble(), 275000.01);
    // The head of the range is not a line, so its starting value stays as it was.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT VAL_INIC FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 1 AND SEC_RANG = 1")).toDouble(), 150000.0);
    // Not limited to a range or company on purpose: a count above 5 would show that rows outside
    // range 1 were changed too.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM NM_RANHO WHERE ACT_ESTA = 'M' AND ACT_USUA = 'admin'")), 5);
    const QString auditor = Open(QStringLiteral("auditor"));
    TRpcResponse denied = update(auditor, 0, 100);
    EXPECT_EQ(denied.result.toInteger(), 1);
    EXPECT_FALSE(denied.args.at(2).toString().isEmpty());
    // Admin has the right, as the updates above show, so this refusal comes from the unknown type
    // 2.
    EXPECT_EQ(update(token, 2, 1).result.toInteger(), 1);
}

TEST_P(ServerTest, PlaceNamesOneByOneAndInBatches) {
    const QString token = Open(QStringLiteral("admin"));
    // The codes go from the country down to the smallest place. A -1 means "not given" and yields
    // an empty name, as in the fourth element below.
    TRpcResponse one = Call(QStringLiteral("DiviPol"), {QCborArray{170, 5, 1, -1}, QCborArray(), QString()}, token);
    ASSERT_EQ(one.result.toInteger(), 0);
    EXPECT_EQ(one.args.at(1).toArray().toVariantList(),
              (QVariantList{QStringLiteral("COLOMBIA"), QStringLiteral("ANTIOQUIA"), QStringLiteral("MEDELLÍN"), QString()}));
    // The batch gives one entry for each line, in the order sent, even for lines without a known
    // place. A client can therefore match the names to its rows by position.
    QCborArray lines{QCborArray{-1, -1, -1, -1}, QCborArray{170, 11, 1, 2}, QCborArray{170, 98, 1, 0}, QCborArray{0, 0, 0, 0}};
    TRpcResponse batch = Call(QStringLiteral("DiviPolLote"), {lines}, token);
    ASSERT_TRUE(batch.Ok());
    const QCborArray names = batch.result.toArray();
    ASSERT_EQ(names.size(), 4);
    EXPECT_EQ(names.at(0).toArray().toVariantList(), (QVariantList{QString(), QString(), QString(), QString()}));
    EXPECT_EQ(names.at(1).toArray().at(2).toString(), QStringLiteral("BOGOTÁ, D.C."));
    EXPECT_EQ(names.at(1).toArray().at(3).toString(), QStringLiteral("CHAPINERO"));
    // A code that is given but not in the table yields "NO EXISTE", unlike -1, which yields an
    // empty text.
    EXPECT_EQ(names.at(2).toArray().at(1).toString(), QStringLiteral("NO EXISTE"));
    EXPECT_TRUE(Call(QStringLiteral("BuscarFechaServidor"), {}, token).result.isDateTime());
    EXPECT_EQ(Call(QStringLiteral("Set_Appserver"), {QStringLiteral("HTTP"), QStringLiteral("localhost")}, token).result.toInteger(), 0);
    EXPECT_EQ(Call(QStringLiteral("ActualizarSalidas"), {QStringLiteral("ZNmRanho")}, token).result.toInteger(), 0);
    // The name of an unknown call is counted in the metrics as "otra". Names chosen by clients
    // therefore cannot add new series.
    EXPECT_EQ(Call(QStringLiteral("NoExiste"), {}, token).error->code, QStringLiteral("unknown-call"));
    // Read last, since the expected numbers are the sum of the calls above: one batch, one failed
    // call and the single session from Open. Adding calls to this test can change them.
    const QByteArray metrics = server->MetricsText();
    EXPECT_TRUE(metrics.contains("zuldar_requests_total{call=\"DiviPolLote\"} 1"));
    EXPECT_TRUE(metrics.contains("zuldar_errors_total{call=\"otra\"} 1"));
    EXPECT_TRUE(metrics.contains("zuldar_open_sessions 1"));
}
