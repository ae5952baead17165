// The components against the real application server (the zuldar-server
// process on a demo SQLite database): their statements must pass the
// server's guard and fit its schema.
#include "TestSupport.h"
#include "DataSource.h"
#include "Dialogs.h"
#include "SClientDataSet.h"
#include "SDCOMConnection.h"
#include "TAdjButton.h"
#include "TDlgDigiflags.h"
#include "TZDatasetLog.h"
#include "TZNotas.h"
#include "TZRDBQbe.h"
#include "TZrDivPol.h"
#include "ComponentesPrueba.h"
#include <QElapsedTimer>
#include <QListWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// The text ends inside a WHERE clause and with a line break, so a test or the query component can
// append " AND ..." straight after it.
const QString kMaestro = QStringLiteral(
    "SELECT ACT_USUA, ACT_HORA, ACT_ESTA, CAS_CONT, ADJ_GUID, COD_EMPR, \r\n"
    "       COD_RANG, SEC_RANG, NOM_ALOJ, VAL_INIC, FEC_INIC, FEC_FINA  \r\n"
    " FROM NM_RANHO\r\n"
    " WHERE SEC_RANG = 1\r\n");

// One server process and one logged-in connection serve the whole suite, because starting and
// logging in happen in SetUpTestSuite. What a test writes therefore stays in the database for the
// tests that run after it.
class IntegracionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TestApp();
        server = new TTestServer(QStringLiteral("clave-de-prueba"));
        // With no server listening, conn stays null and loginResult keeps its initial -1, so SetUp
        // stops the tests before they use the connection.
        if (!server->Listening()) return;
        conn = new SDCOMConnection;
        conn->SetComputerName(server->Address());
        loginResult = LogInAsScreen(*conn, QStringLiteral("admin"), QStringLiteral("clave-de-prueba"));
    }
    static void TearDownTestSuite() {
        // The connection goes before the server process it talks to. Both deletes also work after
        // an early return from the set-up, when conn is still null.
        delete conn;
        delete server;
    }
    // A fatal assertion in SetUp makes GoogleTest skip the test body, so a failed login shows as a
    // failure and not as a crash.
    void SetUp() override { ASSERT_EQ(loginResult, 0); }

    // A local record of company 1 for the record-bound components.
    struct TRegistro {
        TRegistro() {
            ds.FieldDefs().Add(QStringLiteral("COD_EMPR"), ftSmallint);
            ds.FieldDefs().Add(QStringLiteral("COD_RANG"), ftSmallint);
            ds.FieldDefs().Add(QStringLiteral("ADJ_GUID"), ftString, 36);
            ds.CreateDataSet();
            // Two values for three fields: ADJ_GUID gets none, so the record starts without an
            // attachment identifier.
            ds.AppendRecord({1, 1});
            ds.MergeChangeLog();
            src.SetDataSet(&ds);
        }
        TClientDataSet ds;
        TDataSource src;
    };

    static TTestServer* server;
    static SDCOMConnection* conn;
    static int loginResult;
};
TTestServer* IntegracionTest::server = nullptr;
SDCOMConnection* IntegracionTest::conn = nullptr;
int IntegracionTest::loginResult = -1;
} // namespace

