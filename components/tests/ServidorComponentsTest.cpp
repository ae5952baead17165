/*
 * Tests the components that read and write server tables of their own, with fake providers in
 * place of the server. Most work on one shared kind of record, built by TLineas, and take from it
 * the company and the key of what they store. Dialogs are replaced by handlers that act as the
 * user and return true to accept or false to cancel. The checks then look at both ends: the local
 * dataset and the rows or statements that reached the provider. Scripted dialogs catch messages,
 * so an unexpected one fails the test.
 */
#include "TestSupport.h"
#include "DataSource.h"
#include "Dialogs.h"
#include "TAdjButton.h"
#include "TDlgDigiflags.h"
#include "TZDatasetLog.h"
#include "TZNotas.h"
#include "TZrDivPol.h"
#include "TZrFecha.h"
#include "ComponentesPrueba.h"
#include <QCalendarWidget>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Lines of a rate range: the columns the pickers write.
struct TLineas {
    // The single record belongs to company 5, range 3, and is placed in country 170, department 5.
    // Municipality and locality are null, and FEC_INIC and ADJ_GUID get no value, so the tests can
    // watch them being filled.
    TLineas() {
        ds.FieldDefs().Add(QStringLiteral("COD_EMPR"), ftSmallint);
        ds.FieldDefs().Add(QStringLiteral("COD_RANG"), ftSmallint);
        ds.FieldDefs().Add(QStringLiteral("COD_PAIS"), ftSmallint);
        ds.FieldDefs().Add(QStringLiteral("COD_DPTO"), ftSmallint);
        ds.FieldDefs().Add(QStringLiteral("COD_MPIO"), ftSmallint);
        ds.FieldDefs().Add(QStringLiteral("COD_LOCA"), ftSmallint);
        ds.FieldDefs().Add(QStringLiteral("FEC_INIC"), ftDateTime);
        ds.FieldDefs().Add(QStringLiteral("ADJ_GUID"), ftString, 36);
        ds.CreateDataSet();
        ds.AppendRecord({5, 3, 170, 5, QVariant(), QVariant()});
        ds.MergeChangeLog();
        src.SetDataSet(&ds);
    }
    TClientDataSet ds;
    TDataSource src;
};

// Each pair becomes one row in the order code, name, which must match the two columns COD and NOM
// declared in Lugares. The names are read as UTF-8 because some have accents.
QCborArray Filas(std::initializer_list<std::pair<int, const char*>> rows) {
    QCborArray r;
    for (const auto& [code, name] : rows) r.append(QCborArray{code, QString::fromUtf8(name)});
    return r;
}

// Place tables: one country with two departments, municipalities of 5.
QCborMap Lugares(const QString& sql, const TParams& p) {
    const QCborArray two = CamposPaquete({{"COD", "smallint", 0}, {"NOM", "string", 30}});
    if (sql.contains(QStringLiteral("gn_paise"))) return Paquete(two, Filas({{170, "COLOMBIA"}, {218, "ECUADOR"}}));
    // The order of these checks matters: a statement with both the cod_loca and the cod_mpio
    // condition is answered as a request for localities.
    if (sql.contains(QStringLiteral("cod_loca > 0"))) return Paquete(two, Filas({{1, "SANTA ELENA"}}));
    if (sql.contains(QStringLiteral("cod_mpio > 0"))) {
        // Department 5 alone has municipalities here, so another one gets an empty list with the
        // same columns.
        if (p.ParamByName(QStringLiteral("P_COD_DPTO")).AsInteger() == 5)
            return Paquete(two, Filas({{1, "MEDELLÍN"}, {88, "BELLO"}}));
        return Paquete(two, {});
    }
    // What is left is the request for departments. Country 218 gets none, which the test uses to
    // check that the lower lists are emptied.
    if (p.ParamByName(QStringLiteral("P_COD_PAIS")).AsInteger() == 170)
        return Paquete(two, Filas({{5, "ANTIOQUIA"}, {11, "BOGOTÁ D.C."}}));
    return Paquete(two, {});
}
} // namespace

