// The master form's query tools against the in-process server: saved
// queries from files, the audit date filter, group delete and update with
// their logs. Rows of the tests are ranges 70 and up of company 3.
#include "TestSupport.h"
#include "FormaPrueba.h"
#include "Format.h"
#include "Paths.h"
#include "UGnUpdate.h"

#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTableWidget>
#include <QPushButton>

namespace {

// Drives the form's query tools through their click handlers and checks the result on three sides:
// the scripted dialogs, the dataset datos.Qry, and the newest GN_LOGBO row read back from the
// server. A test opens the form with AbrirEn, creates its rows with Rangos, scripts the update
// dialog with Valores where one is needed, and then clicks. The form, its connection, the dialogs
// and the rights letters are shared state, so scripted answers go in before the click and the
// dialog record is cleared between steps. Servidor().alterar can turn an answer into a refusal
// after the server has already done the work.
class ConsultasTest : public FormaTest {
protected:
    // The rows are deleted first because the delete travels over the form's own connection, which
    // has to exist still. Without a form there is no connection to use, and the step is skipped.
    void TearDown() override {
        if (forma) Limpiar();
        FormaTest::TearDown();
    }
    // Opens the form, picks the company in the combo and runs the change handler explicitly. The
    // dialog record is emptied last, so calls.first() in a test is the first dialog after opening.
    // EXPECT is used instead of ASSERT because gtest's ASSERT macros return without a value and do
    // not compile in a function that returns one.
    TFrmPrueba& AbrirEn(const char* empresa, const QString& usuario = Q("admin"), const QString& tipo = Q("1DSSSSSSSSS")) {
        TFrmPrueba& f = Abrir(usuario, tipo);
        EXPECT_TRUE(Child<TZrCmbCodigo>(f, "cmbEmpresa")->SelectCode(Q(empresa)));
        f.Ejecutar([&] { f.cmbEmpresaChange(); });
        dialogs->Clear();
        return f;
    }
    // Sets three columns only. Company and SEC_RANG are left to the dataset's own handling; the
    // refused insert at the end of these tests shows them arriving as 3 and 1. datos.Qry must be
    // open.
    void Insertar(int codigo, const QString& nombre) {
        datos.Qry.Append();
        datos.Qry.FieldByName(Q("COD_RANG"))->SetAsInteger(codigo);
        datos.Qry.FieldByName(Q("NOM_ALOJ"))->SetAsString(nombre);
        datos.Qry.FieldByName(Q("VAL_INIC"))->SetAsFloat(1000);
        datos.Qry.Post();
    }
    // Opens the list with a condition no row meets, so the inserts start from an empty open
    // dataset, then reads the rows back so the test works on what the server stored. Both ends are
    // included: Rangos(70, 72) makes three rows.
    void Rangos(int desde, int hasta) {
        Consultar(*forma, Q(" AND 1=0"));
        for (int c = desde; c <= hasta; ++c) Insertar(c, Q("Prueba %1").arg(c));
        Seleccion();
    }
    void Seleccion() { Consultar(*forma, Q(" AND COD_RANG >= 70")); }
    // A statement straight to the server, as another user would send it.
    int Sql(const QString& sentencia) {
        // Three arguments: the list of statements, an empty value, and a text that comes back
        // holding the server's message, which is why the altered answers below write to args[2]. A
        // result of 0 is success and 1 a refusal.
        QVariantList args{QVariant(QVariantList{sentencia}), QVariant(), QString()};
        return forma->DCOMCnction->AppServer().Call(Q("EjecutarSQL"), args).toInt();
    }
    // Returns the newest log row as six values in SELECT order: 0 the row's number, 1 the type, 2
    // the user, 3 the table, 4 the statement, 5 the date. With an empty log the list is empty, so
    // callers using value(n) get a null value while at(n) would assert.
    QVariantList UltimoLog() {
        SClientDataSet& t = *forma->CdsTemporal;
        // This dataset belongs to the form, so it is closed both before its statement is replaced
        // and after reading.
        t.Close();
        t.SetCommandText(Q("SELECT RMT_LOGB, LOG_TIPO, LOG_USUA, LOG_TABL, LOG_REGI, LOG_FECH FROM GN_LOGBO ORDER BY RMT_LOGB DESC"));
        t.Open();
        QVariantList r;
        if (!t.IsEmpty())
            for (int i = 0; i < t.FieldCount(); ++i) r << t.Fields()[i]->Value();
        t.Close();
        return r;
    }
    void Limpiar() {
        // The group delete test leaves this letter at N, so it is put back before the rows are
        // removed.
        gStPermBorrar = Q("S");
        // There is no company in the condition: rows with code 70 or higher go from every company,
        // so a test must not keep fixed data in that range.
        Sql(Q("DELETE NM_RANHO WHERE COD_RANG >= 70"));
    }
    // Scripts the group update dialog: the values by column, then "Si".
    void Valores(QMap<QString, QString> valores) {
        // The map is captured by value because the handler runs later, when the form opens the
        // dialog and the argument of Valores is gone.
        forma->OnEjecutarDialogo = [valores](QDialog& d) {
            auto* u = qobject_cast<TFrmGnUpdate*>(&d);
            // Another dialog is answered as cancelled, so a click that opens the wrong one changes
            // nothing.
            if (!u) return int(QDialog::Rejected);
            for (int fila = 0; fila < u->StrngGrdUpdate->rowCount(); ++fila) {
                // Column 1 of the grid holds the database column's name and column 3 the new
                // value. A name that is not in the grid is passed over silently.
                const QString campo = u->StrngGrdUpdate->item(fila, 1)->text();
                if (valores.contains(campo)) u->StrngGrdUpdate->item(fila, 3)->setText(valores.value(campo));
            }
            u->SpeedButton1->click();
            // Returns what the button's handler left in the dialog. If the dialog does not accept
            // the values, its result stays Rejected and the form sees a cancel.
            return u->result();
        };
    }
    // Walks the whole dataset and leaves the cursor at the end, so a test that depends on the
    // current row has to position it again.
    QStringList Columna(const char* nombre) {
        QStringList r;
        for (datos.Qry.First(); !datos.Qry.Eof(); datos.Qry.Next()) r << datos.Qry.FieldByName(Q(nombre))->AsString();
        return r;
    }
};

// A failed ASSERT leaves only this helper, not the test that called it. The file is closed, and so
// flushed, when f goes out of scope, before the form reads it.
void Escribir(const QString& ruta, const QByteArray& texto) {
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(texto);
}

TEST_F(ConsultasTest, SavedQueriesFromTheScreensFolder) {
    TFrmPrueba& f = AbrirEn("1");
    EXPECT_TRUE(Child<QToolButton>(f, "TBtnFiltro")->isEnabled());
    const QString carpeta = ClientPath(Q("c:\\Zuldar\\Consultas\\TFrmPrueba"));
    // Removes what an earlier run may have left, so the first click really meets a folder that
    // does not exist.
    QDir(carpeta).removeRecursively();
    f.TBtnFiltroClick();
    EXPECT_TRUE(Child<QMenu>(f, "PpFiltro")->actions().isEmpty());   // no folder, no entries

    ASSERT_TRUE(QDir().mkpath(carpeta));
    // An operator may open the value: "=<3" becomes COD_RANG<3. A text with % becomes a like, the
    // date line still holding its yyyy/mm/dd pattern adds no condition, and the run of spaces
    // before DESC shrinks to one.
    Escribir(carpeta + Q("/tarifas caras.zqb"),
             "[SQL]\r\nCOD_RANG=<3\r\nNOM_ALOJ=Tarifa%\r\nFEC_INIC=yyyy/mm/dd\r\n[ORDER]\r\n1=COD_RANG   DESC\r\n");
    // The same column twice in one file; range 3 meets both lines, =3 and >2.
    Escribir(carpeta + Q("/A & B.zqb"), "[SQL]\r\nCOD_RANG=3\r\nCOD_RANG=>2\r\n");
    Escribir(carpeta + Q("/Mala.ZQB"), "[SQL]\r\nCOD_RANG=1 OR 1=1\r\n");
    Escribir(carpeta + Q("/notas.txt"), "[SQL]\r\n");
    f.TBtnFiltroClick();
    f.PpFiltroPopup();
    QStringList nombres;
    for (QAction* a : Child<QMenu>(f, "PpFiltro")->actions()) nombres << a->text();
    // The .ZQB file in capitals is listed and the .txt is not. The ampersand is doubled because Qt
    // takes a single one in an action's text as the mark of a shortcut letter.
    EXPECT_EQ(nombres, (QStringList{Q("A && B"), Q("Mala"), Q("tarifas caras")}));

    // Entries are picked by their place in the list above: 0 is "A && B", 1 is "Mala", 2 is
    // "tarifas caras".
    Child<QMenu>(f, "PpFiltro")->actions().at(2)->trigger();
    EXPECT_TRUE(Errores().isEmpty()) << Errores().join(QLatin1Char('|')).toStdString();
    // Only the end of the statement is compared: the company condition stays in front and the
    // file's conditions and order follow it.
    EXPECT_TRUE(datos.Qry.CommandText().endsWith(
        Q(" COD_EMPR = 1 AND COD_RANG<3 and NOM_ALOJ like 'Tarifa%' ORDER BY COD_RANG DESC")))
        << datos.Qry.CommandText().toStdString();
    EXPECT_EQ(Columna("COD_RANG"), (QStringList{Q("2"), Q("1")}));

    // "&" in the name: the right file.
    Child<QMenu>(f, "PpFiltro")->actions().at(0)->trigger();
    EXPECT_EQ(Columna("NOM_ALOJ"), QStringList{Q("Tarifa sin líneas")});

    // A refused line: the message, and the list stays closed.
    Child<QMenu>(f, "PpFiltro")->actions().at(1)->trigger();
    ASSERT_EQ(Errores().size(), 1);
    EXPECT_TRUE(Errores().first().contains(Q("no es un número"))) << Errores().first().toStdString();
    EXPECT_FALSE(datos.Qry.Active());
}

TEST_F(ConsultasTest, AuditDateFilter) {
    TFrmPrueba& f = AbrirEn("1");
    auto* inicio = Child<QFrame>(f, "PnlFecFilt")->findChild<QLineEdit*>(Q("EdtFecIfil"));
    auto* fin = Child<QFrame>(f, "PnlFecFilt")->findChild<QLineEdit*>(Q("EdtFecFfil"));
    auto* boton = Child<QFrame>(f, "PnlFecFilt")->findChild<QToolButton*>(Q("SpFecFiltr"));
    ASSERT_TRUE(inicio && fin && boton);
    // Two boxes of 87 and a button, with gaps of 3: 2 + 87 + 3 = 92 and 92 + 87 + 3 = 182. Ten
    // characters hold a date such as 01/01/2024.
    EXPECT_EQ(inicio->geometry(), QRect(2, 2, 87, 22));
    EXPECT_EQ(fin->geometry(), QRect(92, 2, 87, 22));
    EXPECT_EQ(boton->geometry(), QRect(182, 2, 23, 22));
    EXPECT_EQ(inicio->maxLength(), 10);

    // Opening the filter moves its panel from PnlMenu into Panel2. isVisibleTo is asked instead of
    // isVisible because it does not depend on the form itself being on screen.
    f.SpFiltroFechaClick();
    EXPECT_EQ(Child<QFrame>(f, "PnlFecFilt")->parentWidget(), Child<QFrame>(f, "Panel2"));
    EXPECT_EQ(Child<QFrame>(f, "PnlFecFilt")->pos(), QPoint(456, 0));
    EXPECT_TRUE(Child<QFrame>(f, "PnlFecFilt")->isVisibleTo(Child<QFrame>(f, "Panel2")));
    // It lies over the grid's header: what is under it must not show through.
    EXPECT_TRUE(Child<QFrame>(f, "PnlFecFilt")->autoFillBackground());
    EXPECT_EQ(inicio->text(), DateToStr(Date()));

    // Keys: digits and the separator only.
    inicio->clear();
    for (const char* k : {"9", "a", "9", "/", " ", "9"}) {
        // The key code is 0 and only the text is set, so the filter has to decide by the character
        // typed. The letter and the space are dropped, which leaves 99/9.
        QKeyEvent e(QEvent::KeyPress, 0, Qt::NoModifier, Q(k));
        QApplication::sendEvent(inicio, &e);
    }
    EXPECT_EQ(inicio->text(), Q("99/9"));
    // Ctrl+A is the box's select-all, not a refused letter.
    inicio->deselect();
    // Ctrl+A carries the control character 0x01 as its text, which is neither a digit nor a
    // separator. A filter looking at the text alone would swallow it and nothing would be
    // selected.
    QKeyEvent todo(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QString(QChar(0x01)));
    QApplication::sendEvent(inicio, &todo);
    EXPECT_EQ(inicio->selectedText(), Q("99/9"));
    // Leaving a box with no date, and applying with one.
    QFocusEvent salida(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(inicio, &salida);
    // Leaving a box says "Válido" with a capital and applying says "válido" in small letters: two
    // separate messages, compared exactly.
    EXPECT_EQ(Errores(), QStringList{Q("Formato de Fecha no Válido")});
    dialogs->Clear();
    struct Caso { const char* desde; const char* hasta; const char* error; };
    // One fault in each case: a start that is no date, an end that does not exist in the calendar
    // (31 February), and a start one day after the end, read as day/month.
    const Caso casos[] = {
        {"99/9", "01/01/2024", "Formato de Fecha no válido"},
        {"01/01/2024", "31/02/2024", "Formato de Fecha no válido"},
        {"02/01/2024", "01/01/2024", "Fechas de Auditoria inconsistentes: La fecha inicial no puede ser mayor a la final"},
    };
    for (const Caso& c : casos) {
        inicio->setText(Q(c.desde));
        fin->setText(Q(c.hasta));
        boton->click();
        EXPECT_EQ(Errores(), QStringList{Q(c.error)});
        // After a refusal the panel stays open, so the user can correct the dates.
        EXPECT_TRUE(Child<QFrame>(f, "PnlFecFilt")->isVisibleTo(Child<QFrame>(f, "Panel2")));
        dialogs->Clear();
    }

    // The rows changed today, company 1, ranges only (the remembered condition).
    inicio->setText(DateToStr(Date()));
    fin->setText(DateToStr(Date()));
    boton->click();
    EXPECT_TRUE(Errores().isEmpty()) << Errores().join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(Child<QFrame>(f, "PnlFecFilt")->isVisibleTo(Child<QFrame>(f, "PnlMenu")));
    // A successful filter hides the panel and hands it back to PnlMenu, where the next opening
    // takes it from.
    EXPECT_EQ(Child<QFrame>(f, "PnlFecFilt")->parentWidget(), Child<QFrame>(f, "PnlMenu"));
    EXPECT_TRUE(datos.Qry.CommandText().contains(Q("COD_EMPR = :P_COD_EMPR AND ACT_HORA >= :PDT_ACT_HORA_INIC AND "
                                                  "ACT_HORA < :PDT_ACT_HORA_FINA ORDER BY ACT_HORA")));
    // The end is sent as the following midnight and compared with "<". For an end of 05/03 the
    // limit is 06/03 00:00, so a change at 23:59 on the 5th is still found.
    EXPECT_EQ(datos.Qry.ParamByName(Q("PDT_ACT_HORA_FINA")).AsDateTime().Value(), Date().Value() + 1);
    EXPECT_GE(datos.Qry.RecordCount(), 3);
    for (const QString& e : Columna("COD_EMPR")) EXPECT_EQ(e, Q("1"));
    for (const QString& s : Columna("SEC_RANG")) EXPECT_EQ(s, Q("1"));

    // A parameter of the remembered statement keeps its value.
    datos.Qry.Close();
    datos.Qry.SetCommandText(Q("SELECT * FROM NM_RANHO WHERE COD_RANG = :P_COD_RANG AND COD_EMPR = 1"));
    datos.Qry.ParamByName(Q("P_COD_RANG")).SetAsSmallInt(2);
    // The filter builds on this remembered statement, so it is set to the same text as the
    // dataset's. The value 2 lives in the dataset's parameter and has to survive the rebuild.
    f.gStSqlBase = datos.Qry.CommandText();
    f.SpFiltroFechaClick();
    boton->click();
    EXPECT_TRUE(Errores().isEmpty()) << Errores().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(datos.Qry.ParamByName(Q("P_COD_RANG")).AsInteger(), 2);
    EXPECT_EQ(datos.Qry.RecordCount(), 4);   // the range and its three lines
    for (const QString& c : Columna("COD_RANG")) EXPECT_EQ(c, Q("2"));
}

TEST_F(ConsultasTest, GroupUpdateOfTheSelectionWithItsLog) {
    TFrmPrueba& f = AbrirEn("3");
    // Step 12.7: the structure without audit, company and hidden suite columns.
    QStringList campos;
    for (const TCampoUpdate& c : f.Lista) campos << c.Campo;
    EXPECT_EQ(campos, (QStringList{Q("COD_RANG"), Q("SEC_RANG"), Q("NOM_ALOJ"), Q("VAL_INIC"), Q("FEC_INIC"), Q("FEC_FINA")}));
    Rangos(70, 71);
    ASSERT_EQ(datos.Qry.RecordCount(), 2);

    // The quote in the name has to arrive doubled, as 'O''HARA', while the number goes unquoted
    // with a decimal point.
    Valores({{Q("VAL_INIC"), Q("1234.5")}, {Q("NOM_ALOJ"), Q("O'HARA")}});
    // Answers the confirmation question. Without a scripted Yes the click would stop there.
    dialogs->Push(true);
    f.Ejecutar([&] { f.LogGeneral2Click(); });
    EXPECT_TRUE(Errores().isEmpty()) << Errores().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(dialogs->calls.first().text, Q("Realmente Desea Actualizar Toda La Selección?"));
    // The rows changed on the server behind the dataset's back, so the list is closed instead of
    // showing old values; Seleccion below reads them again.
    EXPECT_FALSE(datos.Qry.Active());
    const QVariantList log = UltimoLog();
    ASSERT_EQ(log.size(), 6);
    EXPECT_EQ(log.at(1).toString(), Q("E"));
    EXPECT_EQ(log.at(2).toString().trimmed(), Q("admin"));
    EXPECT_EQ(log.at(3).toString(), Q("NM_RANHO"));
    EXPECT_TRUE(log.at(4).toString().startsWith(Q("Update NM_RANHO set  NOM_ALOJ = 'O''HARA',  VAL_INIC = 1234.5, "
                                                  "ACT_USUA = :PST_COD_USUA")))
        << log.at(4).toString().toStdString();
    Seleccion();
    EXPECT_EQ(Columna("NOM_ALOJ"), (QStringList{Q("O'HARA"), Q("O'HARA")}));
    EXPECT_EQ(Columna("VAL_INIC"), (QStringList{Q("1234.5"), Q("1234.5")}));
    EXPECT_EQ(Columna("ACT_ESTA"), (QStringList{Q("M"), Q("M")}));

    // The server's refusal, wrapped twice. The answer is changed after the
    // server ran and logged the statement: the client writes no row of its own.
    Servidor().alterar = [](const TRpcRequest& q, TRpcResponse& r) {
        // Other calls pass unchanged, so reading the log and the selection still works while the
        // hook is in place.
        if (q.call != QLatin1String("EjecutarSQL")) return;
        r.result = 1;
        r.args[2] = Q("Sin permiso de actualización en grupo.");
    };
    Valores({{Q("VAL_INIC"), Q("1")}});
    dialogs->Push(true);
    f.Ejecutar([&] { f.LogGeneral2Click(); });
    EXPECT_EQ(Errores(), QStringList{Q("No fue posible actualizar la selección: \rError al actualizar los Registros "
                                       "seleccionados: \rSin permiso de actualización en grupo.")});
    // Exactly one more log row than before, the one the server wrote. A second row from the client
    // would make the difference 2.
    EXPECT_EQ(UltimoLog().value(0).toLongLong(), log.value(0).toLongLong() + 1);
    // Taken off before going on, or every later statement would look refused.
    Servidor().alterar = nullptr;
    dialogs->Clear();

    // No modify right: the message only.
    gStPermModificar = Q("N");
    f.LogGeneral2Click();
    f.LogRegistro2Click();
    // The complete list of dialogs is compared: one message for each click and no question before
    // it.
    EXPECT_EQ(dialogs->Texts(), (QStringList{Q("Usuario No Tiene Permiso De Actualización en Grupo"),
                                             Q("Usuario No Tiene Permiso De Actualización en Grupo")}));
    EXPECT_EQ(dialogs->calls.first().kind, TDialogKind::Warning);
}

TEST_F(ConsultasTest, GroupDeleteOfTheSelectionSendsItsParameters) {
    TFrmPrueba& f = AbrirEn("3");
    Rangos(70, 72);
    // A selection made with a parameter: the delete carries its value.
    datos.Qry.Close();
    // Keeps the remembered statement up to the marker 1=0 and puts the parameter's condition in
    // its place. The marker has to be there: without it indexOf gives -1, and left(-1) returns the
    // whole text.
    datos.Qry.SetCommandText(f.gStSqlBase.left(f.gStSqlBase.indexOf(Q("1=0"))) + Q("COD_RANG = :P_COD_RANG"));
    datos.Qry.ParamByName(Q("P_COD_RANG")).SetAsSmallInt(71);
    datos.Qry.Open();
    ASSERT_EQ(datos.Qry.RecordCount(), 1);
    dialogs->Push(true);
    f.Ejecutar([&] { f.LogGeneral1Click(); });
    EXPECT_TRUE(Errores().isEmpty()) << Errores().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(dialogs->calls.first().kind, TDialogKind::YesNo);
    EXPECT_EQ(dialogs->calls.first().text, Q("Realmente Desea Borrar Toda La Selección?"));
    EXPECT_FALSE(datos.Qry.Active());
    const QVariantList log = UltimoLog();
    EXPECT_EQ(log.value(1).toString(), Q("D"));
    EXPECT_EQ(log.value(3).toString(), Q("NM_RANHO"));
    // The statement is logged with the selection's own condition, starting with SEC_RANG = 1.
    EXPECT_TRUE(log.value(4).toString().startsWith(Q("DELETE \r\nNM_RANHO WHERE SEC_RANG = 1"))) << log.value(4).toString().toStdString();
    Seleccion();
    EXPECT_EQ(Columna("COD_RANG"), (QStringList{Q("70"), Q("72")}));

    // A parameter without a value is refused before anything is sent.
    datos.Qry.Close();
    // Drops the 71 used above, so the statement set next has a parameter with no value.
    datos.Qry.ParamByName(Q("P_COD_RANG")).Clear();
    datos.Qry.SetCommandText(f.gStSqlBase.left(f.gStSqlBase.indexOf(Q("1=0"))) + Q("COD_RANG = :P_COD_RANG"));
    dialogs->Clear();
    dialogs->Push(true);
    // Empties the list of calls, so the check below sees only what this click sent.
    Servidor().llamadas.clear();
    f.Ejecutar([&] { f.LogGeneral1Click(); });
    ASSERT_EQ(Errores().size(), 1);
    EXPECT_TRUE(Errores().first().contains(Q("P_COD_RANG"))) << Errores().first().toStdString();
    EXPECT_FALSE(Servidor().llamadas.contains(Q("EjecutarSQL")));

    // The server refuses (the answer changed after it ran): its message, no
    // log row from the client, the list stays open.
    Seleccion();
    Servidor().alterar = [](const TRpcRequest& q, TRpcResponse& r) {
        if (q.call != QLatin1String("EjecutarSQL")) return;
        r.result = 1;
        r.args[2] = Q("Existen datos en el detalle, no puede eliminar el registro.");
    };
    dialogs->Clear();
    dialogs->Push(true);
    f.Ejecutar([&] { f.LogGeneral1Click(); });
    EXPECT_EQ(Errores(), QStringList{Q("Error al borrar los Registros seleccionados: \rExisten datos en el detalle, no "
                                       "puede eliminar el registro.")});
    // One row more than after the first delete: the attempt with the empty parameter logged
    // nothing, and the refused one was logged by the server alone.
    EXPECT_EQ(UltimoLog().value(0).toLongLong(), log.value(0).toLongLong() + 1);
    EXPECT_TRUE(datos.Qry.Active());
    Servidor().alterar = nullptr;

    // No answer Yes, nothing happens; no delete right, the message.
    dialogs->Clear();
    // No answer is scripted after Clear, so the question is not confirmed, and the emptied call
    // list must stay without a statement.
    Servidor().llamadas.clear();
    f.LogGeneral1Click();
    EXPECT_FALSE(Servidor().llamadas.contains(Q("EjecutarSQL")));
    gStPermBorrar = Q("N");
    dialogs->Clear();
    f.LogGeneral1Click();
    f.LogRegistro1Click();
    EXPECT_EQ(dialogs->Texts(), (QStringList{Q("Usuario No Tiene Permiso De Borrado"), Q("Usuario No Tiene Permiso De Borrado")}));
}

TEST_F(ConsultasTest, RecordLogDeleteGoesRowByRowAndStopsAtARefusal) {
    TFrmPrueba& f = AbrirEn("3");
    Rangos(70, 74);
    datos.Qry.First();
    datos.Qry.MoveBy(2);   // started on the third row, still every row
    // The row by row delete asks once for the group and once for each row, so a standing Yes
    // replaces scripted answers: 1 + 5 = 6 questions for rows 70 to 74.
    dialogs->fallbackAnswer = true;
    f.Ejecutar([&] { f.LogRegistro1Click(); });
    EXPECT_TRUE(Errores().isEmpty()) << Errores().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(dialogs->calls.first().text, Q("Realmente Desea Borrar Toda La Selección ?"));
    EXPECT_EQ(dialogs->Count(TDialogKind::OkCancel), 6);   // the group question, then each row's
    EXPECT_EQ(datos.propiosBorrados, 5);
    EXPECT_TRUE(datos.Qry.IsEmpty());
    // The empty local list is not enough; a fresh read shows that the server lost the five rows
    // too.
    Seleccion();
    EXPECT_TRUE(datos.Qry.IsEmpty());

    // Another user deletes the second row meanwhile: the loop stops there,
    // that row comes back and nothing stays in the change log.
    for (bool conManejador : {false, true}) {
        SCOPED_TRACE(conManejador);
        Rangos(70, 72);
        // Both ways a refusal can surface: through the dataset's reconcile handler, or as a plain
        // error when there is none.
        datos.Qry.OnReconcileError = conManejador ? &SClientDataSet::HandleReconcileError : nullptr;
        // Deleted straight on the server while datos.Qry still lists row 71, so the form's own
        // delete of it finds nothing.
        ASSERT_EQ(Sql(Q("DELETE NM_RANHO WHERE COD_EMPR = 3 AND COD_RANG = 71")), 0);
        datos.Qry.First();
        dialogs->Clear();
        f.Ejecutar([&] { f.LogRegistro1Click(); });
        // Row 70 was deleted, 71 came back after the refusal, and 72 was not reached.
        EXPECT_EQ(Columna("COD_RANG"), (QStringList{Q("71"), Q("72")}));
        EXPECT_EQ(datos.Qry.ChangeCount(), 0);
        const QStringList errores = Errores();
        ASSERT_FALSE(errores.isEmpty());
        // With the handler, the row's refusal is shown first and the loop's own message comes
        // last. Without it, the last message is the refusal itself.
        EXPECT_TRUE(errores.last().contains(conManejador ? Q("el borrado en grupo se detuvo") : Q("modificado o eliminado")))
            << errores.join(QLatin1Char('|')).toStdString();
        Seleccion();
        EXPECT_EQ(Columna("COD_RANG"), QStringList{Q("72")});
        // Row 72 is still in the table and would clash with the rows the second pass inserts.
        Limpiar();
    }
    datos.Qry.OnReconcileError = nullptr;
}

TEST_F(ConsultasTest, RecordLogUpdateSetsEveryRowAndStopsAtARefusal) {
    TFrmPrueba& f = AbrirEn("3");
    Rangos(70, 71);
    Valores({{Q("NOM_ALOJ"), Q("HOTEL SOL")}, {Q("VAL_INIC"), Q("99.5")}});
    // One answer is enough here: unlike the delete, the update asks for the whole group and not
    // for each row.
    dialogs->Push(true);
    f.Ejecutar([&] { f.LogRegistro2Click(); });
    EXPECT_TRUE(Errores().isEmpty()) << Errores().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(dialogs->calls.first().text, Q("Realmente Desea Actualizar Toda La Selección?"));
    EXPECT_FALSE(datos.Qry.Active());
    Seleccion();
    EXPECT_EQ(Columna("NOM_ALOJ"), (QStringList{Q("HOTEL SOL"), Q("HOTEL SOL")}));
    EXPECT_EQ(Columna("VAL_INIC"), (QStringList{Q("99.5"), Q("99.5")}));

    // The second row is gone from the database: the update stops there and
    // puts that row back as it was read.
    ASSERT_EQ(Sql(Q("DELETE NM_RANHO WHERE COD_EMPR = 3 AND COD_RANG = 71")), 0);
    Valores({{Q("NOM_ALOJ"), Q("OTRO")}});
    dialogs->Clear();
    dialogs->Push(true);
    f.Ejecutar([&] { f.LogRegistro2Click(); });
    ASSERT_EQ(Errores().size(), 1);
    EXPECT_TRUE(Errores().first().contains(Q("modificado o eliminado"))) << Errores().first().toStdString();
    // Row 70 keeps its new name, already saved. Row 71 shows HOTEL SOL again although it no longer
    // exists on the server, because the list holds the values it had read.
    EXPECT_EQ(Columna("NOM_ALOJ"), (QStringList{Q("OTRO"), Q("HOTEL SOL")}));
    EXPECT_EQ(datos.Qry.ChangeCount(), 0);
}

TEST_F(ConsultasTest, GroupItemsFollowTheRightsLetters) {
    TFrmPrueba& f = AbrirEn("1", Q("analista"), Q("1CSSNSSNSNS"));
    // Letters 6 to 9 of "SSNSSNSNS": record update no, general update yes,
    // record delete no, general delete yes.
    EXPECT_FALSE(Child<QAction>(f, "LogRegistro2")->isVisible());
    EXPECT_TRUE(Child<QAction>(f, "LogGeneral2")->isVisible());
    EXPECT_FALSE(Child<QAction>(f, "LogRegistro1")->isVisible());
    EXPECT_TRUE(Child<QAction>(f, "LogGeneral1")->isVisible());
    EXPECT_TRUE(Child<QAction>(f, "LogGeneral1")->isEnabled());
    EXPECT_TRUE(Child<QAction>(f, "LogGeneral2")->isEnabled());
    EXPECT_TRUE(Child<TZSpeedButton>(f, "SpFiltroFecha")->isEnabled());
    // The first form is destroyed before the second opens, so f must not be used from here on.
    forma.reset();
    // The letters after "1C" are now SSSNSSSSS. The fourth is N where the first form had S, and
    // the query buttons follow it.
    AlterarLogin([](QCborArray& a, TRpcResponse&) { a[11] = Q("1CSSSNSSSSS"); });
    TFrmPrueba& sinConsulta = AbrirEn("1", Q("admin"), Q("1CSSSNSSSSS"));
    EXPECT_FALSE(Child<QToolButton>(sinConsulta, "TBtnFiltro")->isEnabled());
    EXPECT_FALSE(Child<TZSpeedButton>(sinConsulta, "SpFiltroFecha")->isEnabled());
}

} // namespace

// A change the server refuses is shown under the form's title, in the
// server's words, not under the dataset's name.
TEST_F(ConsultasTest, ARefusedChangeIsShownUnderTheFormsTitle) {
    TFrmPrueba& f = AbrirEn("3");
    datos.Qry.OnReconcileError = &SClientDataSet::HandleReconcileError;
    f.SetMainDataset(&datos.Qry);
    Rangos(70, 70);
    // Reopens the list empty, so row 70 is unknown to the dataset and the duplicate is found by
    // the server, not locally.
    Consultar(f, Q(" AND 1=0"));
    dialogs->Clear();
    f.Ejecutar([&] { Insertar(70, Q("Repetido")); });
    ASSERT_EQ(dialogs->Count(TDialogKind::Error), 1) << Errores().join(QLatin1Char('|')).toStdString();
    const auto& box = dialogs->calls.last();
    EXPECT_EQ(box.title, Q("Escala de alojamiento hotel"));
    EXPECT_EQ(box.text, Q("No se pudo insertar el registro: Ya existe un registro con Empresa 3, Código Rango 70, Secuencial Rango 1.\n"
                           "El cambio no se guardó."));
    // Discards the refused insert, so it is not left pending when the form is taken down.
    datos.Qry.CancelUpdates();
    datos.Qry.OnReconcileError = nullptr;
}
