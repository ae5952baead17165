// A module added in its own folder only: its table, provider and call are
// served on both engines beside the rate scale, the menu lists its program
// and opens its library, and its master-form screen stores a new fruit.
#include "ServidorEscalaPrueba.h"
#include "DPrFruta.h"
#include "ProgramLogin.h"
#include "ServerCalls.h"
#include "TZNavegador.h"
#include "TZRDBQbe.h"
#include "UPrFruta.h"
#include "ServerProcess.h"
#include <QProcess>
#include <QRegularExpression>

namespace {

// Runs each case once per engine, named by the test parameter. The server is called in process
// through Handle, without a port or a network connection.
class ServidorFrutaTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        TestCoreApp();
        // A skip or a failed ASSERT here leaves SetUp, and googletest then does not run the test
        // body, so the cases can rely on server having been assigned.
        if (QString::fromLatin1(GetParam()) == QLatin1String("pg")) {
            if (TTestPostgres::ClusterUri().isEmpty()) GTEST_SKIP() << "sin ZULDAR_TEST_PG";
            pg = std::make_unique<TTestPostgres>(QStringLiteral("zuldar_fruta"));
            ASSERT_TRUE(pg->Created());
            server = CrearServidorPruebaEn(pg->Uri(), kClaveDemo);
        } else {
            ASSERT_TRUE(dir.isValid());
            server = CrearServidorPrueba(dir.filePath(QStringLiteral("zuldar.db")), kClaveDemo);
        }
    }
    // Sends one call to the server and gives its answer with the value in result. An empty token
    // means a call without a session.
    TRpcResponse Call(const QString& call, const QCborArray& args, const QString& token = QString()) {
        TRpcRequest r;
        r.call = call;
        r.session = token;
        r.args = args;
        // Packets come back as the bytes the server wrote; the test reads values.
        TRpcResponse answer = server->Handle(r, {});
        // An encoded result is decoded into result and its bytes are dropped, so the cases read
        // every answer in the same way.
        if (!answer.encodedResult.isEmpty()) {
            answer.result = answer.ResultValue();
            answer.encodedResult.clear();
        }
        return answer;
    }
    // Logs a user in with the demonstration password and gives the session token. A result that is
    // not a string gives an empty token, which the caller can test for.
    QString Open(const QString& user) {
        QCborArray login;
        login.append(user);
        login.append(kClaveDemo);
        return Call(QStringLiteral("IniciarSesion"), login).result.toString();
    }
    // Lists the session's programs as "programa=biblioteca", such as "ZPrFruta=ZPrFruta.odzl", so
    // one contains() checks the program together with its library.
    QStringList Programs(const QString& token) {
        QStringList out;
        for (const QCborValue& p : Call(QStringLiteral("ProgramasUsuario"), {}, token).result.toArray())
            out << p.toMap().value(QStringLiteral("programa")).toString() + QLatin1Char('=') +
                       p.toMap().value(QStringLiteral("biblioteca")).toString();
        return out;
    }
    // Members are destroyed in reverse order: the fixture lets go of the server first, then drops
    // the PostgreSQL database, and removes the folder with the SQLite file last.
    QTemporaryDir dir;
    std::unique_ptr<TTestPostgres> pg;
    std::shared_ptr<IRpcHandler> server;
};