TEST(ZrDivPol, PicksFromThePlaceTablesAndWritesTheCodes) {
    TestApp();
    TScopedScriptedDialogs dialogs;
    TLineas l;
    TProveedorFuncion places;
    places.Responder = Lugares;
    TZrDivPol picker;
    picker.Campos = QStringList{"COD_PAIS", "COD_DPTO", "COD_MPIO", "COD_LOCA"};
    picker.SetDataSource(&l.src);
    picker.SetProveedor(&places);

    // The picker opens on the record's codes; the user takes Bello.
    picker.OnEjecutarDialogo = [](TFrmZrDivPol& dlg) {
        EXPECT_EQ(dlg.lstPaises->count(), 2);
        EXPECT_EQ(dlg.Lugar().pais.toInt(), 170);
        EXPECT_EQ(dlg.Lugar().dpto.toInt(), 5);
        EXPECT_EQ(dlg.lstMunicipios->count(), 2);
        EXPECT_FALSE(dlg.Lugar().mpio.isValid());
        // Three codes choose a municipality and leave the locality open, so COD_LOCA must still be
        // null after accepting.
        EXPECT_TRUE(dlg.Seleccionar(170, 5, 88));
        EXPECT_EQ(dlg.lstLocalidades->count(), 1);
        return true;
    };
    picker.Click();
    // The picker puts the dataset in edit mode and writes the codes but does not post. Saving or
    // cancelling stays with the screen.
    EXPECT_EQ(l.ds.State(), dsEdit);
    EXPECT_EQ(l.ds.FieldByName(QStringLiteral("COD_MPIO"))->AsInteger(), 88);
    EXPECT_EQ(l.ds.FieldByName(QStringLiteral("COD_DPTO"))->AsInteger(), 5);
    EXPECT_TRUE(l.ds.FieldByName(QStringLiteral("COD_LOCA"))->IsNull());
    l.ds.Post();

    // Another country clears the levels below it; cancelling writes nothing.
    picker.OnEjecutarDialogo = [](TFrmZrDivPol& dlg) { return dlg.Seleccionar(218) && dlg.lstDepartamentos->count() == 0; };
    picker.Click();
    EXPECT_EQ(l.ds.FieldByName(QStringLiteral("COD_PAIS"))->AsInteger(), 218);
    EXPECT_TRUE(l.ds.FieldByName(QStringLiteral("COD_DPTO"))->IsNull());
    // Cancel brings back the posted codes 170, 5 and 88, the starting point for the cancelled pick
    // that follows.
    l.ds.Cancel();
    picker.OnEjecutarDialogo = [](TFrmZrDivPol& dlg) { dlg.Seleccionar(170, 11); return false; };
    picker.Click();
    EXPECT_EQ(l.ds.State(), dsBrowse);
    EXPECT_EQ(l.ds.FieldByName(QStringLiteral("COD_DPTO"))->AsInteger(), 5);
    EXPECT_TRUE(dialogs.calls.isEmpty());
    // The codes reach the server as parameters, never inside the text.
    for (const QString& sql : places.fetched) EXPECT_FALSE(sql.contains(QStringLiteral("170"))) << sql.toStdString();
}

TEST(ZrFecha, WritesThePickedDateThroughTheDataSource) {
    TestApp();
    TLineas l;
    TZrFecha fecha;
    fecha.SetDataSource(&l.src);
    fecha.SetDatField(QStringLiteral("FEC_INIC"));
    EXPECT_TRUE(fecha.isEnabled());
    // With FEC_INIC still empty the calendar starts on today's date. Once a date is stored, it
    // starts on that one.
    EXPECT_EQ(fecha.FechaInicial(), QDate::currentDate());
    fecha.OnEjecutarDialogo = [](QCalendarWidget& cal) { cal.setSelectedDate(QDate(2024, 2, 29)); return true; };
    fecha.click();
    EXPECT_EQ(l.ds.State(), dsEdit);
    EXPECT_EQ(l.ds.FieldByName(QStringLiteral("FEC_INIC"))->AsDateTime().ToQDate(), QDate(2024, 2, 29));
    l.ds.Post();
    EXPECT_EQ(fecha.FechaInicial(), QDate(2024, 2, 29));
    // Without AutoEdit the data source does not put a browsing dataset in edit mode, so Escribir
    // reports false and the record stays as it was.
    l.src.SetAutoEdit(false);
    EXPECT_FALSE(fecha.Escribir(QDate(2024, 3, 1)));
    EXPECT_EQ(l.ds.State(), dsBrowse);
}

