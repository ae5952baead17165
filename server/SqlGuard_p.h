#pragma once
#include <QSqlDatabase>
// Reading of client-written statements before they reach the database: one
// statement only, what it may do, which tables it names, and its :NAME
// parameters turned into positional ones. The database still enforces the
// same limits (authorizer, roles, row security); this is the first gate.
#include <QString>
#include <QStringList>
#include <QVector>

enum class TSqlDialect { SQLite, PostgreSQL };

struct TSqlToken {
    enum Kind { Word, QuotedIdent, String, Number, Param, Symbol };
    Kind kind = Symbol;
    QString raw;       // as written (Param: ":NAME")
    QString upper;     // Word: upper case; QuotedIdent: unquoted name upper case; Param: the name
    bool spaced = false;   // blank or comment before it
    bool Is(const char* word) const { return kind == Word && upper == QLatin1String(word); }
    bool IsSymbol(const char* s) const { return kind == Symbol && raw == QLatin1String(s); }
    bool IsName() const { return kind == Word || kind == QuotedIdent; }
};

// Splits a statement into tokens, dropping comments. Throws Exception with a
// Spanish message on unterminated strings or comments and on characters the
// server does not accept outside strings ("?", "$", "@" placeholders).
QVector<TSqlToken> TokenizeSql(const QString& sql, TSqlDialect dialect);

// A statement ready to run: positional "?" markers and the parameter names
// in marker order (a name used twice appears twice).
struct TPreparedSql {
    QString text;
    QStringList params;
};

// Rebuilds the statement text from tokens with "?" for every parameter.
TPreparedSql RenderSql(const QVector<TSqlToken>& tokens, int from = 0, int to = -1);

// A SELECT (or WITH ... SELECT) the client may run read-only. Throws
// Exception when the text holds anything else.
struct TReadStatement {
    TPreparedSql sql;
    QStringList tables;   // tables named in FROM/JOIN, upper case, without schema
};
TReadStatement ParseReadStatement(const QString& sql, TSqlDialect dialect);

// PostgreSQL: what the engine itself resolves for a client statement ("?"
// parameters, `params` of them): every relation and table function of its
// generic plan (views expanded, TABLE and ONLY forms, sub-selects, CTEs),
// read on `db` inside the caller's transaction and role. Gives the first
// name that is neither one of the suite's readable tables nor an allowed
// table function; empty when all are. Throws EDatabaseError when the engine
// cannot plan the statement.
QString PgPlanRefusal(QSqlDatabase db, const QString& sql, int params);
// The same for the reader's statements, its verdict kept per text and
// number of parameters for a while; the kept verdicts are dropped by
// PgForgetPlanVerdicts (a statement that failed in the database).
QString PgReadPlanRefusal(QSqlDatabase db, const QString& sql, int params);
// The kept verdict, without the database; false when there is none.
bool PgKnownPlanVerdict(const QString& sql, int params, QString* refused);
void PgForgetPlanVerdicts();

// An UPDATE or DELETE of one table, as the group operations send it. The
// server rebuilds it: the target, the SET list without the audit columns
// (ACT_USUA, ACT_HORA, ACT_ESTA), and the condition, each kept apart so
// they can be wrapped.
struct TWriteStatement {
    bool isUpdate = false;
    QString table;                 // upper case
    QString setText;               // UPDATE only: the assignments, audit columns removed
    QStringList setParams;
    QStringList setColumns;        // upper case
    QVector<TPreparedSql> setExprs;   // the value of each of setColumns
    QString whereText;             // condition without the keyword WHERE, may be empty
    QStringList whereParams;
    QStringList paramOrder;        // distinct parameter names in order of first use, as written
    QStringList tables;            // tables read in sub-selects
};
TWriteStatement ParseWriteStatement(const QString& sql, TSqlDialect dialect);

// Distinct :NAME parameters of a statement in order of first use.
QStringList SqlParameterNames(const QString& sql, TSqlDialect dialect);

// "?" marks become $1, $2, ... outside quoted texts and names, as the Qt
// driver numbers them.
QString DollarNumbered(const QString& sql);
