#include "SqlTexto.h"
#include "Exceptions.h"
#include <QRegularExpression>

namespace {

const QString kWhere = QStringLiteral("WHERE");
const QString kFrom = QStringLiteral("FROM");
const QString kJoin = QStringLiteral("JOIN");

QString MensajeUnaTabla() { return QStringLiteral("La consulta principal debe ser de una única tabla."); }

bool EsIdentificador(QChar ch) {
    return ch.isLetterOrNumber() || ch == QLatin1Char('_') || ch == QLatin1Char('$') || ch == QLatin1Char('#')
           || ch == QLatin1Char('.');
}

bool EsSeparador(QChar ch) { return ch.unicode() <= ' ' || ch == QLatin1Char('(') || ch == QLatin1Char(')'); }

// Alias of the main table in a FROM item written with JOIN: the word right
// after the table name, unless that word is part of the join syntax.
QString AliasEnJoin(const QString& item, const QString& mainTable) {
    static const QStringList palabrasJoin = {
        QStringLiteral("JOIN"), QStringLiteral("INNER"), QStringLiteral("LEFT"), QStringLiteral("RIGHT"),
        QStringLiteral("FULL"), QStringLiteral("CROSS"), QStringLiteral("OUTER"), QStringLiteral("NATURAL"),
        QStringLiteral("ON"), QStringLiteral("USING"), QStringLiteral("ORDER"), QStringLiteral("GROUP"),
        QStringLiteral("WHERE")};
    if (mainTable.isEmpty()) return QString();
    int pos = -1;
    for (int i = item.indexOf(mainTable); i >= 0; i = item.indexOf(mainTable, i + 1)) {
        const int fin = i + mainTable.size();
        if ((i == 0 || EsSeparador(item.at(i - 1))) && (fin == item.size() || EsSeparador(item.at(fin)))) {
            pos = fin;
            break;
        }
    }
    if (pos < 0) return QString();
    auto siguientePalabra = [&](int& at) {
        while (at < item.size() && item.at(at).unicode() <= ' ') ++at;
        const int ini = at;
        while (at < item.size() && !EsSeparador(item.at(at)) && item.at(at) != QLatin1Char(',')) ++at;
        return item.mid(ini, at - ini);
    };
    QString palabra = siguientePalabra(pos);
    if (palabra == QLatin1String("AS")) palabra = siguientePalabra(pos);
    if (palabra.isEmpty() || palabrasJoin.contains(palabra)) return QString();
    return palabra;
}

// The caller's condition continues the remembered condition list: only its
// own leading WHERE goes, so a WHERE of a sub-select or a literal stays.
QString QuitarWhereInicial(const QString& condicion) {
    const int w = MayusculasSql(condicion).indexOf(kWhere);
    if (w < 0 || !RecortarSql(condicion.left(w)).isEmpty()) return condicion;
    return condicion.left(w) + condicion.mid(w + kWhere.size());
}

// The company condition spelled with other blanks ("COD_EMPR=5") or line breaks.
int BuscarCondicionEmpresa(const QString& mayusculas, const QString& alias, const QString& codigo) {
    QString patron = QStringLiteral("(?<![A-Z0-9_$#.])");
    if (!alias.isEmpty()) patron += QRegularExpression::escape(alias) + QStringLiteral("\\s*\\.\\s*");
    patron += QStringLiteral("COD_EMPR\\s*=\\s*") + QRegularExpression::escape(codigo) + QStringLiteral("(?![0-9])");
    const QRegularExpressionMatch m = QRegularExpression(patron).match(mayusculas);
    return m.hasMatch() ? m.capturedStart() : -1;
}

// The alias written after the table name: "NM_RANHO R" and "NM_RANHO AS R" give R.
QString AliasDeItem(const QString& item) {
    QString alias = RecortarSql(item.mid(item.indexOf(QLatin1Char(' '))));
    if (MayusculasSql(alias).startsWith(QLatin1String("AS")) && alias.size() > 2 && alias.at(2).unicode() <= ' ')
        alias = RecortarSql(alias.mid(2));
    return alias;
}

// Position of a trailing "ORDER BY" outside literals and brackets (the
// order of the list, not of a sub-select), or -1.
int OrdenFinal(const QString& mayusculas) {
    static const QRegularExpression reOrden(QStringLiteral("\\bORDER\\s+BY\\b"));
    int profundidad = 0;
    bool literal = false;
    int ultima = -1;
    for (int i = 0; i < mayusculas.size(); ++i) {
        const QChar ch = mayusculas.at(i);
        if (ch == QLatin1Char('\'')) literal = !literal;
        if (literal) continue;
        if (ch == QLatin1Char('(')) ++profundidad;
        else if (ch == QLatin1Char(')')) --profundidad;
        else if (profundidad == 0 && ch == QLatin1Char('O') && reOrden.match(mayusculas, i, QRegularExpression::NormalMatch,
                                                                             QRegularExpression::AnchoredMatchOption).hasMatch())
            ultima = i;
    }
    return ultima;
}

} // namespace

