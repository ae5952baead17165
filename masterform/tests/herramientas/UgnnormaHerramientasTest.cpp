// The master form's side of the tool libraries (stand-in libraries that
// record their calls), the graph submenu from GN_DGRAF, help and the column
// sum, against the real server on both engines.
#include "TestSupport.h"
#include "Ugnnorma.h"
#include "BuildSettings.h"
#include "Dialogs.h"
#include "DocumentoWord.h"
#include "UDReport.h"
#include "UEditarWord.h"
#include "UCrearWord.h"
#include "ZDocumentos.h"
#include "Exceptions.h"
#include "Paths.h"
#include "SClientDataSet.h"
#include "SDCOMConnection.h"
#include "ServidorHerramientas.h"
#include "SessionContext.h"
#include "TZRDBQbe.h"
#include "TZSpeedButton.h"
#include "TZuldarDBgrid.h"
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Decodes as UTF-8, so accented literals such as "Dinámico" compare equal to the form's texts.
QString Q(const char* s) { return QString::fromUtf8(s); }

// A small concrete form over NM_RANHO. It supplies what the base form needs from a descendant: a
// main dataset, a program name and a place to look for the tool libraries.
class TFrmPrueba : public TfrmFormaMaestro {
public:
    SClientDataSet Qry;
    // Filled in by Preparar after construction and before the startup sequence runs.
    QString carpetaLibrerias;   // where the tool libraries are looked for
    TFrmPrueba() {
        setObjectName(Q("FrmPrueba"));
        SetTituloForma(Q("Escala de alojamiento hotel"));
        Qry.SetName(Q("QryNmRanho"));
        Qry.SetProviderName(Q("DtsPNmRanho"));
        Qry.SetSMainTable(Q("NM_RANHO"));
        // The statement already ends in a WHERE, so the conditions the tests pass to Kquery can
        // all begin with AND. Rows must have SEC_RANG 1 to be seen.
        Qry.SQL() = QStringList{Q("SELECT ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_RANG, SEC_RANG, NOM_ALOJ, VAL_INIC"),
                                Q(" FROM NM_RANHO"), Q(" WHERE SEC_RANG = 1")};
        Qry.AddField(Q("ACT_USUA"), ftString, 8);
        Qry.AddField(Q("ACT_HORA"), ftDateTime);
        Qry.AddField(Q("ACT_ESTA"), ftString, 1);
        Qry.AddField(Q("COD_EMPR"), ftSmallint);
        Qry.AddField(Q("COD_RANG"), ftSmallint);
        Qry.AddField(Q("SEC_RANG"), ftInteger);
        Qry.AddField(Q("NOM_ALOJ"), ftString, 60);
        // The label, not the column name, heads the message of the column sum: "Valor inicial :
        // 0".
        Qry.AddField(Q("VAL_INIC"), ftFloat)->SetDisplayLabel(Q("Valor inicial"));
        Qry.SetRemoteServer(DCOMCnction);
    }
    void FormCreate() override {
        // The dataset and the program name are set before the base FormCreate runs, so that it
        // finds them in place. The program name is also the key of the stored reports, graphs,
        // merges and help.
        SetMainDataset(&Qry);
        gStNomProg = Q("ZNmRanho");
        DBQbe1()->Tag = 1;
        TfrmFormaMaestro::FormCreate();
    }
    // Looks at the disk on every call and returns an empty path while the file is absent. That
    // lets a library copied in halfway through a test be found at the next use.
    QString RutaLibreriaHerramienta(const QString& nombre) const override {
        const QString f = QDir(carpetaLibrerias).filePath(nombre + Q(".so"));
        return QFileInfo(f).isFile() ? f : QString();
    }
    QMenu* Graficas() { return findChild<QMenu*>(Q("MnuIGraficas")); }
};

// The calls a stand-in library recorded (it is loaded once per process).
std::vector<std::string> Llamadas(const QString& archivo) {
    // Opening the same path again gives the library the form already loaded, so this reads the
    // form's own calls. The QLibrary object does not unload it when it goes out of scope, and the
    // list is returned as a copy.
    QLibrary lib(archivo);
    if (!lib.load()) return {};
    auto f = reinterpret_cast<const std::vector<std::string>* (*)()>(lib.resolve("FalsaLlamadas"));
    return f ? *f() : std::vector<std::string>{};
}
// Gives -1 when the library or its export cannot be reached, which keeps that apart from a real
// count.
int Cargas(const QString& archivo) {
    QLibrary lib(archivo);
    if (!lib.load()) return -1;
    auto f = reinterpret_cast<int (*)()>(lib.resolve("FalsaCargas"));
    return f ? f() : -1;
}

std::string Ptr(const void* p) { return std::to_string(reinterpret_cast<uintptr_t>(p)); }

