/*
 * Exercises the small widgets and helpers of the component library: a combo box that pairs names
 * with codes, a registry of objects by name, toolbar glyphs, colour conversion, the about box, the
 * list of loaded libraries and the Spanish button texts. The tests share no fixture; each calls
 * TestApp() before it touches a widget or a pixmap and builds its own objects on the stack.
 * Settings made on the application itself, such as the translators installed by the dialogs test,
 * outlast the test that made them.
 */
#include "DlgDependInfo.h"
#include "RntmComps.h"
#include "TZrCmbCodigo.h"
#include "UGnAcerc.h"
#include "ZColores.h"
#include "ZGlyphs.h"
#include "ComponentesPrueba.h"
#include "DialogsQt.h"
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QScreen>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <gtest/gtest.h>

TEST(ZrCmbCodigo, KeepsCodesBesideNamesAndRaisesChangeOnlyForTheUser) {
    TestApp();
    TZrCmbCodigo cmb;
    int changes = 0;
    cmb.OnChange = [&](TZrCmbCodigo*) { ++changes; };
    // Names and codes pair up by position. Three names meet two codes here, so the third name has
    // no partner and the count below is 2.
    cmb.Asignar({"Hotel Andes", "Zuldar S.A.", "Sin código"}, {"1", "5"});
    EXPECT_EQ(cmb.count(), 2);              // names without a code are dropped
    EXPECT_EQ(cmb.ItemIndex(), -1);
    EXPECT_EQ(cmb.SelectedCode(), QString());
    // The blanks around the code are ignored in the comparison, so " 5 " finds the second entry.
    EXPECT_TRUE(cmb.SelectCode(QStringLiteral(" 5 ")));
    EXPECT_EQ(cmb.ItemIndex(), 1);
    EXPECT_EQ(cmb.currentText(), QStringLiteral("Zuldar S.A."));
    // A failed search clears the previous selection instead of keeping entry 1; callers cannot
    // count on the old choice surviving.
    EXPECT_FALSE(cmb.SelectCode(QStringLiteral("9")));
    EXPECT_EQ(cmb.ItemIndex(), -1);
    cmb.SetItemIndex(0);
    EXPECT_EQ(cmb.SelectedCode(), QStringLiteral("1"));
    // With two entries the valid indexes are 0 and 1; an index past the end means no selection,
    // not the nearest entry.
    cmb.SetItemIndex(7);
    EXPECT_EQ(cmb.ItemIndex(), -1);
    // Neither the fill nor the selections made from code so far, successful or not, may have
    // called OnChange.
    EXPECT_EQ(changes, 0);
    // setCurrentIndex() does not emit activated(), so the signal is sent by hand to stand for the
    // user's choice; that signal alone has to bring the counter to 1.
    cmb.setCurrentIndex(1);
    emit cmb.activated(1);                  // what a pick in the list sends
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(cmb.SelectedCode(), QStringLiteral("5"));
}

TEST(RntmComps, FindsItemsByNameAndClassAndForgetsDestroyedOnes) {
    TestApp();
    // Declared before the menu, so it is destroyed after it: the remaining action dies with its
    // parent menu while the registry still exists to notice.
    TRntmComps reg;
    QMenu menu;
    auto* item = new QAction(QStringLiteral("&Parámetros"), &menu);
    item->setObjectName(QStringLiteral("MnuParametros"));
    // Added without a name, the action is filed under its objectName, which therefore has to be
    // set first. The other action has no objectName and gets its key from the second argument.
    reg.Add(item);
    auto* flags = new QAction(QStringLiteral("Digi&Flags"), &menu);
    reg.Add(flags, QStringLiteral("MnuIGnDigif"));
    // Lookup ignores case: the key was stored as MnuParametros.
    EXPECT_EQ(reg.ItemByName(QStringLiteral("mnuparametros")), item);
    EXPECT_EQ(reg.Item<QAction>(QStringLiteral("MnuIGnDigif")), flags);
    EXPECT_TRUE(reg.ItemIs(QStringLiteral("MnuIGnDigif"), QStringLiteral("QAction")));
    // The class test accepts base classes too, so a QAction also counts as a QObject. An unknown
    // name answers false rather than failing.
    EXPECT_TRUE(reg.ItemIs(QStringLiteral("MnuIGnDigif"), QStringLiteral("QObject")));
    EXPECT_FALSE(reg.ItemIs(QStringLiteral("MnuIGnDigif"), QStringLiteral("QMenu")));
    EXPECT_FALSE(reg.ItemIs(QStringLiteral("Nada"), QStringLiteral("QAction")));
    EXPECT_EQ(reg.ItemByName(QStringLiteral("Nada")), nullptr);
    // Deleting the action directly must remove its entry as well; otherwise the registry would
    // hand out a dangling pointer. Of the two entries one is left.
    delete flags;
    EXPECT_EQ(reg.ItemByName(QStringLiteral("MnuIGnDigif")), nullptr);
    EXPECT_EQ(reg.Count(), 1);
}

