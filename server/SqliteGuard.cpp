/*
 * Puts a client statement under watch on the raw sqlite3 handle of a Qt connection. While a
 * TSqliteGuard lives, the engine asks Authorize about a statement's accesses as it is prepared,
 * and the first refusal stays in the caller's TSqliteAccess for the message. A TSqliteDeadline
 * acts later, while the statement runs, and keeps its own text for Reason. Both work through raw
 * pointers, so the access record and the connection must outlive them.
 */
#include "SqliteGuard_p.h"
#include "Catalog_p.h"
#include "Exceptions.h"
#include <QElapsedTimer>
#include <QSqlDriver>
#include <QVariant>
#include <sqlite3.h>

namespace {

QString Up(const char* s) { return s ? QString::fromUtf8(s).toUpper() : QString(); }

// The meaning of a1 and a2 depends on the action: table and column for reads and updates, the
// function name in a2 for calls. inner names the view or trigger behind the access, null for the
// statement's own text.
int Authorize(void* data, int action, const char* a1, const char* a2, const char* db, const char* inner) {
    auto* g = static_cast<TSqliteAccess*>(data);
    auto deny = [&](const QString& what) {
        if (g->denied.isEmpty()) g->denied = what;
        return SQLITE_DENY;
    };
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_FUNCTION: {
        const QString f = Up(a2);
        if (f == QLatin1String("LOAD_EXTENSION") || f == QLatin1String("READFILE") || f == QLatin1String("WRITEFILE") ||
            f == QLatin1String("FTS3_TOKENIZER"))
            return deny(QStringLiteral("la función %1").arg(f));
        return SQLITE_OK;
    }
    case SQLITE_READ: {
        const QString table = Up(a1), schema = Up(db), view = Up(inner);
        // A table read for its row count alone comes without schema nor
        // column: fine for the tables without companies, never for the
        // others (their unqualified name would have been the view).
        if (!db && (!a2 || !*a2))
            return g->readable.contains(table) && !g->companyViews.contains(table) ? SQLITE_OK
                                                                                  : deny(QStringLiteral("la tabla %1").arg(table));
        // A client's plain table name resolves to the temp view of the same name, allowed here.
        // The view's body then reads the main table with inner set to that name, so view == table
        // lets it through below. Written as main.X, the table arrives with an empty inner and is
        // refused unless it is the write target.
        if (schema == QLatin1String("TEMP")) {
            if (table == QLatin1String("ZULDAR_EMPRESAS") || g->companyViews.contains(table)) return SQLITE_OK;
            return deny(QStringLiteral("la tabla %1").arg(table));
        }
        if (schema != QLatin1String("MAIN") || !g->readable.contains(table))
            return deny(QStringLiteral("la tabla %1").arg(table));
        if (g->companyViews.contains(table)) {
            if (view == table) return SQLITE_OK;
            if (g->write && table == g->target && view.isEmpty()) return SQLITE_OK;
            // The schema's length triggers read the new row of the write.
            if (g->write && table == g->target && view.startsWith(QLatin1String("ZULDAR_LARGO_"))) return SQLITE_OK;
            return deny(QStringLiteral("la tabla %1 fuera de sus empresas").arg(table));
        }
        return SQLITE_OK;
    }
    // SQLite asks once per assigned column, so COD_EMPR among several assignments refuses the
    // whole statement and a row cannot move to another company.
    case SQLITE_UPDATE:
        if (g->write && g->update && Up(a1) == g->target && Up(db) == QLatin1String("MAIN") &&
            Up(a2) != QLatin1String("COD_EMPR"))
            return SQLITE_OK;
        return deny(QStringLiteral("modificar %1.%2").arg(Up(a1), Up(a2)));
    case SQLITE_DELETE:
        if (g->write && !g->update && Up(a1) == g->target && Up(db) == QLatin1String("MAIN")) return SQLITE_OK;
        return deny(QStringLiteral("borrar en %1").arg(Up(a1)));
    default:
        return deny(QStringLiteral("la operación %1").arg(action));
    }
}

