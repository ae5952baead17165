// Pairs moved back from the selected list: the employee name columns (and,
// in a Word merge, every "&" column) are only removed, the rest go back to
// the end of the available list.
#include "TestSupport.h"
#include "UCrearWord.h"
#include "UDReport.h"
#include "ZDocumentos.h"
#include <gtest/gtest.h>

namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }

template <class Dialogo>
QStringList Devueltos(Dialogo& d) {
    d.ZLCDisp->Agregar(Q("Valor"), Q("VAL_INIC"));
    for (const char* c : {"COD_RANG", "DtfNmbEmpleado", "DtfApeEmpleado", "&Fecha", "DtfNmbEmpleadox", "NOM_ALOJ"})
        d.ZLCSele->Agregar(Q("Título ") + Q(c), Q(c));
    d.SpeedButton4Click();
    EXPECT_EQ(d.ZLCSele->Cantidad(), 0);
    return d.ZLCDisp->Codigos();
}

} // namespace

TEST(ParesReservados, WordMergeAndDynamicReport) {
    TestApp();
    TFrmCrearWord word(nullptr, nullptr);
    EXPECT_EQ(Devueltos(word), (QStringList{Q("VAL_INIC"), Q("COD_RANG"), Q("DtfNmbEmpleadox"), Q("NOM_ALOJ")}));
    EXPECT_EQ(word.ZLCDisp->Textos().value(1), Q("Título COD_RANG"));
    TFrmUDRepor reporte(nullptr);
    EXPECT_EQ(Devueltos(reporte),
              (QStringList{Q("VAL_INIC"), Q("COD_RANG"), Q("&Fecha"), Q("DtfNmbEmpleadox"), Q("NOM_ALOJ")}));
}