// Removes the alias qualifier "R." from the condition where it qualifies a
// column: never inside a quoted literal ('SR. PEREZ' stays as typed) nor in
// the middle of a longer name, so the delete keeps selecting the shown rows.
QString QuitarPrefijoAlias(const QString& condicion, const QString& alias) {
    const QString prefijo = alias + QLatin1Char('.');
    QString r;
    r.reserve(condicion.size());
    bool enLiteral = false;
    for (int i = 0; i < condicion.size(); ++i) {
        const QChar ch = condicion.at(i);
        if (ch == QLatin1Char('\'')) enLiteral = !enLiteral;
        if (!enLiteral && (i == 0 || !EsIdentificador(condicion.at(i - 1)))
            && QStringView(condicion).mid(i).startsWith(prefijo, Qt::CaseInsensitive)) {
            i += prefijo.size() - 1;
            continue;
        }
        r += ch;
    }
    return r;
}

// The condition without the list's final ORDER BY (a sub-select's order and
// a literal's text stay).
QString CondicionHastaOrden(const QString& statement, int wherePos) {
    const QString condicion = statement.mid(wherePos);
    const int o = OrdenFinal(MayusculasSql(condicion));
    return o < 0 ? condicion : condicion.left(o);
}

QString MayusculasSql(const QString& text) {
    QString r = text;
    for (QChar& ch : r) ch = ch.toUpper();
    return r;
}

QString RecortarSql(const QString& text) {
    int ini = 0;
    int fin = text.size();
    while (ini < fin && text.at(ini).unicode() <= ' ') ++ini;
    while (fin > ini && text.at(fin - 1).unicode() <= ' ') --fin;
    return text.mid(ini, fin - ini);
}

QString AliasTablaPrincipal(const QString& mainStatement, const QString& mainTable) {
    const int f = MayusculasSql(mainStatement).indexOf(kFrom);
    if (f < 0) return QString();
    QString lista = MayusculasSql(RecortarSql(mainStatement.mid(f + kFrom.size())));
    const int w = lista.indexOf(kWhere);
    if (w >= 0) lista = RecortarSql(lista.left(w));
    // Without a condition the order or grouping follows the tables.
    static const QRegularExpression reFinLista(QStringLiteral("\\b(ORDER\\s+BY|GROUP\\s+BY|HAVING|UNION)\\b"));
    const QRegularExpressionMatch fin = reFinLista.match(lista);
    if (fin.hasMatch()) lista = RecortarSql(lista.left(fin.capturedStart()));
    const QStringList items = lista.split(QLatin1Char(','));
    for (const QString& parte : items) {
        const QString item = RecortarSql(parte);
        if (!item.contains(mainTable) || !item.contains(QLatin1Char(' '))) continue;
        if (item.contains(kJoin)) return AliasEnJoin(item, mainTable);
        return AliasDeItem(item);
    }
    return QString();
}

bool EsTablaUnica(const QString& mainStatement) {
    const QString u = MayusculasSql(mainStatement);
    const int f = u.indexOf(kFrom);
    if (f < 0) return false;
    const int w = u.indexOf(kWhere);
    QString tablas;
    if (w < 0)
        tablas = u.mid(f);   // without a condition the FROM list runs to the end
    else if (w > f)
        tablas = u.mid(f, w - f);
    return !tablas.contains(QLatin1Char(',')) && !u.contains(kJoin);
}

