/*
 * Builds the text of a WHERE condition from the rows of a query-by-example dialog.
 * ConstruirCondicionQbe walks the rows, skips the blank ones and hands each other row to
 * UnaCondicion, which checks the column name, sorts the field type into a class and lets that
 * class decide which operators and values are allowed. Helpers parse each value and write it again
 * as a literal, so typed text does not reach the SQL unchecked. The first error stops the work,
 * and its message travels back through the error parameter. AliasDeTabla stands apart and finds
 * the alias with which a column can be qualified.
 */
#include "ZQbeCondicion.h"
#include "Format.h"
#include "FormatSettings.h"
#include <QDate>
#include <QRegularExpression>
#include <cmath>

namespace {
enum class TClase { Texto, Entero, Real, Fecha, Logico, Otro };

// Types that fit no class end as Otro, for which UnaCondicion accepts just the null test.
TClase Clase(TFieldType t) {
    if (IsStringType(t)) return TClase::Texto;
    if (IsIntegerType(t)) return TClase::Entero;
    if (IsFloatType(t)) return TClase::Real;
    if (t == ftDate || t == ftDateTime) return TClase::Fecha;
    if (t == ftBoolean) return TClase::Logico;
    return TClase::Otro;
}

QString Nombre(const TQbeCondicion& c) { return c.etiqueta.isEmpty() ? c.columna : c.etiqueta; }

const char* Simbolo(TQbeOperador op) {
    switch (op) {
    case TQbeOperador::Igual: return "=";
    case TQbeOperador::Distinto: return "<>";
    case TQbeOperador::Menor: return "<";
    case TQbeOperador::MenorIgual: return "<=";
    case TQbeOperador::Mayor: return ">";
    // The default stands for MayorIgual; patterns, ranges and null tests are dealt with before a
    // caller asks for a symbol.
    default: return ">=";
    }
}

bool Numero(const TQbeCondicion& c, TClase clase, const QString& text, QString& out, QString& error) {
    const QString t = text.trimmed();
    if (clase == TClase::Entero) {
        qint64 v = 0;
        if (!TryStrToInt(t, v)) {
            error = QStringLiteral("El valor '%1' del campo %2 no es un número entero válido.").arg(t, Nombre(c));
            return false;
        }
        out = QString::number(v);
        return true;
    }
    long double v = 0;
    // The test is made after narrowing to double, so a long double too big for a double turns
    // infinite and is refused, instead of being printed as "inf".
    if (!TryStrToFloat(t, v) || !std::isfinite(double(v))) {
        error = QStringLiteral("El valor '%1' del campo %2 no es un número válido.").arg(t, Nombre(c));
        return false;
    }
    // QString::number writes a decimal point whatever the session's separator is, as SQL needs.
    // Fifteen significant digits keep binary noise out: 0.1 prints as 0.1.
    out = QString::number(double(v), 'g', 15);
    return true;
}

bool Dia(const TQbeCondicion& c, const QString& text, const QString& dateFormat, QDate& out, QString& error) {
    // A copy of the session settings, so the dialog's own pattern applies to this parse alone.
    TFormatSettings fs = FormatSettings();
    if (!dateFormat.trimmed().isEmpty()) fs.ShortDateFormat = dateFormat.trimmed();
    TDateTime d;
    if (!TryStrToDate(text.trimmed(), d, fs) || !(out = d.ToQDate()).isValid()) {
        error = QStringLiteral("El valor '%1' del campo %2 no es una fecha válida (formato %3).")
                    .arg(text.trimmed(), Nombre(c), fs.ShortDateFormat);
        return false;
    }
    return true;
}

QString Iso(const QDate& d) { return QLatin1Char('\'') + d.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('\''); }

bool Logico(const TQbeCondicion& c, const QString& text, QString& out, QString& error) {
    // Upper-casing and trimming first lets " sí " match "SÍ" in the list.
    const QString t = text.trimmed().toUpper();
    static const QStringList si = {QStringLiteral("S"), QStringLiteral("SI"), QStringLiteral("SÍ"), QStringLiteral("1"),
                                   QStringLiteral("V"), QStringLiteral("VERDADERO"), QStringLiteral("TRUE")};
    static const QStringList no = {QStringLiteral("N"), QStringLiteral("NO"), QStringLiteral("0"),
                                   QStringLiteral("F"), QStringLiteral("FALSO"), QStringLiteral("FALSE")};
    if (si.contains(t)) { out = QStringLiteral("TRUE"); return true; }
    if (no.contains(t)) { out = QStringLiteral("FALSE"); return true; }
    error = QStringLiteral("El valor '%1' del campo %2 debe ser S o N.").arg(text.trimmed(), Nombre(c));
    return false;
}

// Dates compare by whole days: a column holding a time of day still matches
// its date, whatever form the engine keeps it in.
bool CondicionFecha(const TQbeCondicion& c, const QString& col, const QString& dateFormat, QString& out, QString& error) {
    QDate d;
    if (!Dia(c, c.valor, dateFormat, d, error)) return false;
    // For a day D, desde is D and hasta is D + 1, both at midnight. "Up to D" therefore becomes
    // "before D + 1", which includes D at 15:00, and "after D" becomes "from D + 1 on", which
    // leaves it out.
    const QString desde = Iso(d), hasta = Iso(d.addDays(1));
    switch (c.operador) {
    case TQbeOperador::Igual: out = QStringLiteral("(%1 >= %2 AND %1 < %3)").arg(col, desde, hasta); break;
    // The parentheses are needed because rows are later joined with AND, which binds tighter than
    // OR.
    case TQbeOperador::Distinto: out = QStringLiteral("(%1 < %2 OR %1 >= %3)").arg(col, desde, hasta); break;
    case TQbeOperador::Menor: out = QStringLiteral("%1 < %2").arg(col, desde); break;
    case TQbeOperador::MenorIgual: out = QStringLiteral("%1 < %2").arg(col, hasta); break;
    case TQbeOperador::Mayor: out = QStringLiteral("%1 >= %2").arg(col, hasta); break;
    case TQbeOperador::MayorIgual: out = QStringLiteral("%1 >= %2").arg(col, desde); break;
    case TQbeOperador::Entre: {
        QDate d2;
        if (!Dia(c, c.valor2, dateFormat, d2, error)) return false;
        // The final day is included whole, again by stopping before the following midnight.
        out = QStringLiteral("(%1 >= %2 AND %1 < %3)").arg(col, desde, Iso(d2.addDays(1)));
        break;
    }
    default: return false;
    }
    return true;
}

bool UnaCondicion(const TQbeCondicion& c, const QString& dateFormat, QString& out, QString& error) {
    // The name goes into the SQL without quotes, so it is checked before anything is built from
    // it, even for a null test.
    const QString col = c.columna.trimmed();
    if (!NombreColumnaValido(col)) {
        error = QStringLiteral("El nombre de columna '%1' no es válido.").arg(col);
        return false;
    }
    // Decided before the class is looked at, because it needs no value and suits columns of every
    // type.
    if (c.operador == TQbeOperador::EsNulo) { out = col + QStringLiteral(" IS NULL"); return true; }
    const TClase clase = Clase(c.tipo);
    if (clase == TClase::Otro) {
        error = QStringLiteral("El campo %1 solo admite la condición «es nulo».").arg(Nombre(c));
        return false;
    }
    const bool patron = c.operador == TQbeOperador::Contiene || c.operador == TQbeOperador::EmpiezaPor;
    if (patron && clase != TClase::Texto) {
        error = QStringLiteral("Las condiciones «contiene» y «empieza por» solo aplican a campos de texto (%1).").arg(Nombre(c));
        return false;
    }
    // ConstruirCondicionQbe skips rows by their first value alone, so a missing upper bound has to
    // be caught here.
    if (c.operador == TQbeOperador::Entre && c.valor2.trimmed().isEmpty()) {
        error = QStringLiteral("Falta el valor final de «entre» para el campo %1.").arg(Nombre(c));
        return false;
    }
    switch (clase) {
    case TClase::Texto: {
        QString a, b;
        // Blanks typed around a text value are kept: they may be part of it.
        QString v = c.valor;
        // The wildcards are added before quoting so that they end up inside the literal:
        // "contiene" with ab on column NOM gives UPPER(NOM) LIKE UPPER('%ab%').
        if (c.operador == TQbeOperador::Contiene) v = QLatin1Char('%') + v + QLatin1Char('%');
        else if (c.operador == TQbeOperador::EmpiezaPor) v += QLatin1Char('%');
        if (!LiteralTexto(v, a)) {
            error = QStringLiteral("El valor del campo %1 tiene caracteres no permitidos.").arg(Nombre(c));
            return false;
        }
        // Column and value both pass through UPPER in the database, so text comparisons ignore
        // case.
        const QString ucol = QStringLiteral("UPPER(%1)").arg(col);
        if (patron) out = QStringLiteral("%1 LIKE UPPER(%2)").arg(ucol, a);
        else if (c.operador == TQbeOperador::Entre) {
            if (!LiteralTexto(c.valor2, b)) {
                error = QStringLiteral("El valor del campo %1 tiene caracteres no permitidos.").arg(Nombre(c));
                return false;
            }
            out = QStringLiteral("%1 BETWEEN UPPER(%2) AND UPPER(%3)").arg(ucol, a, b);
        } else out = QStringLiteral("%1 %2 UPPER(%3)").arg(ucol, QLatin1String(Simbolo(c.operador)), a);
        return true;
    }
    case TClase::Entero:
    case TClase::Real: {
        QString a, b;
        if (!Numero(c, clase, c.valor, a, error)) return false;
        // Values 1 and 5 give COL BETWEEN 1 AND 5, with both ends included.
        if (c.operador == TQbeOperador::Entre) {
            if (!Numero(c, clase, c.valor2, b, error)) return false;
            out = QStringLiteral("%1 BETWEEN %2 AND %3").arg(col, a, b);
        } else out = QStringLiteral("%1 %2 %3").arg(col, QLatin1String(Simbolo(c.operador)), a);
        return true;
    }
    case TClase::Fecha:
        return CondicionFecha(c, col, dateFormat, out, error);
    case TClase::Logico: {
        // Patterns were refused above and null tests already answered, so this turns away ordering
        // and ranges.
        if (c.operador != TQbeOperador::Igual && c.operador != TQbeOperador::Distinto) {
            error = QStringLiteral("El campo %1 solo admite «=» y «<>».").arg(Nombre(c));
            return false;
        }
        QString a;
        if (!Logico(c, c.valor, a, error)) return false;
        out = QStringLiteral("%1 %2 %3").arg(col, QLatin1String(Simbolo(c.operador)), a);
        return true;
    }
    default:
        return false;
    }
}
} // namespace

