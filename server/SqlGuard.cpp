/*
 * Takes a caller's SQL text apart into tokens, refuses what a client statement may not contain,
 * and renders the rest with ? for each named parameter. ParseReadStatement and ParseWriteStatement
 * both go through SingleStatement for the common rules, then collect tables and parameters from
 * the same tokens. For PostgreSQL, PgReadPlanRefusal adds a check on the engine's own plan, which
 * names the tables behind views. Its verdicts sit in one cache shared by all threads under a
 * mutex. A refused text throws, while a refused plan returns the offending name.
 */
#include "SqlGuard_p.h"
#include "Catalog_p.h"
#include "Exceptions.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace {

bool IsIdentStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool IsIdentPart(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

[[noreturn]] void Refuse(const QString& why) { throw Exception(why); }

// Held against bare words only, so a column with such a name passes when it is quoted.
// ParseWriteStatement uses the same list and makes one exception for its own SET.
const QSet<QString>& ReadForbiddenWords() {
    static const QSet<QString> words = {
        "INSERT", "UPDATE", "DELETE", "MERGE", "DROP", "ALTER", "CREATE", "GRANT", "REVOKE",
        "TRUNCATE", "COPY", "ATTACH", "DETACH", "PRAGMA", "VACUUM", "REINDEX", "INTO", "CALL",
        "LOCK", "SET", "RESET", "COMMIT", "ROLLBACK", "SAVEPOINT", "RELEASE", "LISTEN", "NOTIFY",
        "BEGIN", "EXECUTE", "PREPARE", "DEALLOCATE", "DISCARD", "RETURNING"};
    return words;
}

// Functions that change the session, sleep, run statement text, touch
// large objects, files or locks, or reach outside the database: never part
// of a screen's statement.
const QSet<QString>& ForbiddenFunctions() {
    static const QSet<QString> names = {
        "SET_CONFIG", "PG_SLEEP", "PG_SLEEP_FOR", "PG_SLEEP_UNTIL", "LOAD_EXTENSION", "LO_IMPORT",
        "LO_EXPORT", "DBLINK", "DBLINK_EXEC", "PG_READ_FILE", "PG_READ_BINARY_FILE", "PG_LS_DIR",
        "PG_TERMINATE_BACKEND", "PG_CANCEL_BACKEND", "PG_RELOAD_CONF", "WRITEFILE", "READFILE",
        "TS_STAT", "TS_REWRITE", "LOREAD", "LOWRITE", "NEXTVAL", "SETVAL", "PG_NOTIFY", "PG_STAT_FILE",
        "PG_EXPORT_SNAPSHOT", "PG_ROTATE_LOGFILE", "PG_SWITCH_WAL", "FTS3_TOKENIZER"};
    return names;
}

// Families of such functions, by the start of their names.
bool ForbiddenFunctionPrefix(const QString& upper) {
    // Each name is tested, not just those before a bracket, so a bare column LO_TOTAL is refused
    // too. ZULDAR_ also keeps a statement from naming zuldar_plan or zuldar_q, which PgPlanRefusal
    // uses around it.
    static const char* const prefixes[] = {"LO_", "PG_ADVISORY", "PG_TRY_ADVISORY", "DBLINK", "PG_READ_",
                                           "PG_LS_", "PG_FILE_", "ZULDAR_", "PG_LOGICAL_", "PG_REPLICATION_",
                                           "PG_CREATE_", "PG_DROP_"};
    for (const char* p : prefixes)
        if (upper.startsWith(QLatin1String(p))) return true;
    return false;
}

// Words that end a table item. Without them the WHERE in FROM A WHERE would be taken for an alias
// of A.
const QSet<QString>& ClauseWords() {
    static const QSet<QString> words = {
        "WHERE", "GROUP", "ORDER", "HAVING", "LIMIT", "OFFSET", "UNION", "EXCEPT", "INTERSECT",
        "JOIN", "INNER", "LEFT", "RIGHT", "FULL", "OUTER", "CROSS", "NATURAL", "ON", "USING",
        "WINDOW", "FETCH", "FOR", "AS", "SELECT", "FROM", "LATERAL", "RETURNING", "SET", "VALUES"};
    return words;
}

// open must be the index of an opening bracket. For ( a ( b ) ) with open at 0 the depth goes 1,
// 2, 1, 0 and the result is index 5.
int MatchingParen(const QVector<TSqlToken>& t, int open) {
    int depth = 0;
    for (int i = open; i < t.size(); ++i) {
        if (t[i].IsSymbol("(")) ++depth;
        else if (t[i].IsSymbol(")") && --depth == 0) return i;
    }
    Refuse(QStringLiteral("Paréntesis sin cerrar en la sentencia SQL."));
}

// Reads one FROM item list starting at j; appends table names.
int ReadFromList(const QVector<TSqlToken>& t, int j, int end, QStringList& tables) {
    // Each round reads one item and goes on only after a comma: FROM A x, public.B gives A and B,
    // with the schema dropped. FROM A JOIN B stops at JOIN, which ExtractTables picks up itself. A
    // function in FROM is listed by name like a table.
    while (j < end) {
        if (t[j].IsSymbol("(")) {
            j = MatchingParen(t, j) + 1;
        } else if (t[j].Is("LATERAL") || t[j].Is("ONLY")) {
            ++j;
            continue;
        } else if (t[j].IsName() && !(t[j].kind == TSqlToken::Word && ClauseWords().contains(t[j].upper))) {
            QString name = t[j].upper;
            ++j;
            while (j + 1 < end && t[j].IsSymbol(".") && t[j + 1].IsName()) {
                name = t[j + 1].upper;
                j += 2;
            }
            tables << name;
            if (j < end && t[j].IsSymbol("(")) j = MatchingParen(t, j) + 1;   // a function in FROM
        } else {
            return j;
        }
        // alias, with or without AS, and an optional column list
        if (j < end && t[j].Is("AS")) ++j;
        if (j < end && t[j].IsName() && !(t[j].kind == TSqlToken::Word && ClauseWords().contains(t[j].upper))) ++j;
        if (j < end && t[j].IsSymbol("(")) j = MatchingParen(t, j) + 1;
        if (j < end && t[j].IsSymbol(",")) { ++j; continue; }
        return j;
    }
    return j;
}

QStringList ExtractTables(const QVector<TSqlToken>& t, int from, int to) {
    QStringList tables;
    // parenOwner holds the word before each open bracket, innermost last. It tells the FROM among
    // a function's arguments from a real one: in EXTRACT(YEAR FROM F) the owner is EXTRACT and F
    // isn't listed. The result may repeat names, and the callers remove the duplicates.
    QVector<QString> parenOwner;
    for (int i = from; i < to; ++i) {
        const TSqlToken& k = t[i];
        if (k.IsSymbol("(")) {
            parenOwner << ((i > from && t[i - 1].kind == TSqlToken::Word) ? t[i - 1].upper : QString());
        } else if (k.IsSymbol(")")) {
            if (!parenOwner.isEmpty()) parenOwner.removeLast();
        } else if (k.Is("FROM")) {
            static const QSet<QString> notTables = {"EXTRACT", "SUBSTRING", "TRIM", "OVERLAY", "POSITION"};
            if (!parenOwner.isEmpty() && notTables.contains(parenOwner.last())) continue;
            if (i > from && t[i - 1].Is("DISTINCT")) continue;   // IS DISTINCT FROM
            // The returned position isn't used: the loop must visit the tokens that ReadFromList
            // stepped over, or the FROM inside a subquery would be missed.
            ReadFromList(t, i + 1, to, tables);
        } else if (k.Is("JOIN")) {
            ReadFromList(t, i + 1, to, tables);
        }
    }
    return tables;
}

// Reads the names that a leading WITH defines, so that ParseReadStatement doesn't report them as
// tables: WITH A AS (...), B AS (...) SELECT gives A and B. A WITH inside a subquery isn't looked
// at, and its names stay in the table list.
QStringList CteNames(const QVector<TSqlToken>& t) {
    QStringList names;
    if (t.isEmpty() || !t[0].Is("WITH")) return names;
    int i = 1;
    if (i < t.size() && t[i].Is("RECURSIVE")) ++i;
    while (i < t.size() && t[i].IsName()) {
        names << t[i].upper;
        ++i;
        if (i < t.size() && t[i].IsSymbol("(")) i = MatchingParen(t, i) + 1;
        if (i < t.size() && t[i].Is("AS")) ++i; else break;
        if (i < t.size() && t[i].Is("NOT")) ++i;
        if (i < t.size() && t[i].Is("MATERIALIZED")) ++i;
        if (i < t.size() && t[i].IsSymbol("(")) i = MatchingParen(t, i) + 1; else break;
        if (i < t.size() && t[i].IsSymbol(",")) ++i; else break;
    }
    return names;
}

// Returns at least one token, with no semicolon and with balanced brackets; the callers rely on
// this when they read t[0] and match brackets.
QVector<TSqlToken> SingleStatement(const QString& sql, TSqlDialect dialect) {
    QVector<TSqlToken> t = TokenizeSql(sql, dialect);
    while (!t.isEmpty() && t.last().IsSymbol(";")) t.removeLast();
    for (const TSqlToken& k : t)
        if (k.IsSymbol(";")) Refuse(QStringLiteral("Solo se admite una sentencia SQL por llamada."));
    if (t.isEmpty()) Refuse(QStringLiteral("La sentencia SQL está vacía."));
    // The total alone isn't enough: a = 1) OR (b = 2 ends at depth 0, but its first closing
    // bracket takes the depth to -1 and is refused.
    int depth = 0;
    for (const TSqlToken& k : t) {
        // A bracket closed before it opens would let a condition leave the
        // place the server puts it in.
        if (k.IsSymbol("(")) ++depth;
        else if (k.IsSymbol(")") && --depth < 0) Refuse(QStringLiteral("Paréntesis sin abrir en la sentencia SQL."));
        if (!k.IsName()) continue;
        // the XML query functions run a statement written inside a string
        if (ForbiddenFunctions().contains(k.upper) || ForbiddenFunctionPrefix(k.upper) || k.upper.contains(QLatin1String("_TO_XML")) ||
            k.upper.contains(QLatin1String("XMLSCHEMA")))
            Refuse(QStringLiteral("La sentencia usa una función no permitida: %1.").arg(k.upper.left(40)));
    }
    if (depth != 0) Refuse(QStringLiteral("Paréntesis sin cerrar en la sentencia SQL."));
    return t;
}

// Reads a statement token by token; i is the next character to read.
struct TSqlTokenizer {
    const QString& sql;
    const int n;
    const bool pg;
    // True when a space or a comment came before the next token. push stores it in the token and
    // clears it, and RenderSql turns it into one space.
    bool spaced = false;
    int i = 0;
    QVector<TSqlToken> out;

    TSqlTokenizer(const QString& text, TSqlDialect dialect)
        : sql(text), n(int(text.size())), pg(dialect == TSqlDialect::PostgreSQL) {}

    QChar at(int k) const { return k < n ? sql[k] : QChar(); }

    void push(TSqlToken::Kind kind, int start, int end, QString upper = QString()) {
        TSqlToken t;
        t.kind = kind;
        t.raw = sql.mid(start, end - start);
        t.upper = upper.isNull() ? t.raw.toUpper() : upper;
        t.spaced = spaced;
        out << t;
        spaced = false;
    }

    // doubling makes a repeated closing mark part of the text, so 'it''s' is read as one string.
    // backslash steps over the escaped character, so \' doesn't close an E string. Text that runs
    // out before the closing mark is refused.
    int quoted(QChar close, bool doubling, bool backslash) const {
        // i is on the opening quote; returns the index after the closing one
        int k = i + 1;
        while (k < n) {
            if (backslash && sql[k] == QLatin1Char('\\')) { k += 2; continue; }
            if (sql[k] == close) {
                if (doubling && at(k + 1) == close) { k += 2; continue; }
                return k + 1;
            }
            ++k;
        }
        Refuse(QStringLiteral("Texto o identificador sin cerrar en la sentencia SQL."));
    }

    // Line and block comments count as a space; true when one was skipped.
    bool SkipComment(QChar c) {
        if (c == QLatin1Char('-') && at(i + 1) == QLatin1Char('-')) {
            while (i < n && sql[i] != QLatin1Char('\n')) ++i;
            spaced = true;
            return true;
        }
        if (c == QLatin1Char('/') && at(i + 1) == QLatin1Char('*')) {
            int depth = 1;
            i += 2;
            while (i < n && depth > 0) {
                if (pg && sql[i] == QLatin1Char('/') && at(i + 1) == QLatin1Char('*')) { ++depth; i += 2; }
                else if (sql[i] == QLatin1Char('*') && at(i + 1) == QLatin1Char('/')) { --depth; i += 2; }
                else ++i;
            }
            if (depth > 0) Refuse(QStringLiteral("Comentario sin cerrar en la sentencia SQL."));
            spaced = true;
            return true;
        }
        return false;
    }

    // A string or a quoted name; true when one was read.
    bool ReadQuoted(QChar c) {
        if (c == QLatin1Char('\'')) {
            int e = quoted(c, true, false);
            push(TSqlToken::String, i, e);
            i = e;
            return true;
        }
        if (c == QLatin1Char('"') || (!pg && (c == QLatin1Char('`') || c == QLatin1Char('[')))) {
            QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            int e = quoted(close, close != QLatin1Char(']'), false);
            // Drops the two quotes, and the next line undoes the doubling: "a""b" gives a"b. The
            // parsers compare this name, while raw keeps the quotes for rendering.
            QString name = sql.mid(i + 1, e - i - 2);
            name.replace(QString(2, close), QString(close));
            push(TSqlToken::QuotedIdent, i, e, name.toUpper());
            i = e;
            return true;
        }
        return false;
    }

    void ReadNumber() {
        int e = i;
        while (e < n && (sql[e].isLetterOrNumber() || sql[e] == QLatin1Char('.') || sql[e] == QLatin1Char('_'))) {
            // A sign belongs to the number only right after e: 1.5e-3 is one token, while 1-2
            // gives three.
            if ((sql[e] == QLatin1Char('e') || sql[e] == QLatin1Char('E')) &&
                (at(e + 1) == QLatin1Char('+') || at(e + 1) == QLatin1Char('-')))
                ++e;
            ++e;
        }
        push(TSqlToken::Number, i, e);
        i = e;
    }

    void ReadWord(QChar c) {
        int e = i;
        while (e < n && IsIdentPart(sql[e])) ++e;
        // E'...' strings of PostgreSQL take backslash escapes
        if (pg && e == i + 1 && (c == QLatin1Char('e') || c == QLatin1Char('E')) && at(e) == QLatin1Char('\'')) {
            // quoted expects i on the opening quote, so i moves past the E for the call and then
            // comes back, which makes the token cover the prefix as well.
            int save = i;
            i = e;
            int end = quoted(QLatin1Char('\''), true, true);
            i = save;
            push(TSqlToken::String, i, end);
            i = end;
            return;
        }
        // U&"..." and U&'...' spell names with escapes the reader would not see through
        if (pg && e == i + 1 && (c == QLatin1Char('u') || c == QLatin1Char('U')) && at(e) == QLatin1Char('&'))
            Refuse(QStringLiteral("No se admiten textos con escapes Unicode (U&) en la sentencia SQL."));
        push(TSqlToken::Word, i, e);
        i = e;
    }

    // A cast (::), a named parameter (:NAME) or a lone colon.
    void ReadColon() {
        // The double colon goes first, or x::TEXT would be read as a parameter named TEXT.
        // Parameter names are kept in upper case, so :Desde and :DESDE are the same one.
        if (at(i + 1) == QLatin1Char(':')) { push(TSqlToken::Symbol, i, i + 2); i += 2; return; }
        if (IsIdentStart(at(i + 1))) {
            int e = i + 1;
            while (e < n && IsIdentPart(sql[e])) ++e;
            push(TSqlToken::Param, i, e, sql.mid(i + 1, e - i - 1).toUpper());
            i = e;
            return;
        }
        push(TSqlToken::Symbol, i, i + 1);
        ++i;
    }

    // The order counts: comments and quotes come first, so that marks inside them never reach the
    // later tests. A dot starts a number only before a digit, so .5 is one token and A.B is three.
    // Each branch moves i forward or throws, which ends the loop.
    QVector<TSqlToken> Run() {
        while (i < n) {
            const QChar c = sql[i];
            if (c.isSpace()) { spaced = true; ++i; continue; }
            if (SkipComment(c) || ReadQuoted(c)) continue;
            if (c.isDigit() || (c == QLatin1Char('.') && at(i + 1).isDigit())) { ReadNumber(); continue; }
            if (IsIdentStart(c)) { ReadWord(c); continue; }
            if (c == QLatin1Char(':')) { ReadColon(); continue; }
            // A ? of the caller's own would be taken for a placeholder written by RenderSql and
            // shift the values after it. In PostgreSQL $ opens dollar-quoted strings and numbered
            // parameters, which this reader doesn't handle. Inside quoted text all four characters
            // are allowed.
            if (c == QLatin1Char('?') || c == QLatin1Char('$') || c == QLatin1Char('@') || c == QLatin1Char('\\'))
                Refuse(QStringLiteral("Carácter no admitido en la sentencia SQL: %1").arg(c));
            push(TSqlToken::Symbol, i, i + 1);
            ++i;
        }
        return out;
    }
};

}  // namespace

