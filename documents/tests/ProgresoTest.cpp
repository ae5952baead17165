/*
 * Drives the two progress windows the way a long process does and checks their texts, counters,
 * colours and buttons. The tests run in one thread without an event loop of their own: a simulated
 * click is queued and takes effect when a later call on the window processes pending events. An
 * environment creates the single QApplication before the tests, and the display name it sets is
 * the title some of them expect. Time and the answers to questions are supplied by the tests, so
 * nothing waits for a clock or a user.
 */
#include "TestSupport.h"
#include "Dialogs.h"
#include "UINFOP50.h"
#include "Uprogres.h"
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Creates the QApplication before the first test, since no widget can exist without it, and
// destroys it after the last one, before the static objects go.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Must come before the QApplication is built, which is when the platform is chosen. A
        // platform already set from outside is respected.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationDisplayName(QStringLiteral("Escala de alojamiento hotel"));
    }
    void TearDown() override { app.reset(); }

private:
    // QApplication keeps referring to argc and argv for as long as it lives, so they are members
    // and not locals of SetUp().
    int argc = 1;
    char name[16] = "documents_tests";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
};
// The initialiser registers the environment before main() starts the tests. googletest takes
// ownership of the object, so it must not be deleted here.
[[maybe_unused]] ::testing::Environment* const qtEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// A click the user makes while the loop runs: it only takes effect when the
// window processes pending events.
void ClickLater(QPushButton* b) { QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection); }

// The colour runs from green through yellow to red. Red grows over the first half and green fades
// over the second, 51 for each item of 10: one item gives red 51, five give 255 and 255, six leave
// green at 255 - 51 = 204.
TEST(FrmInfoP50, CountsColoursAndFinishes) {
    TFrmInfoP50 w;
    w.Inicializar(10, true);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.Continuar());
    EXPECT_EQ(w.LItemActual->text(), QStringLiteral("0 de 10"));
    EXPECT_EQ(w.ColorBarra(), QColor(0, 255, 0));
    EXPECT_FALSE(w.BSalir->isEnabled());

    struct Paso { int items; QColor color; };
    const Paso pasos[] = {{1, QColor(51, 255, 0)}, {5, QColor(255, 255, 0)}, {6, QColor(255, 204, 0)}, {10, QColor(255, 0, 0)}};
    int hechos = 0;
    for (const Paso& p : pasos) {
        // The count carries on from one step to the next, so each step only adds the items still
        // lacking.
        for (; hechos < p.items; ++hechos) {
            w.NombreItemActual(QStringLiteral("Registro %1").arg(hechos + 1));
            w.MensajeDelProceso(QStringLiteral("Procesando"));
            w.ItemActualTerminado();
        }
        EXPECT_EQ(w.ColorBarra(), p.color) << p.items;
        EXPECT_EQ(w.LItemActual->text(), QStringLiteral("%1 de 10").arg(p.items));
    }
    EXPECT_EQ(w.GBarraDeAvance->value(), 10);
    w.Finalizar();
    EXPECT_EQ(w.LMensajeDelProceso->text(), QStringLiteral("PROCESO TERMINADO"));
    EXPECT_EQ(w.ColorBarra(), QColor(0, 0, 255));
    EXPECT_TRUE(w.BSalir->isEnabled());
    EXPECT_FALSE(w.BDetenerProceso->isEnabled());
    w.BSalir->click();
    EXPECT_FALSE(w.isVisible());
}

TEST(FrmInfoP50, StopRequestTakesEffectAtTheNextItem) {
    TFrmInfoP50 w;
    w.Inicializar(100, true);
    int vueltas = 0;
    while (w.Continuar() && vueltas < 100) {
        // Queued in the fourth round, after the loop condition has passed. The click is handled
        // before the second Continuar(), which returns false, so the fourth item is not counted
        // and three remain.
        if (vueltas == 3) ClickLater(w.BDetenerProceso);
        w.NombreItemActual(QStringLiteral("Registro %1").arg(vueltas + 1));
        if (!w.Continuar()) break;
        w.ItemActualTerminado();
        ++vueltas;
    }
    EXPECT_EQ(vueltas, 3);
    // Once a stop is requested, its text stays: neither a later message nor Finalizar() replaces
    // it.
    w.MensajeDelProceso(QStringLiteral("otro mensaje"));
    w.Finalizar();
    EXPECT_EQ(w.LMensajeDelProceso->text(), QStringLiteral("DETENIENDO EL PROCESO..."));

    // A new process with reset starts again.
    w.Inicializar(2, true);
    EXPECT_TRUE(w.Continuar());
    EXPECT_TRUE(w.BDetenerProceso->isEnabled());
}

