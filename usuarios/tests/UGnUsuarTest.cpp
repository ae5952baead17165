// The users screen against the in-process server on the demo data: an
// administrator creates a clerk, gives him rights, a password and a block
// through the screen's own controls; the server's refusals reach the user
// in words; a clerk gets nothing from the screen.
#include "ServidorEscalaPrueba.h"
#include "TZNavegador.h"
#include "TZuldarDBgrid.h"
#include "UGnUsuar.h"
#include <QDialog>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// Drives the real form against the fixture's server and checks the outcome from outside it. Abrir
// puts a logged-in session in the globals and builds the form; Ubicar, Fijar and Responder then
// act on it. Results are read back from the recorded dialogs (Errores), from the tables by SQL
// (Escalar) and from the count of server calls (Contador). Abrir has to run first in a test,
// because Ubicar and Responder dereference form.
class FrmGnUsuarTest : public TRateFixture {
protected:
    // Each test chooses its user here. tipoUsua goes to gStTipoUsua as one string: a digit, a type
    // letter and nine S/N marks, as in "1" + "C" + "SSNSSNSNS". The connection is local and ends
    // with this method; its token is copied to gStSesion before that. The fatal assertion at the
    // end leaves only Abrir, so the calling test still goes on.
    void Abrir(const QString& usuario, const QString& tipoUsua) {
        qputenv("ZULDAR_SUITE_DIR", QByteArray(ZOPERROR_DIR));
        ResetSessionContext();
        SDCOMConnection menu;   // the host's log-in
        Conectar(menu, usuario);
        gStProtocolo = QStringLiteral("LOCAL");
        gStServidor = archivo;
        gStSesion = menu.SessionToken();
        gStGuidPuente = QStringLiteral("{7B26D18C-7997-4934-8A98-2918F93AFC9F}");
        gStProgIdPuente = QStringLiteral("ZNmRanhoBD.ZNmRanho");
        gStCodUsua = usuario;
        gStTipoUsua = tipoUsua;
        gStAcercaDe1 = QStringLiteral("Zuldar");
        form = std::make_unique<TFrmGnUsuar>();
        form->resize(1000, 700);
        form->show();
        ASSERT_TRUE(form->SecuenciaEjecutada());
    }
    // The form is destroyed before the base fixture is torn down, so its datasets never outlive
    // what the base releases. form is null when a test stopped before Abrir built it.
    void TearDown() override {
        if (form) form->close();
        form.reset();
        TRateFixture::TearDown();
    }
    // Accumulates every error and warning since the last clear of dialogs->calls. Text and detail
    // are joined by a space, so a message with an empty detail ends in a space; the expected
    // strings below carry it.
    QStringList Errores() const {
        QStringList out;
        for (const auto& c : dialogs->calls)
            if (c.kind == TDialogKind::Error || c.kind == TDialogKind::Warning) out << c.text + QLatin1Char(' ') + c.detail;
        return out;
    }
    void Fijar(TDataSet& ds, const char* campo, const QVariant& v) { ds.FieldByName(QString::fromLatin1(campo))->SetValue(v); }
    bool Ubicar(const QString& usuario) {
        return form->QryGnUsuar.Locate(QStringLiteral("COD_USUA"), usuario);
    }
    // The password dialog, answered with the two texts.
    void Responder(const QString& clave, const QString& repetida) {
        // The capture copies both texts, because the runner is called later, on the button's
        // click, when the references may be gone. It stays in place until the next Responder.
        form->OnEjecutarDialogo = [=](QDialog& d) {
            d.findChild<QLineEdit*>(QString::fromLatin1(TFrmGnUsuar::ClaveNueva()))->setText(clave);
            d.findChild<QLineEdit*>(QString::fromLatin1(TFrmGnUsuar::ClaveRepetida()))->setText(repetida);
            return int(QDialog::Accepted);
        };
    }
    std::unique_ptr<TFrmGnUsuar> form;
};

