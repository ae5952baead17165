// A registered format without a control of the form's design follows the
// print right as the form's own exports do.
#include "TestSupport.h"
#include "FormaPrueba.h"

namespace {

TEST_F(FormaTest, FormatoRegistradoSigueElDerechoDeImprimir) {
    struct Caso { const char* argumento; const char* respuesta; bool imprimir; };
    const Caso casos[] = {
        {"1CSSSSSSSSS", "1CSNSSNSNSN", false},
        {"1DSSSSSSSSS", "1DNNNNNSNNS", true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.respuesta);
        AlterarLogin([&](QCborArray& a, TRpcResponse&) { a[11] = QString::fromLatin1(c.respuesta); });
        TFrmPrueba& f = Abrir(QStringLiteral("admin"), QString::fromLatin1(c.argumento));
        EXPECT_TRUE(Errores().isEmpty()) << Errores().join(QLatin1Char('|')).toStdString();
        QAction* item = f.Accion("MnuIExport_prueba");
        ASSERT_TRUE(item);
        EXPECT_EQ(item->isEnabled(), c.imprimir);
        EXPECT_EQ(Child<QAction>(f, "Texto1")->isEnabled(), c.imprimir);
        forma.reset();
        dialogs->Clear();
    }
}

} // namespace
