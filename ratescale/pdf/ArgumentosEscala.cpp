/*
 * Turns the tool's argument list into a TArgumentosEscala, or into one Spanish error text.
 * LeerArgumentosEscala walks the list and hands each entry to LeerOpcion, which splits name from
 * value and records the name in a set of options already seen. That set then serves
 * OpcionesCompletas, which names the required options still absent. Only after the walk are the
 * codes converted and the server address checked, so a misspelled or repeated option is reported
 * before a bad value. The first failure ends the parsing.
 */
#include "ArgumentosEscala.h"

#include "Transport.h"

#include <QSet>

namespace {

// Accepts only plain decimal digits with an optional sign.
bool LeerCodigo(const QString& texto, int minimo, qint16& out)
{
    const QString t = texto.trimmed();
    bool ok = false;
    const short v = t.toShort(&ok, 10);
    // toShort already refuses anything outside -32768 to 32767, so minimo only tightens the lower
    // end: "0" parses but fails for a company, whose minimum is 1, and passes for a range. out is
    // untouched on failure.
    if (!ok || t.isEmpty() || v < minimo)
        return false;
    out = v;
    return true;
}

// The option at i and its value, given after "=" or as the next argument
// (i then moves to it).
bool LeerOpcion(const QStringList& argumentos, int& i, QSet<QString>& vistas, QString& nombre, QString& valor,
                QString& error)
{
    static const QStringList conValor = {QStringLiteral("--server"), QStringLiteral("--user"), QStringLiteral("--company"),
                                         QStringLiteral("--output"), QStringLiteral("--rango")};
    const QString& a = argumentos.at(i);
    nombre = a;
    bool valorEnLinea = false;
    const int igual = a.indexOf(QLatin1Char('='));
    // The first "=" splits, so "--output=a=b.pdf" gives the value "a=b.pdf". A position above 2
    // means at least one character follows the dashes.
    if (a.startsWith(QLatin1String("--")) && igual > 2) {
        nombre = a.left(igual);
        valor = a.mid(igual + 1);
        valorEnLinea = true;
    }
    if (!conValor.contains(nombre)) {
        error = QStringLiteral("Opción desconocida: %1").arg(a);
        return false;
    }
    // The name is compared without its value, so "--user a --user=b" counts as a repetition.
    if (vistas.contains(nombre)) {
        error = QStringLiteral("La opción %1 se indicó más de una vez.").arg(nombre);
        return false;
    }
    vistas.insert(nombre);
    if (!valorEnLinea) {
        if (i + 1 >= argumentos.size()) {
            error = QStringLiteral("Falta el valor de la opción %1.").arg(nombre);
            return false;
        }
        valor = argumentos.at(++i);
    }
    if (valor.trimmed().isEmpty()) {
        error = QStringLiteral("Falta el valor de la opción %1.").arg(nombre);
        return false;
    }
    return true;
}

// Collects every missing option before failing, so one run tells the user all of them. --rango is
// optional and therefore not in this list.
bool OpcionesCompletas(const QSet<QString>& vistas, QString& error)
{
    QStringList faltan;
    for (const QString& o : {QStringLiteral("--server"), QStringLiteral("--user"), QStringLiteral("--company"),
                             QStringLiteral("--output")})
        if (!vistas.contains(o))
            faltan << o;
    if (!faltan.isEmpty()) {
        error = faltan.size() == 1 ? QStringLiteral("Falta la opción %1.").arg(faltan.first())
                                   : QStringLiteral("Faltan las opciones %1.").arg(faltan.join(QStringLiteral(", ")));
        return false;
    }
    return true;
}

} // namespace

QString UsoEscalaPdf()
{
    return QStringLiteral(
        "Uso: zuldar-escala-pdf --server DIRECCIÓN --user USUARIO --company EMPRESA --output ARCHIVO [--rango CÓDIGO]\n"
        "\n"
        "Genera sin ninguna ventana el PDF de la escala de alojamiento-hotel de una empresa,\n"
        "leída del servidor de aplicaciones.\n"
        "\n"
        "  --server DIRECCIÓN  servidor de aplicaciones: equipo, equipo:puerto o URL\n"
        "  --user USUARIO      usuario de Zuldar\n"
        "  --company EMPRESA   código de la empresa\n"
        "  --output ARCHIVO    archivo PDF que se escribe (se reemplaza si existe)\n"
        "  --rango CÓDIGO      sólo el rango con este código\n"
        "  --help              muestra esta ayuda\n"
        "\n"
        "La contraseña se toma de la variable de entorno ZULDAR_PASSWORD.\n"
        "Códigos de salida: 0 PDF generado, 1 error, 2 uso incorrecto.\n");
}

bool LeerArgumentosEscala(const QStringList& argumentos, TArgumentosEscala& out, QString& error)
{
    // Starts from defaults, so nothing from an earlier call survives. After a false return out may
    // be partly filled.
    out = TArgumentosEscala();
    QSet<QString> vistas;
    QString empresa, rango;
    bool hayRango = false;
    for (int i = 0; i < argumentos.size(); ++i) {
        const QString& a = argumentos.at(i);
        // Help ends the parsing at once with success, without asking for the required options. An
        // error in an earlier argument still wins.
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            out.ayuda = true;
            return true;
        }
        QString nombre, valor;
        if (!LeerOpcion(argumentos, i, vistas, nombre, valor, error))
            return false;
        if (nombre == QLatin1String("--server"))
            out.servidor = valor.trimmed();
        else if (nombre == QLatin1String("--user"))
            out.usuario = valor.trimmed();
        else if (nombre == QLatin1String("--company"))
            empresa = valor;
        else if (nombre == QLatin1String("--output"))
            out.salida = valor;
        else {
            // Only --rango can reach this branch, because LeerOpcion refuses names outside its
            // list. A new option added there needs its own branch above, or its value would land
            // here.
            rango = valor;
            hayRango = true;
        }
    }

    if (!OpcionesCompletas(vistas, error))
        return false;
    if (!LeerCodigo(empresa, 1, out.empresa)) {
        error = QStringLiteral("El código de empresa debe ser un número entero entre 1 y 32767: %1").arg(empresa);
        return false;
    }
    if (hayRango) {
        qint16 codigo = 0;
        if (!LeerCodigo(rango, -32768, codigo)) {
            error = QStringLiteral("El código de rango debe ser un número entero entre -32768 y 32767: %1").arg(rango);
            return false;
        }
        out.rango = codigo;
    }
    // The parsed address is discarded: this is a check only, and the caller gets the trimmed text
    // in out.servidor.
    TServerAddress direccion;
    QString motivo;
    if (!ParseServerAddress(out.servidor, direccion, motivo)) {
        error = QStringLiteral("Dirección de servidor no válida (%1): %2").arg(out.servidor, motivo);
        return false;
    }
    return true;
}
