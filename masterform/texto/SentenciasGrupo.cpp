/*
 * Turns the filled-in columns of a group update into text by two routes: column=value pairs, or a
 * SET clause that joins the table and condition of the main query in one UPDATE. Both routes pass
 * each value through ValorSql, which raises before a badly typed one reaches the text. An empty
 * result means there is nothing to update, and SentenciaActualizacion inserts the SET text as
 * given.
 */
#include "SentenciasGrupo.h"
#include "ConsultasGuardadas.h"
#include "Exceptions.h"
#include "Format.h"
#include "SqlTexto.h"
#include <QRegularExpression>
#include <cmath>

namespace {

QString NombreCampo(const TCampoUpdate& c) { return c.Descripcion.trimmed().isEmpty() ? c.Campo.trimmed() : c.Descripcion.trimmed(); }

// A number as typed, with a point for the session's decimal separator (a
// point is taken too): every digit typed reaches the statement. Empty when
// the text is no plain decimal number.
QString NumeroComoSql(const QString& texto) {
    QString t = texto;
    const QChar decimal = FormatSettings().DecimalSeparator;
    // With a comma as separator, 1,5 becomes 1.5, while 1.234,5 becomes 1.234.5 and fails the
    // pattern below.
    if (decimal != QLatin1Char('.')) t.replace(decimal, QLatin1Char('.'));
    static const QRegularExpression numero(QStringLiteral("^[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!numero.match(t).hasMatch()) return QString();
    TFormatSettings punto = FormatSettings();
    punto.DecimalSeparator = QLatin1Char('.');
    long double v = 0;
    // The parsed number is only a range check: 1e400 has the right form but is not finite as a
    // double.
    if (!TryStrToFloat(t, v, punto) || !std::isfinite(double(v))) return QString();
    return t;
}

// The value as it may go into the statement (comoLiteral) or the pairs;
// raises for one the column cannot take. Numbers always carry a point.
QString ValorSql(const TCampoUpdate& c, bool comoLiteral) {
    const QString v = c.Valor.trimmed();
    // Only the first letter decides, in either case; any letter but N and D is handled as text.
    const QString tipo = c.Tipo.trimmed().left(1).toUpper();
    if (tipo.isEmpty())
        throw Exception(QStringLiteral("El campo %1 no se puede actualizar en grupo: su tipo de dato no lo permite.")
                            .arg(NombreCampo(c)));
    if (tipo == QLatin1String("N")) {
        const QString n = NumeroComoSql(v);
        if (n.isEmpty())
            throw Exception(QStringLiteral("El valor '%1' del campo %2 no es un número válido.").arg(v, NombreCampo(c)));
        return n;
    }
    if (tipo == QLatin1String("D")) {
        QString fecha;
        if (!LiteralFechaSesion(v, fecha))
            throw Exception(QStringLiteral("El valor '%1' del campo %2 no es una fecha válida (formato %3).")
                                .arg(v, NombreCampo(c), FormatSettings().ShortDateFormat));
        // For the pairs the conversion only proves that the text reads as a date.
        return comoLiteral ? fecha : v;
    }
    return comoLiteral ? LiteralSql(v) : v;
}

} // namespace

QString ParesActualizacion(const QVector<TCampoUpdate>& campos) {
    QStringList pares;
    for (const TCampoUpdate& c : campos) {
        // Tested before trimming: blanks go on as an empty text, but raise in a number or date
        // column.
        if (c.Valor.isEmpty()) continue;
        const QString v = ValorSql(c, false);
        if (v.contains(QLatin1Char(',')))
            throw Exception(QStringLiteral("El valor del campo %1 no puede contener comas en la actualización por registro.")
                                .arg(NombreCampo(c)));
        pares << c.Campo.trimmed() + QLatin1Char('=') + v;
    }
    return pares.join(QLatin1Char(','));
}

QString SetActualizacion(const QVector<TCampoUpdate>& campos) {
    QString set;
    for (const TCampoUpdate& c : campos) {
        if (c.Valor.isEmpty()) continue;
        set += set.isEmpty() ? QStringLiteral("set ") : QStringLiteral(", ");
        set += QLatin1Char(' ') + c.Campo.trimmed() + QStringLiteral(" = ") + ValorSql(c, true);
    }
    // Tested before the audit columns are added, so they never form an update on their own.
    if (set.isEmpty()) return set;
    set += QStringLiteral(", ACT_USUA = :") + kPStCodUsua;
    set += QStringLiteral(", ACT_HORA = :") + kPDtActHora;
    set += QStringLiteral(", ACT_ESTA = :") + kPStActEsta;
    return set;
}

QString SentenciaActualizacion(const QStringList& lineas, const QString& set) {
    QString s;
    // The blank keeps the last word of one line apart from the first of the next.
    for (const QString& l : lineas) s += RecortarSql(l) + QLatin1Char(' ');
    const QString u = MayusculasSql(s);
    const int f = u.indexOf(QLatin1String("FROM"));
    const int w = u.indexOf(QLatin1String("WHERE"));
    if (w < 0)
        throw Exception(QStringLiteral("La consulta principal no tiene condición (WHERE): no se permite actualizar la tabla completa."));
    // In "SELECT * FROM NM_RANHO R WHERE", FROM is at 9 and WHERE at 25, so the 12 characters from
    // 13 on hold the table and its alias.
    const int desde = f < 0 ? 0 : f + 4;
    QString tablas = RecortarSql(s.mid(desde, w > desde ? w - desde : 0));
    QString alias;
    const int blanco = tablas.indexOf(QLatin1Char(' '));
    if (blanco >= 0) {
        alias = RecortarSql(tablas.mid(blanco));
        tablas = RecortarSql(tablas.left(blanco));
    }
    QString condicion = RecortarSql(CondicionHastaOrden(s, w));
    // The UPDATE names the table without its alias, so R.COD_EMPR = 5 has to become COD_EMPR = 5.
    if (!alias.isEmpty() && !MayusculasSql(condicion).contains(QLatin1String("SELECT")))
        condicion = QuitarPrefijoAlias(condicion, alias);
    return QStringLiteral("Update ") + tablas + QLatin1Char(' ') + set + QLatin1Char(' ') + condicion;
}
