#pragma once
// The chart of a data cube (Qt Charts) and its files.
#include "CuboDatos.h"
#include <QSize>
#include <QString>

namespace QtCharts {
class QChart;
class QChartView;
}

// A new chart of the cube; the caller owns it (or gives it to a view).
QtCharts::QChart* CrearGrafica(const TCubo& cubo, const TDefinicionGrafica& definicion);

// The view's picture as PNG, and as a one-page PDF (landscape, vector);
// written to a temporary name and renamed. Raise Exception on failure.
void ExportarPng(QtCharts::QChartView* vista, const QString& archivo, QSize tamano = QSize(1200, 800));
void ExportarPdf(QtCharts::QChartView* vista, const QString& archivo, const QString& titulo);

// The cross table as workbook rows: a header, one row per category with a
// total column when there are series, and the totals row.
void ExportarTablaXlsx(const TCubo& cubo, const QString& tituloCategoria, const QString& archivo);
QStringList TitulosTabla(const TCubo& cubo, const QString& tituloCategoria);
QVector<QVector<QVariant>> FilasTabla(const TCubo& cubo);
