#pragma once
// SQLite's authorizer over a client statement: reads only of the allowed
// tables, company tables only through their company views, and in write
// mode only the target table of an UPDATE or DELETE (never its company).
#include <QSet>
#include <QSqlDatabase>
#include <QString>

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
