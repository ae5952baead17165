/*
 * Holds the rules the form applies without touching its widgets: reading a user's rights from a
 * coded string, rebuilding start conditions as SQL, and wording captions and errors.
 * DividirTipoUsua finds the type letter, and DerechosDeTipoUsua reads the rights that follow a
 * given position. ReconstruirCondicion parses a condition strictly and throws on what it does not
 * recognise, whereas CondicionIgualdades filters terms and keeps their text. Apart from the export
 * helper, which adds fields to the dataset it is given, the functions work on their arguments and
 * keep no state between calls.
 */
#include "UgnnormaReglas.h"
#include "ZExportar.h"
#include "DataSet.h"
#include <QSet>
#include "Exceptions.h"
#include <QRegularExpression>
#include <QStringList>

// The letters are tried in the order C, D, A, and the first one found wins even if another stands
// earlier in the text. "12CSNN" gives type C, position 2 and company code "12"; "1A2C" also gives
// C, with "1A2" before it.
TTipoUsuario DividirTipoUsua(const QString& tipoUsua) {
    TTipoUsuario t;
    for (QChar letra : {QLatin1Char('C'), QLatin1Char('D'), QLatin1Char('A')}) {
        const int p = tipoUsua.indexOf(letra);
        if (p >= 0) {
            t.posicion = p;
            t.tipo = letra;
            t.codEmpr = tipoUsua.left(p);
            return t;
        }
    }
    throw Exception(QStringLiteral("Tipo de Usuario Invalido"));
}

// For "12CSNNSSNNNN" and position 2, the nine letters are SNNSSNNNN: modify, consult and print are
// granted, the rest refused. The result is built in a local and copied at the end, so on false the
// caller's rights are unchanged.
bool DerechosDeTipoUsua(const QString& tipoUsua, int posicion, TDerechosUsuario& out) {
    if (posicion < 0 || posicion >= tipoUsua.size()) return false;
    const QChar letra = tipoUsua.at(posicion);
    const QString letras = tipoUsua.mid(posicion + 1, 9);
    // Type C takes its nine rights from the letters, so a short list is rejected. Type A does not
    // read them, and for type D the missing ones count as N.
    if (letras.size() < 9 && letra == QLatin1Char('C')) return false;
    auto at = [&](int i) { return i < letras.size() ? QString(letras.at(i)) : QStringLiteral("N"); };
    const QString S = QStringLiteral("S"), N = QStringLiteral("N");
    TDerechosUsuario d;
    d.tipo = letra;
    switch (letra.unicode()) {
    case 'C':
        d.modificar = at(0);
        d.insertar = at(1);
        d.borrar = at(2);
        d.consultar = at(3);
        d.imprimir = at(4);
        d.actRegistro = at(5);
        d.actGeneral = at(6);
        d.borRegistro = at(7);
        d.borGeneral = at(8);
        break;
    case 'A':
        d.modificar = d.insertar = d.borrar = N;
        d.consultar = d.imprimir = S;
        d.actRegistro = d.actGeneral = d.borRegistro = d.borGeneral = N;
        d.auditor = true;
        break;
    case 'D':
        // The first five rights are fixed for this type, yet their letters still occupy places 0
        // to 4; the others are read from 5 on.
        d.modificar = d.insertar = d.borrar = d.consultar = d.imprimir = S;
        d.actRegistro = at(5);
        d.actGeneral = at(6);
        d.borRegistro = at(7);
        d.borGeneral = at(8);
        break;
    default:
        return false;
    }
    // Without consulting there is nothing to change or print, so both rights fall with it. Insert
    // and delete keep what was read.
    if (d.consultar == N) {
        d.modificar = N;
        d.imprimir = N;
    }
    out = d;
    return true;
}

namespace {

QString CondicionInvalida(const QString& termino) {
    return QStringLiteral("La condición de inicio no es válida: %1").arg(termino);
}

// Doubles inner quotes so that the text stays one SQL literal: O'NEIL becomes 'O''NEIL'.
QString Citar(const QString& texto) {
    QString t = texto;
    t.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + t + QLatin1Char('\'');
}

} // namespace

