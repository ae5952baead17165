/*
 * Turns a computed cube into a Qt chart and writes that chart, or the cube's table, to disk.
 * CrearGrafica reads the cells and totals of the cube and builds a pie, bars or lines from them.
 * The PNG and PDF exports borrow the live view: they resize it, draw it, give it back its size,
 * and only then move a finished temporary file over the target. The table export does not touch
 * the chart; it pairs the headers of TitulosTabla with the rows of FilasTabla, so those two must
 * keep the same column layout. Nothing is remembered between calls.
 */
#include "GraficaQt.h"
#include "Exceptions.h"
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QLegendMarker>
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QFile>
#include <QGraphicsLayout>
#include <QFileInfo>
#include <QLineSeries>
#include <QPainter>
#include <QPdfWriter>
#include <QPieSeries>
#include <QPieSlice>
#include <QValueAxis>
#include <cmath>

using namespace QtCharts;

namespace {

// A missing or null cell counts as 0 here, so callers that must tell a gap from a zero check the
// variant first, as the line chart does.
double Numero(const QVariant& v) { return v.isValid() && !v.isNull() ? v.toDouble() : 0.0; }

// The chart draws its texts as rich text: a category such as "Niño & Cía
// <VIP>" must show as written.
QString Plano(const QString& s) { return s.toHtmlEscaped(); }

// A cube without a series column still has one series, with an empty name; it takes the title of
// the value so the legend and bars are not nameless.
QString NombreSerie(const TCubo& c, int i) {
    const QString s = c.series.value(i);
    return Plano(s.isEmpty() ? c.tituloValor : s);
}

// Value axis labels with the thousands separators of the screen: one label
// at each tick of the nice range.
QValueAxis* EjeValores(double minimo, double maximo, const QString& titulo) {
    // A throwaway axis does the rounding: its nice range and tick count are copied to the axis
    // that is returned.
    QValueAxis calculo;
    calculo.setRange(minimo, maximo);
    calculo.applyNiceNumbers();
    auto* y = new QCategoryAxis;
    y->setTitleText(Plano(titulo));
    y->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    y->setRange(calculo.min(), calculo.max());
    const int marcas = std::max(2, calculo.tickCount());
    // With a nice range of 0 to 3,000,000 and 4 ticks, the step is 3,000,000 / 3 and the labels
    // fall on 0, 1,000,000, 2,000,000 and 3,000,000. At least two ticks keep the divisor from
    // being zero.
    const double paso = (calculo.max() - calculo.min()) / (marcas - 1);
    for (int i = 0; i < marcas; ++i) {
        const double v = calculo.min() + i * paso;
        // Adding steps up from a negative minimum can miss zero by a rounding residue; anything
        // below a billionth of a step is written as plain 0.
        y->append(Plano(TextoValor(std::fabs(v) < paso * 1e-9 ? 0.0 : v)), v);
    }
    y->setStartValue(calculo.min());
    return y;
}

// Both axes and the series must already be in the chart, because Qt refuses to attach an axis to a
// series that has no chart.
void Ejes(QChart* g, QAbstractSeries* serie, QBarCategoryAxis* x, QValueAxis* y) {
    serie->attachAxis(x);
    serie->attachAxis(y);
    (void)g;
}

// The chart lays itself out again for the new size before it is drawn.
void Medir(QChartView* vista, QSize tamano) {
    vista->resize(tamano);
    QCoreApplication::sendPostedEvents();
    if (vista->chart() && vista->chart()->layout()) vista->chart()->layout()->activate();
}

// The temporary name sits in the target's own folder, so the final rename stays on one volume:
// g.png is first written as g.png.parcial.
QString Temporal(const QString& archivo) { return QFileInfo(archivo).absoluteFilePath() + QStringLiteral(".parcial"); }

void Renombrar(const QString& temporal, const QString& archivo) {
    // QFile::rename does not overwrite, so an existing target has to go first.
    QFile::remove(archivo);
    if (!QFile::rename(temporal, archivo)) {
        QFile::remove(temporal);
        throw Exception(QStringLiteral("No fue posible guardar el archivo %1.").arg(archivo));
    }
}

} // namespace

