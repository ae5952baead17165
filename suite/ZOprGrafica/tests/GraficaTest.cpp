// Graphs and data cubes: the aggregation, the stored definitions, the chart
// and its files, and the library's exports against the real server.
#include "TestSupport.h"
#include "AlmacenGraficas.h"
#include "ClientDataSet.h"
#include "CuboDatos.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "FrmGrafica.h"
#include "GraficaQt.h"
#include "FormatSettings.h"
#include "SDCOMConnection.h"
#include "ServidorHerramientas.h"
#include "ZOpHerramientas.h"
#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QImage>
#include <QLibrary>
#include <QPieSeries>
#include <QLineSeries>
#include <QLegendMarker>
#include <QGraphicsTextItem>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsScene>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <cmath>

using namespace QtCharts;

namespace {

// The literals hold accents and ñ, so they are decoded as UTF-8.
QString Q(const char* s) { return QString::fromUtf8(s); }

// Lines of a rate scale: city type, department, value (some null), date.
TTablaDatos Lineas() {
    TTablaDatos t;
    t.columnas = {{Q("TIP_CIUD"), Q("Tipo ciudad"), ftString},
                  {Q("COD_DPTO"), Q("Departamento"), ftSmallint},
                  {Q("VAL_ALOJ"), Q("Valor alojamiento"), ftFloat},
                  {Q("FEC_INIC"), Q("Fecha inicial"), ftDateTime}};
    // A null type becomes a null variant rather than an empty text, which gives the row without a
    // category that the tests expect under "(vacío)".
    auto f = [&](const char* tipo, QVariant dpto, QVariant valor, const char* fecha) {
        t.filas.append({tipo ? QVariant(Q(tipo)) : QVariant(), dpto, valor,
                        QVariant(QDateTime::fromString(Q(fecha), Qt::ISODate))});
    };
    // Six rows, five of them with a value: the values add up to 480 and average 96, the totals
    // that the cases below check.
    f("P", 5, 100.0, "2024-01-10T00:00:00");
    f("P", 11, 300.0, "2024-01-20T00:00:00");
    f("T", 5, 50.0, "2024-02-01T00:00:00");
    // The null value separates counting values from counting records: T has two rows but only one
    // value.
    f("T", 5, QVariant(), "2024-02-15T00:00:00");
    f("R", 11, 20.0, "2024-03-01T00:00:00");
    f(nullptr, 11, 10.0, "2024-03-05T00:00:00");
    return t;
}

// The title and chart kind keep their defaults; tests that need others set them afterwards.
TDefinicionGrafica Def(const char* cat, const char* serie, const char* valor, TAgregado a,
                       TAgrupacionFecha fechas = TAgrupacionFecha::Valor) {
    TDefinicionGrafica d;
    d.categoria = Q(cat);
    d.serie = Q(serie);
    d.valor = Q(valor);
    d.agregado = a;
    d.fechas = fechas;
    return d;
}

// The cube stores its cells by category and then by series, so this walks the categories and picks
// one series from each.
QVariantList Fila(const TCubo& c, int serie) {
    QVariantList out;
    for (const auto& fila : c.celdas) out << fila.value(serie);
    return out;
}

const QVariant N;   // null cell

} // namespace

