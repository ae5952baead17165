// The rate scale screen end to end: the show sequence against the
// in-process server, the user's edits through the screen's own controls,
// and the dialogs answered by script.
#include "TestSupport.h"
#include "DNmRanho.h"
#include "ServidorEscalaPrueba.h"
#include "TZNavegador.h"
#include "TZRDBQbe.h"
#include "TZrCmbCodigo.h"
#include "TZrDivPol.h"
#include "TZuldarDBgrid.h"
#include "UActTari.h"
#include "UInputSelect.h"
#include "UNmRanho.h"
#include "ZRadioGroup.h"
#include "ZReport.h"
#include "TZSpeedButton.h"
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Drives the rate scale screen through its own buttons, grids and dialogs, then checks the outcome
// on screen and in the database table. SetUp logs in, fills the session globals and shows the form
// over a data module; each test then usually runs a query, acts on the screen and reads the result
// through M(), D() or plain SQL. Modal dialogs do not wait for a user: hooks installed beforehand
// answer them, and the messages shown gather in the scripted dialogs, which SinErrores and Errores
// read. Hooks and queued answers therefore have to be in place before the click that needs them.
class FrmNmRanhoTest : public TRateFixture {
protected:
    // The globals have to be complete before the form is shown, because showing it runs the
    // opening sequence that SecuenciaEjecutada reports on.
    void SetUp() override {
        TRateFixture::SetUp();
        // Errors of the screen reach the scripted dialogs through the error library.
        qputenv("ZULDAR_SUITE_DIR", QByteArray(ZOPERROR_DIR));
        // The reset goes before Conectar, which sets the user, company and program values that the
        // screen starts with.
        ResetSessionContext();
        SDCOMConnection menu;   // the host's log-in
        Conectar(menu);
        gStProtocolo = QStringLiteral("LOCAL");
        gStServidor = archivo;
        // The screen is given the token of the session opened by menu, as a host would hand it
        // over.
        gStSesion = menu.SessionToken();
        gStGuidPuente = QStringLiteral("{7B26D18C-7997-4934-8A98-2918F93AFC9F}");
        gStProgIdPuente = QStringLiteral("ZNmRanhoBD.ZNmRanho");
        gStCodUsua = QStringLiteral("admin");
        gStTipoUsua = QStringLiteral("1DSSSSSSSSS");
        gStAcercaDe1 = QStringLiteral("Zuldar");
        // Empty for most tests; a derived fixture fills condicion before calling this SetUp.
        gStCondicion = condicion;
        // The form works on a raw pointer to the data module, so the module is made first and, in
        // TearDown, destroyed after the form.
        dm = std::make_unique<TDtmNmRanho>();
        form = std::make_unique<TFrmNmRanho>(dm.get());
        dlg = std::make_unique<TFrmActTari>();
        form->SetDialogoTarifas(dlg.get());
        form->resize(1000, 700);
        form->show();
        ASSERT_TRUE(form->SecuenciaEjecutada());
        SinErrores();
    }
    // The option hook is set through a free function and is not owned by the form, so it is
    // cleared here; otherwise the answer of one test would still be in place for the next. The
    // base TearDown comes last, since it drops the server that the screen has been talking to.
    void TearDown() override {
        SetInputOptionSelectEjecutor(nullptr);
        dlg.reset();
        if (form) form->close();
        form.reset();
        dm.reset();
        TRateFixture::TearDown();
    }
    // Looks at everything recorded since the last Clear, so an early error is reported again by
    // later calls. Warnings do not count here, unlike in Errores.
    void SinErrores() {
        for (const auto& c : dialogs->calls)
            EXPECT_NE(c.kind, TDialogKind::Error) << c.text.toStdString();
    }
    // Texts of errors and warnings in the order shown. Comparing the whole list with one expected
    // text also proves that nothing else was reported.
    QStringList Errores() const {
        QStringList out;
        for (const auto& c : dialogs->calls)
            if (c.kind == TDialogKind::Error || c.kind == TDialogKind::Warning) out << c.text;
        return out;
    }
    // The QBE dialog, answered with one condition.
    void Consultar(const char* columna, TQbeOperador op, const QString& valor) {
        // The hook captures the arguments by reference, so it serves only the query started below;
        // each call of this helper installs a new one.
        Child<TZRDBQbe>(*form, "DBQbe1")->OnEjecutarDialogo = [&](TFrmZQbe& q) {
            EXPECT_TRUE(q.Asignar(QString::fromLatin1(columna), op, valor));
            return q.Aceptar();
        };
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(Child<TZRDBQbe>(*form, "DBQbe1")->Consultar());
    }
    // Ranges and lines share the table NM_RANHO: a range is the row with SEC_RANG 1, and its lines
    // are the rows from 2 upwards with the same COD_RANG.
    TDataSet& M() { return dm->QryNmRanho; }
    TDataSet& D() { return dm->QryNmRanhoDet; }
    // Writes to the dataset field directly, without passing through an edit control or grid cell.
    void Fijar(TDataSet& ds, const char* campo, const QVariant& v) { ds.FieldByName(QString::fromLatin1(campo))->SetValue(v); }
    QVariant Valor(TDataSet& ds, const char* campo) { return ds.FieldByName(QString::fromLatin1(campo))->Value(); }
    // Picks an option of the copy dialog (-1: cancels it).
    void ElegirCopia(int opcion) {
        // The option is captured by value because the hook runs later, when the copy button is
        // clicked. A negative option returns before the radio group is touched.
        SetInputOptionSelectEjecutor([opcion](QDialog& d) {
            if (opcion < 0) return int(QDialog::Rejected);
            d.findChild<TRadioGroup*>(QStringLiteral("rdgTipSele"))->SetItemIndex(opcion);
            return int(QDialog::Accepted);
        });
    }

