/*
 * Turns the text of a saved query into the WHERE and ORDER BY clauses of a SQL statement. The
 * caller chains the steps: the decoded file text goes to the section reader, and the resulting
 * entries go to the condition builder or the order builder. The condition builder picks a form for
 * each entry from its value and from the column class the caller's callback reports, then writes a
 * quoted literal, a checked number or scanned free text. Refusals are thrown as exceptions, so a
 * clause is returned whole or not at all. Nothing is kept between calls except constant patterns
 * and a word list.
 */
#include "ConsultasGuardadas.h"
#include "Exceptions.h"
#include "Format.h"
#include "SqlTexto.h"
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTextCodec>

namespace {

// The dot counts as part of a name, so "R.ORDER" is scanned as one word and does not match the
// refused word ORDER.
bool EsLetraNombre(QChar ch) {
    return ch.isLetterOrNumber() || ch == QLatin1Char('_') || ch == QLatin1Char('$') || ch == QLatin1Char('#')
           || ch == QLatin1Char('.');
}

// Words that would turn a condition into more than a condition.
const QStringList& PalabrasFueraDeCondicion() {
    // Entries must be upper case, because the scanner upper-cases each word before looking it up
    // here. They are refused only outside brackets, so a bracketed subselect may still use them.
    static const QStringList p = {QStringLiteral("UNION"),  QStringLiteral("INTERSECT"), QStringLiteral("EXCEPT"),
                                  QStringLiteral("ORDER"),  QStringLiteral("GROUP"),     QStringLiteral("HAVING"),
                                  QStringLiteral("LIMIT"),  QStringLiteral("OFFSET"),    QStringLiteral("FETCH"),
                                  QStringLiteral("WINDOW"), QStringLiteral("INTO")};
    return p;
}

// Always throws, so callers go on after the call as if their check had passed, with no else
// branch.
[[noreturn]] void Rechazar(const QString& clave, const QString& valor, const QString& motivo) {
    throw Exception(QStringLiteral("La consulta guardada no es válida en la línea %1=%2: %3").arg(clave, valor, motivo));
}

} // namespace

QString LeerArchivoConsulta(const QString& ruta) {
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    QByteArray bytes = f.readAll();
    // The mark has to go before decoding: in the Windows-1252 fallback it would become three
    // visible characters, and a section header on the first line would no longer start with "[".
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    QTextCodec::ConverterState estado;
    const QString texto = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &estado);
    // Accented letters in Windows-1252 seldom form valid UTF-8 sequences, so an invalid character
    // is taken as the sign of the other encoding and the same bytes are decoded again.
    if (estado.invalidChars == 0) return texto;
    return QTextCodec::codecForName("Windows-1252")->toUnicode(bytes);
}