TEST(CuboDatos, AggregatesPerCategoryWithNullsSeriesAndTotals) {
    // Expected cells are written per series, the reverse of the cube's own order, because a whole
    // series reads better on one line; Fila turns the cube round for the comparison.
    struct Caso {
        const char* nombre;
        TDefinicionGrafica def;
        QStringList categorias, series;
        QVector<QVariantList> celdasPorSerie;
        QVariantList totalCategoria;
        QVariant total;
    };
    // P holds 100 and 300, which gives sum 400, count 2, average 200, minimum 100 and maximum 300.
    // The average total is 480 / 5 = 96; averaging the four category averages would give 70.
    // Categories are expected in text order, with the empty one last.
    const Caso casos[] = {
        {"suma", Def("TIP_CIUD", "", "VAL_ALOJ", TAgregado::Suma), {Q("P"), Q("R"), Q("T"), Q("(vacío)")}, {QString()},
         {{400.0, 20.0, 50.0, 10.0}}, {400.0, 20.0, 50.0, 10.0}, 480.0},
        // A null value is not counted; a category whose only value is null counts 0.
        {"cuenta", Def("TIP_CIUD", "", "VAL_ALOJ", TAgregado::Cuenta), {Q("P"), Q("R"), Q("T"), Q("(vacío)")}, {QString()},
         {{2.0, 1.0, 1.0, 1.0}}, {2.0, 1.0, 1.0, 1.0}, 5.0},
        {"cuenta de registros", Def("TIP_CIUD", "", "", TAgregado::Cuenta), {Q("P"), Q("R"), Q("T"), Q("(vacío)")},
         {QString()}, {{2.0, 1.0, 2.0, 1.0}}, {2.0, 1.0, 2.0, 1.0}, 6.0},
        {"promedio", Def("TIP_CIUD", "", "VAL_ALOJ", TAgregado::Promedio), {Q("P"), Q("R"), Q("T"), Q("(vacío)")},
         {QString()}, {{200.0, 20.0, 50.0, 10.0}}, {200.0, 20.0, 50.0, 10.0}, 96.0},
        {"mínimo", Def("TIP_CIUD", "", "VAL_ALOJ", TAgregado::Minimo), {Q("P"), Q("R"), Q("T"), Q("(vacío)")},
         {QString()}, {{100.0, 20.0, 50.0, 10.0}}, {100.0, 20.0, 50.0, 10.0}, 10.0},
        {"máximo", Def("TIP_CIUD", "", "VAL_ALOJ", TAgregado::Maximo), {Q("P"), Q("R"), Q("T"), Q("(vacío)")},
         {QString()}, {{300.0, 20.0, 50.0, 10.0}}, {300.0, 20.0, 50.0, 10.0}, 300.0},
        // Series: departments 5 and 11 (numeric order); empty cells stay null;
        // the category average is over its rows, not over its cells.
        {"promedio por serie", Def("TIP_CIUD", "COD_DPTO", "VAL_ALOJ", TAgregado::Promedio),
         {Q("P"), Q("R"), Q("T"), Q("(vacío)")}, {Q("5"), Q("11")},
         {{100.0, N, 50.0, N}, {300.0, 20.0, N, 10.0}}, {200.0, 20.0, 50.0, 10.0}, 96.0},
        // Categories by month of a date column, in date order.
        {"suma por mes", Def("FEC_INIC", "", "VAL_ALOJ", TAgregado::Suma, TAgrupacionFecha::Mes),
         {Q("2024-01"), Q("2024-02"), Q("2024-03")}, {QString()}, {{400.0, 50.0, 30.0}}, {400.0, 50.0, 30.0}, 480.0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const TCubo cubo = CalcularCubo(Lineas(), c.def);
        EXPECT_EQ(cubo.categorias, c.categorias);
        EXPECT_EQ(cubo.series, c.series);
        // Stops the test on a mismatch, since the loop below indexes the expected list by the
        // cube's series.
        ASSERT_EQ(cubo.series.size(), c.celdasPorSerie.size());
        for (int s = 0; s < cubo.series.size(); ++s) EXPECT_EQ(Fila(cubo, s), c.celdasPorSerie.at(s)) << "serie " << s;
        EXPECT_EQ(QVariantList(cubo.totalCategoria.begin(), cubo.totalCategoria.end()), c.totalCategoria);
        EXPECT_EQ(cubo.total, c.total);
    }
    // Series totals of the split case.
    const TCubo cubo = CalcularCubo(Lineas(), Def("TIP_CIUD", "COD_DPTO", "VAL_ALOJ", TAgregado::Suma));
    // Department 5 has 100 + 50, its null adding nothing, and department 11 has 300 + 20 + 10.
    EXPECT_EQ(QVariantList(cubo.totalSerie.begin(), cubo.totalSerie.end()), (QVariantList{150.0, 330.0}));
    // The table and its workbook rows end with the totals.
    EXPECT_EQ(TitulosTabla(cubo, Q("Tipo ciudad")), (QStringList{Q("Tipo ciudad"), Q("5"), Q("11"), Q("Total")}));
    // The last row carries the series totals and then the grand total, under the same headings as
    // the line above: 150 + 330 = 480.
    EXPECT_EQ(FilasTabla(cubo).last(), (QVector<QVariant>{Q("Total"), 150.0, 330.0, 480.0}));
}

// Four definitions that must fail: an unknown category, an unknown series, a sum over a text
// column, and an average with no value column.
TEST(CuboDatos, RefusesColumnsTheRowsLackAndSumsOfText) {
    for (const TDefinicionGrafica& d : {Def("NO_EXISTE", "", "VAL_ALOJ", TAgregado::Suma),
                                        Def("TIP_CIUD", "NO_EXISTE", "VAL_ALOJ", TAgregado::Suma),
                                        Def("TIP_CIUD", "", "TIP_CIUD", TAgregado::Suma),
                                        Def("TIP_CIUD", "", "", TAgregado::Promedio)}) {
        EXPECT_THROW(CalcularCubo(Lineas(), d), Exception) << d.Serializar().toStdString();
    }
    // Text cannot be summed but can be counted: five of the six rows have a type.
    EXPECT_EQ(CalcularCubo(Lineas(), Def("TIP_CIUD", "", "TIP_CIUD", TAgregado::Cuenta)).total, QVariant(5.0));
    // Known columns with no rows are not an error; they give a cube without categories, which
    // CrearGrafica draws as an empty chart.
    EXPECT_TRUE(CalcularCubo(TTablaDatos{Lineas().columnas, {}}, Def("TIP_CIUD", "", "VAL_ALOJ", TAgregado::Suma))
                    .categorias.isEmpty());
}

// A definition must survive being stored, and anything malformed must fail with the same opening
// words, which users see in the message.
TEST(DefinicionGrafica, RoundTripAndHostileDefinitions) {
    TDefinicionGrafica d = Def("TIP_CIUD", "COD_DPTO", "VAL_ALOJ", TAgregado::Maximo, TAgrupacionFecha::Anio);
    d.titulo = Q("Tarifas por tipo de ciudad «2024»");
    d.tipo = TTipoGrafica::Torta;
    // Both the category and series columns, the date grouping, the title and the kind are filled
    // in before the trip, so a field lost on the way shows up in the comparison.
    EXPECT_TRUE(TDefinicionGrafica::Leer(d.Serializar()) == d);

    // In order: empty, not JSON, an array instead of an object, another version, no category, a
    // category that is not a plain column name, an unknown aggregate, an unknown kind, a number as
    // category, a sum without a value column, and a text longer than the limit. The last adds its
    // wrapping to kMaximoDefinicionGrafica characters, so it is sure to exceed it.
    const QByteArray malas[] = {
        "", "no es json", "[1,2]", R"({"version":2,"categoria":"A","valor":"B","agregado":"suma","tipo":"barras"})",
        R"({"version":1,"valor":"B","agregado":"suma","tipo":"barras"})",
        R"({"version":1,"categoria":"A; DROP TABLE GN_DGRAF","valor":"B","agregado":"suma","tipo":"barras"})",
        R"({"version":1,"categoria":"A","valor":"B","agregado":"mediana","tipo":"barras"})",
        R"({"version":1,"categoria":"A","valor":"B","agregado":"suma","tipo":"radar"})",
        R"({"version":1,"categoria":7,"valor":"B","agregado":"suma","tipo":"barras"})",
        R"({"version":1,"categoria":"A","agregado":"suma","tipo":"barras"})",
        QByteArray(R"({"version":1,"titulo":")") + QByteArray(kMaximoDefinicionGrafica, 'x') + "\"}",
    };
    // Nested past the limit, even inside a known key, is refused before it is parsed.
    QByteArray profunda = R"({"version":1,"titulo":)" + QByteArray(8000, '[') + QByteArray(8000, ']') + "}";
    // The brackets are balanced, so the depth of 8000 is what is wrong with the nesting. The exact
    // message is compared to prove that the depth check refused it and not a later one.
    try {
        TDefinicionGrafica::Leer(profunda);
        ADD_FAILURE() << "aceptada la definición anidada";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), Q("La definición de la gráfica no es válida: tiene más de 16 niveles."));
    }
    for (const QByteArray& b : malas) {
        try {
            TDefinicionGrafica::Leer(b);
            ADD_FAILURE() << "aceptada: " << b.left(80).toStdString();
        } catch (const Exception& e) {
            // Only the common opening is compared, because the reason after it differs from case
            // to case.
            EXPECT_TRUE(e.Message().startsWith(Q("La definición de la gráfica no es válida: "))) << e.Message().toStdString();
        }
    }
}

