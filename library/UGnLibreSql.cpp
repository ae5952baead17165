// The library's connection and its SQL and query helpers.
#include "IniFile.h"
#include "SDCOMConnection.h"
#include "ServerCalls.h"
#include "Paths.h"
#include "UGnLibre.h"
#include "Variants.h"
#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QPointer>

// ---------------------------------------------------------------- connection

void TDtmGnLibre::ConectarBaseDatos(const QString& uri) {
    // SetUri closes the current connection and throws on an address it does not recognise, so a
    // bad uri ends here with the database closed and Open not reached.
    DBGnLibre.SetUri(uri);
    DBGnLibre.Open();
}

// Session settings go by driver name: both engines named here are told to read dates day first, so
// 03/04 is the third of April. Another driver gets no statement.
void TDtmGnLibre::DBGnLibreAfterConnect(TZDatabase* pDataBase) {
    const QString driver = pDataBase->DriverName().toUpper();
    if (driver == QLatin1String("MSSQL")) {
        pDataBase->Exec(QStringLiteral("SET NOCOUNT OFF"));
        pDataBase->Exec(QStringLiteral("SET DATEFORMAT dmy"));
    } else if (driver == QLatin1String("ORA")) {
        pDataBase->Exec(QStringLiteral("ALTER SESSION SET NLS_DATE_FORMAT = 'DD/MM/YYYY'"));
    }
}

// ---------------------------------------------------------------- ReConsultar

namespace {

// The declared type of the parameter decides the conversion. When that type is not in the first
// switch, the type of the value decides, and what neither switch lists is stored as it came.
void AsignarValor(TParam& p, const QVariant& v) {
    switch (p.DataType()) {
    case ftString: case ftFixedChar: case ftMemo: p.SetAsString(VarToStr(v)); return;
    case ftSmallint: p.SetAsSmallInt(qint16(VarToInt(v))); return;
    case ftInteger: p.SetAsInteger(qint32(VarToInt(v))); return;
    case ftLargeint: p.SetAsLargeInt(VarToInt(v)); return;
    case ftFloat: case ftCurrency: p.SetAsFloat(double(VarToFloat(v))); return;
    case ftDate: p.SetAsDate(VarToDateTime(v)); return;
    case ftDateTime: p.SetAsDateTime(VarToDateTime(v)); return;
    default: break;
    }
    switch (int(v.type())) {
    case QMetaType::Short: case QMetaType::SChar: p.SetAsSmallInt(qint16(v.toInt())); return;
    case QVariant::Int: case QVariant::UInt: case QMetaType::UShort: case QMetaType::UChar: p.SetAsInteger(v.toInt()); return;
    // A 64-bit value keeps all its digits.
    case QVariant::LongLong: case QVariant::ULongLong: p.SetAsLargeInt(v.toLongLong()); return;
    case QVariant::Double: case QMetaType::Float: p.SetAsFloat(v.toDouble()); return;
    case QVariant::Date: case QVariant::DateTime: p.SetAsDateTime(VarToDateTime(v)); return;
    case QVariant::String: case QVariant::Char: case QVariant::ByteArray: p.SetAsString(v.toString()); return;
    default: p.SetValue(v);
    }
}

// Comparison goes from loose to strict by kind: two numbers compare by amount, so an integer 5
// equals a float 5.0. Values of one type use their own equality, and the rest fall back to dates
// or text.
bool MismoValor(const QVariant& a, const QVariant& b) {
    if (VarIsNumeric(a) && VarIsNumeric(b)) return VarToFloat(a) == VarToFloat(b);
    if (a.type() == b.type()) return a == b;
    // One side must really be a date-time. Qt also calls plain text convertible to one, so without
    // this condition a text and a date would be compared as moments.
    if (a.canConvert<QDateTime>() && b.canConvert<QDateTime>() &&
        (a.type() == QVariant::DateTime || b.type() == QVariant::DateTime))
        return VarToDateTime(a) == VarToDateTime(b);
    return VarToStr(a) == VarToStr(b);
}

// Reopens the query when its values changed and otherwise keeps the rows it already has, moved
// back to the first. Values go to the parameters by position. A shorter list leaves the remaining
// parameters as they were; a longer one is refused before the query is touched.
void Reconsultar(TDataSet& q, const QVariantList& valores, bool forzar) {
    TParams& params = q.Params();
    if (valores.size() > params.Count())
        throw Exception(QStringLiteral("La consulta %1 tiene %2 parámetros y se recibieron %3 valores.")
                            .arg(q.Name())
                            .arg(params.Count())
                            .arg(valores.size()));
    // An empty list counts as changed, so a query without parameters is read again on each call.
    bool iguales = !forzar && q.Active() && !valores.isEmpty();
    for (int i = 0; iguales && i < valores.size(); ++i)
        iguales = !VarIsNull(valores[i]) && !params[i].IsNull() && MismoValor(valores[i], params[i].Value());
    if (!iguales) {
        q.Close();
        // A null in the list means "keep what the parameter has". It is the loop below that stops
        // the query if an input parameter is still null after this.
        for (int i = 0; i < valores.size(); ++i)
            if (!VarIsNull(valores[i])) AsignarValor(params[i], valores[i]);
        // This runs after Close, so a missing value leaves the dataset closed. The message counts
        // from 1: the first parameter is reported as 1, not 0.
        for (int i = 0; i < params.Count(); ++i) {
            const TParamType t = params[i].ParamType();
            if ((t == ptInput || t == ptInputOutput || t == ptUnknown) && params[i].IsNull())
                throw EDatabaseError(QString::asprintf("No se ha asignado el parámetro %d de la consulta %s", i + 1,
                                                       q.Name().toUtf8().constData()));
        }
        q.Open();
    }
    // Reached with kept rows as well as fresh ones, so the caller starts at the first row in both
    // cases.
    if (q.Active() && !q.IsEmpty()) q.First();
}

}  // namespace