// Shared setup: a server, the session globals, scripted dialogs and a started form. Derived
// fixtures only choose the engine. libs is a new folder for each test, so each one starts with no
// library installed.
class HerramientasBase : public ::testing::Test {
protected:
    // The order matters: the server comes first because the session values are read from it, then
    // the globals, then the form that works with them. Both exits, the skip and the failed ASSERT,
    // keep the test body from running, and TearDown still runs.
    void Preparar(const QString& motor) {
        AplicacionPruebas();
        qputenv("ZULDAR_SUITE_DIR", ZOPERROR_DIR);
        servidor = std::make_unique<TServidorHerramientas>(motor, Q("admin"));
        // An engine that cannot be started here gives a reason, and the test is skipped instead of
        // failing. forma and dialogos are then still null, which TearDown accepts.
        if (!servidor->Motivo().isEmpty()) GTEST_SKIP() << servidor->Motivo().toStdString();
        // Clears what an earlier test left in the globals, so it has to come before the
        // assignments below.
        ResetSessionContext();
        gStProtocolo = servidor->Protocolo();
        gStServidor = servidor->Servidor();
        gStCodUsua = Q("admin");
        gStParUsua = Q("segundo");
        gStSesion = servidor->NuevaSesion(Q("admin"));
        gStTipoUsua = Q("1DSSSSSSSSS");
        gStGuidServidor = Q(ZULDAR_DCOM_SERVER_GUID);
        gStProgIdServidor = Q(ZULDAR_DCOM_SERVER_PROGID);
        gStGuidPuente = Q(ZULDAR_BRIDGE_SERVER_GUID);
        gStProgIdPuente = Q(ZULDAR_BRIDGE_SERVER_PROGID);
        gStTokenPuente = Q(ZULDAR_BRIDGE_PUBLIC_TOKEN);
        // In place before the form exists, so that messages raised during startup are recorded and
        // can be counted below.
        dialogos = std::make_unique<TScopedScriptedDialogs>();
        forma = std::make_unique<TFrmPrueba>();
        forma->carpetaLibrerias = libs.path();
        forma->EjecutarSecuenciaInicio();
        ASSERT_EQ(dialogos->Count(TDialogKind::Error), 0) << dialogos->LastText().toStdString();
    }
    void TearDown() override {
        // Reverse order of creation: the form goes first, while the dialogs and the server it uses
        // still exist.
        forma.reset();
        dialogos.reset();
        servidor.reset();
    }
    void Instalar(const char* nombre) {
        QFile::copy(QDir(Q(FALSAS_DIR)).filePath(Q(nombre) + Q(".so")), QDir(libs.path()).filePath(Q(nombre) + Q(".so")));
    }
    QString Falsa(const char* nombre) const { return QDir(libs.path()).filePath(Q(nombre) + Q(".so")); }
    // COD_EMPR and SEC_RANG are fixed at 1. The latter makes the row pass the WHERE of the form's
    // query, and tests tell rows apart by COD_RANG.
    void Rango(int cod, const char* nombre, double valor) {
        servidor->Ejecutar(Q("INSERT INTO NM_RANHO (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_RANG, SEC_RANG, NOM_ALOJ, VAL_INIC) "
                             "VALUES ('admin', ?, 'A', 1, ?, 1, ?, ?)"),
                           {QDateTime::currentDateTime(), cod, Q(nombre), valor});
    }
    // Separators have no caption worth comparing, so they are shown as "-" and their position can
    // be checked too.
    QStringList Textos(QMenu* m) {
        QStringList t;
        for (QAction* a : m->actions()) t << (a->isSeparator() ? Q("-") : a->text());
        return t;
    }
    std::unique_ptr<TServidorHerramientas> servidor;
    std::unique_ptr<TScopedScriptedDialogs> dialogos;
    std::unique_ptr<TFrmPrueba> forma;
    QTemporaryDir libs;
};

// On both engines.
class HerramientasForma : public HerramientasBase, public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override { Preparar(QString::fromStdString(GetParam())); }
};

// What does not depend on the engine, on SQLite only.
class HerramientasLocal : public HerramientasBase {
protected:
    void SetUp() override { Preparar(Q("sqlite")); }
};

} // namespace

