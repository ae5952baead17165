#pragma once
// SQLite's authorizer over a client statement: reads only of the allowed
// tables, company tables only through their company views, and in write
// mode only the target table of an UPDATE or DELETE (never its company).
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <memory>

struct TSqliteAccess {
    bool write = false;
    bool update = false;
    QString target;              // upper case
    QSet<QString> readable;      // upper case
    QSet<QString> companyViews;  // upper case
    QString denied;              // what was refused, for the message
};

// Installs the authorizer on the connection while alive.
class TSqliteGuard {
public:
    TSqliteGuard(QSqlDatabase db, TSqliteAccess* access);
    ~TSqliteGuard();
private:
    void* m_handle = nullptr;
};

// The access of the client statements: every non-security table.
TSqliteAccess ClientReadAccess();

// A deadline for the statements run on the connection while alive: the
// engine stops them (SQLITE_INTERRUPT) once it passes or the caller is gone.
class TSqliteDeadline {
public:
    TSqliteDeadline(QSqlDatabase db, int timeoutMs, std::function<bool()> callerGone);
    ~TSqliteDeadline();
    // Why the last statement was stopped, or empty.
    QString Reason() const;
    struct State;
private:
    void* m_handle = nullptr;
    std::unique_ptr<State> m_state;
};

// Prepares the text with the engine's own parser (under the installed
// authorizer) without running it: false with the engine's message when it
// is not exactly one statement; `columns` gets its result columns.
bool SqliteSingleStatement(QSqlDatabase db, const QString& sql, int* columns, QString* error);