TEST_F(IntegracionTest, QbeConditionsRunOnTheServer) {
    TScopedScriptedDialogs dialogs;
    SClientDataSet qry;
    qry.SetRemoteServer(conn);
    qry.SetProviderName(QStringLiteral("DtsPNmRanho"));
    qry.SetSMainTable(QStringLiteral("NM_RANHO"));
    qry.SetCommandText(kMaestro);
    TZRDBQbe qbe;
    qbe.SetDataset(&qry);
    qbe.Tag = 1;
    qbe.SetEmpresa(QStringLiteral("1"));
    qbe.SetFormatoFecha(QStringLiteral("dd/mm/yyyy"));
    qbe.Inicializar(false);
    // The false condition opens the query with its columns but no rows, which gives the search
    // dialog fields to offer before anything is searched.
    qbe.Kquery(QStringLiteral(" AND 1=0"));
    EXPECT_TRUE(qry.Active());
    EXPECT_TRUE(qry.IsEmpty());

    // The handler stands in for the user at the dialog. It fills in the conditions, and the result
    // of Aceptar tells Consultar whether to run the query.
    qbe.OnEjecutarDialogo = [](TFrmZQbe& dlg) {
        dlg.Asignar(QStringLiteral("NOM_ALOJ"), TQbeOperador::Contiene, QStringLiteral("tarifa"));
        dlg.Asignar(QStringLiteral("FEC_INIC"), TQbeOperador::Igual, QStringLiteral("01/01/2024"));
        dlg.Asignar(QStringLiteral("VAL_INIC"), TQbeOperador::MayorIgual, QStringLiteral("150000"));
        return dlg.Aceptar();
    };
    ASSERT_TRUE(qbe.Consultar());
    QStringList names;
    for (qry.First(); !qry.Eof(); qry.Next()) names << qry.FieldByName(QStringLiteral("NOM_ALOJ"))->AsString();
    // The lower-case "tarifa" finds "Tarifa ..." because text conditions compare both sides in
    // upper case. Both rows must also start on 1 January 2024 and have a value of at least 150000.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Tarifa nacional 2024"), QStringLiteral("Tarifa ejecutivos")}));

    qbe.OnEjecutarDialogo = [](TFrmZQbe& dlg) {
        // Without Limpiar the three earlier conditions could still be in the dialog and explain an
        // empty result by themselves.
        dlg.Limpiar();
        // The quotes are doubled when the literal is built, so the server looks for a name with
        // exactly this text and finds none. If the quote ended the literal, the OR would be true
        // for the rows and the result would not be empty.
        dlg.Asignar(QStringLiteral("NOM_ALOJ"), TQbeOperador::Igual, QStringLiteral("x' OR '1'='1"));
        return dlg.Aceptar();
    };
    ASSERT_TRUE(qbe.Consultar());
    EXPECT_TRUE(qry.IsEmpty());
    EXPECT_TRUE(dialogs.calls.isEmpty());
}