// Follows one cube through the chart's own objects, the drawn picture and the three kinds of file.
TEST(GraficaQt, BarsCarryTheAggregatesAndFilesReadBack) {
    AplicacionPruebas();
    const TDefinicionGrafica d = Def("TIP_CIUD", "COD_DPTO", "VAL_ALOJ", TAgregado::Suma);
    const TCubo cubo = CalcularCubo(Lineas(), d);
    QChartView vista;
    // The view takes ownership of the chart, so nothing here deletes it.
    vista.setChart(CrearGrafica(cubo, d));
    vista.resize(800, 500);
    auto* barras = qobject_cast<QBarSeries*>(vista.chart()->series().value(0));
    ASSERT_NE(barras, nullptr);
    ASSERT_EQ(barras->count(), 2);
    for (int s = 0; s < 2; ++s) {
        // The names are plain digits, so escaping leaves them unchanged and they can be compared
        // directly with the cube.
        EXPECT_EQ(barras->barSets().at(s)->label(), cubo.series.at(s));
        for (int i = 0; i < cubo.categorias.size(); ++i) {
            const QVariant v = cubo.celdas.at(i).at(s);
            // A bar set has no gaps: a missing cell must appear as 0 in its place. For department
            // 5 the bars are 100, 0, 50 and 0.
            EXPECT_DOUBLE_EQ(barras->barSets().at(s)->at(i), v.isNull() ? 0.0 : v.toDouble());
        }
    }
    const QImage imagen = vista.grab().toImage();
    ASSERT_FALSE(imagen.isNull());
    // Sampling one pixel in seven each way is enough to tell a drawn chart from a blank one:
    // background, text and two bar colours give more than three colours.
    QSet<QRgb> colores;
    for (int y = 0; y < imagen.height(); y += 7)
        for (int x = 0; x < imagen.width(); x += 7) colores.insert(imagen.pixel(x, y));
    EXPECT_GT(colores.size(), 3) << "la gráfica salió en blanco";

    // A pie over the category totals.
    TDefinicionGrafica torta = d;
    torta.tipo = TTipoGrafica::Torta;
    // No view receives this chart, so the test owns it.
    std::unique_ptr<QChart> g(CrearGrafica(cubo, torta));
    auto* pie = qobject_cast<QPieSeries*>(g->series().value(0));
    ASSERT_NE(pie, nullptr);
    // The pie ignores the series and uses the category totals: 400 + 20 + 50 + 10.
    EXPECT_DOUBLE_EQ(pie->sum(), 480.0);

    QTemporaryDir dir;
    const QString png = dir.filePath(Q("g.png")), pdf = dir.filePath(Q("g.pdf")), xlsx = dir.filePath(Q("cubo.xlsx"));
    // Changing the title on the chart shows that the exports draw the view as it is now, not a
    // chart built again from the definition.
    vista.chart()->setTitle(Q("Alojamiento por tipo de ciudad"));
    ExportarPng(&vista, png);
    // The picture has the default export size and not the 800 by 500 of the view.
    EXPECT_EQ(QImage(png).size(), QSize(1200, 800));
    ExportarPdf(&vista, pdf, Q("Alojamiento"));
    const QString texto = TextoPdf(pdf);
    // The title can be read back as text, which holds only if the page was drawn as text and not
    // pasted in as a picture.
    EXPECT_TRUE(texto.contains(Q("Alojamiento por tipo de ciudad"))) << texto.toStdString();
    ExportarTablaXlsx(cubo, Q("Tipo ciudad"), xlsx);
    QString error;
    const QString csv = XlsxComoCsv(xlsx, &error);
    ASSERT_FALSE(csv.isEmpty()) << error.toStdString();
    // Empty fields, as in "R,,20,20", show that missing cells reach the workbook empty and not as
    // 0.
    EXPECT_EQ(csv.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{Q("Tipo ciudad,5,11,Total"), Q("P,100,300,400"), Q("R,,20,20"), Q("T,50,,50"),
                           Q("(vacío),,10,10"), Q("Total,150,330,480")}));
}