// Nothing is copied through unparsed: each term is split into column, operator and value, checked,
// and written again. With the alias "T.", "cod_empr = 5 and upper(nom) = 'o''neil'" becomes " AND
// T.COD_EMPR = 5 AND UPPER(T.NOM) = 'O''NEIL'". The leading AND lets the result follow an existing
// WHERE clause; an empty condition gives an empty string.
QString ReconstruirCondicion(const QString& condicion, const QString& aliasPunto, const TBuscarCampo& campo) {
    // The two-character operators must come before < and >, or "<=" would match as "<" and leave
    // the "=" in the value. LIKE needs a space, quote or parenthesis after it.
    static const QRegularExpression reTermino(QStringLiteral(
        "^(UPPER\\s*\\(\\s*)?([A-Z_][A-Z0-9_#$]*)\\s*(\\))?\\s*(<>|<=|>=|=|<|>|LIKE(?=[\\s'(]))\\s*(.*)$"));
    static const QRegularExpression reTextoUpper(QStringLiteral("^UPPER\\s*\\(\\s*'((?:[^']|'')*)'\\s*\\)$"));
    static const QRegularExpression reTexto(QStringLiteral("^'((?:[^']|'')*)'$"));
    static const QRegularExpression reNumero(QStringLiteral("^[-+]?[0-9]+(\\.[0-9]+)?$"));

    QString r;
    const QStringList piezas = condicion.toUpper().split(QStringLiteral("AND"));
    for (const QString& pieza : piezas) {
        const QString termino = pieza.trimmed();
        if (termino.isEmpty()) continue;
        const QRegularExpressionMatch m = reTermino.match(termino);
        // The pattern takes both parentheses as optional, so this comparison is what demands that
        // UPPER( and its closing one appear together.
        if (!m.hasMatch() || (m.capturedLength(1) > 0) != (m.capturedLength(3) > 0))
            throw Exception(CondicionInvalida(termino));
        const bool upper = m.capturedLength(1) > 0;
        const QString columna = m.captured(2);
        const QString op = m.captured(4);
        const QString valor = m.captured(5).trimmed();
        const TField* f = campo ? campo(columna) : nullptr;
        // The column must be a stored field of the dataset. Without a lookup function no column
        // can be confirmed, so a condition with terms is refused.
        if (!f || f->FieldKind() != fkData) throw Exception(CondicionInvalida(termino));

        bool valorUpper = false;
        QString contenido;
        QRegularExpressionMatch mv;
        if ((mv = reTextoUpper.match(valor)).hasMatch()) {
            valorUpper = true;
            // The doubled quotes are undone here because Citar doubles them again; otherwise they
            // would grow to four.
            contenido = mv.captured(1).replace(QStringLiteral("''"), QStringLiteral("'"));
        } else if ((mv = reTexto.match(valor)).hasMatch()) {
            contenido = mv.captured(1).replace(QStringLiteral("''"), QStringLiteral("'"));
        } else if (reNumero.match(valor).hasMatch()) {
            contenido = valor;
        } else {
            throw Exception(CondicionInvalida(termino));
        }

        QString literal;
        // The column's type decides the form, not the way the value was written: '7' against a
        // numeric column becomes 7, and 5 against a text column becomes '5'. LIKE compares text,
        // so its value stays quoted.
        if (IsNumericType(f->DataType()) && op != QLatin1String("LIKE")) {
            // Numbers are written again from their digits only.
            if (!reNumero.match(contenido).hasMatch()) throw Exception(CondicionInvalida(termino));
            literal = contenido;
        } else {
            literal = Citar(contenido);
        }
        if (valorUpper) literal = QStringLiteral("UPPER(") + literal + QLatin1Char(')');

        const QString col = upper ? QStringLiteral("UPPER(") + aliasPunto + columna + QLatin1Char(')') : aliasPunto + columna;
        r += QStringLiteral(" AND ") + col + QLatin1Char(' ') + op + QLatin1Char(' ') + literal;
    }
    return r;
}

// Keeps the terms that compare a column with = and drops the others: "a = 1 AND b > 2" gives " AND
// a = 1". The value is not examined, nor is the column checked against a dataset.
QString CondicionIgualdades(const QString& condicion) {
    static const QRegularExpression reIgualdad(QStringLiteral(
        "^(UPPER\\s*\\(\\s*)?[A-Z_][A-Z0-9_#$]*\\s*\\)?\\s*=(?![=<>])"));
    // Cut at every AND of the upper-case copy (same length), keeping the
    // text as written so the values keep their letters.
    const QString u = condicion.toUpper();
    QString r;
    int desde = 0;
    while (desde <= condicion.size()) {
        int hasta = u.indexOf(QLatin1String("AND"), desde);
        if (hasta < 0) hasta = condicion.size();
        const QString termino = condicion.mid(desde, hasta - desde).trimmed();
        if (!termino.isEmpty() && reIgualdad.match(termino.toUpper()).hasMatch())
            r += QStringLiteral(" AND ") + termino;
        // Steps over the three letters of AND. After the last term this passes the end of the text
        // and stops the loop.
        desde = hasta + 3;
    }
    return r;
}