TEST(ZNotas, NotesOfTheCurrentRecordRoundTripThroughTheServer) {
    TestApp();
    TScopedScriptedDialogs dialogs;
    TLineas l;
    TTablaFalsa notas(CamposPaquete({{"ACT_USUA", "string", 8}, {"ACT_HORA", "datetime", 0}, {"ACT_ESTA", "string", 1},
                                     {"COD_EMPR", "smallint", 0}, {"COD_PROG", "string", 8}, {"CLA_REGI", "string", 100},
                                     {"RMT_NOTA", "integer", 0}, {"TXT_NOTA", "memo", 0}}),
                      {"COD_EMPR", "COD_PROG", "CLA_REGI", "RMT_NOTA"});
    TZNotas btn;
    // The provider is the notes table, while the dataset below supplies the record the note
    // belongs to.
    btn.SetProveedor(&notas);
    btn.SetDataset(&l.ds);
    btn.Campo = QStringLiteral("COD_RANG");
    btn.Programa = QStringLiteral("ZNmRanho");
    btn.NombreForma = QStringLiteral("FrmNmRanho");
    btn.CodUsuario = QStringLiteral("ANALISTA");
    EXPECT_FALSE(btn.ExistenNotas());

    btn.OnEjecutarDialogo = [](TFrmZNotas& dlg) { dlg.memNotas->setPlainText(QStringLiteral("Tarifa 'especial'")); return true; };
    btn.click();
    ASSERT_EQ(notas.rows.size(), 1);
    // The key joins the form's name and the value of the field named in Campo: COD_RANG is 3,
    // hence "FrmNmRanho:3". Changing this format would cut existing notes off from their records.
    EXPECT_EQ(notas.rows[0].value(QStringLiteral("CLA_REGI")).toString(), QStringLiteral("FrmNmRanho:3"));
    EXPECT_EQ(notas.rows[0].value(QStringLiteral("COD_EMPR")).toInteger(), 5);
    EXPECT_TRUE(btn.ExistenNotas());
    // The glyph shows whether the record has a note: NOTASB with one, NOTAS without.
    EXPECT_EQ(btn.Glyph(), QStringLiteral("NOTASB"));
    EXPECT_EQ(btn.LeerNota(), QStringLiteral("Tarifa 'especial'"));

    btn.OnEjecutarDialogo = [](TFrmZNotas& dlg) {
        EXPECT_EQ(dlg.memNotas->toPlainText(), QStringLiteral("Tarifa 'especial'"));
        // Accepting an emptied editor deletes the row and does not store a blank note.
        dlg.memNotas->clear();
        return true;
    };
    btn.click();
    EXPECT_TRUE(notas.rows.isEmpty());
    EXPECT_EQ(btn.Glyph(), QStringLiteral("NOTAS"));
    EXPECT_TRUE(dialogs.calls.isEmpty());

    // A record not stored yet has no key: the user is told, nothing is sent.
    l.ds.Append();
    // The count of updates sent so far is kept, so the check below proves that the click sent
    // nothing.
    const int before = notas.applies;
    btn.OnEjecutarDialogo = [](TFrmZNotas&) { ADD_FAILURE() << "no editor for an unsaved record"; return false; };
    btn.click();
    EXPECT_EQ(dialogs.Count(TDialogKind::Error), 1);
    EXPECT_EQ(notas.applies, before);
}

