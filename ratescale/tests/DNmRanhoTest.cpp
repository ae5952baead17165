// Rules of the rate scale data module against the in-process server.
#include "DNmRanho.h"
#include "ServidorEscalaPrueba.h"
#include "SDCOMConnection.h"
#include "TDateTime.h"
#include "Uprogres.h"
#include <QLabel>
#include <QWidget>
#include <cmath>

namespace {

// Stands where the rate scale form would be.
class TPantallaFalsa : public INmRanhoPantalla {
public:
    // Only a reference to the module is kept, and ConsultarDetalle calls back through it, so the
    // module has to be built before the screen.
    explicit TPantallaFalsa(TDtmNmRanho& dm) : m_dm(dm) {}
    bool CopiaDetallePendiente() const override { return pendiente; }
    void SetCopiaDetallePendiente(bool on) override { pendiente = on; }
    bool CopiaConDetalle() const override { return conDetalle; }
    void MostrarRegistrosDetalle(int count) override { registros = count; }
    void HabilitarActTarifas(bool on) override { actTarifas = on; }
    // The condition is recorded for the test to read but not passed on: AbrirDetalle opens the
    // lines of the module's own statement. Moving to another range in the master ends here.
    void ConsultarDetalle(const QString& condicion) override {
        consultas << condicion;
        m_dm.AbrirDetalle();
    }
    QString TituloForma() const override { return QStringLiteral("Escala de alojamiento hotel"); }
    QWidget* Ventana() override { return nullptr; }

    bool pendiente = false, conDetalle = false, actTarifas = false;
    // Starts at -1 so that a reported count of 0 can be told from a count that was never reported.
    int registros = -1;
    QStringList consultas;
private:
    TDtmNmRanho& m_dm;
};

// Joins a fresh module, its connection and the false screen for each test. The tests work on the
// module's datasets and then read the screen's public fields or the database itself to see what
// happened.
class DtmNmRanhoTest : public TRateFixture {
protected:
    void SetUp() override {
        TRateFixture::SetUp();
        Conectar(conexion);
        dm = std::make_unique<TDtmNmRanho>();
        pantalla = std::make_unique<TPantallaFalsa>(*dm);
        // Connection and screen are both handed over before a dataset opens, because opening the
        // master already queries the lines through the screen.
        dm->SetConexion(&conexion);
        dm->SetPantalla(pantalla.get());
    }
    void TearDown() override {
        // The module goes first: it holds a raw pointer to the screen, which as a member lives on
        // until the fixture itself is destroyed.
        dm.reset();
        TRateFixture::TearDown();
    }
    void AbrirMaestro() {
        // The condition is appended to the current text, so the statement must already end inside
        // a WHERE clause. A second call appends it again, which selects the same rows.
        dm->QryNmRanho.SetCommandText(dm->QryNmRanho.CommandText() + QStringLiteral(" AND COD_EMPR = 1"));
        dm->QryNmRanho.Open();
    }
    void IrARango(int rango) {
        // ASSERT_TRUE needs a void function and leaves only this helper, not the test that called
        // it. The streamed code shows which range was not found.
        ASSERT_TRUE(dm->QryNmRanho.Locate(QStringLiteral("COD_RANG"), rango)) << rango;
    }
    QVariant Det(const char* campo) { return dm->QryNmRanhoDet.FieldByName(QString::fromLatin1(campo))->Value(); }
    // What a paste of range 1 leaves: its lines open as the copy's source,
    // a new range row with the given code.
    void PegarRango1(int rango, bool conDetalle) {
        TDataSet& d2 = dm->QryNmRanhoDet2;
        // Closed before the parameters change, so that Open runs the statement with the new
        // values.
        d2.Close();
        d2.ParamByName(QStringLiteral("P_COD_EMPR")).SetAsSmallInt(1);
        d2.ParamByName(QStringLiteral("P_COD_RANG")).SetAsSmallInt(1);
        d2.ParamByName(QStringLiteral("P_SEC_RANG")).SetAsInteger(1);
        d2.Open();
        // As with a real copy, a source range without lines leaves nothing pending.
        pantalla->pendiente = d2.RecordCount() > 0;
        pantalla->conDetalle = conDetalle;
        // The new row stays in insert state: the test fills in what else it needs and posts, and
        // that post is what sets off the copy of the lines.
        dm->QryNmRanho.Insert();
        dm->QryNmRanho.FieldByName(QStringLiteral("COD_RANG"))->SetAsInteger(rango);
    }

