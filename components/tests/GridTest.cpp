/*
 * Checks the row and focus colours of the grid at three levels: the values it reports after each
 * colour command, the text it stores in a settings file, and the pixels it paints. Colour commands
 * go through EstablecerColores(), which takes a switch-off flag, a letter and an optional colour,
 * and returns whether anything changed. An untouched TDBGrid supplies the desktop colours for
 * comparison. The painting test also needs a filled data set linked through a TDataSource before
 * the grid is shown.
 */
#include "TZuldarDBgrid.h"
#include "IniFile.h"
#include "DataSource.h"
#include "ComponentesPrueba.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ZuldarDBgrid, EstablecerColoresFollowsTheMenuActions) {
    TestApp();
    TZuldarDBgrid grid;
    const QPalette plain = TDBGrid().palette();   // the desktop's own colours
    EXPECT_EQ(grid.ColorFilaA(), 16514043);
    EXPECT_EQ(grid.ColorFilaB(), clInfoBk);
    EXPECT_EQ(grid.ColorFoco(), 16744448);
    EXPECT_EQ(grid.palette().color(QPalette::Highlight), QColor(0, 128, 255));

    // The rows run in order on one grid, so each starts from the state the previous one left;
    // moving a row changes the results after it. G switches the colours on or off, while A, B and
    // F set one colour and also switch them on (case 9). Switching off keeps the chosen colours
    // (case 8); switching on with G returns to the design colours, so A goes from 0xFF0000 back to
    // 16514043 in case 10. A letter in lower case works, but an unknown letter or a missing colour
    // changes nothing.
    struct { bool apagar; char letra; QVariant color; bool changed; bool on; TColor a, b, f; } casos[] = {
        {true, 'G', QVariant(), true, false, 16514043, clInfoBk, 16744448},
        {true, 'G', QVariant(), false, false, 16514043, clInfoBk, 16744448},
        {false, 'G', QVariant(), true, true, 16514043, clInfoBk, 16744448},
        {false, 'F', QColor(255, 0, 0), true, true, 16514043, clInfoBk, 0x0000FF},
        {false, 'A', 0x00FF00, true, true, 0x00FF00, clInfoBk, 0x0000FF},
        {false, 'b', QStringLiteral("clWhite"), true, true, 0x00FF00, clWhite, 0x0000FF},
        {false, 'B', QVariant(), false, true, 0x00FF00, clWhite, 0x0000FF},
        {false, 'X', QColor(1, 2, 3), false, true, 0x00FF00, clWhite, 0x0000FF},
        {true, 'G', QVariant(), true, false, 0x00FF00, clWhite, 0x0000FF},
        {false, 'A', QColor(0, 0, 255), true, true, 0xFF0000, clWhite, 0x0000FF},
        {false, 'G', QVariant(), true, true, 16514043, clInfoBk, 16744448},
    };
    int i = 0;
    for (const auto& k : casos) {
        EXPECT_EQ(grid.EstablecerColores(k.apagar, QLatin1Char(k.letra), k.color), k.changed) << "case " << i;
        EXPECT_EQ(grid.ColoresActivos(), k.on) << "case " << i;
        EXPECT_EQ(grid.ColorFilaA(), k.a) << "case " << i;
        EXPECT_EQ(grid.ColorFilaB(), k.b) << "case " << i;
        EXPECT_EQ(grid.ColorFoco(), k.f) << "case " << i;
        // The rows take A and B (see RowsArePaintedInTheirColours); the
        // view's own background never does.
        EXPECT_EQ(grid.palette().color(QPalette::Base), plain.color(QPalette::Base)) << "case " << i;
        // The highlight takes the focus colour only while the colours are on and falls back to the
        // desktop's when they are off.
        EXPECT_EQ(grid.palette().color(QPalette::Highlight), k.on ? ColorToQColor(k.f) : plain.color(QPalette::Highlight))
            << "case " << i;
        ++i;
    }
    // A grid designed with other colours returns to those.
    grid.FijarColoresDiseno(clWhite, clInfoBk, clHighlight);
    // Moves A away from its design value first, so that the G command has something to undo.
    grid.EstablecerColores(false, QLatin1Char('A'), QColor(9, 9, 9));
    grid.EstablecerColores(false, QLatin1Char('G'), QVariant());
    EXPECT_EQ(grid.ColorFilaA(), clWhite);
    EXPECT_EQ(grid.ColorFoco(), clHighlight);
}