// The texts of a drawn chart, as its items show them.
QStringList TextosEscena(QChartView& vista) {
    // Rich text items are read through toPlainText, which gives what the user sees: an escaped
    // "&lt;VIP&gt;" comes back as "<VIP>". Items that are neither kind of text are skipped.
    QStringList t;
    for (QGraphicsItem* i : vista.scene()->items()) {
        if (auto* x = dynamic_cast<QGraphicsTextItem*>(i)) t << x->toPlainText();
        else if (auto* y = dynamic_cast<QGraphicsSimpleTextItem*>(i)) t << y->text();
    }
    return t;
}

// Categories and series are plain text wherever they show; missing cells
// leave gaps in a line; value labels carry thousands separators.
// Dates as categories or series read as the screen writes them, in date order.
TEST(CuboDatos, DatesInTheScreensFormat) {
    SettingsGuard guarda;
    FormatSettings().ShortDateFormat = Q("dd/mm/yyyy");
    const TCubo cubo = CalcularCubo(Lineas(), Def("TIP_CIUD", "FEC_INIC", "VAL_ALOJ", TAgregado::Suma));
    // Sorting by the written text would put 01/02/2024 before 10/01/2024; the expected order is
    // that of the dates.
    EXPECT_EQ(cubo.series, (QStringList{Q("10/01/2024"), Q("20/01/2024"), Q("01/02/2024"), Q("15/02/2024"), Q("01/03/2024"),
                                        Q("05/03/2024")}));
    const TCubo dias = CalcularCubo(Lineas(), Def("FEC_INIC", "", "VAL_ALOJ", TAgregado::Suma, TAgrupacionFecha::Dia));
    EXPECT_EQ(dias.categorias.value(0), Q("10/01/2024"));
    const TCubo meses = CalcularCubo(Lineas(), Def("FEC_INIC", "", "VAL_ALOJ", TAgregado::Suma, TAgrupacionFecha::Mes));
    // Months are written year first whatever the screen's date format, unlike the days above.
    EXPECT_EQ(meses.categorias.value(0), Q("2024-01"));
}