    QString condicion;   // handed over by the host
    std::unique_ptr<TDtmNmRanho> dm;
    std::unique_ptr<TFrmNmRanho> form;
    std::unique_ptr<TFrmActTari> dlg;
};

// Started with a condition that names a range.
class FrmNmRanhoCondicionTest : public FrmNmRanhoTest {
protected:
    // The condition has to be set first: the base SetUp copies it to the session and shows the
    // form in the same call.
    void SetUp() override {
        condicion = QStringLiteral("AND COD_RANG = 1");
        FrmNmRanhoTest::SetUp();
    }
};

TEST_F(FrmNmRanhoTest, TypicalEditFromEmptyListToRateUpdate) {
    // The company is chosen and the list opens empty, the lines too.
    EXPECT_EQ(Child<TZrCmbCodigo>(*form, "cmbEmpresa")->SelectedCode(), QStringLiteral("1"));
    // Active and empty together mean that the query was opened and gave no rows, which a closed
    // dataset would not show.
    EXPECT_TRUE(M().Active() && M().IsEmpty());
    EXPECT_TRUE(D().Active() && D().IsEmpty());
    EXPECT_EQ(Child<QLabel>(*form, "lblNumReg")->text(), QStringLiteral("Registros Detalle: 0"));
    EXPECT_FALSE(Child<QPushButton>(*form, "btnActTarifas")->isEnabled());

    Consultar("COD_RANG", TQbeOperador::MayorIgual, QStringLiteral("1"));
    EXPECT_EQ(M().RecordCount(), 3);
    // The label counts the lines of the current range only: range 1 has 5, whereas the list holds
    // 3 ranges.
    EXPECT_EQ(Child<QLabel>(*form, "lblNumReg")->text(), QStringLiteral("Registros Detalle: 5"));
    EXPECT_TRUE(Child<QPushButton>(*form, "btnActTarifas")->isEnabled());

    // A new range with its defaults, stored at once.
    Child<TZNavegador>(*form, "ZNvgdrFrm")->BtnClick(nbInsert);
    EXPECT_EQ(M().State(), dsInsert);
    EXPECT_EQ(Valor(M(), "COD_EMPR").toInt(), 1);
    EXPECT_EQ(Valor(M(), "SEC_RANG").toInt(), 1);
    EXPECT_EQ(Valor(M(), "ACT_ESTA").toString(), QStringLiteral("A"));
    EXPECT_EQ(Valor(M(), "ACT_USUA").toString(), QStringLiteral("admin"));
    EXPECT_FALSE(Child<QPushButton>(*form, "btnActTarifas")->isEnabled());
    Fijar(M(), "COD_RANG", 50);
    Fijar(M(), "NOM_ALOJ", QStringLiteral("Tarifa temporada alta"));
    Fijar(M(), "VAL_INIC", 200000);
    Child<TZNavegador>(*form, "ZNvgdrFrm")->BtnClick(nbPost);
    SinErrores();
    EXPECT_EQ(Escalar(QStringLiteral("SELECT COUNT(*) FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 50")).toInt(), 1);

    // Lines 2 and 3, then one stored by someone else as 7: the next is 8.
    auto linea = [&](int esperado, int mpio, double valor) {
        // Each call inserts, checks the number and range the screen proposed, fills in the place
        // and value, and posts. The expected number is checked before posting, so it is the one
        // given at insert time.
        Child<TZNavegador>(*form, "ZNavegador1")->BtnClick(nbInsert);
        EXPECT_EQ(Valor(D(), "SEC_RANG").toInt(), esperado);
        EXPECT_EQ(Valor(D(), "COD_RANG").toInt(), 50);
        Fijar(D(), "TIP_CIUD", QStringLiteral("P"));
        Fijar(D(), "COD_PAIS", 170);
        Fijar(D(), "COD_DPTO", 5);
        Fijar(D(), "COD_MPIO", mpio);
        Fijar(D(), "VAL_ALOJ", valor);
        Child<TZNavegador>(*form, "ZNavegador1")->BtnClick(nbPost);
        SinErrores();
    };
    linea(2, 1, 100000);
    EXPECT_TRUE(Child<QPushButton>(*form, "btnActTarifas")->isEnabled());
    linea(3, 2, 200000);
    AgregarLinea(1, 50, 7, 170, 5, 4, 300000);
    linea(8, 21, 50000);
    EXPECT_EQ(Lineas(1, 50), 4);

    // 10 per cent on every line of the range.
    dlg->OnEjecutarDialogo = [](TFrmActTari& d) {
        // The dialog opens on the first option with no value, so the test has to choose both.
        // Index 1 is the percentage.
        EXPECT_EQ(d.TipoCambio(), 0);
        EXPECT_TRUE(Child<QLineEdit>(d, "edtValor")->text().isEmpty());
        Child<TRadioGroup>(d, "rgTipCamb")->SetItemIndex(1);
        Child<QLineEdit>(d, "edtValor")->setText(QStringLiteral("10"));
        d.btn1Click();
        return d.result();
    };
    form->btnActTarifasClick();
    SinErrores();
    EXPECT_EQ(dialogs->LastText(), QStringLiteral("Registros actualizados con éxito."));
    EXPECT_DOUBLE_EQ(Escalar(QStringLiteral("SELECT SUM(VAL_ALOJ) FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 50")).toDouble(),
                     715000.0);
    // The lines shown are the updated ones.
    EXPECT_EQ(Valor(M(), "COD_RANG").toInt(), 50);
    ASSERT_TRUE(D().Locate(QStringLiteral("SEC_RANG"), 2));
    EXPECT_DOUBLE_EQ(Valor(D(), "VAL_ALOJ").toDouble(), 110000.0);
    EXPECT_EQ(Valor(D(), "DtfNmbMpio").toString(), QStringLiteral("MEDELLÍN"));
}