TEST(ZuldarDBgrid, ColoursTravelThroughTheSettingsFileInTextForm) {
    TestApp();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("textos.ini"));
    TZuldarDBgrid grid;
    // Only B is changed, yet all three colours are expected in the file. White has a name and is
    // written as clWhite; the other two have none and take the $ form.
    grid.EstablecerColores(false, QLatin1Char('B'), QColor(255, 255, 255));
    TIniFile ini(path);
    grid.GuardarColores(ini);
    EXPECT_EQ(ini.ReadString(QStringLiteral("GRILLA"), QStringLiteral("ColorFilaA"), QString()), QStringLiteral("$00FBFBFB"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("GRILLA"), QStringLiteral("ColorFilaB"), QString()), QStringLiteral("clWhite"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("GRILLA"), QStringLiteral("ColorFoco"), QString()), QStringLiteral("$00FF8000"));

    ini.WriteString(QStringLiteral("GRILLA"), QStringLiteral("ColorFoco"), QStringLiteral("no es un color"));
    TZuldarDBgrid other;
    // Reads through a second TIniFile on the same path while the first is still open, so the
    // values written above must already be visible there.
    other.LeerColores(TIniFile(path));
    EXPECT_EQ(other.ColorFilaB(), clWhite);
    EXPECT_EQ(other.ColorFoco(), 16744448);   // a bad value keeps the current colour
}

TEST(ZuldarDBgrid, RowsArePaintedInTheirColours) {
    TestApp();
    TClientDataSet ds;
    ds.FieldDefs().Add(QStringLiteral("COD_RANG"), ftSmallint);
    ds.CreateDataSet();
    for (int i = 1; i <= 3; ++i) ds.AppendRecord({i});
    // Makes row 0 the current one; the test samples only rows 1 and 2.
    ds.First();
    TDataSource src(&ds);
    // Declared after the data set and its source, so the grid is destroyed before what it points
    // to.
    TZuldarDBgrid grid;
    grid.resize(300, 200);
    grid.SetDataSource(&src);
    grid.EstablecerColores(false, QLatin1Char('A'), QColor(200, 0, 0));
    grid.EstablecerColores(false, QLatin1Char('B'), QColor(0, 0, 200));
    grid.show();
    // Gives the colour of one point in a cell, two pixels in from its right edge and halfway down.
    // The viewport is grabbed anew on each call, so changes made between calls are seen.
    auto pixel = [&](int row) {
        const QRect r = grid.visualRect(grid.model()->index(row, 0));
        return grid.viewport()->grab().toImage().pixelColor(r.right() - 2, r.center().y());
    };
    // Colours alternate by row index: row 1 takes B and row 2 takes A.
    EXPECT_EQ(pixel(1), QColor(0, 0, 200));
    EXPECT_EQ(pixel(2), QColor(200, 0, 0));
    // Below the last row and right of the last column: the desktop's colour.
    const QImage vista = grid.viewport()->grab().toImage();
    // Index 2 is the last of the three records. The two samples need free space around it: the 200
    // pixel height leaves some below, and the single column must not fill the 300 pixel width.
    const QRect ultima = grid.visualRect(grid.model()->index(2, 0));
    EXPECT_EQ(vista.pixelColor(ultima.left() + 2, ultima.bottom() + 20), TDBGrid().palette().color(QPalette::Base));
    EXPECT_EQ(vista.pixelColor(vista.width() - 3, ultima.center().y()), TDBGrid().palette().color(QPalette::Base));
    grid.EstablecerColores(true, QLatin1Char('G'), QVariant());
    EXPECT_NE(pixel(1), QColor(0, 0, 200));
}
