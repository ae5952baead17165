/*
 * Gives the master form's tools their texts: graph menu captions, the column sum and the help
 * page. EntradaGrafica and NumeroDeEntrada are a pair, the second reading back the number the
 * first wrote, so the caption format must change in both. The other functions are independent of
 * each other and keep no state.
 */
#include "TextosHerramientas.h"
#include "Exceptions.h"
#include "Format.h"
#include <QDir>
#include <QFileInfo>
#include <QStringList>

int NumeroDeEntrada(const QString& caption) {
    QString t = caption;
    // "&12 Ventas" is cut to "&12" and then read as 12.
    const int blanco = t.indexOf(QLatin1Char(' '));
    if (blanco >= 0) t = t.left(blanco);
    t = t.trimmed();
    const int amp = t.indexOf(QLatin1Char('&'));
    if (amp >= 0) t.remove(amp, 1);
    bool ok = false;
    const int n = t.toInt(&ok);
    if (!ok) throw EConvertError(InvalidIntegerMessage(t));
    return n;
}

QString EntradaGrafica(int numero, const QString& nombre) {
    return QStringLiteral("&") + QString::number(numero) + QLatin1Char(' ') + nombre;
}

QString SentenciaSumatoria(const QString& sentencia, const QString& alias, const QString& campo) {
    QString s = sentencia.trimmed();
    const int orden = s.toUpper().indexOf(QLatin1String("ORDER BY"));
    if (orden >= 0) s = s.left(orden);
    const int desde = s.toUpper().indexOf(QLatin1String("FROM"));
    if (desde >= 0) s = s.mid(desde);
    // The alias goes in as given and must bring its own point: "R." and "val_inic" give
    // SUM(R.VAL_INIC).
    return QStringLiteral(" SELECT SUM(") + alias + campo.toUpper() + QStringLiteral(")") + QStringLiteral("\r\n") + s;
}

QString TextoSumatoria(long double suma) {
    const QString t = FormatFloat(QStringLiteral("#,###.##"), suma);
    return t.isEmpty() ? QStringLiteral("0") : t;
}

QString DocumentoAyuda(const QString& carpeta, const QString& archivo) {
    QString nombre = archivo.trimmed();
    nombre.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The colon test also refuses names with a drive letter.
    if (nombre.isEmpty() || QDir::isAbsolutePath(nombre) || nombre.contains(QLatin1Char(':'))) return QString();
    const QString base = QDir::cleanPath(QDir(carpeta).absolutePath());
    const QString ruta = QDir::cleanPath(base + QLatin1Char('/') + nombre);
    // The closing slash matters: under /ayuda, "../ayuda2/x.htm" cleans to /ayuda2/x.htm, which
    // starts with /ayuda but not with /ayuda/.
    if (!ruta.startsWith(base + QLatin1Char('/'))) return QString();
    // A link inside the folder must not lead out of it either.
    const QFileInfo fi(ruta);
    // A missing file has no canonical path to compare; its plain path is returned, so a result
    // does not prove that the document exists.
    if (fi.exists()) {
        const QString real = fi.canonicalFilePath(), baseReal = QFileInfo(base).canonicalFilePath();
        if (!baseReal.isEmpty() && !real.startsWith(baseReal + QLatin1Char('/'))) return QString();
    }
    return ruta;
}

QByteArray PaginaAyudaNoEncontrada() {
    const QStringList lineas{
        QStringLiteral("<html>"),
        QStringLiteral("\t<head>"),
        QStringLiteral("\t\t<title>Ayuda Zuldar</title>"),
        QStringLiteral("\t</head>"),
        QStringLiteral("\t<body BGCOLOR=\"#cbdbea\">"),
        QStringLiteral("\t  <H1><font face=\"Arial\" size=\"3\"><b>No fue posible localizar el archivo de ayuda "
                       "seleccionado</b></font></H1>"),
        QStringLiteral("\t  <p><font face=\"Arial\" size=\"2\"></font>"),
        QStringLiteral("\t</body>"),
        QStringLiteral("</html>")};
    QByteArray out;
    for (const QString& l : lineas) out += l.toUtf8() + "\r\n";
    return out;
}