sqlite3* Handle(QSqlDatabase& db) {
    QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3**>(v.data());
}

}  // namespace

TSqliteGuard::TSqliteGuard(QSqlDatabase db, TSqliteAccess* access) {
    sqlite3* h = Handle(db);
    if (!h) throw EDatabaseError(QStringLiteral("No fue posible proteger la conexión SQLite."));
    sqlite3_set_authorizer(h, Authorize, access);
    m_handle = h;
}

TSqliteGuard::~TSqliteGuard() {
    // Clears the authorizer instead of restoring an earlier one, so two guards must not overlap on
    // one connection.
    sqlite3_set_authorizer(static_cast<sqlite3*>(m_handle), nullptr, nullptr);
}

TSqliteAccess ClientReadAccess() {
    TSqliteAccess a;
    for (const TTableDef& t : Catalog()) {
        if (t.security) continue;
        a.readable.insert(t.name);
        if (t.CompanyScoped()) a.companyViews.insert(t.name);
    }
    return a;
}

struct TSqliteDeadline::State {
    qint64 deadline = 0;
    int timeoutMs = 0;
    std::function<bool()> gone;
    QElapsedTimer clock;
    QString reason;
};

namespace {
int Progress(void* data) {
    auto* s = static_cast<TSqliteDeadline::State*>(data);
    if (s->gone && s->gone()) {
        s->reason = QStringLiteral("El cliente cerró la conexión; la consulta se detuvo.");
        return 1;
    }
    if (s->clock.elapsed() > s->deadline) {
        s->reason = QStringLiteral("La consulta superó el tiempo máximo de %1 s y se detuvo.")
                        .arg(QString::number(s->timeoutMs / 1000.0, 'g', 3));
        return 1;
    }
    return 0;
}
}  // namespace

TSqliteDeadline::TSqliteDeadline(QSqlDatabase db, int timeoutMs, std::function<bool()> callerGone)
    : m_state(std::make_unique<State>()) {
    sqlite3* h = Handle(db);
    if (!h) throw EDatabaseError(QStringLiteral("No fue posible proteger la conexión SQLite."));
    // Zero or a negative timeout becomes 1 ms, not an unlimited run. The clock starts once, below,
    // so statements run under one object share the same allowance.
    m_state->timeoutMs = qMax(1, timeoutMs);
    m_state->deadline = m_state->timeoutMs;
    m_state->gone = std::move(callerGone);
    m_state->clock.start();
    // Every few thousand engine steps: a fraction of a millisecond.
    sqlite3_progress_handler(h, 2000, Progress, m_state.get());
    m_handle = h;
}

TSqliteDeadline::~TSqliteDeadline() {
    sqlite3_progress_handler(static_cast<sqlite3*>(m_handle), 0, nullptr, nullptr);
}

QString TSqliteDeadline::Reason() const { return m_state->reason; }

bool SqliteSingleStatement(QSqlDatabase db, const QString& sql, int* columns, QString* error) {
    sqlite3* h = Handle(db);
    if (!h) {
        if (error) *error = QStringLiteral("No fue posible proteger la conexión SQLite.");
        return false;
    }
    // tail will point into this buffer, so it has to live until the scan at the end.
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(h, text.constData(), text.size(), &stmt, &tail);
    if (rc != SQLITE_OK || !stmt) {
        // An OK result without a statement means the text held only blanks or comments.
        if (error) *error = rc == SQLITE_OK ? QStringLiteral("La sentencia está vacía.") : QString::fromUtf8(sqlite3_errmsg(h));
        if (stmt) sqlite3_finalize(stmt);
        return false;
    }
    if (columns) *columns = sqlite3_column_count(stmt);
    sqlite3_finalize(stmt);
    // With "SELECT 1; " the tail is one blank and passes; a second statement, a second semicolon
    // or even a trailing comment is refused.
    for (const char* p = tail; p && *p; ++p) {
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
            if (error) *error = QStringLiteral("Solo se admite una sentencia SQL por llamada.");
            return false;
        }
    }
    return true;
}