// The refusal must not depend on the lines on display: the second filter matches no line, yet the
// range still has five in the table.
TEST_F(FrmNmRanhoTest, RangeWithLinesIsKeptAfterTheDeletePrompt) {
    // Shown with its lines, or with the line query filtering them all away.
    for (const QString& filtro : {QStringLiteral(" "), QStringLiteral(" AND VAL_ALOJ < 0")}) {
        SCOPED_TRACE(filtro.toStdString());
        // Errores reads all recorded calls, so the messages of the previous pass have to go first.
        dialogs->Clear();
        Consultar("COD_RANG", TQbeOperador::Igual, QStringLiteral("1"));
        Child<TZRDBQbe>(*form, "ZRDBQeRanhoDet")->Kquery(filtro);
        EXPECT_EQ(D().IsEmpty(), !filtro.trimmed().isEmpty());
        // The user's yes is queued before the click. The prompt is accepted and the deletion
        // refused afterwards.
        dialogs->Push(true);   // "Eliminar Registro ?"
        Child<TZNavegador>(*form, "ZNvgdrFrm")->BtnClick(nbDelete);
        EXPECT_EQ(Errores(), QStringList{QStringLiteral("Existen datos en el detalle, no puede eliminar el registro.")});
        EXPECT_EQ(M().RecordCount(), 1);
        // Six rows: the range itself and its 5 lines.
        EXPECT_EQ(Escalar(QStringLiteral("SELECT COUNT(*) FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 1")).toInt(), 6);
    }
}