QVector<TSqlToken> TokenizeSql(const QString& sql, TSqlDialect dialect) {
    return TSqlTokenizer(sql, dialect).Run();
}

// A repeated parameter gets a ? and an entry each time: A = :X OR B = :X gives the params X, X,
// one per placeholder in order. A negative to, or one past the end, means up to the last token.
TPreparedSql RenderSql(const QVector<TSqlToken>& tokens, int from, int to) {
    if (to < 0 || to > tokens.size()) to = tokens.size();
    TPreparedSql r;
    for (int i = from; i < to; ++i) {
        const TSqlToken& t = tokens[i];
        if (i > from && t.spaced) r.text += QLatin1Char(' ');
        if (t.kind == TSqlToken::Param) {
            r.text += QLatin1Char('?');
            r.params << t.upper;
        } else {
            r.text += t.raw;
        }
    }
    return r;
}

TReadStatement ParseReadStatement(const QString& sql, TSqlDialect dialect) {
    QVector<TSqlToken> t = SingleStatement(sql, dialect);
    if (!(t[0].Is("SELECT") || t[0].Is("WITH") || t[0].IsSymbol("(")))
        Refuse(QStringLiteral("Solo se admiten consultas (SELECT) en este proveedor."));
    // The first word isn't enough, because WITH can also lead into a statement that writes, such
    // as WITH X AS (DELETE ...). Bare words are checked at any depth.
    for (const TSqlToken& k : t)
        if (k.kind == TSqlToken::Word && ReadForbiddenWords().contains(k.upper))
            Refuse(QStringLiteral("La consulta contiene una instrucción no permitida: %1.").arg(k.upper));
    TReadStatement r;
    r.sql = RenderSql(t);
    const QStringList ctes = CteNames(t);
    for (const QString& name : ExtractTables(t, 0, t.size()))
        if (!ctes.contains(name) && !r.tables.contains(name)) r.tables << name;
    return r;
}