void TDtmGnLibre::ReConsultar(SClientDataSet* pQry, const QVariantList& pValores) { Reconsultar(*pQry, pValores, false); }
void TDtmGnLibre::ReConsultar(TZQuery* pQry, const QVariantList& pValores) { Reconsultar(*pQry, pValores, false); }
// With pBoForzar true the query is closed and read again even if the values are the same.
void TDtmGnLibre::ReConsultar(SClientDataSet* pQry, const QVariantList& pValores, bool pBoForzar) {
    Reconsultar(*pQry, pValores, pBoForzar);
}
void TDtmGnLibre::ReConsultar(TZQuery* pQry, const QVariantList& pValores, bool pBoForzar) {
    Reconsultar(*pQry, pValores, pBoForzar);
}

// ---------------------------------------------------------------- clauses

namespace {

// Characters that belong to a word. Digits, _ and $ count, so names such as WHERE_1 or X$ORDER are
// read whole and do not match a keyword.
bool EsLetra(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); }

// Start of the first keyword of the list at or after from, outside
// parentheses, texts, quoted names and comments; -1 when none. A keyword of
// two words ("ORDER BY") takes any blanks between them.
int BuscarClausula(const QString& sql, int from, const QStringList& keywords) {
    const QString up = sql.toUpper();
    const int n = up.size();
    int depth = 0;
    auto word = [&](int at, int& end) {
        end = at;
        while (end < n && EsLetra(up.at(end))) ++end;
        return up.mid(at, end - at);
    };
    // The scan starts at 0 and not at from, because the parenthesis depth and the open quotes at
    // from depend on the text before it. Matches earlier than from are discarded further down.
    for (int i = 0; i < n; ++i) {
        const QChar c = up.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Skips to the closing quote. In 'it''s' the second and third quotes are a pair, so
            // the text ends at the last one and words inside are not taken for clauses.
            for (++i; i < n; ++i) {
                if (up.at(i) != c) continue;
                if (i + 1 < n && up.at(i + 1) == c) ++i;   // doubled quote
                else break;
            }
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && up.at(i + 1) == QLatin1Char('-')) {
            while (i < n && up.at(i) != QLatin1Char('\n')) ++i;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && up.at(i + 1) == QLatin1Char('*')) {
            const int close = up.indexOf(QStringLiteral("*/"), i + 2);
            // Leaves i on the final slash, which the loop then steps over. A comment that does not
            // close ends the scan.
            i = close < 0 ? n : close + 1;
            continue;
        }
        if (c == QLatin1Char('(')) { ++depth; continue; }
        // The floor of 0 keeps a stray closing parenthesis from making the depth negative, which
        // would hide the keywords after it.
        if (c == QLatin1Char(')')) { depth = qMax(0, depth - 1); continue; }
        if (!EsLetra(c) || (i > 0 && EsLetra(up.at(i - 1)))) continue;
        int end = i;
        const QString first = word(i, end);
        // In "SELECT (SELECT a FROM t WHERE b = 1) FROM u WHERE c = 2" the first WHERE is at depth
        // 1 and is passed over; the second is the one returned.
        if (depth == 0 && i >= from) {
            for (const QString& k : keywords) {
                const QStringList parts = k.split(QLatin1Char(' '));
                if (parts.at(0) != first) continue;
                int at = end;
                bool ok = true;
                // Matches the remaining words of a keyword. At least one blank must separate them,
                // and word() moves at to the end of the word just read, ready for the next round.
                for (int p = 1; ok && p < parts.size(); ++p) {
                    int next = at;
                    while (next < n && up.at(next).isSpace()) ++next;
                    ok = next > at && word(next, at) == parts.at(p);
                }
                if (ok) return i;
            }
        }
        // Jumps over the whole word, so the next round starts at the character after it and not in
        // its middle.
        i = end - 1;
    }
    return -1;
}