// The option chosen in the copy dialog is remembered by the form between copies, so the order of
// the cases below matters: the cancelled one relies on the choice made just before it.
TEST_F(FrmNmRanhoTest, CopyWithOrWithoutLinesAndCancelKeepsTheOption) {
    Consultar("COD_RANG", TQbeOperador::Igual, QStringLiteral("1"));
    // The option dialog as built at run time.
    SetInputOptionSelectEjecutor([](QDialog& d) {
        EXPECT_EQ(d.objectName(), QStringLiteral("dlgInputSelect"));
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Copiar registro"));
        EXPECT_GE(d.width(), 287);
        EXPECT_GE(d.height(), 102);
        auto* g = d.findChild<TRadioGroup*>(QStringLiteral("rdgTipSele"));
        EXPECT_EQ(g->title(), QStringLiteral("Seleccione una opción"));
        EXPECT_EQ(g->Items(), QStringList({QStringLiteral("Copia estándar"), QStringLiteral("Copia con detalle")}));
        EXPECT_EQ(g->ItemIndex(), 0);
        EXPECT_EQ(d.findChild<QPushButton*>(QStringLiteral("btnOk"))->text(), QStringLiteral("Aceptar"));
        EXPECT_EQ(d.findChild<QPushButton*>(QStringLiteral("btnCancel"))->text(), QStringLiteral("Cancelar"));
        const QRect grupo = g->geometry();
        // At least 8 pixels have to remain below the group, and the Cancel button must not pass
        // the right edge.
        EXPECT_LE(grupo.bottom() + 8, d.height());
        EXPECT_LE(d.findChild<QPushButton*>(QStringLiteral("btnCancel"))->geometry().right(), d.width());
        return int(QDialog::Rejected);
    });
    form->SpeedButton2Click();
    // Cancelling the very first dialog leaves the plain copy, the initial setting.
    EXPECT_FALSE(form->CopiaConDetalle());

    struct { int opcion; bool conDetalle; int rango; qint64 lineas; } casos[] = {
        {1, true, 60, 5},    // "Copia con detalle"
        {-1, true, 61, 5},   // cancelled: the earlier option stays
        {0, false, 62, 0},   // "Copia estándar"
    };
    for (const auto& c : casos) {
        // After a post the new range may be the current one, so each case goes back to range 1
        // before copying.
        ASSERT_TRUE(M().Locate(QStringLiteral("COD_RANG"), 1));
        ElegirCopia(c.opcion);
        form->SpeedButton2Click();
        EXPECT_EQ(form->CopiaConDetalle(), c.conDetalle) << c.rango;
        form->SpeedButton4Click();
        EXPECT_EQ(M().State(), dsInsert);
        EXPECT_EQ(Valor(M(), "COD_RANG").toInt(), 1);   // pasted; the user changes it
        // The paste is pending even for the plain copy; the post then settles it, adding 5 lines
        // or none, and clears the flag.
        EXPECT_TRUE(form->CopiaDetallePendiente());
        Fijar(M(), "COD_RANG", c.rango);
        Child<TZNavegador>(*form, "ZNvgdrFrm")->BtnClick(nbPost);
        SinErrores();
        // The name was never typed in, so it can only come from the copied range.
        EXPECT_EQ(Escalar(QStringLiteral("SELECT NOM_ALOJ FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = ? AND SEC_RANG = 1"),
                          {c.rango}).toString(), QStringLiteral("Tarifa nacional 2024"));
        EXPECT_EQ(Lineas(1, c.rango), c.lineas) << c.rango;
        EXPECT_FALSE(form->CopiaDetallePendiente());
    }
}