TWriteStatement ParseWriteStatement(const QString& sql, TSqlDialect dialect) {
    QVector<TSqlToken> t = SingleStatement(sql, dialect);
    TWriteStatement w;
    for (const TSqlToken& k : t)
        if (k.kind == TSqlToken::Param && !w.paramOrder.contains(k.upper)) w.paramOrder << k.upper;
    int i = 0;
    if (t[0].Is("UPDATE")) w.isUpdate = true;
    else if (!t[0].Is("DELETE")) Refuse(QStringLiteral("Solo se admiten sentencias UPDATE o DELETE."));
    ++i;
    if (!w.isUpdate && i < t.size() && t[i].Is("FROM")) ++i;
    if (i >= t.size() || !t[i].IsName()) Refuse(QStringLiteral("Falta la tabla de la sentencia."));
    w.table = t[i].upper;
    ++i;
    if (i + 1 < t.size() && t[i].IsSymbol(".") && t[i + 1].IsName()) { w.table = t[i + 1].upper; i += 2; }
    // position of the top-level WHERE
    int where = -1, depth = 0;
    // Depth keeps a subquery's WHERE apart: in SET X = (SELECT Y FROM B WHERE Z = 1) WHERE K = :K
    // the second one is found.
    for (int k = i; k < t.size(); ++k) {
        if (t[k].IsSymbol("(")) ++depth;
        else if (t[k].IsSymbol(")")) --depth;
        else if (depth == 0 && t[k].Is("WHERE")) { where = k; break; }
    }
    const int setEnd = where < 0 ? t.size() : where;
    for (int k = i; k < t.size(); ++k) {
        const TSqlToken& x = t[k];
        if (x.kind != TSqlToken::Word || !ReadForbiddenWords().contains(x.upper)) continue;
        // The one SET allowed stands directly after the table, so an alias before it is refused as
        // well. The statement's own UPDATE or DELETE lies before i and isn't looked at.
        if (w.isUpdate && k == i && x.Is("SET")) continue;
        Refuse(QStringLiteral("La sentencia contiene una instrucción no permitida: %1.").arg(x.upper));
    }
    if (w.isUpdate) {
        if (i >= t.size() || !t[i].Is("SET")) Refuse(QStringLiteral("Sentencia UPDATE no válida: falta SET."));
        ++i;
        QStringList parts;
        int start = i;
        depth = 0;
        // The extra round at k == setEnd closes the last assignment, which has no comma after it.
        // Commas inside brackets don't split: A = 1, B = F(2, 3) gives two assignments. A comma
        // with nothing after it leaves an empty piece, which is refused.
        for (int k = i; k <= setEnd; ++k) {
            if (k < setEnd) {
                if (t[k].IsSymbol("(")) ++depth;
                else if (t[k].IsSymbol(")")) --depth;
                if (!(depth == 0 && t[k].IsSymbol(","))) continue;
            }
            // assignment from start to k
            int a = start;
            if (a >= k || !t[a].IsName()) Refuse(QStringLiteral("Asignación no válida en la sentencia UPDATE."));
            QString column = t[a].upper;
            ++a;
            while (a + 1 < k && t[a].IsSymbol(".") && t[a + 1].IsName()) { column = t[a + 1].upper; a += 2; }
            if (a >= k || !t[a].IsSymbol("=")) Refuse(QStringLiteral("Asignación no válida en la sentencia UPDATE."));
            // The audit columns are the server's to set.
            if (column != QLatin1String("ACT_USUA") && column != QLatin1String("ACT_HORA") && column != QLatin1String("ACT_ESTA")) {
                // x.Nombre = :N becomes NOMBRE = ? with N in setParams. An assignment to an audit
                // column is dropped without an error: its parameters stay in paramOrder but not in
                // setParams, and a statement that sets nothing else ends with an empty setText.
                TPreparedSql p = RenderSql(t, start, k);
                // keep only the column name, never an alias prefix
                p.text = column + p.text.mid(p.text.indexOf(QLatin1Char('=')) - 0).prepend(QLatin1Char(' '));
                parts << p.text;
                w.setParams << p.params;
                w.setColumns << column;
                w.setExprs << RenderSql(t, a + 1, k);
            }
            start = k + 1;
        }
        w.setText = parts.join(QStringLiteral(", "));
        w.tables << ExtractTables(t, i, setEnd);
    } else if (i != setEnd) {
        Refuse(QStringLiteral("Sentencia DELETE no válida."));
    }
    if (where >= 0) {
        if (where + 1 >= t.size()) Refuse(QStringLiteral("Condición WHERE vacía."));
        TPreparedSql p = RenderSql(t, where + 1, t.size());
        w.whereText = p.text;
        w.whereParams = p.params;
        w.tables << ExtractTables(t, where + 1, t.size());
    }
    w.tables.removeDuplicates();
    return w;
}