// Clauses that can end a WHERE. They are in upper case because the search compares against an
// upper-case copy. FOR UPDATE is one entry, so a lone FOR does not cut the text.
const QStringList& ClausulasTrasWhere() {
    static const QStringList k{QStringLiteral("GROUP BY"), QStringLiteral("HAVING"),    QStringLiteral("ORDER BY"),
                               QStringLiteral("UNION"),    QStringLiteral("INTERSECT"), QStringLiteral("EXCEPT"),
                               QStringLiteral("MINUS"),    QStringLiteral("LIMIT"),     QStringLiteral("OFFSET"),
                               QStringLiteral("FETCH"),    QStringLiteral("WINDOW"),    QStringLiteral("FOR UPDATE")};
    return k;
}

}  // namespace

// Returns the outer WHERE clause with its keyword, or an empty text when the command has none. A
// WHERE inside a subquery does not count.
QString TDtmGnLibre::SentenciaWhere(SClientDataSet* pQry) const {
    const QString sql = pQry->CommandText();
    const int where = BuscarClausula(sql, 0, {QStringLiteral("WHERE")});
    if (where < 0) return QString();
    // Adding 5 starts the search behind the word WHERE itself.
    const int end = BuscarClausula(sql, where + 5, ClausulasTrasWhere());
    // With no later clause the rest of the command is returned as written, trailing blanks
    // included; the trimming below applies to the cut case.
    if (end < 0) return sql.mid(where);
    QString out = sql.mid(where, end - where);
    while (!out.isEmpty() && out.back().isSpace()) out.chop(1);
    return out;
}