TEST(FrmInfoP50, ErrorsEmployeeTextAndEmptyTotal) {
    TFrmInfoP50 w;
    w.Inicializar(0, true);   // no items: nothing may fail
    EXPECT_EQ(w.LItemActual->text(), QStringLiteral("0 de 0"));
    w.NombreItemActual(QStringLiteral("Registro 3"));
    w.UltimoError(QStringLiteral("Valor no válido"));
    // The error is shown behind the name of the current item, here the one set just above.
    EXPECT_EQ(w.LUltimoError->text(), QStringLiteral("Registro 3: Valor no válido"));
    w.EmpleadoActual(QStringLiteral("JUAN PEREZ"), 1234.0);
    EXPECT_EQ(w.LNombreItemActual->text(), QStringLiteral("1234   JUAN PEREZ"));
    w.UltimoError(QStringLiteral("Sin salario"));
    EXPECT_EQ(w.LNumeroDeErroresProducidos->text(), QStringLiteral("2"));
    // Without a text the call clears the label and counts nothing: the total stays at 2.
    w.UltimoError();
    EXPECT_TRUE(w.LUltimoError->text().isEmpty());
    EXPECT_EQ(w.NumeroDeErrores(), 2);
    w.ItemActualTerminado();
    w.EmpleadoActualTerminado(7);
    EXPECT_EQ(w.Posicion(), 7);
    // The total is 0, so the proportion behind the colour has no valid divisor; a usable colour is
    // still expected.
    EXPECT_TRUE(w.ColorBarra().isValid());
    w.Finalizar();

    // Without reset the error count and the stop state are kept.
    w.Inicializar(5, false);
    EXPECT_EQ(w.NumeroDeErrores(), 2);
    EXPECT_EQ(w.LItemActual->text(), QStringLiteral("0 de 5"));
}

TEST(FrmInfoP50, TimingsFromTheClock) {
    TFrmInfoP50 w;
    TDateTime ahora = EncodeDate(2024, 3, 1) + EncodeTime(8, 0, 0, 0);
    // The window reads the time through this function, and the lambda holds ahora by reference, so
    // adding to ahora moves the window's clock.
    w.SetReloj([&] { return ahora; });
    w.Inicializar(3, true);
    EXPECT_EQ(w.LUltimoTiempo->text(), QStringLiteral("00m:00s:00ms"));
    EXPECT_EQ(w.LTiempoTranscurrido->text(), QStringLiteral("0h:00m:00s"));
    w.NombreItemActual(QStringLiteral("uno"));
    ahora += EncodeTime(0, 1, 5, 30);
    w.ItemActualTerminado();
    EXPECT_EQ(w.LUltimoTiempo->text(), QStringLiteral("1m:5s:30ms"));
    EXPECT_EQ(w.LTiempoTranscurrido->text(), QStringLiteral("0h:01m:05s"));
    // This hour passes between two items. It counts in the elapsed time, 1m 5s + 1h + 2s = 1h 1m
    // 7s, but not in the last item's time, which runs from its name to its end.
    ahora += EncodeTime(1, 0, 0, 0);
    w.NombreItemActual(QStringLiteral("dos"));
    ahora += EncodeTime(0, 0, 2, 0);
    w.ItemActualTerminado();
    EXPECT_EQ(w.LUltimoTiempo->text(), QStringLiteral("0m:2s:0ms"));
    EXPECT_EQ(w.LTiempoTranscurrido->text(), QStringLiteral("1h:01m:07s"));
}

TEST(FrmInfoP50, DetailsToggleShrinksTheWindow) {
    TFrmInfoP50 w;
    w.Inicializar(1, true);
    // Layout changes are normally applied by the event loop; activate() applies them now, so the
    // height read next is current.
    w.layout()->activate();
    const int alto = w.height();
    w.SBVerDetalles->click();
    w.layout()->activate();
    EXPECT_FALSE(w.DetallesVisibles());
    EXPECT_TRUE(w.PnlDetalles->isHidden());
    EXPECT_TRUE(w.PnlTiempos->isHidden());
    EXPECT_LT(w.height(), alto);
    w.SBVerDetalles->click();
    w.layout()->activate();
    EXPECT_EQ(w.height(), alto);
}

