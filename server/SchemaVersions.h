#pragma once
// Versions of the server's schema. GN_PARSV row 'ESQUEMA' holds the version
// a database is at; a server upgrades an older one in one transaction and
// refuses a newer one.
#include "Database_p.h"
#include <QVector>
#include <functional>

// A change of the schema, from version - 1 to version. A step never drops a
// table or a column that holds data: it adds, copies and fills.
struct TSchemaStep {
    int version = 0;
    QString what;
    std::function<void(QSqlDatabase, TSqlDialect)> run;
};

const QVector<TSchemaStep>& SchemaSteps();
int SchemaVersion();   // the version this server creates and expects

struct TSchemaUpgrade {
    int from = 0, to = 0;
    QStringList added;    // tables and columns of the catalog that were missing
    QString savedCopy;    // SQLite: the copy taken before the upgrade
    bool Changed() const { return from != to || !added.isEmpty(); }
};

// The version stored in an existing schema (1 when the row is missing).
int StoredSchemaVersion(QSqlDatabase db);

// Brings an existing schema to target: the steps above the stored version,
// then every catalog table and column still missing, and the new version,
// all in one transaction. On SQLite a copy of the file is taken first.
// Throws Exception for a database newer than target.
TSchemaUpgrade UpgradeSchema(TDatabase& db, const QVector<TSchemaStep>& steps = SchemaSteps(),
                             int target = SchemaVersion());