    SDCOMConnection conexion;
    std::unique_ptr<TDtmNmRanho> dm;
    std::unique_ptr<TPantallaFalsa> pantalla;
};

TEST_F(DtmNmRanhoTest, NewRowsGetCompanyStampsAndNextLineNumber) {
    AbrirMaestro();
    IrARango(3);   // stored without lines
    // Moving to the range has queried its lines with a blank condition, that is, without a filter
    // from the user.
    EXPECT_EQ(pantalla->consultas.last(), QStringLiteral(" "));
    EXPECT_EQ(pantalla->registros, 0);
    EXPECT_FALSE(pantalla->actTarifas);

    // The stamps and the number are checked right after Insert, before a value is typed, so they
    // must come from the module's handling of new rows and not from Post.
    auto agregar = [&](int esperado) {
        dm->QryNmRanhoDet.Insert();
        EXPECT_EQ(Det("SEC_RANG").toInt(), esperado);
        EXPECT_EQ(Det("COD_RANG").toInt(), 3);
        EXPECT_EQ(Det("COD_EMPR").toInt(), 1);
        EXPECT_EQ(Det("ACT_ESTA").toString(), QStringLiteral("A"));
        EXPECT_EQ(Det("ACT_USUA").toString(), QStringLiteral("admin"));
        dm->QryNmRanhoDet.FieldByName(QStringLiteral("TIP_CIUD"))->SetAsString(QStringLiteral("P"));
        dm->QryNmRanhoDet.FieldByName(QStringLiteral("VAL_ALOJ"))->SetAsFloat(1000);
        dm->QryNmRanhoDet.Post();
    };
    // Head row and lines share one table, and SEC_RANG 1 belongs to the head, so the first line
    // gets 2.
    agregar(2);   // the first line of a stored range
    EXPECT_TRUE(pantalla->actTarifas);
    EXPECT_EQ(Lineas(1, 3), 1);
    AgregarLinea(1, 3, 3, 170, 5, 1, 10);
    AgregarLinea(1, 3, 7, 170, 5, 2, 10);
    agregar(8);   // after stored lines 2, 3 and 7
    EXPECT_EQ(Lineas(1, 3), 4);

    // A new range: company, stamp, "A" and SEC_RANG 1; a line before its
    // code exists gets no number.
    const TDateTime antes = Now();
    dm->QryNmRanho.Insert();
    TDataSet& m = dm->QryNmRanho;
    EXPECT_EQ(m.FieldByName(QStringLiteral("COD_EMPR"))->AsInteger(), 1);
    EXPECT_EQ(m.FieldByName(QStringLiteral("SEC_RANG"))->AsInteger(), 1);
    EXPECT_EQ(m.FieldByName(QStringLiteral("ACT_ESTA"))->AsString(), QStringLiteral("A"));
    EXPECT_EQ(m.FieldByName(QStringLiteral("ACT_USUA"))->AsString(), QStringLiteral("admin"));
    // A TDateTime counts days, so 1e-6 allows for about 0.09 seconds lost in rounding the stamp.
    EXPECT_GE(double(m.FieldByName(QStringLiteral("ACT_HORA"))->AsDateTime()), double(antes) - 1e-6);
    dm->QryNmRanhoDet.Insert();
    // Holds for an invalid variant as well as for a null one; both mean that no number was given.
    EXPECT_FALSE(Det("SEC_RANG").isValid() && !Det("SEC_RANG").isNull());
    dm->QryNmRanhoDet.Cancel();
    m.FieldByName(QStringLiteral("COD_RANG"))->SetAsInteger(40);
    m.FieldByName(QStringLiteral("NOM_ALOJ"))->SetAsString(QStringLiteral("Rango nuevo"));
    m.Post();
    // Read from the table and not from the dataset, which shows that the post reached the
    // database.
    EXPECT_EQ(Escalar(QStringLiteral("SELECT NOM_ALOJ FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 40 AND SEC_RANG = 1"))
                  .toString(), QStringLiteral("Rango nuevo"));

    // The edit stamp is set when editing begins; a cancel leaves no trace.
    IrARango(2);
    m.Edit();
    EXPECT_EQ(m.FieldByName(QStringLiteral("ACT_ESTA"))->AsString(), QStringLiteral("M"));
    m.Cancel();
    EXPECT_EQ(m.FieldByName(QStringLiteral("ACT_ESTA"))->AsString(), QStringLiteral("A"));
}

TEST_F(DtmNmRanhoTest, RangeWithLinesCannotBeDeleted) {
    AbrirMaestro();
    // What the screen may show of the range's lines: the refusal asks the
    // server, whatever is loaded.
    enum TLineas { Abiertas, Cerradas, Filtradas };
    // Range 1 comes twice because a refusal leaves it in place. Range 2 has lines that the filter
    // hides, and range 3 has none, so it is the one that may go.
    struct { int rango; TLineas lineas; bool rechazado; } casos[] = {
        {1, Abiertas, true}, {1, Cerradas, true}, {2, Filtradas, true}, {3, Abiertas, false}};
    for (const auto& c : casos) {
        IrARango(c.rango);
        const qint64 lineasAntes = Lineas(1, c.rango);
        // The state of the lines is set after moving to the range, since a move queries them again
        // and would undo it.
        if (c.lineas == Cerradas) {
            dm->QryNmRanhoDet.Close();
        } else if (c.lineas == Filtradas) {
            SClientDataSet& d = dm->QryNmRanhoDet;
            d.Close();
            // No line has a negative value, so the dataset is open and empty while the table still
            // holds the range's lines.
            d.SetCommandText(d.CommandText() + QStringLiteral(" AND VAL_ALOJ < 0"));
            d.Open();
            ASSERT_EQ(d.RecordCount(), 0);
        }
        if (c.rechazado) {
            try {
                dm->QryNmRanho.Delete();
                ADD_FAILURE() << "borrado un rango con líneas " << c.rango;
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), QStringLiteral("Existen datos en el detalle, no puede eliminar el registro."));
            }
        } else {
            dm->QryNmRanho.Delete();
        }
        // SEC_RANG = 1 picks out the head row alone; the lines are counted apart by Lineas, and
        // their number must stay the same in both outcomes.
        const qint64 cabeza = Escalar(QStringLiteral("SELECT COUNT(*) FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = ? AND SEC_RANG = 1"),
                                      {c.rango}).toLongLong();
        EXPECT_EQ(cabeza, c.rechazado ? 1 : 0) << c.rango;
        EXPECT_EQ(Lineas(1, c.rango), lineasAntes) << c.rango;
        // Takes the added filter out of the statement again, so that it does not carry over to the
        // next case.
        dm->QryNmRanhoDet.SetSQL(TDtmNmRanho::SentenciaDetalle());
    }
}

