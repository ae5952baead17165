#pragma once
// Saved queries of a screen: small INI files (*.zqb) whose "SQL" section
// gives one condition per line and whose "ORDER" section gives the sort
// keys. The lines are read in file order and a key may repeat (two
// conditions on one column), so the text is read here and not through an
// INI reader that sorts and merges keys.
//
// What a line may put into the statement is checked: literals are written
// with their quotes doubled, a number must read as a number, a column must be
// a plain name, and the free forms (EXPR, "<"/">", BETWEEN) may not end the
// statement, open a comment or escape the company condition.
#include <QString>
#include <QVector>
#include <functional>

struct TEntradaConsulta {
    QString clave;
    QString valor;
};

// The text of a saved query file: UTF-8, or the Windows code page the
// suite's own tools write; a missing or unreadable file reads as empty.
QString LeerArchivoConsulta(const QString& ruta);
// The key=value lines of one section (name compared ignoring case), in file
// order, duplicates kept; keys and values trimmed. Lines without "=" and
// comment lines (";" or "#") are left out.
QVector<TEntradaConsulta> LeerSeccionConsulta(const QString& texto, const QString& seccion);

// How a column of the main dataset is written in a condition.
enum class TClaseColumna { Fecha, Texto, Numero };
// Gives the class of a column of the main dataset; raises the dataset's own
// error when there is no such column.
using TClaseDeColumna = std::function<TClaseColumna(const QString& columna)>;

// The condition of the "SQL" section: "WHERE " + company condition, then the
// line conditions joined with " AND " (first) and " and ". The company code
// is written as digits; alias qualifies the company column when not empty.
// Raises Exception with a Spanish message for a line it refuses.
QString CondicionConsultaGuardada(const QVector<TEntradaConsulta>& lineas, const QString& alias, qint16 empresa,
                                  const TClaseDeColumna& claseDe);
// The order of the "ORDER" section: "ORDER BY " + items joined with ",";
// empty without lines. Each value holds the column in characters 1 to 8 and
// the direction from character 12 on. Raises Exception for a value that is
// not a column with an optional ASC or DESC.
QString OrdenConsultaGuardada(const QVector<TEntradaConsulta>& lineas);

// Free SQL text of a saved query made safe to splice after "AND": refuses
// unbalanced quotes or brackets and ";", "--", "/*" outside literals (raises
// Exception naming what); wraps text with an OR outside brackets in brackets.
QString TextoLibreSeguro(const QString& texto);
// True for a plain column name, optionally qualified once ("R.NOM_ALOJ").
bool EsNombreColumna(const QString& texto);
// True when the text reads as a SQL number (sign, digits, point, exponent).
bool EsNumeroSql(const QString& texto);
// A SQL text literal: quotes around, single quotes inside doubled.
QString LiteralSql(const QString& texto);
// A date, or date and time, typed in the session's date format as the
// literal every engine reads as that moment ('2024-03-01 00:00:00.000'), the
// form the dates are stored in; false for text that is no such date.
bool LiteralFechaSesion(const QString& texto, QString& literal);