QStringList QbeOperadores() {
    return {QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("<"), QStringLiteral("<="),
            QStringLiteral(">"), QStringLiteral(">="), QStringLiteral("contiene"), QStringLiteral("empieza por"),
            QStringLiteral("entre"), QStringLiteral("es nulo")};
}

// Doubling the quotes keeps the text inside its literal: D'Or becomes 'D''Or'. When a control
// character is found, literal is left untouched.
bool LiteralTexto(const QString& text, QString& literal) {
    for (QChar ch : text)
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F) return false;
    QString t = text;
    t.replace(QLatin1Char('\''), QLatin1String("''"));
    literal = QLatin1Char('\'') + t + QLatin1Char('\'');
    return true;
}

bool NombreColumnaValido(const QString& name) {
    // At most one prefix is accepted: R.COD passes, while A.B.C and 1X do not.
    static const QRegularExpression re(QStringLiteral("^([A-Za-z_][A-Za-z0-9_]*\\.)?[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

bool ConstruirCondicionQbe(const QVector<TQbeCondicion>& condiciones, const QString& dateFormat,
                           QString& sql, QString& error) {
    // Cleared at the start and filled only after the last row, so a failure halfway leaves no
    // partial condition behind.
    sql.clear();
    error.clear();
    QStringList partes;
    for (const TQbeCondicion& c : condiciones) {
        // When every row is skipped the result is true with an empty sql, which the caller must
        // take as "no condition" and not put after a WHERE.
        if (c.operador != TQbeOperador::EsNulo && c.valor.trimmed().isEmpty()) continue;
        QString parte;
        if (!UnaCondicion(c, dateFormat, parte, error)) return false;
        partes << parte;
    }
    sql = partes.join(QStringLiteral(" AND "));
    return true;
}

// With RANGOS as main table, "select * from rangos r, otra o where ..." gives "R". The search is
// done on upper-case text, hence the case of the result.
QString AliasDeTabla(const QString& statement, const QString& mainTable) {
    if (mainTable.trimmed().isEmpty()) return QString();
    const QString up = statement.toUpper();
    const int from = up.indexOf(QLatin1String("FROM"));
    if (from < 0) return QString();
    QString tables = up.mid(from + 4).trimmed();
    const int where = tables.indexOf(QLatin1String("WHERE"));
    if (where >= 0) tables = tables.left(where).trimmed();
    static const QRegularExpression name(QStringLiteral("^[A-Z_][A-Z0-9_]*$"));
    for (QString item : tables.split(QLatin1Char(','))) {
        // Line breaks and runs of blanks shrink to one blank, so the first blank found separates
        // the table from what follows it.
        item = item.simplified();
        const int blank = item.indexOf(QLatin1Char(' '));
        if (blank < 0 || !item.contains(mainTable.trimmed().toUpper())) continue;
        const QString alias = item.mid(blank + 1).trimmed();
        // The first item that names the table and has a blank decides. Whatever follows must be a
        // single word: "RANGOS AS R" leaves "AS R", which fails the pattern and gives an empty
        // result.
        return name.match(alias).hasMatch() ? alias : QString();
    }
    return QString();
}