// Follows one form through two stages: with the library folder empty, each use gives its message,
// and once the files are there the same actions load them and pass their arguments. The actions
// must be enabled from the start, whether or not a library is present.
TEST_F(HerramientasLocal, LibrariesLoadOnceRetryAfterFailureAndGetTheirArguments) {
    TFrmPrueba& f = *forma;
    for (const char* n : {"Ayuda1", "MnuISumatoria", "MnuICorreo", "MnuIGraficas", "GenerarReportes1"}) {
        auto* a = f.findChild<QAction*>(Q(n));
        ASSERT_NE(a, nullptr) << n;
        EXPECT_TRUE(a->isEnabled()) << n;
    }
    EXPECT_TRUE(Child<TZSpeedButton>(f, "SpdBttnGraph")->isEnabled());
    EXPECT_TRUE(Child<TZSpeedButton>(f, "SpdBttnCorreo")->isEnabled());

    // No library yet: the three messages, and nothing kept.
    Child<TZSpeedButton>(f, "SpdBttnGraph")->click();
    // Handlers called directly go through Ejecutar, so an exception ends in the form's error
    // handling instead of leaving the test.
    f.Ejecutar([&] { f.GenerarReportes1Click(); });
    f.findChild<QAction*>(Q("MnuICorreo"))->trigger();
    EXPECT_EQ(dialogos->Texts(), (QStringList{Q("No se ha sido posible cargar la librería Gráficos: ZOprGrafica.dll."),
                                              Q("No se ha sido posible cargar la librería de Reportes: ZOpManRepo.dll."),
                                              Q("No se ha sido posible cargar la librería de Correos: ZOpCorreo.dll.")}));
    // A failed load must not count as loaded, or the attempts after the installation would never
    // look for the file again.
    EXPECT_FALSE(f.gHZOprGrafica.Cargada());
    // Drops the three expected messages, so the check at the end of the test covers only the
    // second stage.
    dialogos->Clear();

    // Installed afterwards: the next use loads it, and it stays loaded.
    for (const char* n : {"ZOprGrafica", "ZOpManRepo", "ZOpCorreo"}) Instalar(n);
    Child<TZSpeedButton>(f, "SpdBttnGraph")->click();
    f.Ejecutar([&] { f.EditarGraficaDinamicaClick(); });
    f.Ejecutar([&] { f.Eliminar2Click(); });
    EXPECT_TRUE(f.gHZOprGrafica.Cargada());
    // Three uses by the form plus this helper's own opening still leave one load.
    EXPECT_EQ(Cargas(Falsa("ZOprGrafica")), 1);
    // The connection and the dataset are compared by address: the library must receive the form's
    // own objects, not copies.
    const std::string conexion = Ptr(f.DCOMCnction), datos = Ptr(f.MainDataset());
    // The whole list is compared, so order and number of calls count as well. The 1 in the first
    // entry stands for a nonzero window handle.
    EXPECT_EQ(Llamadas(Falsa("ZOprGrafica")),
              (std::vector<std::string>{"FGenerarGrafica|1|" + conexion + "|" + datos + "|ZNmRanho|admin",
                                        "FEditarGraficaDinamica|" + conexion + "|ZNmRanho",
                                        "FEliminarGraficaDinamica|" + conexion + "|ZNmRanho"}));

    // The report manager's copy does not export MostrarPantalla: nothing happens.
    f.Ejecutar([&] { f.GenerarReportes1Click(); });
    EXPECT_TRUE(Llamadas(Falsa("ZOpManRepo")).empty());

    // Mail gets the statement as it stands, with the query's conditions.
    Child<TZRDBQbe>(f, "DBQbe1")->Kquery(Q(" AND NOM_ALOJ = 'Sede norte'"));
    f.findChild<QAction*>(Q("MnuICorreo"))->trigger();
    const auto correo = Llamadas(Falsa("ZOpCorreo"));
    // Ends the test here if nothing was recorded, because at(0) below needs an entry.
    ASSERT_EQ(correo.size(), 1u);
    EXPECT_EQ(correo.at(0), "FGenerarCorreo|" + conexion + "|ZNmRanho|admin|segundo|" +
                                f.Qry.CommandText().toStdString());
    // The comparison above would also hold if the condition had been lost from both sides. This
    // check shows that it really reached the statement.
    EXPECT_NE(correo.at(0).find("NOM_ALOJ = 'Sede norte'"), std::string::npos);
    EXPECT_EQ(dialogos->calls.size(), 0) << dialogos->LastText().toStdString();
}

