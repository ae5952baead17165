// The master form's four exports, files read back by their programs.
#include "TestSupport.h"
#include "Ugnnorma.h"
#include "LecturaArchivos.h"
#include "UGnExcex.h"
#include "UgnnormaReglas.h"

#include "ClientDataSet.h"
#include "Dialogs.h"
#include "SClientDataSet.h"
#include "SDCOMConnection.h"
#include "ServidorPrueba.h"
#include "SessionContext.h"
#include "Transport.h"
#include "ZComponentesExportar.h"

#include <QApplication>
#include <QMenu>
#include <QDate>
#include <functional>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

namespace {

// The server is created with this key and the login sends the same one; the two uses have to
// match.
const QString kClave = QStringLiteral("clave-exportar");

// Creates the application once for all tests. ZULDAR_HOME is set before TestApp runs, so the
// program's folders fall inside a temporary directory, which is static and therefore lasts until
// the process ends.
QApplication& App() {
    static QApplication* app = [] {
        static QTemporaryDir home;
        qputenv("ZULDAR_HOME", home.path().toUtf8());
        return &TestApp();
    }();
    return *app;
}

// Runs each export through the form's click handlers and reads the produced file back to compare
// it. Local gives the form a dataset in memory, while the test of the screen's own statement
// connects to an in-process server. Files asked for by a dialog get their path from dialogos, the
// column chooser is answered by OnEjecutarDialogo, and the workbooks the form would open are
// collected in abiertos instead of starting a program. SetUp must run before anything touches the
// form, because it creates the application and resets the session.
class Exportaciones : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(dir.isValid());
        // The session is reset first, and the user's type and auditor flag are set after it so
        // that they hold.
        ResetSessionContext();
        gStTipUsua = QStringLiteral("C");
        gBoAuditor = false;
        forma = std::make_unique<TfrmFormaMaestro>();
        // The hook records the path and reports success. It captures this, so it must not outlive
        // the fixture.
        SetAbrirDocumento([this](const QString& a) { abiertos << a; return true; });
    }
    void TearDown() override {
        SetAbrirDocumento(nullptr);
        // The form is destroyed here, not with the members. Members go in reverse order of
        // declaration, so ds would otherwise disappear while the form still pointed to it. The
        // local server is removed after its client.
        forma.reset();
        RegisterLocalServer(nullptr);
    }
    // The rate scale's columns on a local dataset, the cursor on row 2.
    void Local() {
        ds.AddField(QStringLiteral("ACT_USUA"), ftString, 8);
        ds.AddField(QStringLiteral("ACT_HORA"), ftDateTime);
        ds.AddField(QStringLiteral("COD_RANG"), ftSmallint);
        ds.AddField(QStringLiteral("NOM_ALOJ"), ftString, 60);
        ds.AddField(QStringLiteral("FEC_INIC"), ftDateTime);
        ds.AddField(QStringLiteral("DtfNmbEmpresa"), ftString, 60, fkCalculated);
        ds.AddField(QStringLiteral("ADJ_GUID"), ftString, 36)->SetVisible(false);
        ds.CreateDataSet();
        // The tab inside the name tells the formats apart: the text export has to replace it, the
        // others keep it.
        ds.AppendRecord({QStringLiteral("admin"), double(EncodeDate(2024, 5, 2)), 1, QStringLiteral("Tarifa\tnacional"),
                         double(EncodeDate(2024, 1, 1))});
        ds.AppendRecord({QStringLiteral("ana"), QVariant(), 2, QVariant(), QVariant()});
        ds.First();
        ds.Next();
        forma->SetMainDataset(&ds);
    }
    QByteArray Leer(const QString& archivo) {
        QFile f(archivo);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << archivo.toStdString();
        return f.readAll();
    }
    QTemporaryDir dir;
    TScopedScriptedDialogs dialogos;
    std::unique_ptr<TfrmFormaMaestro> forma;
    TClientDataSet ds;
    QStringList abiertos;
};