TEST_F(DtmNmRanhoTest, PlaceNamesOfAllLinesComeInOneCall) {
    // Range 1 (the first one shown) gets 240 more lines over many places;
    // it already has lines without codes.
    int sec = 7;
    const int dptos[] = {5, 8, 11, 13, 15, 17, 19, 20};
    for (int d : dptos)
        for (int k = 0; k < 30; ++k) AgregarLinea(1, 1, sec++, 170, d, 1, 1000 + k);
    // Reset after the rows are prepared, so that only the calls made from the opening onwards are
    // counted.
    Contador().Reiniciar();
    AbrirMaestro();
    // Eight departments with 30 lines each give 240, plus the 5 lines the range had, numbered 2 to
    // 6.
    EXPECT_EQ(dm->QryNmRanhoDet.RecordCount(), 245);
    // Reading the name on every line would show up as extra calls if the names were fetched line
    // by line.
    for (dm->QryNmRanhoDet.First(); !dm->QryNmRanhoDet.Eof(); dm->QryNmRanhoDet.Next()) Det("DtfNmbMpio");
    EXPECT_EQ(Contador().Llamadas(QStringLiteral("DiviPolLote")), 1);
    EXPECT_EQ(Contador().Llamadas(QStringLiteral("DiviPol")), 0);
    // Each place once; empty codes travel as -1, the locality always as -1.
    const QCborArray pedidas = Contador().UltimosArgs(QStringLiteral("DiviPolLote")).at(0).toArray();
    // Eight different places, one per department with municipality 1, plus one entry for the lines
    // without codes: 9 requests for 245 lines.
    EXPECT_EQ(pedidas.size(), 9) << QCborValue(pedidas).toDiagnosticNotation().toStdString();
    EXPECT_TRUE(pedidas.contains(QCborArray{-1, -1, -1, -1}));
    EXPECT_TRUE(pedidas.contains(QCborArray{170, 5, 1, -1}));

    ASSERT_TRUE(dm->QryNmRanhoDet.Locate(QStringLiteral("COD_DPTO;COD_MPIO"), QVariantList{5, 1}));
    EXPECT_EQ(Det("DtfNmbPais").toString(), QStringLiteral("COLOMBIA"));
    EXPECT_EQ(Det("DtfNmbDpto").toString(), QStringLiteral("ANTIOQUIA"));
    EXPECT_EQ(Det("DtfNmbMpio").toString(), QStringLiteral("MEDELLÍN"));
    EXPECT_TRUE(Det("DtfNmbLoca").toString().isEmpty());

    // Known for the session: going away and back costs no look-up; a changed
    // line asks for itself only.
    IrARango(3);
    IrARango(1);
    EXPECT_EQ(Contador().Llamadas(QStringLiteral("DiviPolLote")), 1);
    EXPECT_EQ(Contador().Llamadas(QStringLiteral("DiviPol")), 0);
    ASSERT_TRUE(dm->QryNmRanhoDet.Locate(QStringLiteral("COD_DPTO;COD_MPIO"), QVariantList{5, 1}));
    dm->QryNmRanhoDet.Edit();
    // Municipality 2 was not among the places of the batch, so its name cannot be known yet and
    // costs exactly one single call.
    dm->QryNmRanhoDet.FieldByName(QStringLiteral("COD_MPIO"))->SetAsInteger(2);
    EXPECT_EQ(Det("DtfNmbMpio").toString(), QStringLiteral("ABEJORRAL"));
    EXPECT_EQ(Contador().Llamadas(QStringLiteral("DiviPol")), 1);
    dm->QryNmRanhoDet.Cancel();
}