// Index -1 leaves no type chosen, and a value of blanks counts as missing.
TEST_F(FrmNmRanhoTest, RateDialogRefusesMissingTypeOrValueAndIgnoresCommaAndMinus) {
    struct { int tipo; const char* valor; const char* mensaje; } casos[] = {
        {-1, "5", "Debe seleccionar un Tipo de Cambio!!"},
        {0, "", "Debe ingresar un valor!!"},
        {1, "  ", "Debe ingresar un valor!!"},
    };
    for (const auto& c : casos) {
        // Clears what the previous case left in the dialog, its result included, so that the check
        // for Accepted concerns this click alone.
        dlg->Reiniciar();
        Child<TRadioGroup>(*dlg, "rgTipCamb")->SetItemIndex(c.tipo);
        Child<QLineEdit>(*dlg, "edtValor")->setText(QString::fromLatin1(c.valor));
        dialogs->Clear();
        Child<QPushButton>(*dlg, "btn1")->click();
        EXPECT_EQ(dialogs->LastText(), QString::fromLatin1(c.mensaje));
        EXPECT_NE(dlg->result(), int(QDialog::Accepted)) << c.mensaje;
    }
    // Typed keys: digits and the point only.
    dlg->Reiniciar();
    // Of the eight characters the comma, the minus and the letter are dropped, leaving 15.25.
    for (QChar ch : QStringLiteral("1,-5.2a5")) {
        // The key code is 0 and only the text is given, so the edit has to judge the character
        // itself. The event is sent straight to it, which needs no focus.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(Child<QLineEdit>(*dlg, "edtValor"), &press);
    }
    EXPECT_EQ(Child<QLineEdit>(*dlg, "edtValor")->text(), QStringLiteral("15.25"));
    // No type is set after Reiniciar; acceptance shows that it leaves one chosen.
    Child<QPushButton>(*dlg, "btn1")->click();
    EXPECT_EQ(dlg->result(), int(QDialog::Accepted));
    EXPECT_DOUBLE_EQ(double(dlg->Valor()), 15.25);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Actualización de Tarifas"));
    EXPECT_EQ(Child<TRadioGroup>(*dlg, "rgTipCamb")->Items(), QStringList({QStringLiteral("Valor"), QStringLiteral("Porcentaje")}));

    // A cancelled dialog changes nothing.
    Consultar("COD_RANG", TQbeOperador::Igual, QStringLiteral("2"));
    const double antes = Escalar(QStringLiteral("SELECT SUM(VAL_ALOJ) FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 2")).toDouble();
    dlg->OnEjecutarDialogo = [](TFrmActTari& d) { return int(QDialog::Rejected); };
    form->btnActTarifasClick();
    EXPECT_DOUBLE_EQ(Escalar(QStringLiteral("SELECT SUM(VAL_ALOJ) FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 2")).toDouble(), antes);
}

