// The export field chooser: what it offers, how columns move, what OK and
// Cerrar export.
#include "TestSupport.h"
#include "UGnExcex.h"
#include "LecturaArchivos.h"

#include "ClientDataSet.h"
#include "Dialogs.h"

#include <QPushButton>
#include <QDir>
#include "ZGlyphs.h"
#include <QLabel>
#include <gtest/gtest.h>

namespace {

// The rate scale's columns: audit columns, a hidden one, a binary one, a
// calculated one.
void Llenar(TClientDataSet& ds) {
    ds.SetName(QStringLiteral("QryNmRanho"));
    // Mixed case on purpose: the chooser must recognise audit columns however their names are
    // written.
    for (const char* n : {"ACT_USUA", "act_hora", "Act_Esta"}) ds.AddField(QString::fromLatin1(n), ftString, 8);
    // Hidden, so it is missing from the expected columns in all six cases of ColumnasOfrecidas,
    // auditor included.
    ds.AddField(QStringLiteral("CAS_CONT"), ftInteger)->SetVisible(false);
    ds.AddField(QStringLiteral("COD_RANG"), ftSmallint)->SetDisplayLabel(QStringLiteral("Código Rango"));
    ds.AddField(QStringLiteral("NOM_ALOJ"), ftString, 60)->SetDisplayLabel(QStringLiteral("Nombre Rango"));
    // The plain blob is not offered, while the graphic column after it is.
    ds.AddField(QStringLiteral("BMP_REPO"), ftBlob);
    ds.AddField(QStringLiteral("IMG_LOGO"), ftGraphic);
    // Calculated and without a label: the Excel chooser offers it, the Access one doesn't, and its
    // heading falls back to the field name.
    ds.AddField(QStringLiteral("DtfNmbEmpresa"), ftString, 60, fkCalculated);
    ds.OnCalcFields = [](TDataSet* d) { d->FieldByName(QStringLiteral("DtfNmbEmpresa"))->SetAsString(QStringLiteral("Hoteles")); };
    ds.CreateDataSet();
    // Values go in field order: ACT_USUA admin, act_hora null, Act_Esta A, CAS_CONT 7, COD_RANG 1,
    // NOM_ALOJ Tarifa. The blob, the graphic and the calculated column receive none.
    ds.AppendRecord({QStringLiteral("admin"), QVariant(), QStringLiteral("A"), 7, 1, QStringLiteral("Tarifa")});
    ds.AppendRecord({QStringLiteral("admin"), QVariant(), QStringLiteral("M"), 8, 2, QStringLiteral("Ejecutivos")});
}

TEST(TFrmExcelex, ColumnasOfrecidas) {
    TestApp();
    TClientDataSet ds;
    Llenar(ds);
    const QStringList datos{"COD_RANG", "NOM_ALOJ", "IMG_LOGO"};
    const QStringList auditoria{"ACT_USUA", "act_hora", "Act_Esta"};
    struct Caso { const char* tipo; bool access; QStringList esperado; };
    const Caso casos[] = {
        {"C", false, datos + QStringList{"DtfNmbEmpresa"}},
        {"D", false, datos + QStringList{"DtfNmbEmpresa"}},
        {"A", false, auditoria + datos + QStringList{"DtfNmbEmpresa"}},
        {"C", true, datos},
        {"D", true, datos},
        {"A", true, auditoria + datos},
    };
    for (const Caso& c : casos) {
        // A new dialog for each case, so no list content carries over from the one before.
        TFrmExcelex dlg;
        QStringList ofrecidos;
        // Takes the place of the modal run: the lists are read while the dialog would be open, and
        // Rejected then ends it without exporting.
        dlg.OnEjecutarDialogo = [&](QDialog&) {
            ofrecidos = dlg.LstCdgDatos->Codigos();
            EXPECT_EQ(dlg.LstCdgDatos->Etiquetas().size(), ofrecidos.size());
            EXPECT_TRUE(dlg.LstCdgSeleccion->Codigos().isEmpty());
            return int(QDialog::Rejected);
        };
        if (c.access) dlg.AccessExport(&ds, QString::fromLatin1(c.tipo));
        else dlg.PStGn_CamposExp(&ds, QString::fromLatin1(c.tipo));
        EXPECT_EQ(ofrecidos, c.esperado) << c.tipo << (c.access ? " Access" : " Excel");
        EXPECT_EQ(dlg.windowTitle(), c.access ? QStringLiteral("Zuldar DAV - Exportar MS Access")
                                              : QStringLiteral("Zuldar DAV - Exportar Excel"));
        EXPECT_TRUE(dlg.Resultado().detenido);
        // Compared as images because QPixmap has no equality operator, while QImage compares
        // pixels.
        const QImage icono = dlg.ImgZuldar->pixmap(Qt::ReturnByValue).toImage();
        EXPECT_EQ(icono, ZuldarGlyphPixmap(c.access ? QStringLiteral("TZAccessExport") : QStringLiteral("excel"), 48).toImage())
            << c.tipo << (c.access ? " Access" : " Excel");
    }
}

TEST(TFrmExcelex, MoverColumnas) {
    TestApp();
    TFrmExcelex dlg;
    EXPECT_EQ(dlg.size(), QSize(432, 348));
    EXPECT_EQ(dlg.BitBtn1->text(), QStringLiteral("&Aceptar"));
    EXPECT_TRUE(dlg.BitBtn1->isDefault());
    EXPECT_EQ(dlg.BitBtn2->text(), QStringLiteral("&Cerrar"));
    // The label goes first and the code second; L and C keep them distinguishable, so swapped
    // arguments would show in the checks.
    for (int i = 1; i <= 5; ++i) dlg.LstCdgDatos->Agregar(QStringLiteral("L%1").arg(i), QStringLiteral("C%1").arg(i));
    // Rows 1 and 3 count from zero, so C2 and C4 move. They aren't adjacent, which would expose a
    // move that loses its place after removing the first.
    dlg.LstCdgDatos->item(1)->setSelected(true);
    dlg.LstCdgDatos->item(3)->setSelected(true);
    dlg.SpdBttnAsociaUnoClick();
    EXPECT_EQ(dlg.LstCdgSeleccion->Codigos(), (QStringList{"C2", "C4"}));
    EXPECT_EQ(dlg.LstCdgSeleccion->Etiquetas(), (QStringList{"L2", "L4"}));
    EXPECT_EQ(dlg.LstCdgDatos->Codigos(), (QStringList{"C1", "C3", "C5"}));
    // Moved back: at the end of the available list.
    dlg.LstCdgSeleccion->clearSelection();
    // Row 0 is C2; with the selection cleared before, it is the only one to go back.
    dlg.LstCdgSeleccion->item(0)->setSelected(true);
    dlg.LstCdgSeleccionDblClick();
    EXPECT_EQ(dlg.LstCdgDatos->Codigos(), (QStringList{"C1", "C3", "C5", "C2"}));
    EXPECT_EQ(dlg.LstCdgDatos->Etiquetas(), (QStringList{"L1", "L3", "L5", "L2"}));
    // The rest is appended behind C4, already chosen, in the order of the available list; C2 is
    // last because it was moved back to the end.
    dlg.SpdBttnAsociaTodoClick();
    EXPECT_EQ(dlg.LstCdgSeleccion->Codigos(), (QStringList{"C4", "C1", "C3", "C5", "C2"}));
    EXPECT_EQ(dlg.LstCdgDatos->count(), 0);
    dlg.SpdBttnDisponerTodoClick();
    EXPECT_EQ(dlg.LstCdgDatos->Codigos(), (QStringList{"C4", "C1", "C3", "C5", "C2"}));
}

TEST(TFrmExcelex, AceptarExportaLasElegidasYCerrarNada) {
    TestApp();
    TTempHome home;
    const QDir dir(home.Path());
    TScopedScriptedDialogs dialogos;
    QStringList abiertos;
    SetAbrirDocumento([&](const QString& a) { abiertos << a; return true; });
    TClientDataSet ds;
    Llenar(ds);
    TFrmExcelex dlg;
    qint64 avances = 0;
    dlg.OnAvance = [&](qint64, qint64) { ++avances; return true; };
    // Only installs the callback; the choice happens later, when the export call runs the dialog.
    // That is why campos and resultado are captured by value: the arguments are gone by then.
    auto elegir = [&](const QStringList& campos, int resultado) {
        dlg.OnEjecutarDialogo = [&dlg, campos, resultado](QDialog&) {
            for (const QString& c : campos)
                for (int i = 0; i < dlg.LstCdgDatos->count(); ++i)
                    if (dlg.LstCdgDatos->Codigo(i) == c) {
                        // Columns are moved one at a time, so the chosen order is that of campos
                        // and not of the dataset.
                        dlg.LstCdgDatos->clearSelection();
                        dlg.LstCdgDatos->item(i)->setSelected(true);
                        dlg.SpdBttnAsociaUnoClick();
                        // The move takes the row out of the list being walked, so the search must
                        // stop here; the indexes have shifted.
                        break;
                    }
            return resultado;
        };
    };
    // Columns are chosen and then the dialog is cancelled: the choice alone must not write or open
    // anything.
    elegir({"NOM_ALOJ", "DtfNmbEmpresa"}, QDialog::Rejected);
    dlg.PStGn_CamposExp(&ds, QStringLiteral("C"));
    EXPECT_TRUE(abiertos.isEmpty());
    // The folder may exist, provided it is empty.
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("Exportaciones"))).exists() &&
                 !QDir(dir.filePath(QStringLiteral("Exportaciones"))).isEmpty());

    elegir({"NOM_ALOJ", "DtfNmbEmpresa", "COD_RANG"}, QDialog::Accepted);
    dlg.PStGn_CamposExp(&ds, QStringLiteral("C"));
    // ASSERT, since abiertos[0] is read below.
    ASSERT_EQ(abiertos.size(), 1);
    EXPECT_GT(avances, 0);
    // Headings are the display labels, in the order chosen; text is quoted and the numbers are
    // not.
    EXPECT_EQ(CsvLibro(abiertos[0]), QStringLiteral("\"Nombre Rango\",\"DtfNmbEmpresa\",\"Código Rango\"\n"
                                                    "\"Tarifa\",\"Hoteles\",1\n\"Ejecutivos\",\"Hoteles\",2\n"));

    const QString base = dir.filePath(QStringLiteral("escala.sqlite"));
    // Answers the file question that AccessExport will ask, so it has to be queued first.
    dialogos.Push(base);
    dlg.ZAccessExport1.NombreTabla = QStringLiteral("NM_RANHO");
    elegir({"COD_RANG", "NOM_ALOJ"}, QDialog::Accepted);
    dlg.AccessExport(&ds, QStringLiteral("A"));
    // The table takes NombreTabla and its columns the field names, not the labels the Excel export
    // uses as headings.
    EXPECT_EQ(ConsultaSqlite(base, QStringLiteral("SELECT COD_RANG, NOM_ALOJ FROM NM_RANHO")),
              (QStringList{"1|Tarifa", "2|Ejecutivos"}));
    // The hook refers to the local abiertos and must not outlive it.
    SetAbrirDocumento(nullptr);
}

} // namespace