TEST_F(Exportaciones, TextoSegunElTipoDeUsuario) {
    Local();
    struct Caso { bool auditor; const char* esperado; };
    // A clerk's file leaves out the two ACT_ columns and an auditor's has them in front. The tab
    // in the name becomes a space, or the value would split into two cells, and nulls leave empty
    // cells.
    const Caso casos[] = {
        {false, "1\tTarifa nacional\t01/01/2024\t\r\n2\t\t\t\r\n"},
        {true, "admin\t02/05/2024\t1\tTarifa nacional\t01/01/2024\t\r\nana\t\t2\t\t\t\r\n"},
    };
    for (const Caso& c : casos) {
        gBoAuditor = c.auditor;
        // The name is given without an extension; the export adds .txt.
        const QString archivo = dir.filePath(c.auditor ? QStringLiteral("auditor") : QStringLiteral("clerk"));
        dialogos.Push(archivo);
        forma->Texto1Click();
        EXPECT_EQ(dialogos.calls.last().title, QStringLiteral("Zuldar - Exportar "));
        // Where the workbooks go, and every other export's dialog opens.
        EXPECT_EQ(dialogos.calls.last().text, CarpetaExportaciones());
        EXPECT_TRUE(CarpetaExportaciones().endsWith(QStringLiteral("/Exportaciones"))) << CarpetaExportaciones().toStdString();
        EXPECT_EQ(Leer(archivo + QStringLiteral(".txt")), QByteArray(c.esperado));
        // The export walks all the rows and has to put the user back on the second one.
        EXPECT_EQ(ds.RecNo(), 2);
    }
    // Cancelled: nothing written, nothing asked.
    dialogos.Push(QString());
    forma->MnuIExportXMLClick();
    // The packet holds the shown data columns; the audit ones for an auditor only.
    for (bool auditor : {false, true}) {
        gBoAuditor = auditor;
        const QString archivo = dir.filePath(auditor ? QStringLiteral("auditor.xml") : QStringLiteral("escala.xml"));
        dialogos.Push(archivo);
        forma->MnuIExportXMLClick();
        // The file is checked as XML first and then loaded into a fresh dataset, so it has to be
        // readable by the program itself too.
        EXPECT_EQ(ErroresXml(archivo), QString());
        TClientDataSet leido;
        leido.LoadFromFile(archivo);
        EXPECT_EQ(leido.RecordCount(), 2);
        QStringList columnas;
        for (TField* f : leido.Fields()) columnas << f->FieldName();
        // The calculated DtfNmbEmpresa and the hidden ADJ_GUID are absent for both kinds of user.
        const QStringList esperadas = auditor ? QStringList{"ACT_USUA", "ACT_HORA", "COD_RANG", "NOM_ALOJ", "FEC_INIC"}
                                              : QStringList{"COD_RANG", "NOM_ALOJ", "FEC_INIC"};
        EXPECT_EQ(columnas, esperadas);
        leido.First();
        EXPECT_EQ(leido.FieldByName(QStringLiteral("NOM_ALOJ"))->AsString(), QStringLiteral("Tarifa\tnacional"));
        EXPECT_EQ(ds.RecNo(), 2);
    }
    // Two text files and two XML files; the cancelled export left nothing behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4);
}