// Rows become captions made of "&", the number, a space and the name: 12 and "Por tipo de ciudad"
// give "&12 Por tipo de ciudad". On a click the number is read back out of the caption and handed
// to the library. The row of ZOtro must not appear.
TEST_P(HerramientasForma, GraphMenuFromStoredRows) {
    Instalar("ZOprGrafica");
    TFrmPrueba& f = *forma;
    const QDateTime ahora = QDateTime::currentDateTime();
    for (auto [programa, numero, nombre] : {std::tuple{"ZNmRanho", 12, "Por tipo de ciudad"}, std::tuple{"ZNmRanho", 3, "Otra"},
                                           std::tuple{"ZOtro", 5, "Ajena"}})
        servidor->Ejecutar(Q("INSERT INTO GN_DGRAF (ACT_USUA, ACT_HORA, ACT_ESTA, FOR_DGRA, RMT_DGRA, NOM_DGRA) "
                             "VALUES ('admin', ?, 'A', ?, ?, ?)"),
                           {ahora, Q(programa), numero, Q(nombre)});
    f.DBQbe1Click();   // the first query by example fills the submenu
    QStringList textos = Textos(f.Graficas());
    // The first four entries, three fixed ones and the separator, keep their checked order. Only
    // the stored rows are sorted, so the order in which the server returns them does not matter.
    // As text, "&12" comes before "&3".
    std::sort(textos.begin() + 4, textos.end());
    EXPECT_EQ(textos, (QStringList{Q("&Insertar"), Q("&Eliminar"), Q("E&ditar"), Q("-"), Q("&12 Por tipo de ciudad"),
                                   Q("&3 Otra")}));
    for (QAction* a : f.Graficas()->actions())
        if (a->text() == Q("&12 Por tipo de ciudad")) a->trigger();
    const auto llamadas = Llamadas(Falsa("ZOprGrafica"));
    ASSERT_FALSE(llamadas.empty());
    // The triggered entry is the latest call, so the last record is the one to check. Its 12 comes
    // from the caption.
    EXPECT_EQ(llamadas.back(), "FAbrirGraficaDinamica|" + Ptr(f.DCOMCnction) + "|12|ZNmRanho|" + Ptr(f.MainDataset()));
    // A caption without a number reaches the form's error handler.
    f.Ejecutar([&] { f.GraficaGuardadaClick(Q("&x Mala")); });
    EXPECT_EQ(dialogos->Count(TDialogKind::Error), 1);

    servidor->Ejecutar(Q("DELETE FROM GN_DGRAF"));
    // Refills directly, because the query by example fills the menus only once. With no rows left,
    // the separator must go too.
    f.Ejecutar([&] { f.LlenarMenuGraficas(); });
    EXPECT_EQ(Textos(f.Graficas()), (QStringList{Q("&Insertar"), Q("&Eliminar"), Q("E&ditar")}));
}

// The first query by example fills reports, graphs and merges; a failed read
// leaves the menus pending for the next click.
TEST_P(HerramientasForma, FirstQueryFillsTheMenusAndRetriesAfterAFailedRead) {
    // One row per menu, each with its own number, so a caption found in the wrong menu would stand
    // out.
    TFrmPrueba& f = *forma;
    const QDateTime ahora = QDateTime::currentDateTime();
    servidor->Ejecutar(Q("INSERT INTO GN_DREPO (ACT_USUA, ACT_HORA, ACT_ESTA, FOR_DREP, RMT_DREP, NOM_DREP, RUT_DREP) "
                         "VALUES ('admin', ?, 'A', 'ZNmRanho', 4, 'Por sede', 'x')"), {ahora});
    servidor->Ejecutar(Q("INSERT INTO GN_CWORD (ACT_USUA, ACT_HORA, ACT_ESTA, FOR_CWOR, RMT_CWOR, NOM_CWOR, RUT_PLAN, "
                         "RUT_DATA, CAM_GENE) VALUES ('admin', ?, 'A', 'ZNmRanho', 7, 'Carta', 'p.docx', 'd.txt', 'COD_RANG')"),
                       {ahora});
    servidor->Ejecutar(Q("INSERT INTO GN_DGRAF (ACT_USUA, ACT_HORA, ACT_ESTA, FOR_DGRA, RMT_DGRA, NOM_DGRA) "
                         "VALUES ('admin', ?, 'A', 'ZNmRanho', 2, 'Torta')"), {ahora});
    auto menu = [&](const char* n) { return Textos(f.findChild<QMenu*>(Q(n))); };
    // The entries each of the three menus has even without stored rows.
    auto fijas = QStringList{Q("&Insertar"), Q("&Eliminar"), Q("E&ditar")};

    // Makes only the graph read fail. Reports are read before it and merges after it, so the
    // report menu is filled below while the merge menu still has just its fixed entries.
    servidor->Ejecutar(Q("ALTER TABLE GN_DGRAF RENAME TO GN_DGRAX"));
    f.Ejecutar([&] { f.DBQbe1Click(); });
    EXPECT_EQ(dialogos->Count(TDialogKind::Error), 1);
    EXPECT_EQ(menu("MnuIReportes"), (fijas + QStringList{Q("-"), Q("&4 Por sede")}));
    EXPECT_EQ(menu("MnuIWord"), fijas);

    servidor->Ejecutar(Q("ALTER TABLE GN_DGRAX RENAME TO GN_DGRAF"));
    f.Ejecutar([&] { f.DBQbe1Click(); });
    // The count runs on from the first click, so 1 means that the second click added no error.
    EXPECT_EQ(dialogos->Count(TDialogKind::Error), 1) << dialogos->LastText().toStdString();
    EXPECT_EQ(menu("MnuIGraficas"), (fijas + QStringList{Q("-"), Q("&2 Torta")}));
    // A stored merge also brings in "&Combinar", ahead of the separator. The other two menus have
    // no such entry.
    EXPECT_EQ(menu("MnuIWord"), (fijas + QStringList{Q("&Combinar"), Q("-"), Q("&7 Carta")}));

    // Filled once: later rows wait for the handlers that refill.
    servidor->Ejecutar(Q("DELETE FROM GN_DREPO"));
    // The row is gone from the server but its caption stays, which shows that a complete fill is
    // not repeated by a further click.
    f.Ejecutar([&] { f.DBQbe1Click(); });
    EXPECT_EQ(menu("MnuIReportes"), (fijas + QStringList{Q("-"), Q("&4 Por sede")}));
}

