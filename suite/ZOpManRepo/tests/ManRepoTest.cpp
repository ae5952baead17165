// The report manager over stored dynamic reports and the folder's templates.
#include "TestSupport.h"
#include "ClientDataSet.h"
#include "Dialogs.h"
#include "FrmManRepo.h"
#include "ServidorHerramientas.h"
#include "ZOpHerramientas.h"
#include "ZReportTemplate.h"
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QLabel>
#include <gtest/gtest.h>

namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }
// The pointer leads into the string's own buffer. A temporary argument is enough for a call such
// as contexto(...), since it lives until that full expression ends.
const char16_t* U(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

// The title goes in the page header and NOM_ALOJ in the detail band, so the text of a PDF shows
// both which template ran and which rows it received.
QByteArray Plantilla(const char* titulo) {
    TZReportTemplate t;
    t.SetTitle(Q(titulo));
    t.AddLabel(TZReportTemplate::stPageHeader, Q(titulo), QRectF(0, 0, 400, 20));
    t.AddField(TZReportTemplate::stDetail, Q("QryDatos.NOM_ALOJ"), QRectF(0, 0, 400, 16));
    return t.ToBytes();
}

// Inserts the row directly and takes the template bytes as they are, which lets a test store a
// broken one.
void Reporte(TServidorHerramientas& s, const char* programa, int numero, const char* nombre, const QByteArray& plantilla) {
    s.Ejecutar(Q("INSERT INTO GN_DREPO (ACT_USUA, ACT_HORA, ACT_ESTA, FOR_DREP, RMT_DREP, NOM_DREP, RUT_DREP, REP_PLAN) "
                 "VALUES ('admin', ?, 'A', ?, ?, ?, 'PLANTILLA DINAMICA FASTREPORTS', ?)"),
               {QDateTime::currentDateTime(), Q(programa), numero, Q(nombre), plantilla});
}

} // namespace