QStringList SqlParameterNames(const QString& sql, TSqlDialect dialect) {
    QStringList names;
    for (const TSqlToken& t : TokenizeSql(sql, dialect))
        if (t.kind == TSqlToken::Param && !names.contains(t.upper)) names << t.upper;
    return names;
}

namespace {

// Table functions a screen's statement may scan (the companies' row policy
// among them); any other, such as those behind the statistics views, is refused.
const QSet<QString>& PlanTableFunctions() {
    // In lower case, as the plan spells them; the comparison in RefusedInPlan is exact.
    static const QSet<QString> names = {
        "unnest", "generate_series", "generate_subscripts", "regexp_matches", "regexp_split_to_table",
        "string_to_table", "json_array_elements", "json_array_elements_text", "jsonb_array_elements",
        "jsonb_array_elements_text", "json_each", "json_each_text", "jsonb_each", "jsonb_each_text"};
    return names;
}


void RunPlain(QSqlDatabase db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        const QSqlError e = q.lastError();
        throw EDatabaseError(e.databaseText().trimmed().isEmpty() ? e.text() : e.databaseText().trimmed());
    }
}

// The first node of the plan (or its sub-plans) that reads what it may not.
QString RefusedInPlan(const QJsonObject& node, int depth) {
    // A plan deeper than 500 levels is refused, not cut short, so no branch is passed over unread.
    if (depth > 500) return QStringLiteral("(plan)");
    const QString relation = node.value(QLatin1String("Relation Name")).toString();
    if (!relation.isEmpty()) {
        // A relation passes only if it lies in public, is known to FindTable and isn't marked
        // security. The plan carries the Schema entry because EXPLAIN runs with VERBOSE.
        const TTableDef* t = FindTable(relation);
        if (node.value(QLatin1String("Schema")).toString() != QLatin1String("public") || !t || t->security) return relation;
    }
    const QString function = node.value(QLatin1String("Function Name")).toString();
    if (!function.isEmpty() && (node.value(QLatin1String("Schema")).toString() != QLatin1String("pg_catalog") ||
                                !PlanTableFunctions().contains(function)))
        return function;
    // A table function scan of several functions (ROWS FROM) is not named by one.
    if (node.value(QLatin1String("Node Type")).toString() == QLatin1String("Function Scan") && function.isEmpty())
        return QStringLiteral("ROWS FROM");
    for (const QJsonValue& child : node.value(QLatin1String("Plans")).toArray())
        if (const QString r = RefusedInPlan(child.toObject(), depth + 1); !r.isEmpty()) return r;
    return QString();
}

}  // namespace