TEST_F(FrmGnUsuarTest, AdministratorCreatesAClerkWithRightsPasswordAndBlock) {
    Abrir(QStringLiteral("admin"), QStringLiteral("1DSSSSSSSSS"));
    ASSERT_TRUE(Errores().isEmpty()) << Errores().join('\n').toStdString();
    TDataSet& u = form->QryGnUsuar;
    EXPECT_EQ(u.RecordCount(), 3);
    ASSERT_TRUE(Ubicar(QStringLiteral("admin")));
    EXPECT_EQ(form->QryGnDerus.RecordCount(), 6);   // both programs on three companies
    // The password column exists in the table, as the query below reads it, but must not reach the
    // client's dataset.
    EXPECT_EQ(u.FindField(QStringLiteral("CLA_USUA")), nullptr);
    EXPECT_FALSE(Child<TZNavegador>(*form, "ZNvgdrFrm")->ButtonVisible(nbDelete));
    EXPECT_TRUE(Child<TZNavegador>(*form, "ZNvgdrFrm")->ButtonVisible(nbInsert));

    Child<TZNavegador>(*form, "ZNvgdrFrm")->BtnClick(nbInsert);
    Fijar(u, "COD_USUA", QStringLiteral("nomina1"));
    Fijar(u, "NOM_USUA", QStringLiteral("Auxiliar de nómina"));
    Fijar(u, "COD_EMPR", 1);
    Child<TZNavegador>(*form, "ZNvgdrFrm")->BtnClick(nbPost);
    ASSERT_TRUE(Errores().isEmpty()) << Errores().join('\n').toStdString();
    // No password has been sent yet, so the row just stored holds only this mark.
    EXPECT_EQ(Escalar(QStringLiteral("SELECT CLA_USUA FROM GN_USUAR WHERE COD_USUA = 'nomina1'")).toString(), QStringLiteral("!"));

    TDataSet& d = form->QryGnDerus;
    Child<TZNavegador>(*form, "ZNvgDerus")->BtnClick(nbInsert);
    // Checked before any Fijar on the rights row: the user code is already there after the insert.
    EXPECT_EQ(d.FieldByName(QStringLiteral("COD_USUA"))->AsString(), QStringLiteral("nomina1"));
    Fijar(d, "COD_PROG", QStringLiteral("ZNmRanho"));
    Fijar(d, "PER_USUA", QStringLiteral("SSNSSNSNS"));
    Child<TZNavegador>(*form, "ZNvgDerus")->BtnClick(nbPost);
    ASSERT_TRUE(Errores().isEmpty()) << Errores().join('\n').toStdString();
    // The test sets neither the company nor TIP_USUA. The row must still be found under company 1,
    // with type "C" before the nine marks sent: "C" + "SSNSSNSNS".
    EXPECT_EQ(Escalar(QStringLiteral("SELECT TIP_USUA || PER_USUA FROM GN_DERUS WHERE COD_USUA = 'nomina1' AND COD_EMPR = 1")).toString(),
              QStringLiteral("CSSNSSNSNS"));

    // Two different texts send nothing; the same twice sets the password.
    Responder(QStringLiteral("clave-nomina-1"), QStringLiteral("clave-nomina-2"));
    Child<QPushButton>(*form, "btnClave")->click();
    EXPECT_EQ(Errores(), QStringList{QStringLiteral("Las contraseñas no coinciden; no se cambió nada. ")});
    // Zero calls shows that the mismatch is caught in the screen, before the server is asked.
    EXPECT_EQ(Contador().Llamadas(QStringLiteral("AsignarClave")), 0);
    // Without this the mismatch message would still be in Errores and fail the next check.
    dialogs->calls.clear();
    Responder(QStringLiteral("clave-nomina-1"), QStringLiteral("clave-nomina-1"));
    Child<QPushButton>(*form, "btnClave")->click();
    ASSERT_TRUE(Errores().isEmpty()) << Errores().join('\n').toStdString();
    SDCOMConnection clerk;
    // Logging in on a separate connection proves that the stored password works, not just that the
    // call raised no error.
    EXPECT_EQ(LogInAsScreen(clerk, QStringLiteral("nomina1"), QStringLiteral("clave-nomina-1"), archivo, 1), 0);

    // The caption names the action on offer, not the state: "Bloquear" while the user is free,
    // "Desbloquear" once BLO_USUA is "S".
    EXPECT_EQ(Child<QPushButton>(*form, "btnBloquear")->text(), QStringLiteral("Bloquear"));
    Child<QPushButton>(*form, "btnBloquear")->click();
    ASSERT_TRUE(Errores().isEmpty()) << Errores().join('\n').toStdString();
    EXPECT_EQ(Escalar(QStringLiteral("SELECT BLO_USUA FROM GN_USUAR WHERE COD_USUA = 'nomina1'")).toString(), QStringLiteral("S"));
    EXPECT_EQ(Child<QPushButton>(*form, "btnBloquear")->text(), QStringLiteral("Desbloquear"));
    // Four rows match the four changes made: user, right, password and block. The mismatched
    // password adds none.
    EXPECT_EQ(Escalar(QStringLiteral("SELECT COUNT(*) FROM GN_AUDSE WHERE USU_AUDS = 'admin' AND CLA_AUDS LIKE 'nomina1%'")).toInt(), 4);
}