QVector<TEntradaConsulta> LeerSeccionConsulta(const QString& texto, const QString& seccion) {
    QVector<TEntradaConsulta> r;
    bool dentro = false;
    QString t = texto;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (const QString& crudo : t.split(QLatin1Char('\n'))) {
        const QString linea = crudo.trimmed();
        if (linea.startsWith(QLatin1Char('[')) && linea.contains(QLatin1Char(']'))) {
            // Every header re-evaluates the flag, so a section that appears twice contributes the
            // lines of both blocks.
            dentro = linea.mid(1, linea.indexOf(QLatin1Char(']')) - 1).trimmed().compare(seccion, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!dentro || linea.isEmpty() || linea.startsWith(QLatin1Char(';')) || linea.startsWith(QLatin1Char('#'))) continue;
        const int igual = linea.indexOf(QLatin1Char('='));
        // Also drops a line whose key is empty, such as "=5".
        if (igual <= 0) continue;
        // Only the first "=" separates, so "COD=>=5" gives key "COD" and value ">=5", which is how
        // comparison operators reach the condition builder.
        r.append({linea.left(igual).trimmed(), linea.mid(igual + 1).trimmed()});
    }
    return r;
}

bool EsNombreColumna(const QString& texto) {
    // Allows one qualifier at most: "R.NOM_ALOJ" matches, "A.B.C" does not.
    static const QRegularExpression re(QStringLiteral("^([A-Za-z_][A-Za-z0-9_$#]*\\.)?[A-Za-z_][A-Za-z0-9_$#]*$"));
    return re.match(texto).hasMatch();
}

bool EsNumeroSql(const QString& texto) {
    // Accepts "5.", ".5" and "-1e3"; refuses "1,5" and empty text.
    static const QRegularExpression re(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    return re.match(texto.trimmed()).hasMatch();
}

QString LiteralSql(const QString& texto) {
    QString t = texto;
    t.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

bool LiteralFechaSesion(const QString& texto, QString& literal) {
    TDateTime d;
    const QString t = texto.trimmed();
    // The plain date is tried first, then date with time. On failure the output argument is left
    // untouched.
    if (!(TryStrToDate(t, d) || TryStrToDateTime(t, d)) || !d.ToQDateTime().isValid()) return false;
    literal = LiteralSql(d.ToQDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
    return true;
}

QString TextoLibreSeguro(const QString& texto) {
    const QString t = texto.trimmed();
    auto falla = [&](const QString& motivo) {
        throw Exception(QStringLiteral("La expresión \"%1\" no es válida: %2.").arg(t, motivo));
    };
    if (t.isEmpty()) falla(QStringLiteral("está vacía"));
    // A null character means the scan is outside quotes; otherwise this holds the quote that will
    // close the literal.
    QChar comilla;
    int nivel = 0;
    bool oSuperior = false;
    for (int i = 0; i < t.size(); ++i) {
        const QChar ch = t.at(i);
        const QChar sig = i + 1 < t.size() ? t.at(i + 1) : QChar();
        // Tested before the quote state, so control characters, tabs and line breaks included, are
        // refused inside literals too.
        if (ch.unicode() < 0x20) falla(QStringLiteral("tiene caracteres de control"));
        if (!comilla.isNull()) {
            // A doubled quote needs no special case: in 'O''Brien' the first of the pair closes
            // the literal and the second reopens it at once.
            if (ch == comilla) comilla = QChar();
            continue;
        }
        if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
            comilla = ch;
        } else if (ch == QLatin1Char('(')) {
            ++nivel;
        } else if (ch == QLatin1Char(')')) {
            // Checked at each closing bracket, not just at the end, because "A=1) OR (B=2"
            // balances in total yet would close a bracket opened outside this text.
            if (--nivel < 0) falla(QStringLiteral("los paréntesis no están balanceados"));
        } else if (ch == QLatin1Char(';')) {
            falla(QStringLiteral("no se admite \";\""));
        } else if (ch == QLatin1Char('-') && sig == QLatin1Char('-')) {
            falla(QStringLiteral("no se admiten comentarios"));
        } else if (ch == QLatin1Char('/') && sig == QLatin1Char('*')) {
            falla(QStringLiteral("no se admiten comentarios"));
        } else if (ch.isLetter() && (i == 0 || !EsLetraNombre(t.at(i - 1)))) {
            int fin = i;
            while (fin < t.size() && EsLetraNombre(t.at(fin))) ++fin;
            const QString palabra = t.mid(i, fin - i).toUpper();
            if (nivel == 0 && palabra == QLatin1String("OR")) oSuperior = true;
            if (nivel == 0 && PalabrasFueraDeCondicion().contains(palabra))
                falla(QStringLiteral("no se admite %1 en una condición").arg(palabra));
            // Steps to the last letter of the word; the loop increment then moves past it.
            i = fin - 1;
        }
    }
    if (!comilla.isNull()) falla(QStringLiteral("las comillas no están balanceadas"));
    if (nivel != 0) falla(QStringLiteral("los paréntesis no están balanceados"));
    // AND binds tighter than OR, so without brackets "A=1 OR B=2" after the company condition
    // would let B=2 match rows of any company.
    return oSuperior ? QLatin1Char('(') + t + QLatin1Char(')') : t;
}

QString CondicionConsultaGuardada(const QVector<TEntradaConsulta>& lineas, const QString& alias, qint16 empresa,
                                  const TClaseDeColumna& claseDe) {
    const QString aliasU = MayusculasSql(alias.trimmed());
    const QString empresaSql = (aliasU.isEmpty() ? QString() : aliasU + QLatin1Char('.')) + QStringLiteral("COD_EMPR = ") +
                               QString::number(empresa);
    QString c;
    for (const TEntradaConsulta& e : lineas) {
        const QString& n = e.clave;
        const QString& v = e.valor;
        // An unfilled date mask.
        if (v.contains(QLatin1String("yyyy")) || v.contains(QLatin1String("/yy")) || v.contains(QLatin1String("yy/")))
            continue;
        // Must precede the v.at(0) test below, which needs at least one character.
        if (v.isEmpty()) continue;
        if (!EsNombreColumna(n)) Rechazar(n, v, QStringLiteral("la clave no es un nombre de columna"));
        QString condicion;
        if (v.at(0) == QLatin1Char('<') || v.at(0) == QLatin1Char('>')) {
            // The value carries its own operator, so key and value are simply joined: "COD" and
            // ">=5" give "COD>=5". The column class is not looked up here.
            condicion = TextoLibreSeguro(n + v);
        } else {
            QString nombre = MayusculasSql(n);
            // The class lookup takes the bare column: with alias "R", "r.nom_aloj" becomes
            // "NOM_ALOJ".
            const int punto = nombre.indexOf(aliasU + QLatin1Char('.'));
            if (punto >= 0) nombre.remove(punto, aliasU.size() + 1);
            const TClaseColumna clase = claseDe(nombre);
            const QString vU = MayusculasSql(v);
            const bool entre = vU.contains(QLatin1String("BETWEEN"));
            if (clase == TClaseColumna::Fecha) {
                // Dates are stored in the engine's form, not as the session writes them.
                QString fecha;
                if (entre)
                    condicion = TextoLibreSeguro(n + QLatin1Char(' ') + v);
                else
                    condicion = n + QLatin1Char('=') + (LiteralFechaSesion(v, fecha) ? fecha : LiteralSql(v));
            } else if (vU.startsWith(QLatin1String("EXPR"))) {
                // The text after the four letters is the whole condition, and the key is not
                // written. "EXPR A=1 OR B=2" yields "(A=1 OR B=2)".
                condicion = TextoLibreSeguro(v.mid(4));
            } else if (entre) {
                condicion = TextoLibreSeguro(n + QLatin1Char(' ') + v);
            } else if (clase == TClaseColumna::Texto) {
                condicion = v.contains(QLatin1Char('%')) ? n + QStringLiteral(" like ") + LiteralSql(v)
                                                         : nombre + QLatin1Char('=') + LiteralSql(v);
            } else {
                // The number is written without quotes, so this check alone decides what text gets
                // through.
                if (!EsNumeroSql(v)) Rechazar(n, v, QStringLiteral("el valor no es un número"));
                condicion = n + QLatin1Char('=') + v;
            }
        }
        // The company condition is written once, ahead of the first accepted line. With alias R,
        // company 3 and the entries COD ">=5" and numeric NUM "7", the result is "WHERE R.COD_EMPR
        // = 3 AND COD>=5 and NUM=7".
        c += c.isEmpty() ? QStringLiteral("WHERE ") + empresaSql + QStringLiteral(" AND ") + condicion
                         : QStringLiteral(" and ") + condicion;
    }
    // When every line was skipped, or there were none, the company filter still applies.
    return c.isEmpty() ? QStringLiteral("WHERE ") + empresaSql : c;
}

QString OrdenConsultaGuardada(const QVector<TEntradaConsulta>& lineas) {
    QString o;
    for (const TEntradaConsulta& e : lineas) {
        // "COD_EMPR   DESC" splits into "COD_EMPR" and "DESC". For a value shorter than 12
        // characters the direction is empty and the engine's default order applies.
        const QString columna = e.valor.left(8);
        const QString direccion = e.valor.mid(11);
        const QString d = direccion.trimmed().toUpper();
        // An empty value is refused here, whereas the condition builder skips it.
        if (!EsNombreColumna(columna.trimmed()) || !(d.isEmpty() || d == QLatin1String("ASC") || d == QLatin1String("DESC")))
            Rechazar(e.clave, e.valor, QStringLiteral("el orden debe ser una columna seguida de ASC o DESC"));
        o += (o.isEmpty() ? QStringLiteral("ORDER BY ") : QStringLiteral(",")) + columna + QLatin1Char(' ') + direccion;
    }
    return o;
}