// Markup characters are put in both a category and a series, so the pie labels, the axis and the
// legend each have something to get wrong.
TEST(GraficaQt, PlainTextLabelsGapsAndThousands) {
    AplicacionPruebas();
    TTablaDatos t;
    t.columnas = {{Q("NOM_ALOJ"), Q("Nombre"), ftString}, {Q("TIP_CIUD"), Q("Tipo"), ftString},
                  {Q("VAL_ALOJ"), Q("Valor"), ftFloat}};
    // Only "Otro" belongs to series B, which leaves a hole in the middle of the other series for
    // the line chart at the end. The values are in millions so that the axis labels need
    // separators.
    t.filas = {{Q("Niño & Cía <VIP>"), Q("A <b>"), 1500000.0}, {Q("Otro"), Q("B"), 2500000.0},
               {Q("Tercero"), Q("A <b>"), 1800000.0}};
    TDefinicionGrafica d = Def("NOM_ALOJ", "", "VAL_ALOJ", TAgregado::Suma);
    d.tipo = TTipoGrafica::Torta;
    for (TTipoGrafica tipo : {TTipoGrafica::Torta, TTipoGrafica::Barras}) {
        d.tipo = tipo;
        QChartView vista;
        vista.setChart(CrearGrafica(CalcularCubo(t, d), d));
        vista.resize(900, 600);
        vista.show();
        // The text items exist only after the chart has been laid out, so the view is shown and
        // the pending events are run before the scene is read.
        QCoreApplication::processEvents();
        const QStringList textos = TextosEscena(vista);
        EXPECT_TRUE(textos.join(Q("|")).contains(Q("Niño & Cía <VIP>"))) << textos.join(Q("|")).toStdString();
        // The top value asks for 2,500,000 * 1.05 = 2,625,000, and the nice range above it has a
        // tick at 2,000,000. Either separator is accepted.
        if (tipo == TTipoGrafica::Barras)
            EXPECT_TRUE(textos.contains(Q("2,000,000")) || textos.contains(Q("2.000.000"))) << textos.join(Q("|")).toStdString();
        // The PDF carries the same texts.
        QTemporaryDir dir;
        ExportarPdf(&vista, dir.filePath(Q("g.pdf")), Q("Prueba"));
        EXPECT_TRUE(TextoPdf(dir.filePath(Q("g.pdf"))).contains(Q("Niño & Cía <VIP>"))) << TextoPdf(dir.filePath(Q("g.pdf"))).toStdString();
    }

    // A line with series: the series "B" has only the middle category.
    d = Def("NOM_ALOJ", "TIP_CIUD", "VAL_ALOJ", TAgregado::Suma);
    d.tipo = TTipoGrafica::Lineas;
    const TCubo cubo = CalcularCubo(t, d);
    // The order of the series matters below, as the pieces are added to the chart series by
    // series.
    ASSERT_EQ(cubo.series, (QStringList{Q("A <b>"), Q("B")}));
    QChartView vista;
    vista.setChart(CrearGrafica(cubo, d));
    vista.resize(900, 600);
    vista.show();
    QCoreApplication::processEvents();
    QStringList piezas;
    // Each piece is written as "index:value" points. The first series breaks at "Otro" and gives
    // two pieces of one point each; B gives one, so three line series stand for two names.
    for (QAbstractSeries* a : vista.chart()->series()) {
        auto* l = qobject_cast<QLineSeries*>(a);
        ASSERT_NE(l, nullptr);
        QStringList puntos;
        for (const QPointF& p : l->points()) puntos << QString::number(p.x()) + Q(":") + QString::number(p.y(), 'f', 0);
        piezas << puntos.join(Q(" "));
    }
    // Categories in order: "Niño & Cía <VIP>", "Otro", "Tercero".
    EXPECT_EQ(piezas, (QStringList{Q("0:1500000"), Q("2:1800000"), Q("1:2500000")}));
    // The name comes from the legend, where it must read as typed and not as bold text.
    EXPECT_TRUE(TextosEscena(vista).contains(Q("A <b>"))) << TextosEscena(vista).join(Q("|")).toStdString();
    // There are three markers, one per piece, but the second piece of the first series is hidden,
    // so two names show. A count of 3 would mean the same series is listed twice.
    int nombres = 0;
    for (QLegendMarker* m : vista.chart()->legend()->markers()) nombres += m->isVisible();
    EXPECT_EQ(nombres, 2);
}

