#pragma once
// Statements of the library's logs, flags and running numbers, per engine.
// The driver words are those of TZDatabase::DriverName(): "PG", "SQLITE",
// and the original engines' "MSSQL" and "ORA", whose texts are kept as the
// reference the other forms follow.
#include <QString>
#include <QStringList>

namespace GnLibreSentencias {

// Program lookup (PSTCODPROG).
QStringList BuscarPrograma();
// Row count of one log (CONTEO).
QStringList ContarLog();
// Appends a line break and PST_TXT_ERRO to the log's text; a log whose
// text is still null gets the line after the break too.
QStringList ActualizarLog(const QString& driver);
// One new log row; RMT_ERRO only on Oracle (identity elsewhere).
QStringList InsertarLog(const QString& driver);
// The empty result the cached rows are appended to.
QStringList CacheLog();
// One flag row of GN_DLOGF.
QString InsertarBandera();
// Log cleaning through the server's EjecutarSQL.
QString BorrarDetalleLog();
QString BorrarLog();
QString BorrarRegistroProc();

// Running numbers of GN_CORMT, each in one statement that gives the
// number back: the larger of the stored number and the largest of column in
// table for the company, plus one. ActualizarRmt changes the stored row (no
// row: nothing changed, nothing returned); InsertarRmt stores the first one
// (a concurrent first insert of the same key waits, then updates). The
// values go into the text, so the statement is a single round trip: both
// names must have passed NombreSqlValido.
QString ActualizarRmt(const QString& driver, const QString& table, const QString& column, int company);
QString InsertarRmt(const QString& driver, const QString& table, const QString& column, int company);
// Letters, digits and underscores only, not empty.
bool NombreSqlValido(const QString& name);

}  // namespace GnLibreSentencias