// Needs an open transaction, since SET LOCAL has no effect outside one, and params must be the
// number of placeholders in sql. Returns the refused name, or an empty text when the plan passes.
QString PgPlanRefusal(QSqlDatabase db, const QString& sql, int params) {
    // A statement prepared here outlives a failed transaction; the next
    // check on that connection takes it away first.
    thread_local QSet<QString> leftOver;
    // PREPARE fails when the name is taken, so a leftover must go first. remove is true only for a
    // connection marked by a failed EXPLAIN below, so the usual check pays for no extra query.
    if (leftOver.remove(db.connectionName())) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT 1 FROM pg_prepared_statements WHERE name = 'zuldar_plan'")) && q.next()) {
            q.finish();
            RunPlain(db, QStringLiteral("DEALLOCATE zuldar_plan"));
        }
    }
    // The generic plan keeps the parameters as such: no value can fold a
    // branch away here that runs later. The statement is wrapped as the
    // fetch wraps it; the engine parses a whole text before it runs any of
    // it, so nothing but the one statement can be prepared.
    RunPlain(db, QStringLiteral("SET LOCAL plan_cache_mode = force_generic_plan"));
    // The line break before the bracket keeps a line comment at the end of sql from swallowing it.
    RunPlain(db, QStringLiteral("PREPARE zuldar_plan AS SELECT * FROM (%1\n) AS zuldar_q").arg(DollarNumbered(sql)));
    QString plan;
    {
        QStringList nulls;
        // EXECUTE wants one argument per parameter, and NULL does for each because the generic
        // plan doesn't depend on the values.
        for (int i = 0; i < params; ++i) nulls << QStringLiteral("NULL");
        QSqlQuery q(db);
        const QString explain = QStringLiteral("EXPLAIN (VERBOSE, FORMAT JSON) EXECUTE zuldar_plan") +
                                (nulls.isEmpty() ? QString() : QLatin1Char('(') + nulls.join(QStringLiteral(", ")) + QLatin1Char(')'));
        if (!q.exec(explain) || !q.next()) {
            // After an error PostgreSQL refuses commands until the transaction ends, so DEALLOCATE
            // can't run now; the name is noted for the next call on this thread.
            leftOver.insert(db.connectionName());
            const QSqlError e = q.lastError();
            throw EDatabaseError(e.databaseText().trimmed().isEmpty() ? e.text() : e.databaseText().trimmed());
        }
        plan = q.value(0).toString();
    }
    // The query that read the plan has gone out of scope, so its result is released by now. The
    // RESET that follows lets later statements of the same transaction be planned as usual.
    RunPlain(db, QStringLiteral("DEALLOCATE zuldar_plan"));
    RunPlain(db, QStringLiteral("RESET plan_cache_mode"));
    const QJsonDocument doc = QJsonDocument::fromJson(plan.toUtf8());
    if (!doc.isArray() || doc.array().isEmpty()) return QStringLiteral("(plan)");
    for (const QJsonValue& v : doc.array())
        if (const QString refused = RefusedInPlan(v.toObject().value(QLatin1String("Plan")).toObject(), 0); !refused.isEmpty())
            return refused;
    return QString();
}