TEST_F(Exportaciones, SeleccionVaciaYPrimerCaminoDeExcel) {
    // Local has not been called yet, so the form has no dataset and both handlers must throw
    // instead of opening a chooser.
    for (auto h : {&TfrmFormaMaestro::SpBExcelClick, &TfrmFormaMaestro::spAccessExportClick}) {
        try {
            (forma.get()->*h)();
            ADD_FAILURE();
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("No ha seleccionado registros para Exportar."));
        }
    }
    Local();
    QStringList ofrecidos;
    forma->OnEjecutarDialogo = [&](QDialog& d) {
        // The cast is to a reference, so any other dialog throws std::bad_cast and fails the test.
        auto& dlg = dynamic_cast<TFrmExcelex&>(d);
        ofrecidos = dlg.LstCdgDatos->Codigos();
        dlg.SpdBttnAsociaTodoClick();
        return int(QDialog::Accepted);
    };
    forma->SpBExcelClick();
    // The workbook offers the calculated column, which the XML leaves out, but neither the audit
    // columns nor the hidden one.
    EXPECT_EQ(ofrecidos, (QStringList{"COD_RANG", "NOM_ALOJ", "FEC_INIC", "DtfNmbEmpresa"}));
    ASSERT_EQ(abiertos.size(), 1);
    const QVector<THojaLeida> hojas = LeerLibro(abiertos[0]);
    ASSERT_EQ(hojas.size(), 1);
    // The heading row and two data rows. filas[1] is therefore the first record, and its value(2)
    // is FEC_INIC, which has to be a real date cell and not text.
    ASSERT_EQ(hojas[0].filas.size(), 3);
    EXPECT_EQ(hojas[0].filas[1].value(2).tipo, QStringLiteral("date"));
    EXPECT_EQ(hojas[0].filas[1].value(2).valor, QStringLiteral("2024-01-01"));
}

// A registered format without a control of its own: an item of the export
// menu, the columns its rule offers in the chooser, the file asked by the
// dialog with the format's filter and extension.
TEST_F(Exportaciones, FormatoRegistradoEnElMenu) {
    Local();
    auto* menu = forma->findChild<QMenu*>(QStringLiteral("Exportar1"));
    ASSERT_TRUE(menu);
    // The item's object name is "MnuIExport_" followed by the format's own name.
    QAction* item = forma->findChild<QAction*>(QStringLiteral("MnuIExport_prueba"));
    ASSERT_TRUE(item);
    EXPECT_TRUE(menu->actions().contains(item));
    EXPECT_EQ(item->text(), QStringLiteral("Prueba"));
    QStringList ofrecidos;
    QString titulo;
    forma->OnEjecutarDialogo = [&](QDialog& d) {
        auto& dlg = dynamic_cast<TFrmExcelex&>(d);
        titulo = dlg.windowTitle();
        ofrecidos = dlg.LstCdgDatos->Codigos();
        dlg.SpdBttnAsociaTodoClick();
        return int(QDialog::Accepted);
    };
    const QString archivo = dir.filePath(QStringLiteral("escala"));
    dialogos.Push(archivo);
    item->trigger();
    EXPECT_EQ(dialogos.Count(TDialogKind::Error), 0) << dialogos.Texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(titulo, QStringLiteral("Zuldar DAV - Exportar Prueba"));
    // This format's rule differs from the workbook's: the hidden ADJ_GUID is offered and the
    // calculated DtfNmbEmpresa is not.
    EXPECT_EQ(ofrecidos, (QStringList{"COD_RANG", "NOM_ALOJ", "FEC_INIC", "ADJ_GUID"}));
    // Four columns give three separators in a row. The last column, ADJ_GUID, has no value, so
    // each row ends in a semicolon. The tab in the name is kept, and the path gains the extension
    // .prueba.
    EXPECT_EQ(Leer(archivo + QStringLiteral(".prueba")), QByteArray("\n1;Tarifa\tnacional;01/01/2024;\n2;;;\n"));
    EXPECT_EQ(ds.RecNo(), 2);
}

