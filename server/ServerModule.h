#pragma once
// What a module brings to the server, registered from the module's own
// folder: its tables, the labels of their columns, its providers, its own
// calls, its programs and its demonstration rows. The server knows its own
// tables (GN_*) and nothing of any module's.
//
// A module of the server binary names its registration function in CMake
// (zuldar_server_module); the server calls every such function once, before
// the catalog is first read. A test program may register one more itself,
// before it opens a server.
#include "Catalog_p.h"
#include "ServerCore_p.h"
#include <QHash>
#include <QSqlDatabase>
#include <QVector>
#include <functional>
#include <vector>

// A program of the module: registered in GN_PROGR at every start when missing.
struct TModuleProgram {
    QString code, name, library, mainTable;
    bool demoRights = false;   // the demonstration users get their rights on it
};

// Where a module writes its demonstration rows: inside the transaction of
// the platform's own, after the companies, places, users and programs.
struct TDemoContext {
    QSqlDatabase db;
    TSqlDialect dialect = TSqlDialect::SQLite;
    QVariant audit, now;   // the rows' ACT_USUA and ACT_HORA
};

struct TServerModule {
    QString name;
    QVector<TTableDef> tables;
    // "TABLE.COLUMN" to the label a clerk knows the column by.
    QHash<QString, QString> labels;
    QVector<TProvider> providers;
    std::vector<TCallDef> calls;
    QVector<TModuleProgram> programs;
    std::function<void(const TDemoContext&)> demoData;
};

// Throws Exception for a module, table, provider or program already
// registered, and once the catalog has been read.
void RegisterServerModule(TServerModule module);
// Every module, the linked ones first registered.
const std::vector<TServerModule>& ServerModules();

// Helpers of the catalog for a module's tables: the audit columns first,
// the key columns required.
TColumnDef ColumnDef(const char* name, TColumnType type, int size = 0, bool required = false);
TTableDef TableDef(const char* name, QVector<TColumnDef> columns, QStringList key, bool withAudit = true);
// A whole number of a call's argument (an integer, a whole double, a text or a boolean).
qint64 CallInteger(const QCborValue& v, bool* ok = nullptr);