// A plain substring search without regard to case, so COD is also found in COD_EMPR. Empty names
// are skipped because an empty string is contained in every text.
bool CondicionNombraCampo(const QString& condicion, const QStringList& columnas) {
    const QString u = condicion.toUpper();
    for (const QString& c : columnas)
        if (!c.isEmpty() && u.contains(c.toUpper())) return true;
    return false;
}

QString CaptionInfoBde(const QString& motor, const QString& baseDatos, const QString& servidor,
                       const QString& protocolo) {
    QString c = QStringLiteral("    Motor :") + motor;
    // For ORA the database name is shown as the server and the base is left blank; the servidor
    // argument is not used.
    if (motor != QLatin1String("ORA"))
        c += QStringLiteral("  Base :") + baseDatos + QStringLiteral("  Servidor : ") + servidor;
    else
        c += QStringLiteral("  Base :") + QStringLiteral("  Servidor : ") + baseDatos;
    return c + QStringLiteral("     Protocolo: ") + protocolo;
}

// The database mark wins over the engine's colour. An unknown engine gives -1, which lies outside
// the colour values and tells the caller there is none.
qint64 ColorMotor(const QString& motor, bool marcaBaseDatos) {
    if (marcaBaseDatos) return 0xFFFF06;
    if (motor == QLatin1String("ORA")) return 0xFF0000;
    if (motor == QLatin1String("MSSQL")) return 0x0000FF;
    if (motor == QLatin1String("PG")) return 0x008000;
    return -1;
}

// The tests run in order and the first match decides, so a more specific class must stand before
// its base. A null error gives G, an unlisted one X.
QChar LetraTipoError(const std::exception* error) {
    if (!error) return QLatin1Char('G');
    if (dynamic_cast<const EOutOfResources*>(error)) return QLatin1Char('R');
    if (dynamic_cast<const EDatabaseError*>(error)) return QLatin1Char('D');
    if (dynamic_cast<const EConvertError*>(error)) return QLatin1Char('C');
    return QLatin1Char('X');
}

QString TextoError(const std::exception* error) {
    if (!error) return QString();
    // The library's own exceptions carry their message as a QString; others offer just what(),
    // whose bytes are read as UTF-8.
    if (auto* e = dynamic_cast<const Exception*>(error)) return e->Message();
    return QString::fromUtf8(error->what());
}

// The kind already heads the details ("Tipo de error: ..."); a class name
// means nothing to a clerk.
QString DetalleError(const std::exception* error) {
    Q_UNUSED(error);
    return QString();
}

// Copies the definitions and adds a calculated name field for each level column found. With
// COD_NIV1 and COD_NIV3 it adds DtfNmbNiv1 and DtfNmbNiv3 and returns false: true needs the seven
// levels, but the fields are added either way.
bool CamposExportacionNiveles(TDataSet& exp, const TFieldDefs& defs) {
    QSet<int> niveles;
    for (const TFieldDef& d : defs.Items()) {
        exp.AddField(d.Name, d.DataType, d.Size);
        const QString n = d.Name.toUpper();
        if (n.size() == 8 && n.startsWith(QLatin1String("COD_NIV")) && n[7] >= QLatin1Char('1') && n[7] <= QLatin1Char('7'))
            niveles.insert(n[7].digitValue());
    }
    for (int n = 1; n <= 7; ++n) {
        if (!niveles.contains(n)) continue;
        auto agregar = [&](const QString& nombre, const QString& etiqueta, int tam) {
            // A field that the definitions already brought in is kept, which avoids a duplicate
            // name.
            if (exp.FindField(nombre)) return;
            TField* f = exp.AddField(nombre, ftString, tam, fkCalculated);
            f->SetDisplayLabel(etiqueta);
            f->SetDisplayWidth(tam);
        };
        agregar(QStringLiteral("DtfNmbNiv%1").arg(n), QStringLiteral("Nombre Nivel %1").arg(n), 90);
        // The field for the joined codes depends on level 7 alone, even when lower levels are
        // missing.
        if (n == 7) agregar(QStringLiteral("DtfCodNiveles"), QStringLiteral("Códigos de Nivel"), 20);
    }
    return niveles.size() == 7;
}