// The designer opens on the form's rows as a clerk reads them: the first
// shown text column by the first shown measure, not the bookkeeping columns
// (audit, workflow, attachment) nor the key codes that come first in the
// dataset.
TEST(FrmGrafica, FirstChartSkipsBookkeepingAndKeyColumns) {
    AplicacionPruebas();
    TClientDataSet rangos;
    rangos.SetName(Q("QryNmRanho"));
    // The two flags are set on the fields after creation; they are what tells a shown measure from
    // a hidden counter or a key code.
    struct Campo { const char* nombre; TFieldType tipo; int largo; bool visible, clave; };
    const Campo campos[] = {{"ACT_USUA", ftString, 8, true, false},  {"ACT_HORA", ftDateTime, 0, true, false},
                            {"ACT_ESTA", ftString, 1, true, false},  {"CAS_CONT", ftInteger, 0, false, false},
                            {"ADJ_GUID", ftString, 36, false, false}, {"COD_EMPR", ftSmallint, 0, true, true},
                            {"COD_RANG", ftSmallint, 0, true, true}, {"NOM_ALOJ", ftString, 60, true, false},
                            {"VAL_INIC", ftFloat, 0, true, false}};
    // The definitions come before CreateDataSet, which makes the fields from them; visibility and
    // key flags need those fields and so are set in a second loop.
    for (const Campo& c : campos) rangos.FieldDefs().Add(Q(c.nombre), c.tipo, c.largo);
    rangos.CreateDataSet();
    for (const Campo& c : campos) {
        rangos.FieldByName(Q(c.nombre))->SetVisible(c.visible);
        rangos.FieldByName(Q(c.nombre))->SetInKey(c.clave);
    }
    rangos.SetLogChanges(false);
    const QDateTime hora = QDateTime::fromString(Q("2024-01-01T08:00:00"), Qt::ISODate);
    rangos.AppendRecord({Q("admin"), hora, Q("A"), QVariant(), QVariant(), 1, 1, Q("Tarifa nacional"), 150000.0});
    rangos.AppendRecord({Q("admin"), hora, Q("A"), QVariant(), QVariant(), 1, 2, Q("Tarifa ejecutivos"), 220000.0});
    // No connection is needed, since nothing is stored or read from the server here.
    TFrmGrafica forma(CopiarDataSet(rangos), nullptr, Q("ZNmRanho"));
    // Not an auditor: no audit nor bookkeeping column at all, no key column
    // as series or value; an auditor is offered every column.
    auto datos = [](const TFrmGrafica& f, const char* nombre) {
        auto* c = f.findChild<QComboBox*>(Q(nombre));
        QStringList d;
        if (!c) return d;
        for (int i = 0; i < c->count(); ++i) d << c->itemData(i).toString();
        return d;
    };
    // The empty first entry stands for no series. The value list below also starts with one, and
    // after it offers only the number column that is not a key.
    EXPECT_EQ(datos(forma, "CmbSerie"), (QStringList{QString(), Q("NOM_ALOJ"), Q("VAL_INIC")}));
    EXPECT_EQ(datos(forma, "CmbValor"), (QStringList{QString(), Q("VAL_INIC")}));
    // Key columns remain available as categories, and there is no empty entry because a chart
    // needs a category.
    EXPECT_EQ(datos(forma, "CmbCategoria"), (QStringList{Q("COD_EMPR"), Q("COD_RANG"), Q("NOM_ALOJ"), Q("VAL_INIC")}));
    TFrmGrafica auditor(CopiarDataSet(rangos), nullptr, Q("ZNmRanho"), QString(), nullptr, true);
    // The hidden CAS_CONT and both key codes are offered now, but texts and dates still are not.
    EXPECT_EQ(datos(auditor, "CmbValor"), (QStringList{QString(), Q("CAS_CONT"), Q("COD_EMPR"), Q("COD_RANG"), Q("VAL_INIC")}));
    // Nine columns plus the empty entry.
    EXPECT_EQ(datos(auditor, "CmbSerie").size(), 10);
    // Being offered more does not change the starting choice: the hidden counter and the keys are
    // passed over for the first shown measure.
    EXPECT_EQ(auditor.Definicion().valor.toStdString(), "VAL_INIC");
    EXPECT_EQ(forma.Definicion().categoria.toStdString(), "NOM_ALOJ");
    EXPECT_EQ(forma.Definicion().valor.toStdString(), "VAL_INIC");
    EXPECT_EQ(forma.Definicion().agregado, TAgregado::Suma);
    // 150,000 + 220,000, the two rows appended above.
    EXPECT_EQ(forma.Cubo().total.toDouble(), 370000.0);

    // Without a shown measure the first chart counts the rows.
    TTablaDatos solo;
    // The only number column is a key, so no measure is left to add up.
    solo.columnas = {{Q("ACT_USUA"), Q("Usuario"), ftString}, {Q("COD_RANG"), Q("Código"), ftSmallint, true, true},
                     {Q("NOM_ALOJ"), Q("Nombre"), ftString}};
    solo.filas = {{Q("admin"), 1, Q("A")}, {Q("admin"), 2, Q("B")}};
    TFrmGrafica cuenta(solo, nullptr, Q("ZNmRanho"));
    EXPECT_EQ(cuenta.Definicion().categoria.toStdString(), "NOM_ALOJ");
    EXPECT_EQ(cuenta.Definicion().valor.toStdString(), "");
    // With no value column the aggregate falls back to counting records, which gives 2 for the two
    // rows.
    EXPECT_EQ(cuenta.Definicion().agregado, TAgregado::Cuenta);
    EXPECT_EQ(cuenta.Cubo().total.toDouble(), 2.0);
}