// The cube decides the content and the definition only the kind and title. Without categories the
// result is a titled chart with no series or axes.
QChart* CrearGrafica(const TCubo& c, const TDefinicionGrafica& d) {
    auto* g = new QChart;
    g->setTitle(Plano(d.titulo.isEmpty() ? c.tituloValor : d.titulo));
    g->setAnimationOptions(QChart::NoAnimation);
    g->legend()->setVisible(c.ConSeries() || d.tipo == TTipoGrafica::Torta);
    g->legend()->setAlignment(Qt::AlignBottom);
    if (c.categorias.isEmpty()) return g;

    if (d.tipo == TTipoGrafica::Torta) {
        auto* torta = new QPieSeries;
        torta->setName(Plano(c.tituloValor));
        double total = 0;
        // Slices are sized by magnitude, since a pie cannot show a negative share. With totals 75
        // and -25 the sum is 100, and the second slice takes 25% while its label still reads -25.
        for (const QVariant& v : c.totalCategoria) total += std::fabs(Numero(v));
        for (int i = 0; i < c.categorias.size(); ++i) {
            const double v = Numero(c.totalCategoria.at(i));
            QPieSlice* s = torta->append(Plano(c.categorias.at(i)), std::fabs(v));
            const double pct = total > 0 ? 100.0 * std::fabs(v) / total : 0.0;
            // The three texts are filled in by one arg call, so a category that itself contains
            // "%2" is not substituted again.
            s->setLabel(Plano(QStringLiteral("%1: %2 (%3%)").arg(c.categorias.at(i), TextoValor(v), TextoValor(pct))));
            // Past 24 slices the labels around the pie are hidden; the legend still names them.
            s->setLabelVisible(c.categorias.size() <= 24);
        }
        g->addSeries(torta);
        return g;
    }

    auto* x = new QBarCategoryAxis;
    for (const QString& categoria : c.categorias) x->append(Plano(categoria));
    // Both limits start at 0 so the axis includes the zero line, even when all values lie on one
    // side of it.
    double minimo = 0, maximo = 0;
    for (const QVector<QVariant>& fila : c.celdas)
        for (const QVariant& v : fila) {
            minimo = std::min(minimo, Numero(v));
            maximo = std::max(maximo, Numero(v));
        }
    // With nothing but zeros or gaps the range would have no height, so it becomes 0 to 1.
    if (maximo == minimo) maximo = minimo + 1;
    // The top gets 5% of headroom: a maximum of 300 asks for 315 before rounding. When all values
    // are negative the top stays at 0.
    QValueAxis* y = EjeValores(minimo, maximo * 1.05, c.tituloValor);
    g->addAxis(x, Qt::AlignBottom);
    g->addAxis(y, Qt::AlignLeft);

    if (d.tipo == TTipoGrafica::Barras) {
        auto* barras = new QBarSeries;
        for (int s = 0; s < c.series.size(); ++s) {
            auto* set = new QBarSet(NombreSerie(c, s));
            // One value per category, in category order, because a bar's position is its index in
            // the set; a missing cell must therefore put in a 0 rather than be skipped.
            for (int i = 0; i < c.categorias.size(); ++i) set->append(Numero(c.celdas.at(i).at(s)));
            barras->append(set);
        }
        g->addSeries(barras);
        Ejes(g, barras, x, y);
    } else {
        // A missing cell is a gap: each run of present cells is a piece of
        // its own, drawn in the series' colour, named once in the legend.
        for (int s = 0; s < c.series.size(); ++s) {
            QLineSeries* primera = nullptr;
            QLineSeries* pieza = nullptr;
            for (int i = 0; i < c.categorias.size(); ++i) {
                const QVariant v = c.celdas.at(i).at(s);
                if (!v.isValid() || v.isNull()) {
                    pieza = nullptr;
                    // Ending the piece here makes the next present cell open a new one, so no line
                    // is drawn across the gap.
                    continue;
                }
                if (!pieza) {
                    pieza = new QLineSeries;
                    pieza->setName(NombreSerie(c, s));
                    // A piece may hold a single point, which draws no line; the point marker keeps
                    // it visible.
                    pieza->setPointsVisible(true);
                    g->addSeries(pieza);
                    Ejes(g, pieza, x, y);
                    if (primera) {
                        // The chart gives each added series its own colour, so later pieces copy
                        // the pen of the first and hide their legend entry.
                        pieza->setPen(primera->pen());
                        for (QLegendMarker* m : g->legend()->markers(pieza)) m->setVisible(false);
                    } else {
                        primera = pieza;
                    }
                }
                // The x value is the category's index, which is where the bar category axis
                // centres that category.
                pieza->append(i, Numero(v));
            }
        }
    }
    return g;
}