TEST(Glyphs, EveryNamedImageHasNormalAndDisabledGlyphs) {
    TestApp();
    const QStringList names = ZuldarGlyphNames();
    for (const char* n : {"QBE", "NOTAS", "NOTASB", "Fecha", "ZrDivPol", "excel", "TZAccessExport", "correo", "reportes",
                          "graficas", "word", "sumatoria", "calculadora", "copiar", "pegar", "cortar", "qbe", "lista",
                          "presentacion", "confprint", "printer", "ayuda", "EJECFILTRO", "ADJUNTOS", "ZPFIELD", "ZPQUERY",
                          "ZrHora", "ZNivel", "FECHA1"}) {
        const QString name = QString::fromLatin1(n);
        // QStringList::contains() is case-sensitive by default, so QBE and qbe must both be listed
        // under their own spelling.
        EXPECT_TRUE(names.contains(name)) << n;
        const QIcon icon = ZuldarGlyph(name);
        // Fatal for the test, because a null icon would make the image comparisons below
        // meaningless.
        ASSERT_FALSE(icon.isNull()) << n;
        const QImage normal = icon.pixmap(ZGlyphSize, ZGlyphSize, QIcon::Normal).toImage();
        const QImage disabled = icon.pixmap(ZGlyphSize, ZGlyphSize, QIcon::Disabled).toImage();
        EXPECT_EQ(normal.size(), QSize(ZGlyphSize, ZGlyphSize)) << n;
        EXPECT_NE(normal, disabled) << n;
        const QImage drawn = ZuldarDrawnGlyph(name).toImage();
        EXPECT_NE(drawn, QImage(drawn.size(), drawn.format())) << n << " draws nothing";
        // The strip holds two square cells side by side, hence double width and single height.
        EXPECT_EQ(ZuldarGlyphStrip(name).size(), QSize(2 * ZGlyphSize, ZGlyphSize)) << n;
    }
    EXPECT_NE(ZuldarDrawnGlyph(QStringLiteral("NOTAS")).toImage(), ZuldarDrawnGlyph(QStringLiteral("NOTASB")).toImage());
    EXPECT_TRUE(ZuldarGlyph(QStringLiteral("desconocido")).isNull());
    EXPECT_EQ(ZuldarCursor(QStringLiteral("AYUDA")).shape(), Qt::WhatsThisCursor);
}

TEST(Colores, TextFormRoundTripsAndConvertsOrder) {
    TestApp();
    // Each row is checked in both directions. TColor keeps red in the low byte, so 0x0000FF is
    // clRed, and 16744448 is FF8000 in hexadecimal: blue FF, green 80, red 00.
    struct { TColor value; const char* text; } casos[] = {
        {16514043, "$00FBFBFB"}, {16744448, "$00FF8000"}, {clInfoBk, "clInfoBk"}, {clWhite, "clWhite"},
        {0x0000FF, "clRed"}, {clHighlight, "clHighlight"},
    };
    for (const auto& k : casos) {
        EXPECT_EQ(ColorToString(k.value).toStdString(), k.text);
        TColor back = 0;
        ASSERT_TRUE(StringToColor(QString::fromLatin1(k.text), back)) << k.text;
        EXPECT_EQ(back, k.value) << k.text;
    }
    TColor c = 0;
    EXPECT_TRUE(StringToColor(QStringLiteral("clinfobk"), c));
    EXPECT_EQ(c, clInfoBk);
    // Plain decimal text is accepted beside the $ form and the colour names.
    EXPECT_TRUE(StringToColor(QStringLiteral("16744448"), c));
    EXPECT_EQ(c, 16744448);
    EXPECT_FALSE(StringToColor(QStringLiteral("azulito"), c));
    EXPECT_FALSE(StringToColor(QString(), c));
    EXPECT_EQ(ColorToQColor(16744448), QColor(0, 128, 255));
    // Converting swaps the outer bytes: red 00, green 80, blue FF goes in as 0x0080FF and comes
    // out as 0xFF8000, which is 16744448.
    EXPECT_EQ(RgbToColor(0x0080FF), 16744448);
    EXPECT_EQ(ColorToRgb(16744448), 0x0080FFu);
    // clInfoBk is a system colour without a fixed RGB value; it is resolved through the
    // application palette.
    EXPECT_EQ(ColorToQColor(clInfoBk), QApplication::palette().color(QPalette::ToolTipBase));
}