// A long export's progress window is gone before its notice shows.
TEST_F(Exportaciones, ElAvanceSeCierraAntesDelAviso) {
    ds.AddField(QStringLiteral("COD_RANG"), ftInteger);
    ds.CreateDataSet();
    // Enough rows for the export to count as a long one.
    for (int i = 1; i <= 2100; ++i) ds.AppendRecord({i});
    ds.First();
    forma->SetMainDataset(&ds);
    // Takes the place of the hook from SetUp. Reporting failure makes the form tell the user where
    // the workbook was left, and that is the notice under test.
    SetAbrirDocumento([](const QString&) { return false; });   // no spreadsheet program
    // Looks at the open windows at the very moment the notice is shown. Checking after the click
    // would be too late to tell which came first. The progress window is recognised by class name,
    // so its header is not needed.
    struct TAvisos : TScopedScriptedDialogs {
        QStringList conAvance;
        void Warning(QWidget* w, const QString& t, const QString& texto) override {
            for (QWidget* v : QApplication::topLevelWidgets())
                if (v->inherits("TFrmProgress") && v->isVisible()) conAvance << texto;
            TScopedScriptedDialogs::Warning(w, t, texto);
        }
    } avisos;
    int avances = 0;
    forma->OnEjecutarDialogo = [&](QDialog& d) {
        dynamic_cast<TFrmExcelex&>(d).SpdBttnAsociaTodoClick();
        return int(QDialog::Accepted);
    };
    forma->SpBExcelClick();
    // Each visible progress window adds 1, so 0 means none was left open after the export either.
    for (QWidget* v : QApplication::topLevelWidgets()) avances += v->inherits("TFrmProgress") && v->isVisible();
    ASSERT_EQ(avisos.Count(TDialogKind::Warning), 1) << avisos.Texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(avisos.LastText().startsWith(QStringLiteral("El libro quedó en "))) << avisos.LastText().toStdString();
    EXPECT_TRUE(avisos.conAvance.isEmpty()) << avisos.conAvance.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(avances, 0);
}

// The payroll level columns of a screen's own export statement: a name
// column per level, the codes column with the seventh, the row calculation
// only with all seven, and its message without the tree module.
TEST_F(Exportaciones, ColumnasDeNivelesDeNomina) {
    struct Caso { QStringList columnas; bool calculo; QStringList agregadas; };
    const QStringList siete{"COD_NIV1", "COD_NIV2", "COD_NIV3", "COD_NIV4", "COD_NIV5", "COD_NIV6", "COD_NIV7"};
    // Traced by columns: RMT_NIVE and seven levels bring seven names and the codes column, 8 + 8 =
    // 16 fields; with six levels there are six names, no codes and no calculation, 7 + 6 = 13.
    const Caso casos[] = {
        {QStringList{"RMT_NIVE"} + siete, true,
         {"DtfNmbNiv1", "DtfNmbNiv2", "DtfNmbNiv3", "DtfNmbNiv4", "DtfNmbNiv5", "DtfNmbNiv6", "DtfNmbNiv7", "DtfCodNiveles"}},
        {QStringList{"RMT_NIVE"} + siete.mid(0, 6), false,
         {"DtfNmbNiv1", "DtfNmbNiv2", "DtfNmbNiv3", "DtfNmbNiv4", "DtfNmbNiv5", "DtfNmbNiv6"}},
        {{"cod_niv2", "COD_NIVE", "COD_NIV8"}, false, {"DtfNmbNiv2"}},
        // A name column the statement brings is kept, not doubled.
        {{"COD_NIV3", "DtfNmbNiv3"}, false, {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.columnas.join(QLatin1Char(',')).toStdString());
        TFieldDefs defs;
        for (const QString& n : c.columnas) defs.Add(n, n.startsWith(QLatin1String("Dtf")) ? ftString : ftInteger, 90);
        TClientDataSet exp;
        EXPECT_EQ(CamposExportacionNiveles(exp, defs), c.calculo);
        QStringList agregadas;
        for (TField* f : exp.Fields()) {
            // The statement's own columns are data fields. Skipping them leaves only what the
            // function added, so a DtfNmbNiv3 brought by the statement is not counted.
            if (f->FieldKind() != fkCalculated) continue;
            agregadas << f->FieldName();
            const bool codigos = f->FieldName() == QLatin1String("DtfCodNiveles");
            // A name column's label ends in its level digit: DtfNmbNiv4 gives "Nombre Nivel 4".
            EXPECT_EQ(f->DisplayLabel(), codigos ? QStringLiteral("Códigos de Nivel")
                                                 : QStringLiteral("Nombre Nivel ") + f->FieldName().right(1));
            EXPECT_EQ(f->Size(), codigos ? 20 : 90);
            EXPECT_EQ(f->DisplayWidth(), codigos ? 20 : 90);
            EXPECT_EQ(f->DataType(), ftString);
        }
        EXPECT_EQ(agregadas, c.agregadas);
        EXPECT_EQ(exp.FieldCount(), c.columnas.size() + c.agregadas.size());
    }
    TClientDataSet fila;
    try {
        // The calculation needs the payroll tree module. None is assigned here, so it has to stop
        // with its message.
        forma->ExpExcelOnCalcFields(&fila);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("El DataModule del Árbol de Nómina no ha sido asignado. Valide por favor."));
    }
}