namespace {

// Verdicts of the plan check by statement text and number of parameters:
// the relations a text resolves to change only with the schema, so a
// repeated statement is not planned twice. Bounded in number and in age (a
// table turned into a view by hand is seen within minutes); dropped when a
// checked statement fails in the database.
struct TPlanVerdicts {
    struct TVerdict {
        QString refused;
        qint64 at = 0;
    };
    QMutex mutex;
    QHash<QString, TVerdict> verdicts;
};
TPlanVerdicts& PlanVerdicts() {
    static TPlanVerdicts v;
    return v;
}
const int MaxPlanVerdicts = 1024;
const qint64 PlanVerdictMs = 5 * 60 * 1000;

}  // namespace

// True means only that a verdict is known; it may be a refusal, so the caller must read *refused,
// which stays untouched when the result is false.
bool PgKnownPlanVerdict(const QString& sql, int params, QString* refused) {
    TPlanVerdicts& v = PlanVerdicts();
    QMutexLocker lock(&v.mutex);
    const auto it = v.verdicts.constFind(QString::number(params) + QLatin1Char('\n') + sql);
    if (it == v.verdicts.constEnd() || QDateTime::currentMSecsSinceEpoch() - it->at >= PlanVerdictMs) return false;
    *refused = it->refused;
    return true;
}