TEST(FrmProgress, CounterLabelAndPositions) {
    TFrmProgress w;
    w.Inicializar(QStringLiteral("  Copiando  "), 10);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.lblMensaje->text(), QStringLiteral("Copiando"));
    struct Caso { int posicion; const char* relacion; };
    // A position beyond the total is held at the total: 12 of 10 shows as 10/10 and fills the bar.
    const Caso casos[] = {{0, "0/10 "}, {3, "3/10 "}, {10, "10/10 "}, {12, "10/10 "}};
    for (const Caso& c : casos) {
        w.Estado(QStringLiteral(" Rec no %1 ").arg(c.posicion), c.posicion);
        EXPECT_EQ(w.LblRelacion->text(), QString::fromLatin1(c.relacion)) << c.posicion;
        EXPECT_EQ(w.ProgressBar1->value(), qMin(c.posicion, 10));
    }
    EXPECT_EQ(w.lblSubMensaje->text(), QStringLiteral("Rec no 12"));

    // Count and total: the bar counts records.
    w.Estado(QStringLiteral("Rec no"), 2, 5);
    EXPECT_EQ(w.Maximo(), 5);
    EXPECT_EQ(w.Posicion(), 2);
    // Moves one on from the position set above, 2 to 3, under the new total of 5.
    w.Siguiente(QStringLiteral("Rec no 2"));
    EXPECT_EQ(w.LblRelacion->text(), QStringLiteral("3/5 "));
    w.Estado(QStringLiteral("Rec no"), 4, 0);   // a zero total keeps the maximum
    EXPECT_EQ(w.LblRelacion->text(), QStringLiteral("4/5 "));

    // Empty or negative totals are a process with nothing to do.
    w.Inicializar(-3);
    EXPECT_EQ(w.lblMensaje->text(), QStringLiteral("Procesando Información ..."));
    EXPECT_EQ(w.LblRelacion->text(), QStringLiteral("0/0 "));
    w.Siguiente(QStringLiteral("x"));
    EXPECT_EQ(w.LblRelacion->text(), QStringLiteral("0/0 "));
    w.Finalizar();
    EXPECT_FALSE(w.isVisible());
}

TEST(FrmProgress, CaptionFallsBackToApplicationTitle) {
    TFrmProgress w;
    w.Inicializar(QStringLiteral(" Copiando detalle "), QStringLiteral("Escala"), 3);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Copiando detalle"));
    w.Finalizar();
    // A caption of blanks is empty once trimmed, so the application's display name takes its
    // place.
    w.Inicializar(QStringLiteral("   "), QStringLiteral("Escala"), 3);
    EXPECT_EQ(w.windowTitle(), QApplication::applicationDisplayName());
}

TEST(FrmProgress, CancelAsksAndSetsTheFlag) {
    TScopedScriptedDialogs dialogs;
    TFrmProgress w;
    w.Inicializar(QStringLiteral("Copiando"), 5);
    // The answer has to be ready before the click is handled, because the question is asked inside
    // Siguiente(). Answering no leaves the process running and the window open.
    dialogs.Push(false);
    ClickLater(w.BtnCancel);
    w.Siguiente(QStringLiteral("Rec no 1"));
    EXPECT_FALSE(w.Cancelado());
    EXPECT_TRUE(w.isVisible());
    // Fatal, because the lines below read the first entry.
    ASSERT_EQ(dialogs.calls.size(), 1);
    EXPECT_EQ(dialogs.calls[0].kind, TDialogKind::YesNo);
    EXPECT_EQ(dialogs.calls[0].text, QStringLiteral("Esta seguro de cancelar el proceso?"));
    EXPECT_EQ(dialogs.calls[0].title, QApplication::applicationDisplayName());

    dialogs.Push(true);
    ClickLater(w.BtnCancel);
    w.Siguiente(QStringLiteral("Rec no 2"));
    EXPECT_TRUE(w.Cancelado());
    EXPECT_FALSE(w.isVisible());

    // A new process clears the flag.
    w.Inicializar(5);
    EXPECT_FALSE(w.Cancelado());
}

} // namespace
