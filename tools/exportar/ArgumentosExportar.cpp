#include "ArgumentosExportar.h"
#include "Exceptions.h"
#include "FiltroAuditoria.h"
#include "ZFormatoExportacion.h"

#include <QCommandLineParser>
#include <QDate>

namespace {

// "a, b, c o d"
QString Enumerar(const QStringList& l) {
    if (l.size() < 2) return l.join(QString());
    return QStringList(l.mid(0, l.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" o ") + l.last();
}

QStringList Codigos() {
    QStringList c;
    for (const IFormatoExportacion* f : FormatosExportacion()) c << f->Codigo();
    return c;
}

// Each option once, with a value when it is given.
bool ValoresUnicos(const QCommandLineParser& p, const QStringList& nombres, QHash<QString, QString>& v, QString& error) {
    for (const QString& n : nombres) {
        const QStringList valores = p.values(n);
        if (valores.size() > 1) {
            error = QStringLiteral("La opción --%1 se indicó más de una vez.").arg(n);
            return false;
        }
        if (!valores.isEmpty() && valores.first().trimmed().isEmpty()) {
            error = QStringLiteral("La opción --%1 no tiene valor.").arg(n);
            return false;
        }
        v.insert(n, valores.value(0).trimmed());
    }
    return true;
}

// The audit date range of --desde and --hasta.
bool LeerFechasAuditoria(const QString& desde, const QString& hasta, TArgumentosExportar& out, QString& error) {
    // The screen's messages for the two boxes, with the option and the value.
    TDateTime dias[2];
    const QString* textos[2] = {&desde, &hasta};
    for (int i = 0; i < 2; ++i) {
        const QDate d = QDate::fromString(*textos[i], QStringLiteral("dd/MM/yyyy"));
        if (!d.isValid()) {
            error = QStringLiteral("Formato de Fecha no válido en --%1: \"%2\" (use DD/MM/AAAA).")
                        .arg(i == 0 ? QStringLiteral("desde") : QStringLiteral("hasta"), *textos[i]);
            return false;
        }
        dias[i] = TDateTime::FromQDate(d);
    }
    try {
        RangoAuditoria(dias[0], dias[1], out.desde, out.hasta);
    } catch (const Exception& e) {
        error = e.Message();
        return false;
    }
    return true;
}

} // namespace

QString UsoExportar() {
    QStringList formatos;
    for (const IFormatoExportacion* f : FormatosExportacion())
        formatos << (f->Descripcion().isEmpty() ? f->Codigo() : QStringLiteral("%1 (%2)").arg(f->Codigo(), f->Descripcion()));
    return QStringLiteral(
        "Uso: zuldar-exportar --server DIRECCIÓN --user USUARIO --company EMPRESA --program PROGRAMA\n"
        "                     --format %1 --output ARCHIVO [--campos COL,COL...]\n"
        "                     [--consulta ARCHIVO.zqb] [--desde DD/MM/AAAA --hasta DD/MM/AAAA]\n"
        "\n"
        "Exporta la consulta principal de un programa, como lo hace su pantalla, sin ninguna ventana.\n"
        "\n"
        "  --server DIRECCIÓN  servidor de aplicaciones: equipo, equipo:puerto o URL\n"
        "  --user USUARIO      usuario de Zuldar\n"
        "  --company EMPRESA   código de la empresa\n"
        "  --program PROGRAMA  código del programa (ZNmRanho)\n"
        "  --format FORMATO    %2\n"
        "  --output ARCHIVO    archivo que se escribe (se reemplaza sólo cuando está completo)\n"
        "  --campos COLUMNAS   sólo estas columnas, en este orden\n"
        "  --consulta ARCHIVO  consulta guardada que se aplica\n"
        "  --desde, --hasta    filtro por fecha de auditoría\n"
        "  --help              muestra esta ayuda\n"
        "\n"
        "La contraseña se toma de la variable de entorno ZULDAR_PASSWORD.\n"
        "Códigos de salida: 0 archivo escrito, 1 error, 2 uso incorrecto.\n")
        .arg(Codigos().join(QLatin1Char('|')), Enumerar(formatos));
}

bool LeerArgumentosExportar(const QStringList& argumentos, TArgumentosExportar& out, QString& error) {
    out = TArgumentosExportar();
    QCommandLineParser p;
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QStringList nombres{"server", "user", "company", "program", "format", "output", "campos", "consulta", "desde", "hasta"};
    for (const QString& n : nombres) p.addOption(QCommandLineOption(n, QString(), QStringLiteral("valor")));
    p.addOption(QCommandLineOption(QStringList{"help", "h"}));
    if (!p.parse(QStringList{QStringLiteral("zuldar-exportar")} + argumentos)) {
        error = p.errorText();
        return false;
    }
    if (p.isSet(QStringLiteral("help"))) {
        out.ayuda = true;
        return true;
    }
    if (!p.positionalArguments().isEmpty()) {
        error = QStringLiteral("Argumento inesperado: %1").arg(p.positionalArguments().first());
        return false;
    }
    QHash<QString, QString> v;
    if (!ValoresUnicos(p, nombres, v, error)) return false;
    for (const char* n : {"server", "user", "company", "program", "format", "output"})
        if (v.value(QString::fromLatin1(n)).isEmpty()) {
            error = QStringLiteral("Falta la opción --%1.").arg(QString::fromLatin1(n));
            return false;
        }
    bool ok = false;
    const int empresa = v.value(QStringLiteral("company")).toInt(&ok, 10);
    if (!ok || empresa < 0 || empresa > 32767) {
        error = QStringLiteral("El código de empresa \"%1\" no es un número válido.").arg(v.value(QStringLiteral("company")));
        return false;
    }
    out.empresa = qint16(empresa);
    out.formato = v.value(QStringLiteral("format")).toLower();
    if (!FormatoExportacion(out.formato)) {
        error = QStringLiteral("Formato desconocido \"%1\": use %2.").arg(v.value(QStringLiteral("format")), Enumerar(Codigos()));
        return false;
    }
    out.servidor = v.value(QStringLiteral("server"));
    out.usuario = v.value(QStringLiteral("user"));
    out.programa = v.value(QStringLiteral("program"));
    out.salida = v.value(QStringLiteral("output"));
    for (const QString& c : v.value(QStringLiteral("campos")).split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.campos << c.trimmed().toUpper();
    out.consulta = v.value(QStringLiteral("consulta"));
    const QString desde = v.value(QStringLiteral("desde")), hasta = v.value(QStringLiteral("hasta"));
    if (desde.isEmpty() != hasta.isEmpty()) {
        error = QStringLiteral("Indique --desde y --hasta juntas.");
        return false;
    }
    out.auditoria = !desde.isEmpty();
    if (out.auditoria && !out.consulta.isEmpty()) {
        error = QStringLiteral("Indique --consulta o --desde y --hasta, no ambas: cada filtro parte de la consulta del programa.");
        return false;
    }
    if (!out.auditoria) return true;
    return LeerFechasAuditoria(desde, hasta, out, error);
}
