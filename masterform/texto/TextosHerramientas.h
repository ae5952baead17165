#pragma once
// Text rules of the master form's tools (graph menu, column sum, help): the
// form's widgets use them, nothing here needs one.
#include <QString>

// Number of a stored graph's menu entry: the caption up to its first blank,
// trimmed, without its first "&", as an integer. Raises EConvertError.
int NumeroDeEntrada(const QString& caption);
// Caption of a stored graph's entry: "&" + number + " " + name.
QString EntradaGrafica(int numero, const QString& nombre);

// The column sum's statement: " SELECT SUM(" + alias + FIELD + ")", a line
// break, and the main statement from its first FROM up to its first ORDER BY.
// The clauses are found on an upper-case copy and cut from the original, so
// literals in the user's conditions keep their case.
QString SentenciaSumatoria(const QString& sentencia, const QString& alias, const QString& campo);
// "#,###.##" of the sum; zero shows as "0".
QString TextoSumatoria(long double suma);

// The help document of a stored row inside the help folder; empty when the
// name is empty, absolute, or leaves the folder.
QString DocumentoAyuda(const QString& carpeta, const QString& archivo);
// The nine lines of the fallback help page, each ended by CR LF.
QByteArray PaginaAyudaNoEncontrada();