// A stored merge run from the menu: the data file is written again after the
// question, asked over the form (the merge dialog itself is never shown), and
// the template opens in the word processor.
TEST_P(HerramientasForma, StoredMergeAsksOverTheFormAndOpensItsTemplate) {
    TFrmPrueba& f = *forma;
    QTemporaryDir dir;
    const QString plantilla = dir.filePath(Q("p.docx")), datos = dir.filePath(Q("d.txt"));
    // Both files exist beforehand. The existing data file is what brings up the overwrite
    // question, and its "x" is to be replaced by the merged rows.
    for (const QString& a : {plantilla, datos}) {
        QFile x(a);
        ASSERT_TRUE(x.open(QIODevice::WriteOnly));
        x.write("x");
    }
    // A word processor with windows, started through the tests' launcher.
    const QString programa = dir.filePath(Q("office"));
    QDir().mkpath(programa);
    QFile office(programa + Q("/soffice"));
    ASSERT_TRUE(office.open(QIODevice::WriteOnly));
    office.close();
    office.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    QFile(programa + Q("/libvclplug_genlo.so")).open(QIODevice::WriteOnly);
    // The search path is replaced as a whole, so a word processor installed on the machine cannot
    // be picked up instead of the one made here.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", programa.toUtf8());
    QStringList lanzados;
    // Records the command line and reports success without starting anything.
    ZWord::SetLanzador([&](const QString& p, const QStringList& a) { lanzados << p + Q(" ") + a.join(Q(" ")); return true; });

    Rango(901, "Sede norte", 1000.5);
    // CAM_GENE lists the columns to merge, separated by commas. The data file then holds them
    // separated by tabs, as in "901", a tab, "Sede norte".
    servidor->Ejecutar(Q("INSERT INTO GN_CWORD (ACT_USUA, ACT_HORA, ACT_ESTA, FOR_CWOR, RMT_CWOR, NOM_CWOR, RUT_PLAN, "
                         "RUT_DATA, CAM_GENE) VALUES ('admin', ?, 'A', 'ZNmRanho', 7, 'Carta', ?, ?, 'COD_RANG,NOM_ALOJ')"),
                       {QDateTime::currentDateTime(), plantilla, datos});
    // The form is shown because the question has to have its window as parent, as checked below.
    f.show();
    Child<TZRDBQbe>(f, "DBQbe1")->Kquery(Q(" AND COD_RANG = 901"));
    f.DBQbe1Click();
    QAction* carta = nullptr;
    for (QAction* a : f.findChild<QMenu*>(Q("MnuIWord"))->actions())
        if (a->text() == Q("&7 Carta")) carta = a;
    ASSERT_NE(carta, nullptr);
    // The answer is queued before the click, since the question is asked while trigger is still
    // running.
    dialogos->Push(true);
    carta->trigger();
    // Put back before the checks on the result, because a failed ASSERT leaves the test at once.
    // The launcher refers to the local lanzados and must not outlive it.
    qputenv("PATH", path);
    ZWord::SetLanzador(nullptr);

    ASSERT_FALSE(dialogos->calls.empty());
    EXPECT_EQ(dialogos->calls.first().text, Q("Desea Sobreescribir el Archivo de Datos Existente?"));
    EXPECT_EQ(dialogos->calls.first().parent, f.window());
    // Exactly one dialog: the question, with no error or notice after it.
    EXPECT_EQ(dialogos->calls.size(), 1) << dialogos->LastText().toStdString();
    QFile d(datos);
    ASSERT_TRUE(d.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(d.readAll()).contains(Q("901\tSede norte")));
    EXPECT_EQ(lanzados, QStringList{programa + Q("/soffice --writer ") + plantilla});
}