TEST(ZDatasetLog, RecordsWhatTheServerTookAndKeepsTheScreensHandlers) {
    TestApp();
    TScopedScriptedDialogs dialogs;
    TFakeProvider main;
    // The true in the last place marks COD_EMPR and COD_RANG as key columns, and the log builds
    // CLA_REGI from these two: "COD_EMPR=5;COD_RANG=1".
    main.fields = CamposPaquete({{"ACT_USUA", "string", 8}, {"COD_EMPR", "smallint", 0, true}, {"COD_RANG", "smallint", 0, true},
                                 {"NOM_ALOJ", "string", 60}, {"VAL_INIC", "float", 0}});
    main.rows = QCborArray{QCborArray{QStringLiteral("ADMIN"), 5, 1, QStringLiteral("Rango 1"), 1000.5}};
    TClientDataSet ds;
    ds.SetProvider(&main);
    ds.SetCommandText(QStringLiteral("SELECT * FROM NM_RANHO"));
    ds.Open();
    int screenPosts = 0;
    // The screen's handler is set before the log is attached. The log has to call it along with
    // its own work and give it back when disabled.
    ds.AfterPost = [&](TDataSet*) { ++screenPosts; };

    TTablaFalsa logds(CamposPaquete({{"ACT_USUA", "string", 8}, {"ACT_HORA", "datetime", 0}, {"ACT_ESTA", "string", 1},
                                     {"COD_EMPR", "smallint", 0}, {"COD_PROG", "string", 8}, {"NOM_TABL", "string", 30},
                                     {"TIP_OPER", "string", 1}, {"CLA_REGI", "string", 200}, {"TXT_CAMB", "memo", 0}}),
                      {"CLA_REGI", "TIP_OPER", "TXT_CAMB"});
    TZDatasetLog log;
    log.SetProveedor(&logds);
    log.Usuario = QStringLiteral("ANALISTA");
    log.Programa = QStringLiteral("ZNmRanho");
    log.SetDataset(&ds);
    log.SetEnabled(true);

    ds.Edit();
    ds.FieldByName(QStringLiteral("NOM_ALOJ"))->SetAsString(QStringLiteral("Hotel O'Hara"));
    // The user column changes from ADMIN to ANALISTA, but the logged text below names just
    // NOM_ALOJ.
    ds.FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(QStringLiteral("ANALISTA"));
    ds.Post();
    EXPECT_EQ(screenPosts, 1);
    EXPECT_TRUE(logds.rows.isEmpty());          // not yet on the server
    // An error limit of -1 means that the update is not stopped by a number of failed records. The
    // log row is written at this point, after the provider has taken the change, and not at Post.
    ds.ApplyUpdates(-1);
    ASSERT_EQ(logds.rows.size(), 1);
    EXPECT_EQ(logds.rows[0].value(QStringLiteral("TIP_OPER")).toString(), QStringLiteral("M"));
    EXPECT_EQ(logds.rows[0].value(QStringLiteral("CLA_REGI")).toString(), QStringLiteral("COD_EMPR=5;COD_RANG=1"));
    EXPECT_EQ(logds.rows[0].value(QStringLiteral("TXT_CAMB")).toString(), QStringLiteral("NOM_ALOJ: 'Rango 1' -> 'Hotel O'Hara'"));
    EXPECT_EQ(logds.rows[0].value(QStringLiteral("COD_EMPR")).toInteger(), 5);

    ds.Edit();
    ds.FieldByName(QStringLiteral("VAL_INIC"))->SetAsFloat(2);
    // A cancelled edit must leave no trace, so the kinds collected below go from M straight to A.
    ds.Cancel();
    ds.Append();
    ds.FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(5);
    ds.FieldByName(QStringLiteral("COD_RANG"))->SetAsInteger(2);
    ds.Post();
    ds.ApplyUpdates(-1);
    ds.Delete();
    ds.ApplyUpdates(-1);
    QStringList kinds;
    for (const QCborMap& r : logds.rows) kinds << r.value(QStringLiteral("TIP_OPER")).toString();
    EXPECT_EQ(kinds, (QStringList{"M", "A", "B"}));
    // For a new record the old side is (nulo), and columns that were never given a value are left
    // out. A deletion is written the other way round, from the old value to (nulo).
    EXPECT_EQ(logds.rows[1].value(QStringLiteral("TXT_CAMB")).toString(),
              QStringLiteral("COD_EMPR: (nulo) -> '5'\nCOD_RANG: (nulo) -> '2'"));
    EXPECT_TRUE(logds.rows[2].value(QStringLiteral("TXT_CAMB")).toString().startsWith(QStringLiteral("COD_EMPR: '5' -> (nulo)")));

    log.SetEnabled(false);
    ds.Edit();
    ds.FieldByName(QStringLiteral("NOM_ALOJ"))->SetAsString(QStringLiteral("Otro"));
    ds.Post();
    ds.ApplyUpdates(-1);
    // The last edit was applied with the log disabled, so the table still has the three rows M, A
    // and B.
    EXPECT_EQ(logds.rows.size(), 3);
    // Three posts in total: the first edit, the appended record and the edit after disabling. The
    // cancelled edit and the deletion do not raise AfterPost.
    EXPECT_EQ(screenPosts, 3);                  // the screen's handler is back
    EXPECT_TRUE(dialogs.calls.isEmpty());
}