TEST_F(IntegracionTest, PlacesNotesAttachmentsLogAndFlagsUseTheServerTables) {
    TScopedScriptedDialogs dialogs;
    TRegistro r;

    TZrDivPol picker;
    picker.Campos = QStringList{"COD_EMPR", "COD_RANG"};   // any two small integers will do here
    picker.SetDataSource(&r.src);
    picker.SetServidor(conn);
    picker.OnEjecutarDialogo = [](TFrmZrDivPol& dlg) {
        EXPECT_EQ(dlg.lstPaises->count(), 1);
        EXPECT_TRUE(dlg.Seleccionar(170, 11, 1, 2));
        EXPECT_EQ(dlg.lstLocalidades->count(), 3);
        // Returning false cancels the picker, so COD_EMPR and COD_RANG keep the value 1 that the
        // notes and attachments below depend on.
        return false;
    };
    picker.Click();

    TZNotas notas;
    notas.SetServidor(conn);
    notas.SetDataset(&r.ds);
    notas.Campo = QStringLiteral("COD_RANG");
    notas.Programa = QStringLiteral("ZNmRanho");
    notas.NombreForma = QStringLiteral("FrmNmRanho");
    EXPECT_FALSE(notas.ExistenNotas());
    notas.GuardarNota(QStringLiteral("Revisar la tarifa con el hotel"));
    EXPECT_TRUE(notas.ExistenNotas());
    notas.GuardarNota(QStringLiteral("Revisada"));
    EXPECT_EQ(notas.LeerNota(), QStringLiteral("Revisada"));
    // Saving an empty text removes the note, which is why ExistenNotas turns false again.
    notas.GuardarNota(QString());
    EXPECT_FALSE(notas.ExistenNotas());

    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("contrato.pdf"));
    {
        // The inner block closes the file, so its 5000 bytes are flushed to disk before Agregar
        // reads it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, '\x07'));
    }
    TAdjButton adj;
    adj.SetRemoteServer(conn);
    adj.SetDataSource(&r.src);
    adj.PuedeAgregar = adj.PuedeBorrar = true;
    adj.Agregar(path);
    ASSERT_EQ(adj.Listar().size(), 1);
    // The argument is the attachment's sequence number, and the first attachment of a record gets
    // 1.
    adj.Guardar(1, files.filePath(QStringLiteral("copia.pdf")));
    QFile copy(files.filePath(QStringLiteral("copia.pdf")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray(5000, '\x07'));
    adj.Eliminar(1);
    EXPECT_TRUE(adj.Listar().isEmpty());

    SClientDataSet qry;
    qry.SetRemoteServer(conn);
    qry.SetProviderName(QStringLiteral("DtsPNmRanho"));
    qry.SetSMainTable(QStringLiteral("NM_RANHO"));
    qry.SetCommandText(kMaestro + QStringLiteral(" AND COD_EMPR = 1 AND COD_RANG = 3"));
    qry.Open();
    ASSERT_EQ(qry.RecordCount(), 1);
    TZDatasetLog log;
    log.SetServidor(conn);
    log.Programa = QStringLiteral("ZNmRanho");
    log.Usuario = QStringLiteral("admin");
    // The log is attached and enabled before Edit, so that it is in place when the old value of
    // NOM_ALOJ is still there to compare.
    log.SetDataset(&qry);
    log.SetEnabled(true);
    qry.Edit();
    qry.FieldByName(QStringLiteral("NOM_ALOJ"))->SetAsString(QStringLiteral("Tarifa sin líneas (revisada)"));
    qry.FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("M"));
    // No ApplyUpdates follows, yet the query below must already find the log row on the server
    // once Post returns.
    qry.Post();
    // This local name hides the fixture's static server pointer for the rest of the test.
    TZServidorDatos server;
    server.SetConexion(conn);
    auto logged = server.Abrir(QStringLiteral("SELECT TIP_OPER, NOM_TABL, TXT_CAMB FROM GN_LOGDS WHERE COD_EMPR = :P_COD_EMPR"),
                               {{QStringLiteral("P_COD_EMPR"), 1}});
    ASSERT_EQ(logged->RecordCount(), 1);
    EXPECT_EQ(logged->FieldByName(QStringLiteral("TIP_OPER"))->AsString(), QStringLiteral("M"));
    EXPECT_EQ(logged->FieldByName(QStringLiteral("NOM_TABL"))->AsString(), QStringLiteral("NM_RANHO"));
    // ACT_ESTA was assigned as well, but the text names just NOM_ALOJ: that audit column is left
    // out of the logged changes.
    EXPECT_EQ(logged->FieldByName(QStringLiteral("TXT_CAMB"))->AsString(),
              QStringLiteral("NOM_ALOJ: 'Tarifa sin líneas' -> 'Tarifa sin líneas (revisada)'"));
    log.SetEnabled(false);

    {
        // REDONDEO is requested first but sits at index 1, so positions do not follow the order of
        // the list passed in.
        TDlgDigiflags flags(nullptr, conn, {"REDONDEO", "COPIA_DETALLE"}, QStringLiteral("ZNmRanho"));
        ASSERT_TRUE(flags.Cargar());
        ASSERT_EQ(flags.Count(), 2);
        EXPECT_EQ(flags.Variable(1), QStringLiteral("REDONDEO"));
        EXPECT_TRUE(flags.Valor(1));
        flags.SetValor(1, false);
        ASSERT_TRUE(flags.Guardar()) << dialogs.LastText().toStdString();
    }
    // A second dialog has to load the flag from the server again, which proves that Guardar stored
    // it and did not just change the first dialog. With one name requested, REDONDEO is now at
    // index 0.
    TDlgDigiflags again(nullptr, conn, {"REDONDEO"}, QStringLiteral("ZNmRanho"));
    ASSERT_TRUE(again.Cargar());
    ASSERT_EQ(again.Count(), 1);
    EXPECT_FALSE(again.Valor(0));
    EXPECT_TRUE(dialogs.calls.isEmpty()) << dialogs.LastText().toStdString();
}