// The name a new dynamic report proposes: the count of the program's
// reports plus one, stepping over the numbers already taken.
TEST_P(HerramientasForma, NewDynamicReportNameStepsOverTakenNumbers) {
    struct Caso { std::vector<int> numeros; const char* nombre; };
    // With {1, 5} the count gives 3, which is free. With {1, 3, 4} it gives 4, which is taken, so
    // 5. With {1, 4, 5} it gives 4, and both 4 and 5 are taken, so 6.
    const Caso casos[] = {{{}, "Reporte Dinámico 1"}, {{1, 5}, "Reporte Dinámico 3"},
                          {{1, 3, 4}, "Reporte Dinámico 5"}, {{1, 4, 5}, "Reporte Dinámico 6"}};
    for (const Caso& c : casos) {
        servidor->Ejecutar(Q("DELETE FROM GN_DREPO"));
        // Another program's report counts for nothing.
        servidor->Ejecutar(Q("INSERT INTO GN_DREPO (ACT_USUA, ACT_HORA, ACT_ESTA, FOR_DREP, RMT_DREP, NOM_DREP, RUT_DREP) "
                             "VALUES ('admin', ?, 'A', 'ZOtro', 2, 'Ajeno', 'x')"), {QDateTime::currentDateTime()});
        // The program is stored in lower case here and asked for as ZNmRanho, so these rows are
        // counted only if the match ignores case.
        for (int n : c.numeros)
            servidor->Ejecutar(Q("INSERT INTO GN_DREPO (ACT_USUA, ACT_HORA, ACT_ESTA, FOR_DREP, RMT_DREP, NOM_DREP, RUT_DREP) "
                                 "VALUES ('admin', ?, 'A', 'znmranho', ?, 'R', 'x')"), {QDateTime::currentDateTime(), n});
        // A new dialog for each case, so no proposed name carries over. FormShow is called by hand
        // because the dialog is never shown.
        TFrmUDRepor d(forma.get());
        d.IniciarReporteDinamico(forma->DCOMCnction, 1, Q("ZNmRanho"), Q("admin"), Q("Escala"), false, &forma->Qry);
        d.FormShow();
        EXPECT_EQ(d.EdtNomRepo->text(), Q(c.nombre));
    }
}

// Editing a stored merge renames it on the server and the menu is built
// again with the new name.
TEST_P(HerramientasForma, WordEditRenamesTheMergeAndRefillsTheMenu) {
    TFrmPrueba& f = *forma;
    QTemporaryDir dir;
    // Ends in a slash because file names are appended to it directly.
    const QString carpeta = dir.path() + Q("/");
    servidor->Ejecutar(Q("INSERT INTO GN_CWORD (ACT_USUA, ACT_HORA, ACT_ESTA, FOR_CWOR, RMT_CWOR, NOM_CWOR, RUT_PLAN, "
                         "RUT_DATA, CAM_GENE) VALUES ('admin', '2024-01-01 00:00:00.000', 'A', 'ZNmRanho', 7, 'Carta', ?, ?, "
                         "'COD_RANG')"),
                       {carpeta + Q("p.docx"), carpeta + Q("d.txt")});
    f.DBQbe1Click();
    auto textos = [&] { return Textos(f.findChild<QMenu*>(Q("MnuIWord"))); };
    ASSERT_TRUE(textos().contains(Q("&7 Carta")));
    bool editado = false;
    // Stands in for running a dialog: it receives the dialog the handler built, works its controls
    // and returns the result the handler will see. A dialog of another type is rejected, so an
    // unexpected one cannot block the test.
    f.OnEjecutarDialogo = [&](QDialog& d) {
        auto* e = qobject_cast<TFrmEditarWord*>(&d);
        if (!e) return int(QDialog::Rejected);
        EXPECT_EQ(e->ZLC->Textos(), QStringList{Q("Carta")});
        // An EXPECT does not stop the test, so this leaves before a row is chosen from a list that
        // is not the expected one.
        if (e->ZLC->Cantidad() != 1) return int(QDialog::Rejected);
        e->ZLC->setCurrentRow(0);
        // The click handler is called by hand after the row is set, and the new name is entered
        // only after that.
        e->ZLCClick();
        e->EdtNomRepo->setText(Q("Carta nueva"));
        // Answers the confirmation that accepting asks for, so it must be queued first.
        dialogos->Push(true);
        e->BitBtnAceptarClick();
        editado = true;
        return int(QDialog::Accepted);
    };
    f.Ejecutar([&] { f.EditarCombinacionWord1Click(); });
    // The function refers to locals of this test, so it is removed as soon as the handler returns.
    f.OnEjecutarDialogo = nullptr;
    // Shows that the edit dialog was really reached. The other checks mean little if the handler
    // returned early.
    ASSERT_TRUE(editado) << dialogos->Texts().join(Q("|")).toStdString();
    EXPECT_EQ(dialogos->Count(TDialogKind::Error), 0) << dialogos->LastText().toStdString();
    // trimmed drops any padding the column adds, so the name compares the same on both engines.
    EXPECT_EQ(servidor->Valor(Q("SELECT NOM_CWOR FROM GN_CWORD WHERE RMT_CWOR = 7")).toString().trimmed(), Q("Carta nueva"));
    // No query by example is run after the edit, so the new caption can only come from the handler
    // refilling the menu. The old one must be gone, not left beside it.
    EXPECT_TRUE(textos().contains(Q("&7 Carta nueva"))) << textos().join(Q("|")).toStdString();
    EXPECT_FALSE(textos().contains(Q("&7 Carta")));
}