// Follows one form through listing, status text and three exports: a stored report, a folder
// template and a template that cannot be parsed.
TEST(ManRepo, ListsTheUsersStoredReportsAndFolderTemplatesAndRunsThem) {
    TServidorHerramientas servidor(Q("sqlite"));
    Reporte(servidor, "ZNmRanho", 1, "Lista de rangos", Plantilla("Rangos de alojamiento"));
    Reporte(servidor, "ZNmRanho", 2, "Dañado", QByteArray("<no es una plantilla"));
    Reporte(servidor, "ZAjeno", 1, "De otro programa", Plantilla("Ajeno"));
    QDir().mkpath(TFrmManRepo::CarpetaPlantillas());
    {
        // The inner block closes the file, so its bytes are written out before the manager reads
        // it.
        QFile f(QDir(TFrmManRepo::CarpetaPlantillas()).filePath(Q("Plantilla de carpeta.kreport")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(Plantilla("Desde la carpeta"));
    }
    TClientDataSet datos;
    datos.AddField(Q("NOM_ALOJ"), ftString, 60);
    datos.CreateDataSet();
    datos.AppendRecord({Q("Hotel Casa Blanca")});
    datos.AppendRecord({Q("Posada del Río")});

    TScopedScriptedDialogs dialogos;
    TFrmManRepo frm(TContextoReportes{servidor.Conexion(), &datos, Q("ZNmRanho"), Q("analista"), 1});
    frm.Cargar();
    QStringList nombres;
    for (const TReporteListado& r : frm.Reportes()) nombres << r.nombre;
    // The report of ZAjeno must be absent. The order gives the indexes passed to Seleccionar
    // below: 0 and 1 are the stored reports by number, 2 is the folder template.
    EXPECT_EQ(nombres, (QStringList{Q("Lista de rangos"), Q("Dañado"), Q("Plantilla de carpeta")}));
    auto* estado = frm.findChild<QLabel*>(Q("LblEstado"));
    ASSERT_NE(estado, nullptr);
    EXPECT_TRUE(estado->text().startsWith(Q("2 reportes almacenados, 1 plantilla en "))) << estado->text().toStdString();
    {
        // One of each: singular.
        TServidorHerramientas otro(Q("sqlite"));
        // The server is new but the template folder is the same, so the file written above is
        // counted again beside this single stored report.
        Reporte(otro, "ZNmRanho", 1, "Solo", Plantilla("Solo"));
        TFrmManRepo uno(TContextoReportes{otro.Conexion(), &datos, Q("ZNmRanho"), Q("analista"), 1});
        uno.Cargar();
        EXPECT_TRUE(uno.findChild<QLabel*>(Q("LblEstado"))->text().startsWith(Q("1 reporte almacenado, 1 plantilla en ")))
            << uno.findChild<QLabel*>(Q("LblEstado"))->text().toStdString();
    }

    QTemporaryDir dir;
    const QString pdf = dir.filePath(Q("rangos.pdf"));
    frm.Seleccionar(0);
    // Answers the save dialog that ExportarPdfClick opens, so it has to be queued before the call.
    dialogos.Push(pdf);
    frm.ExportarPdfClick();
    const QString texto = TextoPdf(pdf);
    for (const char* t : {"Rangos de alojamiento", "Hotel Casa Blanca", "Posada del Río"})
        EXPECT_TRUE(texto.contains(Q(t))) << t << "\n" << texto.toStdString();

    frm.Seleccionar(2);
    const QString pdf2 = dir.filePath(Q("carpeta.pdf"));
    dialogos.Push(pdf2);
    frm.ExportarPdfClick();
    EXPECT_TRUE(TextoPdf(pdf2).contains(Q("Desde la carpeta")));

    // A stored template that does not load: a clear message, nothing written.
    frm.Seleccionar(1);
    const QString pdf3 = dir.filePath(Q("danado.pdf"));
    dialogos.Push(pdf3);
    try {
        // Called directly, not through the button, so the exception reaches the test. Preparar
        // raises it before the save dialog is reached.
        frm.ExportarPdfClick();
        ADD_FAILURE() << "la plantilla dañada se abrió";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().startsWith(Q("El reporte «Dañado» no se puede abrir: "))) << e.Message().toStdString();
    }
    EXPECT_FALSE(QFile::exists(pdf3));
}

// Loads the built library and drives it through its two C functions, as a host program does.
TEST(ManRepo, ExportsOpenTheManagerWithTheOfferedSessionOnly) {
    TServidorHerramientas servidor(Q("sqlite"));
    Reporte(servidor, "ZNmRanho", 1, "Lista de rangos", Plantilla("Rangos"));
    QLibrary lib(Q(ZOPMANREPO_FILE));
    ASSERT_TRUE(lib.load()) << lib.errorString().toStdString();
    auto contexto = reinterpret_cast<TZOpManRepoContexto>(lib.resolve("ZOpManRepoContexto"));
    auto mostrar = reinterpret_cast<TMostrarPantalla>(lib.resolve("MostrarPantalla"));
    ASSERT_TRUE(contexto && mostrar);
    TScopedScriptedDialogs dialogos;
    // -1 means that the manager window was never seen, which differs from a window with 0 stored
    // reports.
    int almacenados = -1;
    auto cerrar = [&] {
        // Queued before MostrarPantalla because that call returns only once the dialog closes; the
        // timer fires inside the dialog's own event loop.
        QTimer::singleShot(0, [&] {
            // The library shows its own copy of the class (it exports nothing
            // else): the window is known by its class name.
            QWidget* ventana = QApplication::activeModalWidget();
            // qobject_cast would compare against the test's own meta-object and give null for the
            // library's copy. The static cast relies on both copies having the same class layout.
            auto* frm = ventana && ventana->inherits("TFrmManRepo") ? static_cast<TFrmManRepo*>(ventana) : nullptr;
            if (!frm) return;
            almacenados = 0;
            // Each stored report adds 1 and each folder template 0.
            for (const TReporteListado& r : frm->Reportes()) almacenados += r.guardado;
            frm->accept();
        });
    };
    cerrar();
    contexto(0, servidor.Conexion(), nullptr, U(Q("ZNmRanho")), U(Q("analista")), 1);
    mostrar();
    EXPECT_EQ(almacenados, 1);
    // Without a new context the connection is not reused.
    cerrar();
    mostrar();
    // MostrarPantalla cleared the context, so Cargar had no connection and listed only folder
    // templates. Had the window not opened, the value would still be 1 from the first round.
    EXPECT_EQ(almacenados, 0);
    EXPECT_EQ(dialogos.Count(TDialogKind::Error), 0) << dialogos.LastText().toStdString();
}