// Replaces the order of a query and opens it again. With "b", the text "SELECT a FROM t ORDER BY
// a" becomes "SELECT a FROM t", a line break and " ORDER BY b". pStFiltro holds the columns
// without the keywords; a blank one leaves the query unordered.
void TDtmGnLibre::VerOrden(TZQuery* pQuery, const QString& pStFiltro) {
    pQuery->Close();
    QString sql = pQuery->CommandText();
    const int order = BuscarClausula(sql, 0, {QStringLiteral("ORDER BY")});
    if (order >= 0) {
        // Everything from the outer ORDER BY on is dropped, including what follows the order
        // columns.
        sql = sql.left(order);
        while (!sql.isEmpty() && sql.back().isSpace()) sql.chop(1);
        sql += QStringLiteral("\r\n");
    }
    if (!pStFiltro.trimmed().isEmpty()) {
        // The clause needs its own line: after a closing "--" comment it would otherwise become
        // part of the comment.
        if (!sql.isEmpty() && !sql.endsWith(QLatin1Char('\n'))) sql += QStringLiteral("\r\n");
        sql += QStringLiteral(" ORDER BY ") + pStFiltro + QStringLiteral("\r\n");
    }
    pQuery->SetCommandText(sql);
    pQuery->Open();
}

// ---------------------------------------------------------------- places

void TDtmGnLibre::LocalQuerys(SDCOMConnection* DComConnection, const QVariant& Pais, const QVariant& Dpto,
                              const QVariant& Mpio, const QVariant& Loca, QString& NomPais, QString& NomDpto,
                              QString& NomMpio, QString& NomLoca) {
    // Read once, then searched here: one round trip per list for the session.
    for (SClientDataSet* q : {&QryPais, &QryDpto, &QryMpio, &QryLoca}) {
        if (q->Active()) continue;
        q->SetRemoteServer(DComConnection);
        q->SetProviderName(QStringLiteral("DtsPTemporal"));
        q->Open();
    }
    const QString noExiste = QStringLiteral("NO EXISTE");
    // Returns a null text when there is no such row or its name is null, and the callers test for
    // null, not for empty. An empty name stored in the list therefore stays empty instead of
    // turning into NO EXISTE.
    auto nombre = [&](SClientDataSet& q, const char* keys, const QVariantList& values, const char* field) {
        // One key goes as a plain value, several as a list in the order of the semicolon-separated
        // fields.
        const QVariant v = q.Lookup(QString::fromLatin1(keys), values.size() == 1 ? values.at(0) : QVariant(values),
                                    QString::fromLatin1(field));
        return v.isNull() ? QString() : v.toString();
    };
    const QString pais = nombre(QryPais, "cod_pais", {Pais}, "nom_pais");
    NomPais = pais.isNull() ? noExiste : pais;
    const QString dpto = nombre(QryDpto, "cod_pais;cod_dpto", {Pais, Dpto}, "nom_mpio");
    NomDpto = dpto.isNull() ? noExiste : dpto;
    const QString mpio = nombre(QryMpio, "cod_pais;cod_dpto;cod_mpio", {Pais, Dpto, Mpio}, "nom_mpio");
    NomMpio = mpio.isNull() ? noExiste : mpio;
    if (VarIsNull(Loca)) {
        NomLoca = QString();
        return;
    }
    const QString loca = nombre(QryLoca, "cod_pais;cod_dpto;cod_mpio;cod_loca", {Pais, Dpto, Mpio, Loca}, "nom_mpio");
    // A locality that is not found gives an empty name when its code is 0, and NO EXISTE for other
    // codes.
    if (!loca.isNull()) NomLoca = loca;
    else NomLoca = VarToInt(Loca) == 0 ? QString() : noExiste;
}

