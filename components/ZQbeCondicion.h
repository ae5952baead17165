#pragma once
// Conditions of the query-by-example dialog turned into SQL text. Values are
// checked against the column type and written as literals that cannot change
// the statement: numbers re-printed from the parsed value, texts with their
// quotes doubled, dates as 'YYYY-MM-DD' (both PostgreSQL and SQLite read it).
#include "Field.h"
#include <QString>
#include <QStringList>
#include <QVector>

enum class TQbeOperador { Igual, Distinto, Menor, MenorIgual, Mayor, MayorIgual, Contiene, EmpiezaPor, Entre, EsNulo };

// Texts of the operators as the dialog shows them, in enum order.
QStringList QbeOperadores();

struct TQbeCondicion {
    QString columna;           // column name, optionally qualified ("R.COD_RANG")
    QString etiqueta;          // label for messages (the field's display label)
    TFieldType tipo = ftString;
    TQbeOperador operador = TQbeOperador::Igual;
    QString valor;
    QString valor2;            // upper bound of "entre"
};

// Conditions joined with AND, in order; a row whose value is blank (and whose
// operator is not "es nulo") is skipped. Dates are read with dateFormat (the
// suite's pattern, e.g. "dd/mm/yyyy"; empty: the session short date format);
// numbers with the session decimal separator. On a bad value returns false
// with a Spanish message and leaves sql empty.
bool ConstruirCondicionQbe(const QVector<TQbeCondicion>& condiciones, const QString& dateFormat,
                           QString& sql, QString& error);

// A text as a SQL literal: quotes doubled, control characters refused
// (returns false).
bool LiteralTexto(const QString& text, QString& literal);
// Column names: letters, digits and "_", optionally one "alias." prefix.
bool NombreColumnaValido(const QString& name);

// The main table's alias in a statement: the FROM item (before any WHERE)
// that names the table and has a blank gives the word after it, upper case.
// Empty when there is none or it is not a plain name.
QString AliasDeTabla(const QString& statement, const QString& mainTable);