void GenerarSqlBorrado(const QString& mainStatement, bool isRemoteDataset, QStringList& pStSql) {
    pStSql.append(QStringLiteral(" DELETE "));
    if (!isRemoteDataset) return;
    const QString u = MayusculasSql(mainStatement);
    const int f = u.indexOf(kFrom);
    if (f < 0) throw Exception(MensajeUnaTabla());
    const int w = u.indexOf(kWhere);
    // Without a condition the delete would empty the whole table.
    if (w < 0)
        throw Exception(QStringLiteral("La consulta principal no tiene condición (WHERE): no se permite borrar la tabla completa."));
    const int desde = f + kFrom.size();
    QString tablas = w > desde ? RecortarSql(u.mid(desde, w - desde)) : QString();
    if (tablas.isEmpty() || tablas.contains(QLatin1Char(',')) || u.contains(kJoin)) throw Exception(MensajeUnaTabla());

    // The condition keeps the letters of its literals as the query had them.
    // A DELETE takes no order.
    QString condicion = RecortarSql(CondicionHastaOrden(mainStatement, w));
    const int blanco = tablas.indexOf(QLatin1Char(' '));
    if (blanco >= 0) {
        const QString alias = AliasDeItem(tablas);
        if (!MayusculasSql(RecortarSql(condicion)).contains(QLatin1String("SELECT")))
            condicion = QuitarPrefijoAlias(condicion, alias);
        tablas = tablas.left(blanco);
    }
    pStSql.append(tablas + QLatin1Char(' ') + condicion);
}

void HallarVariyValor(QString& pCadena, bool& pBoCade, QString& pStVari, QString& pStValo) {
    const int a = MayusculasSql(pCadena).indexOf(QLatin1String("AND"));
    if (a < 0) {
        pStVari.clear();
        pStValo.clear();
        pBoCade = false;
        return;
    }
    const QString resto = RecortarSql(pCadena.mid(a + 3));
    const int p = MayusculasSql(resto).indexOf(QLatin1String("AND"));
    QString termino;
    if (p > 0) {
        termino = resto.left(p);
        pCadena = resto.mid(p);
    } else {
        termino = resto;
        pBoCade = false;
    }
    termino.remove(QLatin1Char(' '));
    const int e = termino.indexOf(QLatin1Char('='));
    pStVari = RecortarSql(MayusculasSql(termino.left(qMax(e, 0))));
    pStValo = RecortarSql(e < 0 ? termino : termino.mid(e + 1));
    for (QString* t : {&pStVari, &pStValo}) {
        t->remove(QLatin1String("UPPER"), Qt::CaseInsensitive);
        t->remove(QLatin1Char('('));
        t->remove(QLatin1Char(')'));
    }
    pStValo.remove(QLatin1Char('\''));
}

void EmpalmarSqlBase(const QString& gStSqlBase, const QString& condition, const QString& alias, qint16 companyCode,
                     QString& statementStart, QString& conditionText) {
    const QString u = MayusculasSql(gStSqlBase);
    const int w = u.indexOf(kWhere);
    if (w < 0) {
        statementStart = gStSqlBase;
        conditionText = condition;
        return;
    }
    const QString codigo = QString::number(companyCode);
    const QString aliasU = MayusculasSql(alias);
    QString resto = gStSqlBase.mid(w + kWhere.size());
    resto.replace(QLatin1Char('=') + codigo, QStringLiteral("= ") + codigo);
    const QString ancla = (aliasU.isEmpty() ? QString() : aliasU + QLatin1Char('.')) + QStringLiteral("COD_EMPR = ") + codigo;
    if (MayusculasSql(RecortarSql(resto)).startsWith(ancla)) {
        statementStart = gStSqlBase.left(w);
        conditionText = condition;
        return;
    }
    int pos = u.indexOf(ancla);
    if (pos < 0) pos = BuscarCondicionEmpresa(u, aliasU, codigo);
    if (pos < 0)
        throw Exception(QStringLiteral("No se encontró la condición de la empresa (%1) en la consulta base: "
                                       "no es posible aplicar el filtro.")
                            .arg(ancla));
    statementStart = gStSqlBase.left(pos);
    conditionText = QuitarWhereInicial(condition);
}