// The screen's own statement: the probe finds the structure, the real run
// keeps every condition the user typed.
TEST_F(Exportaciones, SegundoCaminoConLaSentenciaPropia) {
    auto servidor = CrearServidorPrueba(dir.filePath(QStringLiteral("z.db")), kClave);
    // The hook keeps its own copy of the server pointer, so the server lives until TearDown
    // registers an empty one.
    RegisterLocalServer([servidor](const QString&) { return servidor; });
    SDCOMConnection& c = *forma->DCOMCnction;
    ASSERT_EQ(LogInAsScreen(c, QStringLiteral("admin"), kClave, QStringLiteral("z")), 0);
    // The company and program name are set by hand after the login; the statements below use
    // company 1.
    gSmCodEmpr = 1;
    gStNomProg = QStringLiteral("ZNmRanho");

    SClientDataSet qry;
    qry.SetName(QStringLiteral("QryNmRanho"));
    qry.SetProviderName(QStringLiteral("DtsPNmRanho"));
    qry.SetSMainTable(QStringLiteral("NM_RANHO"));
    qry.SetRemoteServer(&c);
    qry.SetSQL({QStringLiteral("SELECT COD_EMPR, COD_RANG, SEC_RANG, NOM_ALOJ, VAL_INIC FROM NM_RANHO"),
                QStringLiteral(" WHERE COD_EMPR = 1 AND NOM_ALOJ <> 'Tarifa AND 1=0' AND SEC_RANG = 1"),
                QStringLiteral(" ORDER BY COD_RANG")});
    qry.Open();
    ASSERT_EQ(qry.RecordCount(), 3);
    // The label and the currency format are set on the main dataset only. The export statement's
    // columns take them over, as the heading "Nombre Rango" and the value 150,000.00 show.
    qry.FieldByName(QStringLiteral("NOM_ALOJ"))->SetDisplayLabel(QStringLiteral("Nombre Rango"));
    qry.FieldByName(QStringLiteral("VAL_INIC"))->SetCurrency(true);
    forma->SetMainDataset(&qry);
    // A statement in gStSqlExcel sends the export down its second path: these columns, with the
    // WHERE and the ORDER BY of the main dataset.
    forma->gStSqlExcel = QStringLiteral("SELECT COD_RANG, NOM_ALOJ, VAL_INIC FROM NM_RANHO");
    forma->OnEjecutarDialogo = [](QDialog& d) {
        dynamic_cast<TFrmExcelex&>(d).SpdBttnAsociaTodoClick();
        return int(QDialog::Accepted);
    };
    forma->SpBExcelClick();
    ASSERT_EQ(abiertos.size(), 1);
    EXPECT_EQ(CsvLibro(abiertos[0]), QStringLiteral("\"COD_RANG\",\"Nombre Rango\",\"VAL_INIC\"\n"
                                                    "1,\"Tarifa nacional 2024\",\"150,000.00\"\n"
                                                    "2,\"Tarifa ejecutivos\",\"220,000.00\"\n"
                                                    "3,\"Tarifa sin líneas\",\"100,000.00\"\n"));
    EXPECT_FALSE(forma->CdsTmpExpExcel->Active());

    // A column the main dataset lacks, and a statement that finds nothing.
    struct Caso { const char* sentencia; const char* mensaje; };
    // The binary column DEF_DGRA is also absent from the main dataset, yet the binary message is
    // the one expected, so that check has to come before the comparison of structures.
    const Caso casos[] = {
        {"SELECT COD_RANG, FEC_FINA FROM NM_RANHO", "La estructura de Dataset de exportación no es igual al Dataset principal. Valide por favor."},
        {"SELECT COD_RANG, NOM_ALOJ FROM NM_RANHO, GN_DGRAF", "No se han encontrado registros para exportar."},
        {"SELECT COD_RANG, DEF_DGRA FROM NM_RANHO, GN_DGRAF", "La consulta tiene campos Binarios los cuales no pueden ser exportados a MS Excel.\rValide por favor."},
    };
    for (const Caso& k : casos) {
        forma->gStSqlExcel = QString::fromUtf8(k.sentencia);
        try {
            forma->SpBExcelClick();
            ADD_FAILURE() << k.sentencia;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Error al Exportar a Excel: ") + QString::fromUtf8(k.mensaje));
        }
        // The temporary dataset is closed after a failure too, so the next export can set its
        // statement.
        EXPECT_FALSE(forma->CdsTmpExpExcel->Active());
    }
    EXPECT_EQ(abiertos.size(), 1);

    // The selection's parameters go to the export statement by position (a
    // date as a date-time); a main statement without WHERE exports it all.
    auto exportar = [&](const QStringList& sql, const std::function<void()>& parametros) {
        qry.Close();
        qry.SetSQL(sql);
        parametros();
        qry.Open();
        forma->gStSqlExcel = QStringLiteral("SELECT COD_RANG, NOM_ALOJ FROM NM_RANHO");
        abiertos.clear();
        forma->SpBExcelClick();
        return abiertos.isEmpty() ? QString() : CsvLibro(abiertos[0]);
    };
    const QString conParametros = exportar(
        {QStringLiteral("SELECT COD_EMPR, COD_RANG, SEC_RANG, NOM_ALOJ, VAL_INIC FROM NM_RANHO"),
         QStringLiteral(" WHERE COD_EMPR = :PSM_EMPRESA AND FEC_INIC >= :PDT_DESDE AND COD_RANG = :PSM_RANGO AND SEC_RANG = 1")},
        [&] {
            qry.ParamByName(QStringLiteral("PSM_EMPRESA")).SetValue(1);
            // Given as a plain date although FEC_INIC is a date-time. The order matters as well: a
            // shift of one position would put this date where a company or range number belongs.
            qry.ParamByName(QStringLiteral("PDT_DESDE")).SetValue(QDate(2000, 1, 1));
            qry.ParamByName(QStringLiteral("PSM_RANGO")).SetValue(2);
        });
    // The heading is NOM_ALOJ again, because the label set earlier is not on the fields of the new
    // statement.
    EXPECT_EQ(conParametros, QStringLiteral("\"COD_RANG\",\"NOM_ALOJ\"\n2,\"Tarifa ejecutivos\"\n"));
    const QString todo = exportar({QStringLiteral("SELECT COD_EMPR, COD_RANG, SEC_RANG, NOM_ALOJ, VAL_INIC FROM NM_RANHO"),
                                   QStringLiteral(" ORDER BY COD_RANG")},
                                  [] {});
    // Each record is one line and the heading adds one, so the line breaks must be the row count
    // plus one.
    EXPECT_EQ(todo.count(QLatin1Char('\n')), qry.RecordCount() + 1) << todo.toStdString();
    // More rows than the filtered runs returned, which shows that the export really went without a
    // condition.
    EXPECT_GT(qry.RecordCount(), 3);
}

} // namespace