// A new merge stored from the insert handler appears in the menu at once.
TEST_P(HerramientasForma, WordInsertStoresTheMergeAndRefillsTheMenu) {
    TFrmPrueba& f = *forma;
    QTemporaryDir dir;
    const QString carpeta = dir.path() + Q("/");
    // Gives the query one record for the merge to work with.
    Rango(901, "Sede norte", 1000.5);
    Child<TZRDBQbe>(f, "DBQbe1")->Kquery(Q(" AND COD_RANG = 901"));
    f.DBQbe1Click();
    auto textos = [&] { return Textos(f.findChild<QMenu*>(Q("MnuIWord"))); };
    // The caption is absent beforehand, so finding it later proves the refill. Its number is 1
    // because the program has no stored merge yet.
    ASSERT_FALSE(textos().contains(Q("&1 Carta de sedes")));
    f.OnEjecutarDialogo = [&](QDialog& d) {
        auto* w = qobject_cast<TFrmCrearWord*>(&d);
        if (!w) return int(QDialog::Rejected);
        // What the window fills when shown (it is not, here).
        w->EdtNomRepo->setText(Q("Carta de sedes"));
        w->LblDireDatos->setText(carpeta);
        w->EdtFileDatos->setText(Q("datos.txt"));
        w->LblDirePlantilla->setText(carpeta);
        w->EdtFilePlantilla->setText(Q("plantilla.docx"));
        w->SpeedButton2Click();
        w->BitBtn5Click();
        // The name is read back from the field, not repeated, so the file matches whatever the
        // handlers above left there. It is created before saving.
        QFile plantilla(carpeta + w->EdtFilePlantilla->text());
        EXPECT_TRUE(plantilla.open(QIODevice::WriteOnly));
        plantilla.close();
        dialogos->Push(true);
        w->BitBtnGuardarClick();
        return int(QDialog::Accepted);
    };
    // Despite its name, this handler opens the dialog that creates a merge.
    f.Ejecutar([&] { f.SpBAyudaClick(); });
    f.OnEjecutarDialogo = nullptr;
    EXPECT_EQ(dialogos->Count(TDialogKind::Error), 0) << dialogos->Texts().join(Q("|")).toStdString();
    EXPECT_EQ(servidor->Valor(Q("SELECT COUNT(*) FROM GN_CWORD WHERE FOR_CWOR = 'ZNmRanho'")).toInt(), 1);
    EXPECT_TRUE(textos().contains(Q("&1 Carta de sedes"))) << textos().join(Q("|")).toStdString();
}

// The rows differ only in letter case on purpose. 1000.5 + 234567.128 = 235567.628, shown as
// 235,567.63. If the match ignored case, the 7 of "SEDE NORTE" would be added and give 235,574.63,
// and an upper-cased literal would give 7 alone.
TEST_P(HerramientasForma, ColumnSumKeepsTheLiteralsOfTheCondition) {
    TFrmPrueba& f = *forma;
    Rango(901, "Sede norte", 1000.5);
    Rango(904, "Sede norte", 234567.128);
    Rango(902, "SEDE NORTE", 7);
    Rango(903, "Cero", 0);
    f.show();
    // A widget gets the keyboard focus only in an active window, and the grid needs it below.
    QApplication::setActiveWindow(&f);
    // Runs a query, goes to the grid, selects a column and asks for its sum. It returns the text
    // of the last dialog. Clearing first makes the dialog counts after each call refer to that
    // call alone.
    auto sumar = [&](const char* condicion, const char* columna) {
        dialogos->Clear();
        Child<TZRDBQbe>(f, "DBQbe1")->Kquery(Q(condicion));
        f.SpeedButton1Click();   // the grid
        // Same order as the fields added in TFrmPrueba, since the position is used as the grid's
        // column index: VAL_INIC gives 7 and NOM_ALOJ gives 6. A field added there must be added
        // here too.
        const QStringList cols = {Q("ACT_USUA"), Q("ACT_HORA"), Q("ACT_ESTA"), Q("COD_EMPR"), Q("COD_RANG"),
                                  Q("SEC_RANG"), Q("NOM_ALOJ"), Q("VAL_INIC")};
        Child<TZuldarDBgrid>(f, "DBGFrm")->setFocus();
        Child<TZuldarDBgrid>(f, "DBGFrm")->SetSelectedIndex(cols.indexOf(Q(columna)));
        EXPECT_TRUE(Child<TZuldarDBgrid>(f, "DBGFrm")->hasFocus() || QApplication::focusWidget() == Child<TZuldarDBgrid>(f, "DBGFrm"));
        f.findChild<QAction*>(Q("MnuISumatoria"))->trigger();
        return dialogos->LastText();
    };
    // The condition ends in an ORDER BY, which the sum has to cope with as well.
    EXPECT_EQ(sumar(" AND NOM_ALOJ = 'Sede norte' ORDER BY COD_RANG", "VAL_INIC"), Q("Valor inicial : 235,567.63"));
    EXPECT_EQ(dialogos->Count(TDialogKind::Information), 1);
    // A total of zero is shown as a plain 0, without decimals.
    EXPECT_EQ(sumar(" AND NOM_ALOJ = 'Cero'", "VAL_INIC"), Q("Valor inicial : 0"));
    // A text column has no sum and ends in an error dialog, not in a total.
    EXPECT_EQ(sumar(" AND NOM_ALOJ = 'Sede norte'", "NOM_ALOJ"), Q("Funcionalidad No Aplica Para Este Tipo de Dato!!!"));
    EXPECT_EQ(dialogos->Count(TDialogKind::Error), 1);
}