// Takes the module through the server's interface in order: menu entry, rows through the provider,
// the module's own call, and the refusals.
TEST_P(ServidorFrutaTest, TableProviderCallAndProgramAreServedBesideTheRateScale) {
    const QString admin = Open(QStringLiteral("admin"));
    ASSERT_FALSE(admin.isEmpty());
    const QStringList programs = Programs(admin);
    EXPECT_TRUE(programs.contains(QStringLiteral("ZPrFruta=ZPrFruta.odzl"))) << programs.join(' ').toStdString();
    EXPECT_TRUE(programs.contains(QStringLiteral("ZNmRanho=REvUveri.odzl"))) << programs.join(' ').toStdString();

    TRpcResponse rows = Call(QStringLiteral("AS_GetRecords"),
                             {QStringLiteral("DtsPPrFruta"), QStringLiteral("SELECT COD_FRUT, NOM_FRUT FROM PR_FRUTA ORDER BY COD_FRUT"),
                              QCborMap()}, admin);
    // The streamed message is evaluated only when the assertion fails, so error is not
    // dereferenced on a good answer.
    ASSERT_TRUE(rows.Ok()) << rows.error->message.toStdString();
    const QCborArray fetched = rows.result.toMap().value(QStringLiteral("rows")).toArray();
    ASSERT_EQ(fetched.size(), 2);
    // Rows come ordered by COD_FRUT, so row 1 is fruit 2, and column 1 of the SELECT is its name.
    EXPECT_EQ(fetched.at(1).toArray().at(1).toString(), QStringLiteral("Guayaba"));
    // The rate scale's rows are still there.
    rows = Call(QStringLiteral("AS_GetRecords"), {QStringLiteral("DtsPNmRanho"), QStringLiteral("SELECT COD_RANG FROM NM_RANHO"), QCborMap()},
                admin);
    ASSERT_TRUE(rows.Ok());
    EXPECT_FALSE(rows.result.toMap().value(QStringLiteral("rows")).toArray().isEmpty());

    TRpcResponse sum = Call(QStringLiteral("SumarFrutas"), {1}, admin);
    ASSERT_TRUE(sum.Ok()) << sum.error->message.toStdString();
    EXPECT_EQ(sum.result.toMap().value(QStringLiteral("filas")).toInteger(), 2);
    // 2500 + 1200; whole numbers of this size are exact in a double, so plain equality will do.
    EXPECT_EQ(sum.result.toMap().value(QStringLiteral("total")).toDouble(), 3700.0);
    // The module's call keeps the server's rules: a session, the user's companies.
    EXPECT_EQ(Call(QStringLiteral("SumarFrutas"), {1}).error->code, QStringLiteral("session"));
    // This user has a session but may not read company 3, so the refusal is "rights" and not
    // "session".
    const QString analista = Open(QStringLiteral("analista"));
    EXPECT_EQ(Call(QStringLiteral("SumarFrutas"), {3}, analista).error->code, QStringLiteral("rights"));
}

// Without a PostgreSQL cluster the "pg" run is reported as skipped and the "sqlite" run still
// counts.
INSTANTIATE_TEST_SUITE_P(Engines, ServidorFrutaTest, ::testing::Values("sqlite", "pg"));

// The screen over the module's data module, against the in-process server.
class FrmPrFrutaTest : public TRateFixture {
protected:
    // Fills the session globals as a host would before it opens a module, then creates the data
    // module and the screen and checks that the start-up sequence ran.
    void Abrir() {
        qputenv("ZULDAR_SUITE_DIR", QByteArray(ZOPERROR_DIR));
        // The reset comes first, or it would undo the values set below.
        ResetSessionContext();
        SDCOMConnection menu;
        Conectar(menu, QStringLiteral("admin"));
        gStProtocolo = QStringLiteral("LOCAL");
        gStServidor = archivo;
        // The screen goes on with the session opened here; only the token is taken over from the
        // menu's connection.
        gStSesion = menu.SessionToken();
        gStGuidPuente = QStringLiteral("{7B26D18C-7997-4934-8A98-2918F93AFC9F}");
        gStProgIdPuente = QStringLiteral("ZNmRanhoBD.ZNmRanho");
        gStTipoUsua = QStringLiteral("1DSSSSSSSSS");
        gStAcercaDe1 = QStringLiteral("Zuldar");
        // The form's constructor works on the data module's dataset, so the data module is created
        // first.
        datos = std::make_unique<TDtmPrFruta>();
        form = std::make_unique<TFrmPrFruta>(datos.get());
        form->resize(900, 600);
        form->show();
        ASSERT_TRUE(form->SecuenciaEjecutada());
    }
    // The form keeps a plain pointer to the data module and therefore goes first. It is still null
    // if the test stopped before creating it. The base fixture is taken down last.
    void TearDown() override {
        if (form) form->close();
        form.reset();
        datos.reset();
        TRateFixture::TearDown();
    }
    // Collects text and detail of the error and warning dialogs recorded so far. Dialogs of other
    // kinds are left out, so an empty list means that no trouble was shown.
    QStringList Errores() const {
        QStringList out;
        for (const auto& c : dialogs->calls)
            if (c.kind == TDialogKind::Error || c.kind == TDialogKind::Warning) out << c.text + QLatin1Char(' ') + c.detail;
        return out;
    }
    std::unique_ptr<TDtmPrFruta> datos;
    std::unique_ptr<TFrmPrFruta> form;
};