TEST_F(FrmNmRanhoTest, RefusedRateUpdateShowsTheServerMessageAndKeepsTheDisplay) {
    Consultar("COD_RANG", TQbeOperador::Igual, QStringLiteral("1"));
    ASSERT_TRUE(D().Locate(QStringLiteral("SEC_RANG"), 2));
    const double mostrado = Valor(D(), "VAL_ALOJ").toDouble();
    const double antes = Escalar(QStringLiteral("SELECT SUM(VAL_ALOJ) FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 1")).toDouble();
    // The counter asks this hook before the server and passes on whatever it declines by returning
    // false. The response already carries the request's arguments, so replacing element 2 is
    // enough to return a message, and the non-zero result marks the failure.
    Contador().responder = [](const TRpcRequest& r, TRpcResponse& a) {
        if (r.call != QLatin1String("ActualiarRegistros")) return false;
        a.result = 1;
        a.args[2] = QStringLiteral("El rango está bloqueado por otro usuario");
        return true;
    };
    dlg->OnEjecutarDialogo = [](TFrmActTari& d) {
        Child<TRadioGroup>(d, "rgTipCamb")->SetItemIndex(0);
        Child<QLineEdit>(d, "edtValor")->setText(QStringLiteral("500"));
        d.btn1Click();
        return d.result();
    };
    dialogs->Clear();
    // Calls made by the query above are dropped here, so the zero expected below covers the button
    // click alone.
    Contador().Reiniciar();
    Child<QPushButton>(*form, "btnActTarifas")->click();
    // From here on calls reach the real server again.
    Contador().responder = nullptr;
    EXPECT_EQ(Errores(), QStringList{QStringLiteral(
                             "Se ha presentado el siguiente error al actualizar el registro [El rango está bloqueado por otro usuario]")});
    EXPECT_FALSE(dialogs->Texts().contains(QStringLiteral("Registros actualizados con éxito.")));
    // Nothing re-read: the same lines, the same row, the same values.
    EXPECT_EQ(Contador().Llamadas(QStringLiteral("AS_GetRecords")), 0);
    EXPECT_EQ(Valor(D(), "SEC_RANG").toInt(), 2);
    EXPECT_DOUBLE_EQ(Valor(D(), "VAL_ALOJ").toDouble(), mostrado);
    EXPECT_DOUBLE_EQ(Escalar(QStringLiteral("SELECT SUM(VAL_ALOJ) FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 1")).toDouble(), antes);
}

TEST_F(FrmNmRanhoTest, TerritoryPickerOpensOnTheCodeColumnsOnly) {
    Consultar("COD_RANG", TQbeOperador::Igual, QStringLiteral("1"));
    ASSERT_GT(D().RecordCount(), 0);
    int abiertos = 0;
    // Counts the openings and answers as a cancelled dialog, so no place is written to the line.
    Child<TZrDivPol>(*form, "ZrDivPol1")->OnEjecutarDialogo = [&](TFrmZrDivPol&) {
        ++abiertos;
        return false;
    };
    // Every entry differs from the one before it, so each step is a real change of column.
    struct { int columna; bool abre; } casos[] = {{1, true}, {0, false}, {3, true}, {7, false}, {5, true}, {6, false}};
    for (const auto& c : casos) {
        const int antes = abiertos;
        Child<TZuldarDBgrid>(*form, "ZuldarDBgrid1")->SetSelectedIndex(c.columna);
        EXPECT_EQ(Child<TZuldarDBgrid>(*form, "ZuldarDBgrid1")->SelectedIndex(), c.columna);
        EXPECT_EQ(abiertos - antes, c.abre ? 1 : 0) << c.columna;
    }
    SinErrores();
}

TEST_F(FrmNmRanhoTest, PreviewPrintsTheQueriedRangesWithTheirLines) {
    Consultar("COD_RANG", TQbeOperador::MayorIgual, QStringLiteral("1"));
    // Placed on a range other than the first, so that the final check can tell a restored position
    // from a list merely rewound.
    ASSERT_TRUE(M().Locate(QStringLiteral("COD_RANG"), 2));
    QString texto;
    form->OnPresentarReporte = [&](TZReport& r) {
        for (int i = 0; i < r.PageCount(); ++i) texto += r.PageText(i);
    };
    Child<TZSpeedButton>(*form, "spbPreview")->click();
    SinErrores();
    // The texts include accents in UTF-8, hence fromUtf8 and not the fromLatin1 used elsewhere.
    for (const char* t : {"Hoteles Andinos S.A.S.", "Reporte Escala de alojamiento-Hotel", "Tarifa nacional 2024",
                          "Tarifa ejecutivos", "Tarifa sin líneas", "Principal", "Turistica", "Resto Ciudades y Mpios",
                          "MEDELLÍN", "CARTAGENA"})
        EXPECT_TRUE(texto.contains(QString::fromUtf8(t))) << t;
    // Back on the range the user was on, with its lines.
    EXPECT_EQ(Valor(M(), "COD_RANG").toInt(), 2);
    EXPECT_EQ(D().RecordCount(), 3);
}