TEST(AdjButton, AttachmentsFollowTheRights) {
    TestApp();
    TScopedScriptedDialogs dialogs;
    TLineas l;
    TTablaFalsa adjun(CamposPaquete({{"ACT_USUA", "string", 8}, {"ACT_HORA", "datetime", 0}, {"ACT_ESTA", "string", 1},
                                     {"COD_EMPR", "smallint", 0}, {"ADJ_GUID", "string", 36}, {"RMT_ADJU", "integer", 0},
                                     {"NOM_ARCH", "string", 150}, {"ARC_ADJU", "blob", 0}}),
                      {"ADJ_GUID", "RMT_ADJU"});
    QTemporaryDir dir;
    const QString src = dir.filePath(QStringLiteral("tarifas 2024.txt"));
    {
        QFile f(src);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("valor\x00binario", 13);
    }
    TAdjButton btn;
    btn.SetProveedor(&adjun);
    btn.SetDataSource(&l.src);
    // The right is checked before anything is written, so the record does not even get an
    // identifier.
    EXPECT_THROW(btn.Agregar(src), Exception);                 // no add right
    EXPECT_TRUE(btn.Identificador().isEmpty());

    btn.PuedeAgregar = true;
    // The first attachment creates the identifier, stores it in ADJ_GUID and posts the record, so
    // the dataset is browsing again. The second one reuses it, and the same file becomes a
    // separate entry with sequence 2.
    btn.Agregar(src);
    btn.Agregar(src);
    const QString id = btn.Identificador();
    EXPECT_EQ(id.size(), 36);                                 // the record got its identifier
    EXPECT_EQ(l.ds.State(), dsBrowse);
    const auto list = btn.Listar();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].nombre, QStringLiteral("tarifas 2024.txt"));
    EXPECT_EQ(list[1].secuencia, 2);

    const QString out = dir.filePath(QStringLiteral("copia.bin"));
    // Attachments are addressed by their sequence number, not by their place in the list: 2 is the
    // entry at index 1.
    btn.Guardar(2, out);
    QFile copy(out);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("valor\x00binario", 13));

    EXPECT_THROW(btn.Eliminar(1), Exception);                 // no delete right
    btn.PuedeBorrar = true;
    btn.Eliminar(1);
    ASSERT_EQ(btn.Listar().size(), 1);
    // The remaining attachment keeps number 2, as deleting does not renumber the others.
    EXPECT_EQ(btn.Listar()[0].secuencia, 2);

    btn.PuedeAgregar = true;
    // The add right alone is not enough for a record in insert mode. The earlier calls worked on a
    // stored record, so this right played no part there.
    btn.PuedeInsertar = false;
    l.ds.Append();
    EXPECT_THROW(btn.Agregar(src), Exception);                // a record being inserted needs the insert right
}

TEST(DlgDigiflags, EditsTheFlagsOfTheProgram) {
    TestApp();
    TScopedScriptedDialogs dialogs;
    TTablaFalsa ddigi(CamposPaquete({{"ACT_USUA", "string", 8}, {"ACT_HORA", "datetime", 0}, {"ACT_ESTA", "string", 1},
                                     {"COD_PROG", "fixedchar", 8}, {"COD_VARI", "string", 20}, {"NOM_VARI", "string", 60},
                                     {"VAL_VARI", "string", 1}}),
                      {"COD_PROG", "COD_VARI"});
    // Builds one row of the flags table. The values are the letters S and N, which the dialog
    // turns into true and false.
    auto row = [](const char* var, const char* val) {
        QCborMap m;
        m[QStringLiteral("COD_PROG")] = QStringLiteral("ZNmRanho");
        m[QStringLiteral("COD_VARI")] = QString::fromLatin1(var);
        m[QStringLiteral("NOM_VARI")] = QStringLiteral("Variable ") + QString::fromLatin1(var);
        m[QStringLiteral("VAL_VARI")] = QString::fromLatin1(val);
        return m;
    };
    ddigi.rows = {row("COPIA", "S"), row("OCULTA", "N"), row("REDONDEO", "N")};
    // OCULTA is left out of the requested names, so the dialog loads two of the three rows. The
    // program name is given in lower case and must still match ZNmRanho.
    TDlgDigiflags dlg(nullptr, &ddigi, {"COPIA", "REDONDEO"}, QStringLiteral("znmranho"));
    ASSERT_TRUE(dlg.Cargar());
    ASSERT_EQ(dlg.Count(), 2);
    EXPECT_EQ(dlg.Variable(0), QStringLiteral("COPIA"));
    EXPECT_TRUE(dlg.Valor(0));
    EXPECT_FALSE(dlg.Valor(1));
    // Index 1 in the dialog is REDONDEO, which is rows[2] in the table because OCULTA lies between
    // them.
    dlg.SetValor(1, true);
    ASSERT_TRUE(dlg.Guardar());
    EXPECT_EQ(ddigi.rows[2].value(QStringLiteral("VAL_VARI")).toString(), QStringLiteral("S"));
    EXPECT_EQ(ddigi.rows[0].value(QStringLiteral("VAL_VARI")).toString(), QStringLiteral("S"));
    // The flag that was not requested must keep its value: saving touches just what the dialog
    // loaded.
    EXPECT_EQ(ddigi.rows[1].value(QStringLiteral("VAL_VARI")).toString(), QStringLiteral("N"));
    EXPECT_TRUE(dialogs.calls.isEmpty());
}