// Follows a user's path through the real controls: query by the QBE dialog, insert with the
// navigator, post, and then a look at the stored row.
TEST_F(FrmPrFrutaTest, TheMasterFormShowsAndStoresTheModulesRows) {
    Abrir();
    ASSERT_TRUE(Errores().isEmpty()) << Errores().join('\n').toStdString();
    TDataSet& f = datos->QryPrFruta;
    ASSERT_TRUE(f.Active());
    // The QBE dialog, answered with one condition.
    Child<TZRDBQbe>(*form, "DBQbe1")->OnEjecutarDialogo = [](TFrmZQbe& q) {
        // COD_FRUT >= 1 matches both demonstration fruits, codes 1 and 2, hence the two records
        // expected below.
        EXPECT_TRUE(q.Asignar(QStringLiteral("COD_FRUT"), TQbeOperador::MayorIgual, QStringLiteral("1")));
        return q.Aceptar();
    };
    ASSERT_TRUE(Child<TZRDBQbe>(*form, "DBQbe1")->Consultar());
    ASSERT_EQ(f.RecordCount(), 2);
    EXPECT_EQ(f.FieldByName(QStringLiteral("NOM_FRUT"))->AsString(), QStringLiteral("Mango"));
    // Inserting through the navigator triggers the data module's OnNewRecord, so the test types
    // only code, name and price.
    Child<TZNavegador>(*form, "ZNvgdrFrm")->BtnClick(nbInsert);
    f.FieldByName(QStringLiteral("COD_FRUT"))->SetValue(3);
    f.FieldByName(QStringLiteral("NOM_FRUT"))->SetValue(QStringLiteral("Lulo"));
    f.FieldByName(QStringLiteral("VAL_FRUT"))->SetValue(1800.5);
    Child<TZNavegador>(*form, "ZNvgdrFrm")->BtnClick(nbPost);
    ASSERT_TRUE(Errores().isEmpty()) << Errores().join('\n').toStdString();
    // Reads the row with SQL instead of from the dataset, to show that it reached the database.
    // Company 1 and user admin were not typed in by the test. The price 1800.5 is exact in binary,
    // so its text form has no rounding tail.
    EXPECT_EQ(Escalar(QStringLiteral("SELECT COD_EMPR || ' ' || NOM_FRUT || ' ' || VAL_FRUT || ' ' || ACT_USUA FROM PR_FRUTA "
                                     "WHERE COD_FRUT = 3")).toString(),
              QStringLiteral("1 Lulo 1800.5 admin"));
}

// The menu over HTTP lists the module's program for a user with rights on
// it and opens its library.
TEST(MenuFruta, TheMenuOpensTheModulesLibrary) {
    TestCoreApp();
    // Declared before the server, so the folder with its database is still there when the server
    // object is destroyed.
    QTemporaryDir dir, home;
    TServerProcess server;
    server.SetProgram(QStringLiteral(FRUTA_SERVER));
    QProcessEnvironment env = ServerEnvironment();
    env.insert(QStringLiteral("ZULDAR_DEMO_PASSWORD"), kClaveDemo);
    const int port = server.Launch(DemoServerArgs(QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("z.db"))), env);
    // Launch gives 0 when the server does not come up; its output then tells why.
    ASSERT_GT(port, 0) << server.Output().toStdString();
    QProcess menu;
    // The menu inherits the whole environment of the test and gets a home folder of its own, the
    // password and the suite folder on top.
    QProcessEnvironment menuEnv = QProcessEnvironment::systemEnvironment();
    menuEnv.insert(QStringLiteral("ZULDAR_HOME"), home.path());
    menuEnv.insert(QStringLiteral("ZULDAR_PASSWORD"), kClaveDemo);
    menuEnv.insert(QStringLiteral("ZULDAR_SUITE_DIR"), QStringLiteral(ZOPERROR_DIR));
    menu.setProcessEnvironment(menuEnv);
    // Error output is read together with normal output, so a failure below shows both.
    menu.setProcessChannelMode(QProcess::MergedChannels);
    menu.start(qEnvironmentVariable("ZULDAR_BINARY_DIR") + QStringLiteral("/host/zuldar-menu"),
               {QStringLiteral("--protocol"), QStringLiteral("HTTP"), QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(port),
                QStringLiteral("--user"), QStringLiteral("analista"), QStringLiteral("--program"), QStringLiteral("ZPrFruta"),
                QStringLiteral("--modules"), QStringLiteral(FRUTA_MODULES), QStringLiteral("--exit-after-open")});
    // The menu is told to exit once the program is open, so it ends without a user; a minute is
    // the limit. The check does not stop the test, so the output is still read and shown.
    EXPECT_TRUE(menu.waitForFinished(60000));
    const QString said = QString::fromUtf8(menu.readAll());
    EXPECT_EQ(menu.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(menu.exitCode(), 0) << said.toStdString();
}

}  // namespace