// No query is made here: the single range comes from the condition alone, and its lines, label and
// button must match what a query would have given.
TEST_F(FrmNmRanhoCondicionTest, RangeOfTheStartConditionOpensWithItsLines) {
    ASSERT_EQ(M().RecordCount(), 1);
    EXPECT_EQ(Valor(M(), "COD_RANG").toInt(), 1);
    EXPECT_EQ(D().RecordCount(), 5);
    EXPECT_EQ(Child<QLabel>(*form, "lblNumReg")->text(), QStringLiteral("Registros Detalle: 5"));
    EXPECT_TRUE(Child<QPushButton>(*form, "btnActTarifas")->isEnabled());
    // So the range keeps its lines.
    dialogs->Push(true);
    Child<TZNavegador>(*form, "ZNvgdrFrm")->BtnClick(nbDelete);
    // The prompt was answered yes, yet the range and its 5 lines are all still stored.
    EXPECT_EQ(Escalar(QStringLiteral("SELECT COUNT(*) FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 1")).toInt(), 6);
}

} // namespace

namespace {

TEST_F(FrmNmRanhoTest, PlusInTheTableViewsPutsTheFocusOnTheNewRowsFirstCell) {
    Consultar("COD_RANG", TQbeOperador::MayorIgual, QStringLiteral("1"));
    // A widget has the focus only inside the active window, so hasFocus below depends on this.
    QApplication::setActiveWindow(form.get());
    // The ranges' table view, a later column current.
    form->SpeedButton1Click();
    auto* grilla = Child<TZuldarDBgrid>(*form, "DBGFrm");
    // Starting from column 2 makes the arrival at column 0 a visible move; the lines' grid does
    // the same from column 7.
    grilla->SetSelectedIndex(2);
    ASSERT_EQ(grilla->currentIndex().column(), 2);
    Child<TZNavegador>(*form, "ZNvgdrFrm")->BtnClick(nbInsert);
    ASSERT_EQ(M().State(), dsInsert);
    EXPECT_TRUE(grilla->hasFocus());
    EXPECT_EQ(grilla->currentIndex().column(), 0);
    EXPECT_EQ(grilla->currentIndex().row(), M().CurrentDisplayRow());
    // Given up, the range that was current shows its lines again.
    M().Cancel();
    EXPECT_GT(D().RecordCount(), 0);
    // The lines' query must be tied to the restored range again, not to the abandoned row that had
    // no code yet.
    EXPECT_EQ(D().ParamByName(QStringLiteral("P_COD_RANG")).Value(), Valor(M(), "COD_RANG"));

    // The lines' grid, from the form view.
    form->SpeedButton1Click();
    // The second click on the same button has switched back to the form view, where this grid is
    // used.
    auto* lineas = Child<TZuldarDBgrid>(*form, "ZuldarDBgrid1");
    ASSERT_GT(D().RecordCount(), 0);
    lineas->setCurrentIndex(lineas->model()->index(0, 7));
    ASSERT_EQ(lineas->currentIndex().column(), 7);
    Child<TZNavegador>(*form, "ZNavegador1")->BtnClick(nbInsert);
    ASSERT_EQ(D().State(), dsInsert);
    EXPECT_TRUE(lineas->hasFocus());
    EXPECT_EQ(lineas->currentIndex().column(), 0);
    EXPECT_EQ(lineas->currentIndex().row(), D().CurrentDisplayRow());
    // Gives up the new line so that the form is not closed with an insert still open.
    D().Cancel();
}

}  // namespace