// Goes through the cases in turn on one form: no document, a stored document, a name outside the
// help folder, and no program to open the page. The page is expected as one plain argument to
// xdg-open.
TEST_F(HerramientasLocal, HelpOpensTheStoredDocumentOrTheFallbackPageWithoutAShell) {
    TFrmPrueba& f = *forma;
    TProgramaFalso xdg(Q("xdg-open"));
    // The whole string is compared after each click, so it must hold the arguments of the latest
    // run only.
    auto abierto = [&] { return xdg.Argumentos().join(Q(" ")); };
    QTemporaryDir dir;
    // The form works with Windows paths, and ClientPath turns them into paths on this machine. The
    // test uses the same function to look in the same place.
    const QString pagina = ClientPath(Q("c:\\zuldar\\zdblocal\\errayuda.html"));

    // No document for the program: the fallback page, written and opened.
    f.findChild<QAction*>(Q("Ayuda1"))->trigger();
    EXPECT_EQ(abierto(), pagina);
    QFile p(pagina);
    ASSERT_TRUE(p.open(QIODevice::ReadOnly));
    const QByteArray contenido = p.readAll();
    // Compared byte for byte, including the CRLF line ends and the tabs.
    EXPECT_EQ(contenido, QByteArray("<html>\r\n\t<head>\r\n\t\t<title>Ayuda Zuldar</title>\r\n\t</head>\r\n"
                                    "\t<body BGCOLOR=\"#cbdbea\">\r\n"
                                    "\t  <H1><font face=\"Arial\" size=\"3\"><b>No fue posible localizar el archivo de "
                                    "ayuda seleccionado</b></font></H1>\r\n"
                                    "\t  <p><font face=\"Arial\" size=\"2\"></font>\r\n\t</body>\r\n</html>\r\n"));

    // A stored document inside the help server's folder.
    const QString web = dir.filePath(Q("web"));
    QDir().mkpath(web + Q("/Ayudas"));
    // Documents are looked for in the Ayudas folder below the ServidorWeb value of help.ini.
    QFile(web + Q("/Ayudas/escala.html")).open(QIODevice::WriteOnly);
    // This file really exists, two levels above web/Ayudas, so "../../secreto.html" leads straight
    // to it. The fallback page then shows that the name was refused, not that the file was
    // missing.
    QFile(dir.filePath(Q("secreto.html"))).open(QIODevice::WriteOnly);
    {
        QDir().mkpath(QFileInfo(ClientPath(Q("c:\\Zuldar\\Version\\help.ini"))).absolutePath());
        QFile ini(ClientPath(Q("c:\\Zuldar\\Version\\help.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[AYUDAS]\nServidorWeb=%1\n").arg(web).toUtf8());
    }
    servidor->Ejecutar(Q("UPDATE GN_PROGR SET RTF_HELP = 'escala.html' WHERE COD_PROG = 'ZNmRanho'"));
    f.findChild<QAction*>(Q("Ayuda1"))->trigger();
    EXPECT_EQ(abierto(), web + Q("/Ayudas/escala.html"));
    // A stored name that leaves the folder opens nothing of it.
    servidor->Ejecutar(Q("UPDATE GN_PROGR SET RTF_HELP = '../../secreto.html' WHERE COD_PROG = 'ZNmRanho'"));
    f.findChild<QAction*>(Q("Ayuda1"))->trigger();
    EXPECT_EQ(abierto(), pagina);
    // The ini file is not in this test's temporary folder, so it has to be removed by hand or
    // later tests would read it.
    QFile::remove(ClientPath(Q("c:\\Zuldar\\Version\\help.ini")));
    EXPECT_EQ(dialogos->calls.size(), 0) << dialogos->LastText().toStdString();

    // No program for the page: the user is told where it is.
    TProgramaFalso sinPrograma(Q("xdg-open"), 3);
    f.findChild<QAction*>(Q("Ayuda1"))->trigger();
    // The warning arrives through the event loop after the click has returned. The loop ends as
    // soon as it is there, and after 500 rounds, at least 5 seconds, it gives up and lets the
    // checks fail.
    for (int i = 0; i < 500 && dialogos->calls.empty(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    EXPECT_EQ(dialogos->Count(TDialogKind::Warning), 1);
    EXPECT_EQ(dialogos->LastText(), Q("No fue posible abrir ") + pagina + Q(": no hay un programa para este tipo de archivo."));
}

// Runs every HerramientasForma test once per engine. The engine itself becomes the suffix of the
// test name, so it may contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Motores, HerramientasForma, ::testing::Values("sqlite", "pg"),
                         [](const auto& i) { return i.param; });
