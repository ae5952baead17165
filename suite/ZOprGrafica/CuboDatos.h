#pragma once
// The data cube of a graph: the rows grouped by category (and series), one
// aggregate per cell, with totals per category, per series and overall.
// Totals aggregate the rows themselves (the average of a category is the
// average of its rows, not of its cells).
#include "DefinicionGrafica.h"
#include "TablaDatos.h"
#include <QVariant>
#include <QVector>

struct TCubo {
    QStringList categorias;             // sorted by their values
    QStringList series;                 // one unnamed series without a series column
    QVector<QVector<QVariant>> celdas;  // [category][series]; null when no row had a value
    QVector<QVariant> totalCategoria;   // per category, over every series
    QVector<QVariant> totalSerie;       // per series, over every category
    QVariant total;
    QString tituloValor;                // "Suma de Valor alojamiento", for axes and headers
    bool ConSeries() const { return series.size() > 1 || !series.value(0).isEmpty(); }
};

// Raises Exception when a column of the definition is not in the rows, or
// when an aggregate other than Cuenta names a column that is not numeric.
TCubo CalcularCubo(const TTablaDatos& tabla, const TDefinicionGrafica& definicion);

// Text of a cell value: numbers with at most two decimals, empty for null.
QString TextoValor(const QVariant& v);