QString PgReadPlanRefusal(QSqlDatabase db, const QString& sql, int params) {
    TPlanVerdicts& v = PlanVerdicts();
    const QString key = QString::number(params) + QLatin1Char('\n') + sql;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    {
        QMutexLocker lock(&v.mutex);
        const auto it = v.verdicts.constFind(key);
        if (it != v.verdicts.constEnd() && now - it->at < PlanVerdictMs) return it->refused;
    }
    // The mutex isn't held while the database plans, so other threads aren't kept waiting. Two of
    // them may then check the same text, and the later insert replaces the earlier. If the check
    // throws, nothing is stored.
    const QString refused = PgPlanRefusal(db, sql, params);
    QMutexLocker lock(&v.mutex);
    if (v.verdicts.size() >= MaxPlanVerdicts) v.verdicts.clear();
    v.verdicts.insert(key, {refused, now});
    return refused;
}

void PgForgetPlanVerdicts() {
    TPlanVerdicts& v = PlanVerdicts();
    QMutexLocker lock(&v.mutex);
    v.verdicts.clear();
}

// Numbers the placeholders from left to right but leaves quoted text alone: A = ? AND B = '?'
// gives A = $1 AND B = '?'. A doubled quote closes the text and opens it again at once, so the ?
// in 'it''s ?' still counts as quoted.
QString DollarNumbered(const QString& sql) {
    QString out;
    QChar quote;
    int n = 0;
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('?')) {
            out += QLatin1Char('$') + QString::number(++n);
            continue;
        }
        out += c;
    }
    return out;
}
