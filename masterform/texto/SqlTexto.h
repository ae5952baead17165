#pragma once
// Statement text rewriting of the master form, on plain text: keywords are
// found by substring search in an upper-case copy (same length as the
// original, so positions carry over) and the first occurrence wins. There is
// no tokenising on purpose: the derived statements must cut and join at
// exactly these places.
#include <QString>
#include <QStringList>

// Upper-case copy with the same length as the text (letter by letter).
QString MayusculasSql(const QString& text);
// Removes leading and trailing blanks and control characters (line breaks too).
QString RecortarSql(const QString& text);

// Removes the alias qualifier "R." where it qualifies a column: never inside
// a quoted literal ('SR. PEREZ' stays as typed) nor inside a longer name.
QString QuitarPrefijoAlias(const QString& condicion, const QString& alias);
// The statement from wherePos (its WHERE) up to its first ORDER BY after it,
// or to the end: a write statement takes the condition, never the order.
QString CondicionHastaOrden(const QString& statement, int wherePos);

// Alias of the main table in the FROM list of the statement, upper case, or
// empty when the table is listed without one.
QString AliasTablaPrincipal(const QString& mainStatement, const QString& mainTable);

// True when the statement reads one table without a join.
bool EsTablaUnica(const QString& mainStatement);

// Fills pStSql with the lines of the group delete of the rows the statement
// selects: " DELETE " and then the table and the condition. A statement of
// several tables, or one without a condition, raises Exception and leaves the
// first line only.
void GenerarSqlBorrado(const QString& mainStatement, bool isRemoteDataset, QStringList& pStSql);

// Reads one term of a condition list "AND A = 1 AND UPPER(B) = UPPER('x') ...".
// The caller sets pBoCade to true and calls until it turns false; each call
// gives the column (upper case) and the value with blanks, UPPER, brackets
// and quotes removed.
void HallarVariyValor(QString& pCadena, bool& pBoCade, QString& pStVari, QString& pStValo);

// Splices a new condition (starting with "WHERE " and the company condition)
// into the remembered statement gStSqlBase. The caller builds
// statementStart + " " + conditionText + " " + order.
void EmpalmarSqlBase(const QString& gStSqlBase, const QString& condition, const QString& alias, qint16 companyCode,
                     QString& statementStart, QString& conditionText);