// An invalid size, such as QSize(), exports the view as it stands on screen.
void ExportarPng(QChartView* vista, const QString& archivo, QSize tamano) {
    const QSize antes = vista->size();
    if (tamano.isValid()) Medir(vista, tamano);
    const QPixmap imagen = vista->grab();
    // The size goes back before anything is written, so a failed save leaves the view as it was.
    if (tamano.isValid()) Medir(vista, antes);
    const QString temporal = Temporal(archivo);
    // The format is named because the .parcial suffix does not tell Qt which one to use.
    if (imagen.isNull() || !imagen.save(temporal, "PNG")) {
        QFile::remove(temporal);
        throw Exception(QStringLiteral("No fue posible escribir la imagen %1.").arg(archivo));
    }
    Renombrar(temporal, archivo);
}

void ExportarPdf(QChartView* vista, const QString& archivo, const QString& titulo) {
    const QString temporal = Temporal(archivo);
    {
        QPdfWriter pdf(temporal);
        pdf.setTitle(titulo);
        pdf.setCreator(QStringLiteral("Zuldar"));
        pdf.setPageSize(QPageSize(QPageSize::Letter));
        pdf.setPageOrientation(QPageLayout::Landscape);
        // Set before the page's width and height are read below, as they are counted in these
        // units: a whole landscape Letter page is 1056 by 816.
        pdf.setResolution(96);
        QPainter p;
        if (!p.begin(&pdf)) {
            QFile::remove(temporal);
            throw Exception(QStringLiteral("No fue posible escribir el documento %1.").arg(archivo));
        }
        const QRect destino(QPoint(0, 0), QSize(pdf.width(), pdf.height()));
        const QSize antes = vista->size();
        // The view takes the size of the drawing area, so the chart is laid out for the page
        // instead of being stretched to it.
        Medir(vista, destino.size());
        vista->render(&p, QRectF(destino));
        Medir(vista, antes);
        p.end();
    }
    // The block above has closed the writer by now, so the size checked is that of the finished
    // file.
    if (!QFileInfo(temporal).isFile() || QFileInfo(temporal).size() == 0) {
        QFile::remove(temporal);
        throw Exception(QStringLiteral("No fue posible escribir el documento %1.").arg(archivo));
    }
    Renombrar(temporal, archivo);
}

QStringList TitulosTabla(const TCubo& c, const QString& tituloCategoria) {
    QStringList t{tituloCategoria};
    if (c.ConSeries()) {
        for (const QString& s : c.series) t << s;
        t << QStringLiteral("Total");
    } else {
        t << c.tituloValor;
    }
    return t;
}

// Rows follow the layout of TitulosTabla: category, cells and total with series, or category and
// one value without. Null cells stay null, so a gap does not turn into a zero.
QVector<QVector<QVariant>> FilasTabla(const TCubo& c) {
    QVector<QVector<QVariant>> filas;
    for (int i = 0; i < c.categorias.size(); ++i) {
        QVector<QVariant> f{c.categorias.at(i)};
        if (c.ConSeries()) {
            for (const QVariant& v : c.celdas.at(i)) f << v;
            f << c.totalCategoria.at(i);
        } else {
            f << c.celdas.at(i).value(0);
        }
        filas << f;
    }
    QVector<QVariant> total{QStringLiteral("Total")};
    if (c.ConSeries()) {
        for (const QVariant& v : c.totalSerie) total << v;
    }
    // The grand total comes from the cube and is not added up here, since a sum of cells would be
    // wrong for an average, minimum or maximum.
    total << c.total;
    filas << total;
    return filas;
}

void ExportarTablaXlsx(const TCubo& c, const QString& tituloCategoria, const QString& archivo) {
    EscribirLibroXlsx(archivo, QStringLiteral("Cubo"), TitulosTabla(c, tituloCategoria), FilasTabla(c));
}