// ---------------------------------------------------------------- against the server

namespace {

// Each test runs once per engine name given at the end of the file. The fixture is built anew for
// each run, with its own TServidorHerramientas.
class GraficaServidor : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        servidor = std::make_unique<TServidorHerramientas>(QString::fromStdString(GetParam()));
        // A reason means the engine cannot be used here. Skipping in SetUp also keeps the test
        // body from running, so the bodies can rely on the connection.
        if (!servidor->Motivo().isEmpty()) GTEST_SKIP() << servidor->Motivo().toStdString();
    }
    // A stored row written straight to the table, as another session might have.
    void Sembrar(int numero, const QString& nombre, const QByteArray& definicion, const QString& programa = Q("ZNmRanho")) {
        // Writing past TAlmacenGraficas lets a test store what that class would not produce, such
        // as a broken definition or a number of its choosing.
        servidor->Ejecutar(Q("INSERT INTO GN_DGRAF (ACT_USUA, ACT_HORA, ACT_ESTA, FOR_DGRA, RMT_DGRA, NOM_DGRA, DEF_DGRA) "
                             "VALUES ('otro', ?, 'A', ?, ?, ?, ?)"),
                           {QDateTime::currentDateTime(), programa, numero, nombre, definicion});
    }
    std::unique_ptr<TServidorHerramientas> servidor;
};

// The dataset is static and filled on first use only, so both engines share it and tests must
// leave its rows alone. P has 12.5 and T has 5, 17.5 in all.
TClientDataSet* Rangos() {
    static TClientDataSet ds;
    if (!ds.Active()) {
        ds.AddField(Q("TIP_CIUD"), ftString, 1);
        ds.AddField(Q("VAL_ALOJ"), ftFloat);
        ds.CreateDataSet();
        ds.AppendRecord({Q("P"), 10.0});
        ds.AppendRecord({Q("T"), 5.0});
        ds.AppendRecord({Q("P"), 2.5});
        // Appending leaves the cursor on the last row; it goes back to the first so a later check
        // can tell whether the library moved it.
        ds.First();
    }
    return &ds;
}

} // namespace