TEST_F(DtmNmRanhoTest, PlaceNameFailuresCarryTheServerMessage) {
    // The batch for the lines opened, and the single look-up of a changed line.
    Contador().responder = [](const TRpcRequest& r, TRpcResponse& a) {
        // Returning false lets the call go on to the server; true means that the answer was filled
        // in here.
        if (r.call != QLatin1String("DiviPolLote")) return false;
        a = TRpcResponse::Fail(QStringLiteral("database"), QStringLiteral("tabla gn_divip bloqueada"));
        return true;
    };
    dm->QryNmRanho.SetCommandText(dm->QryNmRanho.CommandText() + QStringLiteral(" AND COD_EMPR = 1"));
    try {
        // Opening the master opens the lines of its first range, and these ask for their place
        // names, so the failure of the batch comes out of this Open.
        dm->QryNmRanho.Open();
        ADD_FAILURE() << "las líneas abrieron sin nombres de lugar";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Error Calculando Division politica tabla gn_divip bloqueada"));
    }

    Contador().responder = [](const TRpcRequest& r, TRpcResponse& a) {
        if (r.call != QLatin1String("DiviPol")) return false;
        // Another way to fail: the call itself succeeds but returns 1, with the text in its third
        // argument. The user must see the same opening words as when the call fails. The batch is
        // let through this time, so the lines can open.
        a.result = 1;
        a.args[2] = QStringLiteral("Municipio inexistente");
        return true;
    };
    dm->QryNmRanho.Close();
    AbrirMaestro();
    IrARango(1);
    ASSERT_GT(dm->QryNmRanhoDet.RecordCount(), 0);
    dm->QryNmRanhoDet.Edit();
    try {
        // The error may come from setting the code or from reading the name, so both stand inside
        // the try.
        dm->QryNmRanhoDet.FieldByName(QStringLiteral("COD_MPIO"))->SetAsInteger(999);
        Det("DtfNmbMpio");
        ADD_FAILURE() << "sin error del nombre de lugar";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Error Calculando Division politica Municipio inexistente"));
    }
    dm->QryNmRanhoDet.Cancel();
    Contador().responder = nullptr;
}