TEST(AcercaDe, ShowsTheSixTexts) {
    TestApp();
    TFrmGnAcerc box;
    box.PGn_Acercade(QStringLiteral("Escala de alojamiento hotel"), QStringLiteral("ZNmRanho"), QStringLiteral("01/02/2024"),
                     QStringLiteral("Versión 3.1"), QStringLiteral("05/02/2024"), QStringLiteral("1.0.0"));
    // In the order of the arguments above. The third argument goes to lblAcercaDe2 and the fourth
    // to lblAcercaDe1, so the numbers in the names do not follow the call.
    const char* names[] = {"lblTitulo", "lblPrograma", "lblAcercaDe2", "lblAcercaDe1", "lblFechaServidor", "lblVersionServidor"};
    const char* texts[] = {"Escala de alojamiento hotel", "ZNmRanho", "01/02/2024", "Versión 3.1", "05/02/2024", "1.0.0"};
    for (int i = 0; i < 6; ++i) {
        auto* l = box.findChild<QLabel*>(QLatin1String(names[i]));
        ASSERT_NE(l, nullptr) << names[i];
        EXPECT_EQ(l->text(), QString::fromUtf8(texts[i]));
    }
}

TEST(DependInfo, ListsLoadedLibrariesWithVersions) {
    TestApp();
    // The version is what follows ".so."; a name that ends in ".so" gives an empty one.
    EXPECT_EQ(VersionDeArchivo(QStringLiteral("libQt5Core.so.5.15.8")), QStringLiteral("5.15.8"));
    EXPECT_EQ(VersionDeArchivo(QStringLiteral("libfoo.so")), QString());
    const auto libs = LibreriasCargadas();
    // Has to stop the test on an empty list, since first() needs at least one element.
    ASSERT_FALSE(libs.isEmpty());
    EXPECT_EQ(libs.first().nombre, QStringLiteral("components_tests"));
    bool qt = false;
    for (const auto& l : libs)
        if (l.nombre.startsWith(QStringLiteral("libQt5Widgets"))) qt = !l.version.isEmpty() && l.ruta.startsWith(QLatin1Char('/'));
    EXPECT_TRUE(qt);
}

TEST(DialogosQt, StandardButtonsSpeakSpanish) {
    TestApp();
    // Without Qt's Spanish catalog the texts would stay English, so the test is skipped rather
    // than failed.
    if (!QFileInfo::exists(QLibraryInfo::location(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_es.qm")))
        GTEST_SKIP() << "sin las traducciones de Qt (qttranslations5-l10n)";
    InstallQtDialogs();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QString::fromUtf8("&Sí"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));
}

TEST(ZrCmbCodigo, TheListFitsItsNamesAndTheScreen) {
    TestApp();
    TZrCmbCodigo cmb;
    // Much narrower than the long name, so the popup can only pass by growing beyond the combo
    // box.
    cmb.resize(120, 24);
    const QString largo = QStringLiteral("Hoteles y Posadas de la Cordillera Oriental S.A.S.");
    QStringList nombres{largo}, codigos{QStringLiteral("1")};
    for (int i = 2; i <= 200; ++i) {
        nombres << QStringLiteral("Empresa %1").arg(i);
        codigos << QString::number(i);
    }
    cmb.Asignar(nombres, codigos);
    cmb.show();
    // The sizes below are read only once the popup is open.
    cmb.showPopup();
    const QRect pantalla = cmb.screen()->availableGeometry();
    // The view sits inside a popup window of its own; that outer window is what has to fit the
    // screen, while the view has to fit the text.
    QWidget* lista = cmb.view()->window();
    EXPECT_GE(cmb.view()->width(), cmb.view()->fontMetrics().horizontalAdvance(largo));
    EXPECT_LE(lista->width(), pantalla.width());
    EXPECT_LE(lista->height(), pantalla.height());
    // Qt's default is 10 visible items, so a larger number shows that the combo box set its own
    // limit.
    EXPECT_GT(cmb.maxVisibleItems(), 10);   // as many as the screen holds
    cmb.hidePopup();
}
