// The document tools on the rate scale screen against the real server:
// Word merges (data file, template, merge, stored definitions), dynamic
// reports (layout, PDF, storing, designer) and the document menus built from
// the stored rows, on SQLite and on PostgreSQL.
#include "TestSupport.h"
#include "DNmRanho.h"
#include "DocumentoWord.h"
#include "ServidorEscalaPrueba.h"
#include "TZRDBQbe.h"
#include "UCrearWord.h"
#include "UDReport.h"
#include "UEditarDRepo.h"
#include "UEditarWord.h"
#include "UNmRanho.h"
#include "ZDocumentos.h"
#include "ZReportDesigner.h"
#include "ZReportTemplate.h"
#include "DBGrid.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Narrow literals are decoded as UTF-8, so accented text such as "Código" compares character by
// character with what the widgets and the database return.
QString Q(const char* s) { return QString::fromUtf8(s); }

}  // namespace

namespace {

// Runs pdftotext with "-" as the output name, so the text comes back on standard output, and
// -layout keeps columns of a row on one line. A missing tool, more than 60 seconds or a non-zero
// exit code gives an empty string, which makes the callers' contains checks fail instead of
// stopping the test.
QString TextoPdf(const QString& pdf) {
    QProcess p;
    p.start(Q("pdftotext"), {Q("-layout"), pdf, Q("-")});
    return p.waitForFinished(60000) && p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

// Closes every modal window (previews, designers) as soon as it shows.
class TCerrarModales {
public:
    // A modal dialog runs its own event loop, and that loop still delivers this timer, so the
    // dialog is accepted from inside and the blocked caller goes on. The object must stay in scope
    // for as long as the call under test may open windows; its destruction stops the polling.
    TCerrarModales() {
        QObject::connect(&m_timer, &QTimer::timeout, [] {
            // With no modal window the cast gives null and the tick does nothing. Nested dialogs
            // are closed one per tick, the innermost first, because that one is the active one.
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->accept();
        });
        m_timer.start(20);
    }
private:
    QTimer m_timer;
};

// A local dataset like the screen's query: audit columns, a hidden one and
// values that would break the data file.
class TDatosLocales {
public:
    TClientDataSet ds;
    // Seven fixed fields come first and the extra visible ones follow. A user who is not an
    // auditor can choose three of the fixed ones in a report (COD_RANG, NOM_ALOJ, VAL_INIC), so
    // columnasExtra = 10 offers 13 fields and 11 offers 14.
    explicit TDatosLocales(int columnasExtra = 0) {
        ds.AddField(Q("ACT_USUA"), ftString, 8);
        ds.AddField(Q("CAS_CONT"), ftInteger);
        ds.AddField(Q("COD_EMPR"), ftSmallint);
        ds.AddField(Q("COD_RANG"), ftSmallint)->SetDisplayLabel(Q("Código"));
        ds.AddField(Q("NOM_ALOJ"), ftString, 60)->SetDisplayLabel(Q("Nombre Rango"));
        ds.AddField(Q("VAL_INIC"), ftFloat)->SetDisplayLabel(Q("Valor Inicial"));
        ds.AddField(Q("ADJ_GUID"), ftString, 36)->SetVisible(false);
        for (int i = 0; i < columnasExtra; ++i) ds.AddField(QStringLiteral("COL_%1").arg(i), ftString, 10)->SetDisplayLabel(QStringLiteral("Columna %1").arg(i));
        ds.CreateDataSet();
        // The tab here and the line break in the next row are the separators of the merge data
        // file; the expected file has one blank for each such character. The null VAL_INIC of the
        // second row must become an empty column, not a zero.
        Fila({Q("admin"), 7, 1, 1, Q("HOTEL\tÑANDÚ"), 150000.5, Q("g")});
        Fila({Q("admin"), 8, 1, 2, Q("SEGUNDO\r\nRANGO"), QVariant(), Q("g")});
    }
    void Fila(QVariantList v) {
        // Completes the row up to the number of fields: v holds the seven fixed values and the
        // extra columns get v0, v1 and so on. Without extra columns the loop does not run.
        for (int i = 0; i < ds.FieldCount() - 7; ++i) v << QStringLiteral("v%1").arg(i);
        ds.AppendRecord(v);
    }
};

class DocumentosTest : public TRateFixture {
protected:
    void SetUp() override {
        TRateFixture::SetUp();
        ASSERT_TRUE(home.isValid());
        // The dialog derives its default folder from the home directory, so HOME is moved to a
        // temporary one before any dialog exists. The files then land under home and disappear
        // with it.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(Q(".config")).toUtf8());
        Conectar(conexion);
        // Replaces the start of the word processor: the call is recorded and the value of lanzar
        // is given back as its outcome. Nothing is really launched, and setting lanzar to false
        // plays a failed start.
        ZWord::SetLanzador([this](const QString& p, const QStringList& a) {
            lanzados << (QStringList{p} + a);
            return lanzar;
        });
    }
    void TearDown() override {
        // Both hooks outlive a test while their lambdas refer to this fixture or to locals of the
        // test body, so they are cleared before the fixture goes away.
        ZWord::SetLanzador(nullptr);
        SetEjecutorDialogosDocumentos(nullptr);
        TRateFixture::TearDown();
    }
    // Texts of the recorded dialogs of one kind, in the order they were shown since the last
    // Clear. Tests use it both to read a question and to prove that none was asked.
    QStringList Textos(TDialogKind kind) const {
        QStringList t;
        for (const auto& c : dialogs->calls)
            if (c.kind == kind) t << c.text;
        return t;
    }
    // A file that cannot be opened reads as empty, the same as an empty file; callers compare with
    // contents that are not empty.
    QByteArray Leer(const QString& ruta) {
        QFile f(ruta);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The merge dialog on the local data, shown as the menu leaves it.
    std::unique_ptr<TFrmCrearWord> CrearWord(TDataSet* datos) {
        // Follows the order of the real opening: identity and data first, then the stored
        // definitions, the available fields and the show event, which fills in the proposed names
        // and folder. The dialog keeps a plain pointer to datos, so the dataset must outlive it.
        auto d = std::make_unique<TFrmCrearWord>(nullptr, &conexion);
        d->CodUsuario = Q("admin");
        d->NomPrograma = Q("ZNmRanho");
        d->NombreForma = Q("FrmNmRanho");
        d->Datos = datos;
        d->AbrirDefiniciones();
        d->CargarCampos();
        d->FormShow();
        return d;
    }
    // Same idea for the report dialog. The auditor flag decides whether ACT_USUA and COD_EMPR are
    // offered, which also shifts the positions of the other fields in the list.
    std::unique_ptr<TFrmUDRepor> CrearReporte(TDataSet* datos, bool auditor = false) {
        auto d = std::make_unique<TFrmUDRepor>();
        d->IniciarReporteDinamico(&conexion, 1, Q("ZNmRanho"), Q("admin"), Q("Escala de alojamiento hotel"), auditor,
                                  datos);
        d->CargarCampos(datos);
        d->FormShow();
        return d;
    }
    // Writes the row straight into the table, past the dialog and its checks, so a test can store
    // a template that the program would not produce itself.
    void GuardarReporteFila(int numero, const QString& nombre, const QByteArray& plantilla) {
        Ejecutar(Q("INSERT INTO GN_DREPO (ACT_USUA, ACT_HORA, ACT_ESTA, FOR_DREP, RMT_DREP, NOM_DREP, RUT_DREP, REP_PLAN) "
                   "VALUES ('admin', '2024-01-01 00:00:00.000', 'A', 'ZNmRanho', ?, ?, ?, ?)"),
                 {numero, nombre, QString::fromLatin1(kMarcaReporteDinamico), plantilla});
    }

    SDCOMConnection conexion;
    QTemporaryDir home;
    // One entry per start: the program first and its arguments after it, which is why the checks
    // skip the first element with mid(1).
    QList<QStringList> lanzados;
    bool lanzar = true;
};

TEST_F(DocumentosTest, WordMergeChecksGeneratesOpensMergesAndStoresInOrder) {
    TDatosLocales datos;
    auto d = CrearWord(&datos.ds);
    const QString carpeta = home.filePath(Q("Desktop/Zuldar Combinacion Word/"));
    EXPECT_EQ(d->LblDireDatos->text(), carpeta);
    EXPECT_TRUE(QFileInfo(carpeta).isDir());
    EXPECT_EQ(d->EdtNomRepo->text(), Q("Combinación Word 1"));
    EXPECT_EQ(d->EdtFileDatos->text(), Q("CW_Data01_FrmNmRanho.txt"));
    EXPECT_EQ(d->EdtFilePlantilla->text(), Q("CW_Plan01_FrmNmRanho.docx"));
    // Audit columns are offered to auditors only; CAS_CONT never; hidden ones are.
    EXPECT_EQ(d->ZLCDisp->Codigos(), (QStringList{Q("COD_RANG"), Q("NOM_ALOJ"), Q("VAL_INIC"), Q("ADJ_GUID")}));

    // Data and names are already in place here, so the empty field selection is what makes this
    // call throw.
    EXPECT_THROW(d->BitBtn5Click(), Exception);   // nothing chosen
    d->ZLCDisp->Seleccionar(0);
    d->ZLCDisp->Seleccionar(1);
    d->ZLCDisp->Seleccionar(2);
    d->SpeedButton1Click();
    EXPECT_EQ(d->ZLCSele->Codigos(), (QStringList{Q("COD_RANG"), Q("NOM_ALOJ"), Q("VAL_INIC")}));

    // The checks, in their order.
    TClientDataSet cerrado, vacio;
    // Two different states: cerrado gets a field but is never created, so it is not open, while
    // vacio is open with no rows. Each must give its own message.
    cerrado.AddField(Q("COD_RANG"), ftSmallint);
    vacio.AddField(Q("COD_RANG"), ftSmallint);
    vacio.CreateDataSet();
    struct Caso { std::function<void()> preparar; const char* mensaje; };
    // The cases build on each other and cannot be reordered. The fourth puts the good dataset back
    // so that the check of the file name is reached, and clears the folder; the fifth restores the
    // folder and fails on the name alone. A name made of blanks counts as missing, and one that
    // climbs out of the folder is refused.
    const Caso casos[] = {
        {[&] { d->Datos = nullptr; }, "No Hay Datos Abiertos. Por Favor Abra el Query Haciendo QBE"},
        {[&] { d->Datos = &cerrado; }, "No Hay Datos Abiertos. Por Favor Abra el Query Haciendo QBE"},
        {[&] { d->Datos = &vacio; }, "El Query QBE no Tiene Registros. Sin Registros Word no Permite Crear un Combinación."},
        {[&] { d->Datos = &datos.ds; d->LblDireDatos->clear(); d->EdtFileDatos->setText(Q("  ")); },
         "No Hay Definido Archivo de Datos."},
        {[&] { d->LblDireDatos->setText(carpeta); d->EdtFileDatos->setText(Q("../fuera.txt")); },
         "Nombre Archivo de Datos Inválido."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.mensaje);
        c.preparar();
        try {
            d->BitBtn5Click();
            ADD_FAILURE() << "sin error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), Q(c.mensaje));
        }
        // A failed generation must leave saving disabled, since a definition is stored only after
        // its data file was written.
        EXPECT_FALSE(d->BitBtnGuardar->isEnabled());
    }
    // Dataset and folder are already valid after the last case; the file name is the one thing
    // left to repair before the successful run.
    d->EdtFileDatos->setText(Q("CW_Data01_FrmNmRanho.txt"));
    d->BitBtn5Click();
    const QString rutaDatos = carpeta + Q("CW_Data01_FrmNmRanho.txt");
    // Headings are the display labels, not the field names, and each line ends in a tab before its
    // CR LF. The literals are split after \xB3 and \x91 because a hex escape swallows every hex
    // digit that follows: the d of "digo" and the A of "AND" would otherwise become part of the
    // byte.
    const QByteArray esperado = "C\xC3\xB3" "digo\tNombre Rango\tValor Inicial\t\r\n"
                                "1\tHOTEL \xC3\x91" "AND\xC3\x9A\t150000.5\t\r\n"
                                "2\tSEGUNDO  RANGO\t\t\r\n";
    EXPECT_EQ(Leer(rutaDatos), esperado);
    EXPECT_TRUE(d->BitBtnCrearP->isEnabled());
    EXPECT_TRUE(d->BitBtnGuardar->isEnabled());

    // Declining the overwrite keeps the file byte for byte.
    ZWord::EscribirArchivo(rutaDatos, "anterior");
    dialogs->Clear();
    // Answers are queued before the click, since the question is answered from the queue while the
    // click is still running.
    dialogs->Push(false);
    d->BitBtn5Click();
    EXPECT_EQ(Textos(TDialogKind::YesNo), QStringList{Q("Desea Sobreescribir el Archivo de Datos Existente?")});
    EXPECT_EQ(Leer(rutaDatos), QByteArray("anterior"));
    dialogs->Push(true);
    d->BitBtn5Click();
    EXPECT_EQ(Leer(rutaDatos), esperado);

    // The template is created with its fields and the word processor started
    // with arguments: one with windows (this machine's may have none).
    QTemporaryDir officeVentanas;
    // An empty executable named soffice is enough for the search through PATH, because the
    // recording launcher never runs it. The library file beside it is what makes this installation
    // count as one with windows.
    QFile officeFalso(officeVentanas.filePath(Q("soffice")));
    ASSERT_TRUE(officeFalso.open(QIODevice::WriteOnly));
    officeFalso.close();
    officeFalso.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QFile(officeVentanas.filePath(Q("libvclplug_genlo.so"))).open(QIODevice::WriteOnly);
    // Kept so it can be put back below: the merge needs the office that is really installed, and
    // with the reduced PATH it would find the empty file.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", officeVentanas.path().toUtf8());
    const QString rutaPlantilla = carpeta + Q("CW_Plan01_FrmNmRanho.docx");
    d->BitBtnCrearPClick();
    ASSERT_EQ(lanzados.size(), 1);
    EXPECT_EQ(lanzados[0].mid(1), (QStringList{Q("--writer"), rutaPlantilla}));
    EXPECT_EQ(ZWord::CamposPlantilla(rutaPlantilla), (QStringList{Q("Código"), Q("Nombre Rango"), Q("Valor Inicial")}));
    // The same click again, now with a start that fails: the user gets an error message instead of
    // an exception.
    lanzar = false;
    dialogs->Clear();
    d->BitBtnCrearPClick();
    EXPECT_EQ(Textos(TDialogKind::Error),
              QStringList{Q("No Fue Posible Abrir la Aplicación Word\nPosiblemente No se encuentra instalado.")});
    qputenv("PATH", path);

    // The real merge runs just where an office program is found. Elsewhere this block is skipped
    // and the saving below is still tested, as it does not depend on the merged files.
    if (!ZWord::ProgramaOffice().isEmpty()) {
        dialogs->Clear();
        d->BitBtnCombinarClick();
        const QString pdf = carpeta + Q("CW_Plan01_FrmNmRanho_Combinado.pdf");
        EXPECT_EQ(Textos(TDialogKind::Information),
                  QStringList{Q("Documento combinado:\n") + carpeta + Q("CW_Plan01_FrmNmRanho_Combinado.docx\n") + pdf});
        EXPECT_TRUE(TextoPdf(pdf).contains(Q("HOTEL ÑANDÚ")));
    }

    // Saving: declined, then stored with the server's audit values.
    dialogs->Clear();
    dialogs->Push(false);
    d->BitBtnGuardarClick();
    EXPECT_EQ(Escalar(Q("SELECT COUNT(*) FROM GN_CWORD")).toInt(), 0);
    // Declining keeps the three chosen fields, so the user can go on and save later. The report
    // dialog behaves differently: there a "No" empties the selection.
    EXPECT_EQ(d->ZLCSele->Cantidad(), 3);
    dialogs->Push(true);
    d->BitBtnGuardarClick();
    // Two equal questions, one for the declined click and one for the accepted one, since the
    // record was last cleared before both.
    EXPECT_EQ(Textos(TDialogKind::YesNo),
              (QStringList{Q("Desea Guardar Esta Definición de Combinación con Word?"),
                           Q("Desea Guardar Esta Definición de Combinación con Word?")}));
    EXPECT_TRUE(d->Guardado);
    EXPECT_EQ(d->ZLCSele->Cantidad(), 0);
    EXPECT_FALSE(d->BitBtnGuardar->isEnabled());
    // The first definition of the program gets number 1. The fields are stored by name, separated
    // by commas and in the chosen order, and both files with their full path. Values are trimmed
    // before comparing, so padding in the columns does not matter.
    QSqlQuery q = Ejecutar(Q("SELECT RMT_CWOR, NOM_CWOR, RUT_PLAN, RUT_DATA, CAM_GENE, ACT_ESTA, ACT_USUA FROM GN_CWORD"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_EQ(q.value(1).toString().trimmed(), Q("Combinación Word 1"));
    EXPECT_EQ(q.value(2).toString().trimmed(), rutaPlantilla);
    EXPECT_EQ(q.value(3).toString().trimmed(), rutaDatos);
    EXPECT_EQ(q.value(4).toString().trimmed(), Q("COD_RANG,NOM_ALOJ,VAL_INIC"));
    EXPECT_EQ(q.value(5).toString().trimmed(), Q("A"));
    EXPECT_EQ(q.value(6).toString().trimmed(), Q("admin"));
}

TEST_F(DocumentosTest, WordPathLongerThanItsColumnIsRefusedNotCut) {
    TDatosLocales datos;
    auto d = CrearWord(&datos.ds);
    // A single folder name of 140 letters is still valid on disk, so writing the files works and
    // the length becomes a problem only when the path has to fit its column.
    const QString larga = home.filePath(QString(140, QLatin1Char('c')) + Q("/"));
    ASSERT_TRUE(QDir().mkpath(larga));
    d->LblDireDatos->setText(larga);
    d->LblDirePlantilla->setText(larga);
    d->SpeedButton2Click();
    d->BitBtn5Click();
    // Creates the template directly, without the button that would also start the word processor.
    // With both files present the path length is what stops the save.
    ZWord::CrearPlantilla(d->RutaPlantilla(), {Q("x")}, d->RutaDatos());
    dialogs->Push(true);
    try {
        d->BitBtnGuardarClick();
        ADD_FAILURE() << "sin error";
    } catch (const Exception& e) {
        // Just the start of the message is compared, as the rest follows the length of a temporary
        // path.
        EXPECT_TRUE(e.Message().startsWith(Q("Ocurrió un error al momento de guardar la plantilla: La ruta del archivo de plantilla tiene ")))
            << e.Message().toStdString();
    }
    EXPECT_FALSE(d->Guardado);
    EXPECT_EQ(Escalar(Q("SELECT COUNT(*) FROM GN_CWORD")).toInt(), 0);
}

TEST_F(DocumentosTest, EditAndDeleteOfMergesKeepFilesAnotherDefinitionNames) {
    const QString carpeta = home.filePath(Q("docs/"));
    QDir().mkpath(carpeta);
    for (const char* f : {"p1.docx", "d1.txt", "comun.docx", "d3.txt"}) ZWord::EscribirArchivo(carpeta + Q(f), "x");
    // The three rows share files on purpose: 1 and 2 name d1.txt, 2 and 3 name comun.docx, while
    // p1.docx and d3.txt belong to one row each. That gives the deletion below both kinds of file.
    auto fila = [&](int n, const QString& nombre, const QString& plan, const QString& data) {
        Ejecutar(Q("INSERT INTO GN_CWORD (ACT_USUA, ACT_HORA, ACT_ESTA, FOR_CWOR, RMT_CWOR, NOM_CWOR, RUT_PLAN, RUT_DATA, "
                   "CAM_GENE) VALUES ('admin', '2024-01-01 00:00:00.000', 'A', 'ZNmRanho', ?, ?, ?, ?, 'COD_RANG')"),
                 {n, nombre, plan, data});
    };
    fila(1, Q("Uno"), carpeta + Q("p1.docx"), carpeta + Q("d1.txt"));
    fila(2, Q("Dos"), carpeta + Q("comun.docx"), carpeta + Q("d1.txt"));
    fila(3, Q("Tres"), carpeta + Q("comun.docx"), carpeta + Q("d3.txt"));

    TFrmEditarWord e(nullptr, &conexion);
    AbrirDefinicionesWord(*e.CdsCWord, Q("ZNmRanho"));
    LlenarListaWord(*e.CdsCWord, *e.ZLC);
    // The test opens and fills the list itself, so it also sets this flag before it selects a row.
    e.Cargado = true;
    EXPECT_EQ(e.ZLC->Textos(), (QStringList{Q("Uno"), Q("Dos"), Q("Tres")}));
    e.ZLC->setCurrentRow(1);
    e.ZLCClick();
    EXPECT_EQ(e.LblDireDatos->text(), carpeta);
    EXPECT_EQ(e.EdtFileDatos->text(), Q("d1.txt"));
    EXPECT_FALSE(e.BitBtnAceptar->isEnabled());
    // The answer for the folder chooser. Choosing a folder counts as a change and enables the
    // accept button, which was disabled just after the row was selected.
    dialogs->Push(Q("/otra/carpeta"));
    e.SBFileDataClick();
    EXPECT_TRUE(e.BitBtnAceptar->isEnabled());
    // A name with path parts is refused on accepting. The button stays enabled afterwards, so the
    // entry can be corrected and accepted again, as the next lines do.
    e.EdtFileDatos->setText(Q("../../etc/passwd"));
    dialogs->Push(true);
    EXPECT_THROW(e.BitBtnAceptarClick(), Exception);
    EXPECT_TRUE(e.BitBtnAceptar->isEnabled());
    e.LblDireDatos->setText(carpeta);
    e.EdtFileDatos->setText(Q("d1.txt"));
    e.EdtNomRepo->setText(Q("Dos nuevo"));
    dialogs->Push(true);
    e.BitBtnAceptarClick();
    EXPECT_FALSE(e.BitBtnAceptar->isEnabled());
    EXPECT_EQ(e.ZLC->Texto(1), Q("Dos nuevo"));
    EXPECT_EQ(Escalar(Q("SELECT NOM_CWOR FROM GN_CWORD WHERE RMT_CWOR = 2")).toString().trimmed(), Q("Dos nuevo"));

    // Deleting 1 and 3: d1.txt is still named by 2, comun.docx too; p1 and d3 go.
    TFrmEliminarWord b(nullptr, &conexion);
    AbrirDefinicionesWord(*b.CdsCWord, Q("ZNmRanho"));
    LlenarListaWord(*b.CdsCWord, *b.ZLC);
    b.ZLC->Seleccionar(0);
    b.ZLC->Seleccionar(2);
    dialogs->Push(false);
    b.BitBtn1Click();
    // The dialog ends as accepted even when the question was answered "No". The result code
    // therefore says nothing about the deletion; Confirmado is what a caller has to look at.
    EXPECT_EQ(b.result(), int(QDialog::Accepted));
    EXPECT_FALSE(b.Confirmado);
    dialogs->Push(true);
    b.BitBtn1Click();
    ASSERT_TRUE(b.Confirmado);
    // The dialog only collects the numbers; rows and files are removed here. Row 2 remains, and a
    // file is deleted only if no remaining row names it.
    EliminarDefinicionesWord(*b.CdsCWord, b.NumerosSeleccionados());
    EXPECT_EQ(Escalar(Q("SELECT COUNT(*) FROM GN_CWORD")).toInt(), 1);
    EXPECT_FALSE(QFile::exists(carpeta + Q("p1.docx")));
    EXPECT_FALSE(QFile::exists(carpeta + Q("d3.txt")));
    EXPECT_TRUE(QFile::exists(carpeta + Q("d1.txt")));
    EXPECT_TRUE(QFile::exists(carpeta + Q("comun.docx")));
}

TEST_F(DocumentosTest, DynamicReportLayoutByFieldCountRendersLabelsAndRows) {
    struct Caso { int campos; bool horizontal; double ancho; };
    // Up to 9 fields the page is upright letter size, 612 by 792 points; from 10 on it is turned.
    // The third value is the width shared by the columns, in units of 0.75 points.
    const Caso casos[] = {{9, false, 740.41}, {10, true, 980.41}, {13, true, 980.41}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.campos);
        TDatosLocales datos(10);
        auto d = CrearReporte(&datos.ds);
        // Takes all 13 available fields and then gives them back from the end until the wanted
        // number is left, so the first fields stay in place.
        d->SpeedButton2Click();
        while (d->ZLCSele->Cantidad() > c.campos) d->DisponerCampo(d->ZLCSele->Cantidad() - 1);
        ASSERT_EQ(d->ZLCSele->Cantidad(), c.campos);
        d->BitBtn5Click();
        EXPECT_TRUE(d->BitBtnPreview->isEnabled());
        EXPECT_EQ(d->frxRptDesign.PaperSize(), c.horizontal ? QSizeF(792, 612) : QSizeF(612, 792));
        // Columns side by side across the printable width.
        const QString xml = QString::fromUtf8(d->frxRptDesign.SaveToBytes());
        // For 9 fields: 740.41 / 9 * 0.75 = 61.7008, so the template must contain the width
        // 61.7008pt. It is expected twice per column, 18 times here, once for the heading and once
        // for the value.
        const QString ancho = QString::number(c.ancho / c.campos * 0.75, 'f', 4) + Q("pt");
        EXPECT_EQ(xml.count(Q("svg:width=\"") + ancho + Q("\"")), 2 * c.campos) << ancho.toStdString();
        const QString pdf = dir.filePath(QStringLiteral("r%1.pdf").arg(c.campos));
        d->frxRptDesign.ExportToPdf(pdf);
        const QString texto = TextoPdf(pdf);
        // The layout mode pads with runs of blanks; folding them to one lets a phrase match
        // wherever it was placed on the line.
        const QString plano = texto.simplified();
        EXPECT_TRUE(plano.contains(Q("Reporte Dinámico Escala de alojamiento hotel"))) << texto.toStdString();
        EXPECT_TRUE(plano.contains(Q("Usuario: admin")));
        EXPECT_TRUE(plano.contains(Q("Zuldar: ZNmRanho")));
        EXPECT_TRUE(texto.contains(Q("Código")));
        // A narrow column may break the name over two lines, so HOTEL by itself is enough.
        EXPECT_TRUE(plano.contains(Q("HOTEL ÑANDÚ")) || plano.contains(Q("HOTEL")));
        EXPECT_TRUE(plano.contains(Q("SEGUNDO")));
        if (c.campos >= 10) {
            EXPECT_TRUE(texto.contains(Q("Columna 5")));
        }
    }
    // Fourteen are refused and nothing is generated.
    TDatosLocales datos(11);
    auto d = CrearReporte(&datos.ds);
    d->SpeedButton2Click();
    ASSERT_EQ(d->ZLCSele->Cantidad(), 14);
    try {
        d->BitBtn5Click();
        ADD_FAILURE() << "sin error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), Q("Para un correcto diseño automático del reporte, solo se permite seleccionar un máximo de "
                                 "13 campos. Durante el diseño del mismo podrá modificar la presentación y cantidad de campos."));
    }
    EXPECT_FALSE(d->BitBtnPreview->isEnabled());
    // The refusal comes before a template is built, so there is nothing to preview.
    EXPECT_FALSE(d->frxRptDesign.HasTemplate());
}

TEST_F(DocumentosTest, DynamicReportPrintsDatesAsTheFieldsText) {
    TClientDataSet ds;
    ds.AddField(Q("COD_RANG"), ftSmallint)->SetDisplayLabel(Q("Código"));
    ds.AddField(Q("FEC_INIC"), ftDateTime)->SetDisplayLabel(Q("Fecha Inicial"));
    ds.AddField(Q("FEC_CORT"), ftDate)->SetDisplayLabel(Q("Corte"));
    ds.CreateDataSet();
    // One value at midnight, one with a time of day and, in the next row, a null date, which must
    // not stop the export.
    ds.AppendRecord({1, QDateTime(QDate(2024, 1, 1), QTime(0, 0)), QDate(2024, 2, 29)});
    ds.AppendRecord({2, QDateTime(QDate(2024, 3, 15), QTime(10, 30, 5)), QVariant()});
    auto d = CrearReporte(&ds);
    d->SpeedButton2Click();
    d->BitBtn5Click();
    const QString pdf = dir.filePath(Q("fechas.pdf"));
    d->frxRptDesign.ExportToPdf(pdf);
    const QString texto = TextoPdf(pdf);
    EXPECT_TRUE(texto.contains(Q("01/01/2024"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(Q("15/03/2024 10:30:05"))) << texto.toStdString();
    EXPECT_TRUE(texto.contains(Q("29/02/2024"))) << texto.toStdString();
    // A raw date would appear as 2024-01-01. The positive checks above are needed with this one,
    // since an empty text would satisfy it too.
    EXPECT_FALSE(texto.contains(Q("2024-"))) << texto.toStdString();
}

TEST_F(DocumentosTest, DynamicReportNumberingSavingAndReopening) {
    // Two rows numbered 1 and 5 tell the two numberings apart: the proposed name counts the rows,
    // 2 + 1 = 3, while the stored number follows the highest one, 5 + 1 = 6.
    GuardarReporteFila(1, Q("Uno"), DisenoRapido({Q("Código")}, {Q("COD_RANG")}));
    GuardarReporteFila(5, Q("Cinco"), QByteArray("esto no es un reporte"));
    TDatosLocales datos;
    auto d = CrearReporte(&datos.ds, true);
    EXPECT_EQ(d->EdtNomRepo->text(), Q("Reporte Dinámico 3"));
    EXPECT_EQ(d->ZLCDisp->Codigos(), (QStringList{Q("ACT_USUA"), Q("COD_EMPR"), Q("COD_RANG"), Q("NOM_ALOJ"), Q("VAL_INIC")}));
    // Positions in the auditor's list, where ACT_USUA and COD_EMPR come first: 2 is COD_RANG and 3
    // is NOM_ALOJ.
    d->ZLCDisp->Seleccionar(2);
    d->ZLCDisp->Seleccionar(3);
    d->SpeedButton1Click();
    d->BitBtn5Click();
    dialogs->Push(true);
    d->BitBtnGuardarClick();
    EXPECT_EQ(Textos(TDialogKind::YesNo).value(0), Q("Desea Guardar Este Diseño de Reporte?"));
    EXPECT_TRUE(d->Guardado);
    EXPECT_EQ(d->ZLCSele->Cantidad(), 0);
    // "No" saves nothing and empties the selection as a save does.
    d->SpeedButton2Click();
    d->BitBtn5Click();
    dialogs->Push(false);
    d->BitBtnGuardarClick();
    EXPECT_EQ(d->ZLCSele->Cantidad(), 0);
    for (QPushButton* b : {d->BitBtnPreview, d->BitBtnDiseno, d->BitBtnGuardar}) EXPECT_FALSE(b->isEnabled());
    // The two planted rows and the one saved; the declined save added none.
    EXPECT_EQ(Escalar(Q("SELECT COUNT(*) FROM GN_DREPO")).toInt(), 3);
    QSqlQuery q = Ejecutar(Q("SELECT NOM_DREP, RUT_DREP, ACT_ESTA, REP_PLAN FROM GN_DREPO WHERE RMT_DREP = 6"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), Q("Reporte Dinámico 3"));
    EXPECT_EQ(q.value(1).toString(), Q("PLANTILLA DINAMICA FASTREPORTS"));
    EXPECT_EQ(q.value(2).toString(), Q("A"));
    const QByteArray guardado = q.value(3).toByteArray();

    // The stored template loads back into the designer with every item.
    TZReportDesigner disenador(guardado, d->frxRptDesign.ColumnNames());
    const QByteArray deVuelta = disenador.Template();
    for (const char* item : {"QryDatos.COD_RANG", "QryDatos.NOM_ALOJ", "Nombre Rango", "TxtNomEmpr", "Header1"})
        EXPECT_TRUE(deVuelta.contains(item)) << item;

    // Running a stored one previews it; a broken template gives a clear error.
    TCerrarModales cerrar;
    auto r = CrearReporte(&datos.ds);
    r->AbrirReporteDinamico(6);
    EXPECT_GT(r->frxRptDesign.PageCount(), 0);
    EXPECT_TRUE(r->frxRptDesign.PageText(0).contains(Q("HOTEL")));
    try {
        r->AbrirReporteDinamico(5);
        ADD_FAILURE() << "sin error";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(Q("El Reporte Dinámico 5 no tiene una plantilla válida"))) << e.Message().toStdString();
    }
    r->AbrirReporteDinamico(9);   // no such report: nothing happens
}

// A stored design nested 30,000 deep (stored before the server checked
// them) is refused by the loader in words, never a crash.
TEST_F(DocumentosTest, DynamicReportNestedTooDeepIsRefusedInWords) {
    QByteArray profundo = "<report:content>";
    // The loop adds 29,999 levels and the root element makes it 30,000, far beyond the 64 that the
    // loader accepts.
    for (int i = 1; i < 30000; ++i) profundo += "<a>";
    for (int i = 1; i < 30000; ++i) profundo += "</a>";
    GuardarReporteFila(8, Q("Ocho"), profundo + "</report:content>");
    TDatosLocales datos;
    TCerrarModales cerrar;
    auto r = CrearReporte(&datos.ds);
    try {
        r->AbrirReporteDinamico(8);
        ADD_FAILURE() << "sin error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), Q("El Reporte Dinámico 8 no tiene una plantilla válida: La plantilla del reporte no es válida: "
                                 "tiene más de 64 niveles de elementos."));
    }
}

TEST_F(DocumentosTest, DynamicReportEditAndDelete) {
    GuardarReporteFila(1, Q("Uno"), DisenoRapido({Q("Código")}, {Q("COD_RANG")}));
    GuardarReporteFila(2, Q("Dos"), DisenoRapido({Q("Valor")}, {Q("VAL_INIC")}));
    TDatosLocales datos;
    {
        TFrmEditarDRepo e;
        // Without changes: closes with Cancel and asks nothing.
        SetEjecutorDialogosDocumentos([&](QDialog&) {
            e.BitBtnAceptarClick();
            return e.result();
        });
        e.EditarReporteDinamico(&conexion, &datos.ds, 1, Q("ZNmRanho"), Q("admin"), Q("Escala"));
        EXPECT_EQ(e.result(), int(QDialog::Rejected));
        EXPECT_TRUE(Textos(TDialogKind::YesNo).isEmpty());
    }
    {
        TFrmEditarDRepo e;
        TCerrarModales cerrar;
        SetEjecutorDialogosDocumentos([&](QDialog&) {
            EXPECT_FALSE(e.BitBtnDiseno->isHidden());
            EXPECT_TRUE(e.BitBtnDiseno->isEnabled());
            e.QrDRepo->Edit();
            e.QrDRepo->FieldByName(Q("NOM_DREP"))->SetAsString(Q("   "));
            // The refused post leaves the record in edit mode, so the name can be corrected and
            // posted without calling Edit again.
            EXPECT_THROW(e.QrDRepo->Post(), Exception);
            e.QrDRepo->FieldByName(Q("NOM_DREP"))->SetAsString(Q("Uno renombrado"));
            e.QrDRepo->Post();
            // Moves to report 2, so the designer works on a row whose name was not touched.
            // Accepting the designer without a change still marks that row as modified, which the
            // query below shows.
            e.QrDRepo->Next();
            e.BitBtnDisenoClick();   // the designer, accepted as it stands
            dialogs->Push(true);
            e.BitBtnAceptarClick();
            return e.result();
        });
        e.EditarReporteDinamico(&conexion, &datos.ds, 1, Q("ZNmRanho"), Q("admin"), Q("Escala"));
        EXPECT_EQ(e.result(), int(QDialog::Accepted));
    }
    // Compares the first 60 characters, up to "Reporte Din". If no question was asked, value(0)
    // gives an empty string and the check fails.
    EXPECT_EQ(Textos(TDialogKind::YesNo).value(0).left(60), Q("Está Seguro que Desea Cambiar la Información del Reporte Dinámico?.\nLos").left(60));
    QSqlQuery q = Ejecutar(Q("SELECT RMT_DREP, NOM_DREP, ACT_ESTA, ACT_USUA FROM GN_DREPO ORDER BY RMT_DREP"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(1).toString(), Q("Uno renombrado"));
    EXPECT_EQ(q.value(2).toString(), Q("M"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(2).toString(), Q("M"));   // redesigned
    q.finish();   // no read snapshot left open

    TFrmEliminarDRepo b;
    SetEjecutorDialogosDocumentos([&](QDialog&) {
        b.BitBtn1Click();   // nothing selected: no question, no deletion
        return b.result();
    });
    dialogs->Clear();
    EXPECT_FALSE(b.EliminarReporteDinamico(&conexion, Q("ZNmRanho"), Q("Escala")));
    EXPECT_TRUE(Textos(TDialogKind::YesNo).isEmpty());
    SetEjecutorDialogosDocumentos([&](QDialog&) {
        EXPECT_EQ(b.DBGrdDRepo->model()->headerData(0, Qt::Horizontal).toString(), Q("Nombre Reporte"));
        // The second row is report 2, so report 1 must be the one that remains. The same dialog
        // object serves both runs, first with no selection and then with this one.
        b.DBGrdDRepo->selectRow(1);
        dialogs->Push(true);
        b.BitBtn1Click();
        return b.result();
    });
    EXPECT_TRUE(b.EliminarReporteDinamico(&conexion, Q("ZNmRanho"), Q("Escala")));
    EXPECT_EQ(Textos(TDialogKind::YesNo), QStringList{Q("Esta Seguro Desea Eliminar los Reportes Dinámicos Seleccionados?")});
    EXPECT_EQ(Escalar(Q("SELECT COUNT(*) FROM GN_DREPO")).toInt(), 1);
    EXPECT_EQ(Escalar(Q("SELECT RMT_DREP FROM GN_DREPO")).toInt(), 1);
}

}  // namespace

namespace {

// The number is read from the start of a menu caption, after an optional shortcut mark: "&12
// Carta" gives 12. Digits and marks after the first blank are ignored, so the last 1 of "&1
// Reporte Dinámico 1" has no effect, and a caption without a leading number gives 0.
TEST(NumeroDeCaption, ReadsTheNumberBeforeTheFirstBlank) {
    struct Caso { const char* caption; int numero; };
    const Caso casos[] = {{"&1 Reporte Dinámico 1", 1}, {"&12 Carta", 12}, {"3 Nombre &con marca", 3},
                          {"&3 Uno & dos", 3}, {"Sin número", 0}};
    for (const Caso& c : casos) EXPECT_EQ(TfrmFormaMaestro::NumeroDeCaption(Q(c.caption)), c.numero) << c.caption;
}

// The menus of the real screen from rows stored on each engine; PostgreSQL
// through the server program on a fresh database of the test cluster.
class MenusDocumentosTest : public TMotoresFixture {
protected:
    void SetUp() override {
        Iniciar(Q("zuldar_docs"), Q("docs-pg"));
        // A skip or fatal failure inside Iniciar returns from that function only, so it has to be
        // checked here before the tables and the form are used.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(carpeta.isValid());
        // The last two names are what a merge of plan2.docx produces, the template name with
        // _Combinado. They exist beforehand so that deleting the definition can be seen to remove
        // them.
        for (const char* f : {"plan2.docx", "data2.txt", "plan2_Combinado.docx", "plan2_Combinado.pdf"})
            ZWord::EscribirArchivo(carpeta.filePath(Q(f)), "x");
        const QString hora = Q("2024-01-01 00:00:00.000");
        // The first row stores the program name in lower case and must still appear, so the match
        // ignores case. The row of OTRO must not appear, and a report without a template is listed
        // all the same.
        Sql(Q("INSERT INTO GN_DREPO (ACT_USUA, ACT_HORA, ACT_ESTA, FOR_DREP, RMT_DREP, NOM_DREP, RUT_DREP, REP_PLAN) "
              "VALUES ('admin', ?, 'A', 'znmranho', 1, 'Uno', 'PLANTILLA DINAMICA FASTREPORTS', ?), "
              "('admin', ?, 'A', 'ZNmRanho', 5, 'Cinco', 'PLANTILLA DINAMICA FASTREPORTS', NULL), "
              "('admin', ?, 'A', 'OTRO', 2, 'Ajeno', 'PLANTILLA DINAMICA FASTREPORTS', NULL)"),
            {hora, DisenoRapido({Q("Código")}, {Q("COD_RANG")}), hora, hora});
        Sql(Q("INSERT INTO GN_CWORD (ACT_USUA, ACT_HORA, ACT_ESTA, FOR_CWOR, RMT_CWOR, NOM_CWOR, RUT_PLAN, RUT_DATA, "
              "CAM_GENE) VALUES ('admin', ?, 'A', 'ZNmRanho', 2, 'Carta', ?, ?, 'COD_RANG'), "
              "('admin', ?, 'A', 'ZNmRanho', 3, 'Sin archivos', '/no/existe.docx', '/no/existe.txt', 'COD_RANG')"),
            {hora, carpeta.filePath(Q("plan2.docx")), carpeta.filePath(Q("data2.txt")), hora});
        dm = std::make_unique<TDtmNmRanho>();
        form = std::make_unique<TFrmNmRanho>(dm.get());
        form->show();
        ASSERT_TRUE(form->SecuenciaEjecutada());
    }
    // Also runs after a skipped SetUp, when there is no form yet. The form goes before the data
    // module it points to, and both go before the engine is shut down.
    void TearDown() override {
        if (form) form->close();
        form.reset();
        dm.reset();
        Terminar();
    }
    void Sql(const QString& sql, const QVariantList& binds = {}) {
        // On SQLite the fixture's own helper runs the statement; on PostgreSQL it goes through the
        // pg connection with the values bound in order. A failed statement is reported with the
        // driver's text and the test continues.
        if (!Pg()) {
            Ejecutar(sql, binds);
            return;
        }
        QSqlQuery q(pg);
        q.prepare(sql);
        for (const QVariant& b : binds) q.addBindValue(b);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    // Captions in menu order with "-" for a separator, so one comparison covers the entries, their
    // order and the dividing line.
    QStringList Entradas(const char* menu) {
        QStringList t;
        for (QAction* a : form->findChild<QMenu*>(Q(menu))->actions()) t << (a->isSeparator() ? Q("-") : a->text());
        return t;
    }
    // Matches the whole caption, shortcut mark included, and gives null when no entry has it.
    QAction* Entrada(const char* menu, const QString& texto) {
        for (QAction* a : form->findChild<QMenu*>(Q(menu))->actions())
            if (a->text() == texto) return a;
        return nullptr;
    }

    QTemporaryDir carpeta;
    std::unique_ptr<TDtmNmRanho> dm;
    std::unique_ptr<TFrmNmRanho> form;
};

TEST_P(MenusDocumentosTest, MenusComeFromTheProgramsRowsAndRunTheirEntries) {
    const QStringList fijas{Q("&Insertar"), Q("&Eliminar"), Q("E&ditar")};
    EXPECT_EQ(Entradas("MnuIReportes"), fijas);   // filled by the first query
    // The first query fills both menus. Entries are the stored number and name, ordered by number,
    // placed behind a separator after the fixed ones.
    form->DBQbe1Click();
    EXPECT_EQ(Entradas("MnuIReportes"), (fijas + QStringList{Q("-"), Q("&1 Uno"), Q("&5 Cinco")}));
    EXPECT_EQ(Entradas("MnuIWord"), (fijas + QStringList{Q("&Combinar"), Q("-"), Q("&2 Carta"), Q("&3 Sin archivos")}));
    EXPECT_TRUE(Child<TZSpeedButton>(*form, "SpBAyuda")->isEnabled());
    EXPECT_TRUE(Child<TZSpeedButton>(*form, "SpdBttnReportes")->isEnabled());

    // A stored report runs into its preview; a missing merge file is named.
    {
        // Limited to this block, so the timer is gone before the later dialogs, which are answered
        // by the queue and by the form's own hook.
        TCerrarModales cerrar;
        Entrada("MnuIReportes", Q("&1 Uno"))->trigger();
    }
    dialogs->Clear();
    // Row 3 names files that do not exist. The click must end in exactly one dialog that gives the
    // path, with no word processor started.
    Entrada("MnuIWord", Q("&3 Sin archivos"))->trigger();
    ASSERT_EQ(dialogs->calls.size(), 1);
    EXPECT_TRUE(dialogs->calls[0].text.contains(
        Q("Se produjo un error durante la apertura de la combinación de correspondencia: Archivo de Plantilla de Word "
          "/no/existe.docx no Encontrato.")))
        << dialogs->calls[0].text.toStdString();

    // Deleting a merge from the menu takes its row, its two files and what it merged.
    form->OnEjecutarDialogo = [this](QDialog& d) {
        auto* e = qobject_cast<TFrmEliminarWord*>(&d);
        if (!e) return int(QDialog::Rejected);
        EXPECT_EQ(e->ZLC->Textos(), (QStringList{Q("Carta"), Q("Sin archivos")}));
        e->ZLC->Seleccionar(0);
        dialogs->Push(true);
        e->BitBtn1Click();
        return e->result();
    };
    dialogs->Clear();
    Entrada("MnuIWord", Q("&Eliminar"))->trigger();
    EXPECT_EQ(dialogs->Count(TDialogKind::Error), 0) << dialogs->LastText().toStdString();
    // Its merged results too.
    for (const char* f : {"plan2.docx", "data2.txt", "plan2_Combinado.docx", "plan2_Combinado.pdf"})
        EXPECT_FALSE(QFile::exists(carpeta.filePath(Q(f)))) << f;
    EXPECT_EQ(Entradas("MnuIWord"), (fijas + QStringList{Q("&Combinar"), Q("-"), Q("&3 Sin archivos")}));

    // Without stored documents only the fixed entries stay, without separator.
    Sql(Q("DELETE FROM GN_CWORD"));
    // The row was deleted behind the form's back, so the menu has to be filled again by hand. The
    // combine entry disappears along with the stored ones.
    form->LlenarMenuWord();
    EXPECT_EQ(Entradas("MnuIWord"), fijas);
}

// Runs the menu test once per engine and uses the parameter itself as the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Motores, MenusDocumentosTest, ::testing::Values("sqlite", "pg"),
                         [](const auto& info) { return info.param; });

}  // namespace