TEST_F(DtmNmRanhoTest, PastedRangeTakesTheSourceLinesOnlyWhenAsked) {
    AbrirMaestro();
    struct { bool conDetalle; int rango; qint64 lineas; } casos[] = {{true, 20, 5}, {false, 21, 0}};
    for (const auto& c : casos) {
        IrARango(1);
        PegarRango1(c.rango, c.conDetalle);
        dm->QryNmRanho.FieldByName(QStringLiteral("NOM_ALOJ"))->SetAsString(QStringLiteral("Copia"));
        dm->QryNmRanho.Post();
        EXPECT_FALSE(pantalla->pendiente);
        EXPECT_EQ(Lineas(1, c.rango), c.lineas);
    }
    // The copied lines: numbered from 2 under the new code, values kept.
    EXPECT_EQ(Escalar(QStringLiteral("SELECT MIN(SEC_RANG) FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 20 AND SEC_RANG > 1")).toInt(), 2);
    EXPECT_EQ(Escalar(QStringLiteral("SELECT MAX(SEC_RANG) FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 20")).toInt(), 6);
    EXPECT_DOUBLE_EQ(Escalar(QStringLiteral("SELECT SUM(VAL_ALOJ) FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 20")).toDouble(),
                     Escalar(QStringLiteral("SELECT SUM(VAL_ALOJ) FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 1")).toDouble());
    // The list shows the stored state again.
    EXPECT_TRUE(dm->QryNmRanho.Locate(QStringLiteral("COD_RANG"), 20));

    // A pasted range refused by the key (its code is taken) copies nothing
    // and stays pending; stored under a free code, it takes the lines once.
    IrARango(1);
    PegarRango1(20, true);
    dm->QryNmRanho.FieldByName(QStringLiteral("NOM_ALOJ"))->SetAsString(QStringLiteral("Repetida"));
    EXPECT_THROW(dm->QryNmRanho.Post(), EAbort);   // the standard handler showed why
    EXPECT_EQ(dm->QryNmRanho.State(), dsInsert);
    EXPECT_TRUE(pantalla->pendiente);
    EXPECT_EQ(Lineas(1, 20), 5);
    dm->QryNmRanho.FieldByName(QStringLiteral("COD_RANG"))->SetAsInteger(23);
    dm->QryNmRanho.Post();
    EXPECT_FALSE(pantalla->pendiente);
    EXPECT_EQ(Lineas(1, 23), 5);

    // A paste given up must not hand its lines to the next new range.
    pantalla->pendiente = true;
    pantalla->conDetalle = true;
    dm->QryNmRanho.Insert();
    dm->QryNmRanho.Cancel();
    EXPECT_FALSE(pantalla->pendiente);
    dm->QryNmRanho.Insert();
    dm->QryNmRanho.FieldByName(QStringLiteral("COD_RANG"))->SetAsInteger(22);
    dm->QryNmRanho.Post();
    EXPECT_EQ(Lineas(1, 22), 0);
}

// The copy of a pasted range's lines, seen from each line's post: the
// progress shown, and a line refused half way.
TEST_F(DtmNmRanhoTest, CopyOfLinesShowsLinesDoneAndStopsAtAFailingLine) {
    AbrirMaestro();
    IrARango(1);
    // Looks among the visible top-level windows, because the progress window belongs to the module
    // and cannot be reached from here.
    auto relacion = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<TFrmProgress*>(w); p && p->isVisible()) return p->LblRelacion->text();
        return QStringLiteral("(sin ventana)");
    };
    QStringList vistos;
    int fallarEn = 0;
    // Runs once for each copied line, just before it is stored, so the size of the list is the
    // number of the line in hand. With fallarEn at 0 no line is refused, as the size is at least 1
    // by then.
    dm->QryNmRanhoDet.BeforePost = [&](TDataSet*) {
        vistos << relacion();
        if (vistos.size() == fallarEn) throw Exception(QStringLiteral("Línea rechazada"));
    };

    PegarRango1(30, true);
    dm->QryNmRanho.Post();
    // The label counts lines already done: 0/5 while the first is being stored, 4/5 while the
    // fifth is.
    EXPECT_EQ(vistos, (QStringList{QStringLiteral("0/5 "), QStringLiteral("1/5 "), QStringLiteral("2/5 "),
                                   QStringLiteral("3/5 "), QStringLiteral("4/5 ")}));
    EXPECT_EQ(Lineas(1, 30), 5);

    // Refused at the third line: the two before it stay stored, the window
    // is gone, the lines' controls and the cursor are back.
    vistos.clear();
    fallarEn = 3;
    IrARango(1);
    PegarRango1(31, true);
    try {
        dm->QryNmRanho.Post();
        ADD_FAILURE() << "la copia no informó la línea rechazada";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Línea rechazada"));
    }
    // Nothing is tried after the refused line: three posts were seen and two lines stored. The
    // head row was posted before the copy began and stays as well.
    EXPECT_EQ(vistos.size(), 3) << vistos.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Lineas(1, 31), 2);
    EXPECT_EQ(Escalar(QStringLiteral("SELECT COUNT(*) FROM NM_RANHO WHERE COD_EMPR = 1 AND COD_RANG = 31 AND SEC_RANG = 1")).toInt(), 1);
    EXPECT_EQ(relacion(), QStringLiteral("(sin ventana)"));
    EXPECT_FALSE(dm->QryNmRanhoDet.ControlsDisabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(pantalla->pendiente);
    // The hook refers to local variables of this test, so it must be gone before the module is
    // torn down.
    dm->QryNmRanhoDet.BeforePost = nullptr;
}

} // namespace
