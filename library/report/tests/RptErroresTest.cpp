// The error report printed to PDF (read back with pdftotext), from the log's
// database and through the server, and the grid column lookup.
#include "TestSupport.h"
#include "BaseLibrePrueba.h"
#include "DBGrid.h"
#include "DataSource.h"
#include <QApplication>
#include <QProcess>

namespace {

// Returns the text of a PDF, with -layout keeping the printed arrangement and the last "-" sending
// the result to standard output. If the tool is not installed or takes over 30 seconds, the
// expectation fails and the test goes on with whatever was read, possibly nothing.
QString TextoPdf(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(30000));
    return QString::fromUtf8(p.readAllStandardOutput());
}

class RptErroresTest : public BaseLibreTest {
protected:
    void SetUp() override {
        // Qt allows one application object per process, so the one for this suite is set up before
        // the base SetUp asks for a core application.
        TestApp();
        BaseLibreTest::SetUp();
    }
    // The run's log: two stored lines, one buffered line.
    void Registrar(TDtmGnLibre& lib) {
        // The connection comes first because InicLog is handed lib.DBGnLibre. Session 321 is the
        // key the tests later give to GenerarRptErrorPdf to find these lines, and kPrograma is the
        // program the base SetUp inserts in GN_PROGR.
        lib.ConectarBaseDatos(uri);
        lib.InicLog(kPrograma, 1, 321, &lib.DBGnLibre, QStringLiteral("admin"), EncodeDate(2024, 3, 31), QString(), 1);
        lib.GrabarLog(1234.0, QStringLiteral("Empleado sin contrato"));
        lib.GrabarLogQ2(QStringLiteral("Concepto 120 sin cuenta"));
        lib.GrabarLogCli(QStringLiteral("C9"), QStringLiteral("Revise el calendario"));
    }
};

// Prints with a company held in memory, whose logo is null. The NIT is a float field and must come
// out as "900123456", without decimals; gStTituloRpt is left unset and "Reporte Errores" is
// expected as the title.
TEST_P(RptErroresTest, PdfFromTheLogDatabase) {
    TDtmGnLibre lib;
    Registrar(lib);
    lib.gStRptDefinicion = QStringLiteral("Liquidación de marzo");
    TClientDataSet empresa;
    empresa.AddField(QStringLiteral("NOM_EMPR"), ftString, 80);
    empresa.AddField(QStringLiteral("NIT_EMPR"), ftFloat);
    empresa.AddField(QStringLiteral("PAI_EMPR"), ftSmallint);
    empresa.AddField(QStringLiteral("BMP_REPO"), ftGraphic);
    empresa.CreateDataSet();
    empresa.AppendRecord({QStringLiteral("Hoteles Andinos S.A.S."), 900123456.0, 170, QVariant()});
    const QString pdf = dir.filePath(QStringLiteral("errores.pdf"));
    lib.GenerarRptErrorPdf(321, &empresa, pdf);
    const QString texto = TextoPdf(pdf);
    for (const char* s : {"Hoteles Andinos S.A.S.", "NIT: 900123456", "Reporte Errores", "Liquidación de marzo", "Página: 1",
                          "C9", "Revise el calendario", "1234", "Empleado sin contrato", "Concepto 120 sin cuenta",
                          "Zuldar: ZNmLiqui", "Usuario: admin"})
        EXPECT_TRUE(texto.contains(QString::fromUtf8(s))) << s << "\n" << texto.toStdString();
    // The bold marks must be split off by ArmarLineas and not reach the paper.
    EXPECT_FALSE(texto.contains(QLatin1String("<b>")));
    // Buffer first, then the stored lines in order.
    EXPECT_LT(texto.indexOf(QLatin1String("Revise")), texto.indexOf(QLatin1String("Empleado")));
    // indexOf() gives -1 for a missing text, which would satisfy these order checks; the loop
    // above has already required each text to be present.
    EXPECT_LT(texto.indexOf(QLatin1String("Empleado")), texto.indexOf(QLatin1String("Concepto 120")));
}

// Here the company data set hangs from a logged-in connection, so AbrirLogRptError receives a
// remote data set instead of one in memory. It also checks that a title set in gStTituloRpt is
// printed.
TEST_P(RptErroresTest, StoredLinesThroughTheServer) {
    TDtmGnLibre lib;
    Registrar(lib);
    lib.gStTituloRpt = QStringLiteral("Errores de la liquidación");
    SDCOMConnection c;
    Conectar(c);
    SClientDataSet empresa;
    empresa.SetRemoteServer(&c);
    empresa.SetProviderName(QStringLiteral("DtsGnEmpre"));
    // The parameter is given before Open(), which is when the provider's query needs it.
    empresa.Params().CreateParam(ftSmallint, QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(1);
    empresa.Open();
    const QString pdf = dir.filePath(QStringLiteral("servidor.pdf"));
    lib.GenerarRptErrorPdf(321, &empresa, pdf);
    const QString texto = TextoPdf(pdf);
    for (const char* s : {"Hoteles Andinos S.A.S.", "Errores de la liquidación", "Empleado sin contrato", "Concepto 120 sin cuenta"})
        EXPECT_TRUE(texto.contains(QString::fromUtf8(s))) << s << "\n" << texto.toStdString();
}

// SQLite only: Conectar works on the SQLite file.
INSTANTIATE_TEST_SUITE_P(Motores, RptErroresTest, ::testing::Values(std::string("sqlite")), EngineName);

// The grid is given no columns of its own, only a data source, so its columns follow the fields:
// COD_RANG is 0 and NOM_ALOJ is 1.
TEST(NumeroColumnaTest, FindsTheColumnOrSaysWhichIsMissing) {
    TestApp();
    TClientDataSet ds;
    ds.AddField(QStringLiteral("COD_RANG"), ftSmallint);
    ds.AddField(QStringLiteral("NOM_ALOJ"), ftString, 60);
    ds.CreateDataSet();
    TDataSource src;
    src.SetDataSet(&ds);
    TDBGrid grilla;
    grilla.setObjectName(QStringLiteral("GrdRangos"));
    grilla.SetDataSource(&src);
    TDtmGnLibre lib;
    EXPECT_EQ(lib.NumeroColumna(&grilla, QStringLiteral("NOM_ALOJ")), 1);
    EXPECT_THROW(lib.NumeroColumna(&grilla, QStringLiteral("nom_aloj")), Exception) << "names match exactly";
}

}  // namespace
