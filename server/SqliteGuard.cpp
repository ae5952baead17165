#include "SqliteGuard.h"
#include "Catalog.h"
#include "Exceptions.h"
#include <QSqlDriver>
#include <QVariant>
#include <sqlite3.h>

namespace {

QString Up(const char* s) { return s ? QString::fromUtf8(s).toUpper() : QString(); }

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
        if (schema == QLatin1String("TEMP")) {
            if (table == QLatin1String("ZULDAR_EMPRESAS") || g->companyViews.contains(table)) return SQLITE_OK;
            return deny(QStringLiteral("la tabla %1").arg(table));
        }
        if (schema != QLatin1String("MAIN") || !g->readable.contains(table))
            return deny(QStringLiteral("la tabla %1").arg(table));
        if (g->companyViews.contains(table)) {
            if (view == table) return SQLITE_OK;
            if (g->write && table == g->target && view.isEmpty()) return SQLITE_OK;
            return deny(QStringLiteral("la tabla %1 fuera de sus empresas").arg(table));
        }
        return SQLITE_OK;
    }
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