TEST_F(FrmGnUsuarTest, TheServersRefusalIsShownAndNothingIsStored) {
    Abrir(QStringLiteral("admin"), QStringLiteral("1DSSSSSSSSS"));
    ASSERT_TRUE(Ubicar(QStringLiteral("analista")));
    const qint64 before = Escalar(QStringLiteral("SELECT COUNT(*) FROM GN_DERUS")).toLongLong();
    TDataSet& d = form->QryGnDerus;
    Child<TZNavegador>(*form, "ZNvgDerus")->BtnClick(nbInsert);
    Fijar(d, "COD_EMPR", 3);
    Fijar(d, "COD_PROG", QStringLiteral("ZGnUsuar"));
    Child<TZNavegador>(*form, "ZNvgDerus")->BtnClick(nbPost);
    // Fatal on purpose: at(0) below needs an element.
    ASSERT_EQ(Errores().size(), 1);
    EXPECT_TRUE(Errores().at(0).contains(QStringLiteral("es solo para administradores de tipo D"))) << Errores().at(0).toStdString();
    EXPECT_EQ(Escalar(QStringLiteral("SELECT COUNT(*) FROM GN_DERUS")).toLongLong(), before);
}

// The screen does not open for a clerk (no company of the program); had
// it opened, the server would answer nothing (server tests).
TEST_F(FrmGnUsuarTest, AClerkGetsNoUserFromTheScreen) {
    Abrir(QStringLiteral("analista"), QStringLiteral("1CSSNSSNSNS"));
    // Passes whether the dataset is closed or open without rows; IsEmpty is asked only when it is
    // active.
    EXPECT_FALSE(form->QryGnUsuar.Active() && !form->QryGnUsuar.IsEmpty());
    EXPECT_EQ(Errores(), QStringList{QStringLiteral("El Usuario \"analista\" no tiene permisos para la(s) empresa(s) del sistema. ")});
    // The refusal comes before any rows are requested.
    EXPECT_EQ(Contador().Llamadas(QStringLiteral("AS_GetRecords")), 0);
}

// The menu over HTTP: the administrator's list has "Usuarios" and the
// module library opens; a clerk's list has no such program.
TEST(MenuUsuarios, TheMenuOpensTheScreenForTheAdministratorOnly) {
    TestCoreApp();
    TTestServer server(kClaveDemo);
    ASSERT_TRUE(server.Listening()) << server.Output().toStdString();
    QTemporaryDir home;
    // Runs the real menu program and gives back its exit code, or -1 if it crashed; salida is
    // replaced on each run.
    auto menu = [&](const char* usuario, QString* salida) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZULDAR_HOME"), home.path());
        env.insert(QStringLiteral("ZULDAR_PASSWORD"), kClaveDemo);
        env.insert(QStringLiteral("ZULDAR_SUITE_DIR"), QStringLiteral(ZOPERROR_DIR));
        p.setProcessEnvironment(env);
        // Joins standard error to the output, so readAll catches the refusal whichever channel it
        // is written to.
        p.setProcessChannelMode(QProcess::MergedChannels);
        // ZULDAR_BINARY_DIR must be set for the run; unset, the path shrinks to /host/zuldar-menu.
        p.start(qEnvironmentVariable("ZULDAR_BINARY_DIR") + QStringLiteral("/host/zuldar-menu"),
                {QStringLiteral("--protocol"), QStringLiteral("HTTP"), QStringLiteral("--server"), server.Address(), QStringLiteral("--user"),
                 QString::fromLatin1(usuario), QStringLiteral("--program"), QStringLiteral("ZGnUsuar"), QStringLiteral("--exit-after-open")});
        EXPECT_TRUE(p.waitForFinished(60000));
        *salida = QString::fromUtf8(p.readAll());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    QString salida;
    EXPECT_EQ(menu("admin", &salida), 0) << salida.toStdString();
    EXPECT_NE(menu("analista", &salida), 0);
    // A crash would also give a non-zero code, so the text is what ties the failure to the missing
    // program.
    EXPECT_TRUE(salida.contains(QStringLiteral("El programa ZGnUsuar no está entre los programas del usuario."))) << salida.toStdString();
}

}  // namespace