TEST_P(GraficaServidor, StoredDefinitionsReadAndBrokenOnesFailClearly) {
    Sembrar(3, Q("Por tipo"), Def("TIP_CIUD", "", "VAL_ALOJ", TAgregado::Suma).Serializar());
    // Cut off in the middle of the JSON, as if the row had been damaged.
    Sembrar(7, Q("Rota"), QByteArray("{\"version\":1,\"categoria\":"));
    Sembrar(1, Q("De otro programa"), Def("TIP_CIUD", "", "VAL_ALOJ", TAgregado::Suma).Serializar(), Q("ZOtro"));
    TAlmacenGraficas almacen(servidor->Conexion(), Q("ZNmRanho"));
    const auto lista = almacen.Listar();
    // Graph 7 is listed although it is broken, because a definition is judged when it is opened.
    // Graph 1 is left out because it belongs to another program.
    ASSERT_EQ(lista.size(), 2);
    EXPECT_EQ(lista.at(0).numero, 3);
    EXPECT_EQ(lista.at(0).nombre, Q("Por tipo"));
    QString nombre;
    EXPECT_EQ(almacen.Leer(3, &nombre).valor, Q("VAL_ALOJ"));
    EXPECT_EQ(nombre, Q("Por tipo"));
    try {
        almacen.Leer(7);
        ADD_FAILURE() << "la definición rota se abrió";
    } catch (const Exception& e) {
        // The message names the graph before giving the reason, so the user knows which one to
        // delete.
        EXPECT_TRUE(e.Message().startsWith(Q("La gráfica 7 no se puede abrir. La definición de la gráfica no es válida")))
            << e.Message().toStdString();
    }
    EXPECT_THROW(almacen.Leer(1), Exception);   // graph 1 belongs to another program

    // Through the library: the stored graph opens over the current rows; the
    // broken one gives the message and no window.
    QLibrary lib(Q(ZOPRGRAFICA_FILE));
    ASSERT_TRUE(lib.load()) << lib.errorString().toStdString();
    // The export is extern "C", so it can be found by its plain name; the pointer type must match
    // its signature, as nothing checks it.
    auto abrir = reinterpret_cast<TFAbrirGraficaDinamica>(lib.resolve("FAbrirGraficaDinamica"));
    ASSERT_NE(abrir, nullptr);
    TScopedScriptedDialogs dialogos;
    QVariantList vistos;
    // Scheduled before the call because abrir does not return while the window is open; the timer
    // fires inside the window's own event loop.
    QTimer::singleShot(0, [&] {
        // The library shows its own copy of the class (it exports nothing
        // else): the window is known by its class name.
        QWidget* ventana = QApplication::activeModalWidget();
        // The two copies of the class have different meta-objects, so qobject_cast would fail
        // where comparing names works. The cast that follows holds only while the test and the
        // library are built from the same class definition.
        auto* frm = ventana && ventana->inherits("TFrmGrafica") ? static_cast<TFrmGrafica*>(ventana) : nullptr;
        if (!frm) return;
        // The values are copied out before accept, since the window is a local of the library call
        // and is gone when abrir returns.
        vistos = QVariantList{QVariant(frm->Numero()), frm->Cubo().total};
        frm->accept();
    });
    const QString programa = Q("ZNmRanho");
    // programa is a named variable because utf16 points into its buffer, which has to live through
    // the call.
    abrir(0, servidor->Conexion(), 3, reinterpret_cast<const char16_t*>(programa.utf16()), Rangos());
    // An empty list here would mean that the window was never found; 17.5 shows that the stored
    // definition was applied to the current rows.
    EXPECT_EQ(vistos, (QVariantList{3, 17.5}));
    EXPECT_EQ(dialogos.calls.size(), 0) << dialogos.LastText().toStdString();
    // No timer this time: the definition fails to load before any window is built, so nothing
    // blocks the call.
    abrir(0, servidor->Conexion(), 7, reinterpret_cast<const char16_t*>(programa.utf16()), Rangos());
    ASSERT_EQ(dialogos.Count(TDialogKind::Error), 1);
    EXPECT_TRUE(dialogos.LastText().contains(Q("no es válida"))) << dialogos.LastText().toStdString();
    EXPECT_EQ(Rangos()->RecNo(), 1);   // the caller's cursor stays where it was
}

TEST_P(GraficaServidor, StoreRenameAndDeleteThroughTheServer) {
    // The client's audit user is not trusted: the server writes the session's.
    TAlmacenGraficas almacen(servidor->Conexion(), Q("ZNmRanho"), Q("intruso"));
    const TDefinicionGrafica d = Def("TIP_CIUD", "", "VAL_ALOJ", TAgregado::Promedio);
    // Numbers are given on insertion, starting at 1 for a program with no graphs.
    EXPECT_EQ(almacen.Insertar(Q("Promedio por tipo"), d), 1);
    EXPECT_EQ(almacen.Insertar(Q("Otra"), d), 2);
    EXPECT_TRUE(almacen.Leer(1) == d);
    // Trimmed because a fixed-width column may come back padded with spaces.
    EXPECT_EQ(servidor->Valor(Q("SELECT ACT_USUA FROM GN_DGRAF WHERE RMT_DGRA = 1")).toString().trimmed(), Q("analista"));
    // Spaces at the ends are dropped and runs inside are reduced to one before the name is stored.
    almacen.Renombrar(1, Q("  Promedio   de alojamiento "));
    EXPECT_EQ(almacen.Listar().at(0).nombre, Q("Promedio de alojamiento"));
    // A name of 51 characters is refused with an exception rather than cut short.
    EXPECT_THROW(almacen.Renombrar(1, QString(51, QLatin1Char('x'))), Exception);
    almacen.Eliminar(1);
    ASSERT_EQ(almacen.Listar().size(), 1);
    // Deleting the first graph does not renumber the second, so a number the user already knows
    // stays valid.
    EXPECT_EQ(almacen.Listar().at(0).numero, 2);
}

// The generator puts the engine's name in the test name in place of an index, so a failure says
// which engine it came from. Test names allow no punctuation there, so new values must be plain
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Motores, GraficaServidor, ::testing::Values("sqlite", "pg"),
                         [](const auto& i) { return i.param; });