// Asks the application server for the names in one call and writes them by position: name 0 into
// the first field of pCampos, and so on. The record is neither put in edit mode nor posted here.
void TDtmGnLibre::DiviPol(SDCOMConnection* pDcomCnction, TDataSet* pDataset, const QVariantList& pCodigos,
                          const QStringList& pCampos) {
    if (!pDcomCnction) throw Exception(QStringLiteral("DiviPol: no hay conexión con el servidor de aplicaciones."));
    QVariantList codigos;
    for (const QVariant& c : pCodigos) codigos << (VarIsNull(c) ? QVariant(0) : c);
    QVariantList args = ArgsAt<QVariantList>(
        call_args::Size, {{call_args::Request, codigos}, {call_args::Answer, QVariantList()}, {call_args::Message, QString()}});
    // The call writes its answer and message back into args. A result other than 0 means failure,
    // and the message slot has the text to show.
    const int r = pDcomCnction->AppServer().Call(QStringLiteral("DiviPol"), args).toInt();
    if (r != 0) throw Exception(args.value(call_args::Message).toString());
    const QVariantList nombres = args.value(call_args::Answer).toList();
    // Checked before the first field is written, so a short answer leaves the record untouched.
    // Surplus names are ignored.
    if (nombres.size() < pCampos.size())
        throw Exception(QStringLiteral("DiviPol: el servidor devolvió %1 nombres para %2 campos.")
                            .arg(nombres.size())
                            .arg(pCampos.size()));
    for (int i = 0; i < pCampos.size(); ++i) pDataset->FieldByName(pCampos[i])->SetAsString(nombres[i].toString());
}

// ---------------------------------------------------------------- datasets

namespace {

// Maps a dataset to the object that owns it. The QPointer turns null when the owner is destroyed,
// but the dataset key is a plain pointer that nothing clears by itself. The mutex must be held for
// each access to the map.
struct TPropietarios {
    QMutex mutex;
    QHash<TDataSet*, QPointer<QObject>> owners;
};
// One map for the whole process, built on first use and shared by the instances of TDtmGnLibre.
TPropietarios& Propietarios() {
    static TPropietarios p;
    return p;
}

}  // namespace

// Registers the owner, replacing an earlier one; a null owner removes the entry. Remove a dataset
// before destroying it while its owner lives on, because BuscarDataset reads the names of
// registered datasets through their pointers.
void TDtmGnLibre::AsignarPropietario(TDataSet* pDataset, QObject* pOwner) {
    TPropietarios& p = Propietarios();
    QMutexLocker lock(&p.mutex);
    if (pOwner) p.owners.insert(pDataset, pOwner);
    else p.owners.remove(pDataset);
}

// Finds the dataset of the same name in the application's own component. A dataset with no living
// owner, or whose owner has no underscore in its name, is returned unchanged.
TDataSet* TDtmGnLibre::BuscarDataset(TDataSet* pDataset) const {
    TPropietarios& p = Propietarios();
    QMutexLocker lock(&p.mutex);
    QObject* owner = p.owners.value(pDataset);
    if (!owner || !owner->objectName().contains(QLatin1Char('_'))) return pDataset;
    const QString ownerName = owner->objectName();
    QObject* app = QCoreApplication::instance();
    // Looks among the direct children of the application, so a component nested deeper is not
    // found and ends in the exception below.
    QObject* component = app ? app->findChild<QObject*>(ownerName, Qt::FindDirectChildrenOnly) : nullptr;
    if (!component)
        throw Exception(QStringLiteral("BuscarDataset: la aplicación no tiene el componente %1.").arg(ownerName));
    // The owner is compared first, so datasets of other owners are not dereferenced.
    for (auto it = p.owners.constBegin(); it != p.owners.constEnd(); ++it)
        if (it.value() == component && it.key()->Name().compare(pDataset->Name(), Qt::CaseInsensitive) == 0)
            return it.key();
    throw Exception(QStringLiteral("BuscarDataset: el componente %1 no tiene el conjunto de datos %2.")
                        .arg(ownerName, pDataset->Name()));
}

qint16 TDtmGnLibre::VersionMSSQL() const {
    const TIniFile ini(ClientPath(QStringLiteral("c:\\zuldar\\version\\textos.ini")));
    bool ok = false;
    // A missing entry and one that is not a whole number both give 65: "80" is read as 80, while
    // "8.0" fails the conversion.
    const int v = ini.ReadString(QStringLiteral("VERSION"), QStringLiteral("MSSQL"), QStringLiteral("65")).trimmed().toInt(&ok);
    return ok ? qint16(v) : qint16(65);
}
