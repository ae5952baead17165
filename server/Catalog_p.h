#pragma once
// The server's tables: declared column types (the field types of every data
// packet come from here), keys, and what client statements may do with each.
#include "SqlGuard_p.h"
#include <QString>
#include <QStringList>
#include <QVector>

enum class TColumnType { String, FixedChar, SmallInt, Integer, LargeInt, Float, Currency, Date, Time, DateTime,
                        Boolean, Memo, Blob, Graphic };
QString ColumnTypeWord(TColumnType type);

struct TColumnDef {
    QString name;        // upper case
    TColumnType type = TColumnType::String;
    int size = 0;        // texts: characters
    bool required = false;
    bool identity = false;   // numbered by the database
    int maxBytes = 0;        // blobs a client may write: largest value (0: the request limit only)
};

struct TTableDef {
    QString name;            // upper case
    QVector<TColumnDef> columns;
    QStringList key;
    bool security = false;   // never readable by client statements
    bool temporalWrite = false;   // rows may be written through DtsPTemporal
    bool logCleanup = false;      // EjecutarSQL may DELETE its rows (library log cleaning)
    bool groupWrites = false;     // EjecutarSQL may UPDATE and DELETE its rows (a program's group statements)
    // Masters and their lines in one table: the row whose last key column is
    // 1 is the master of the rows that share the rest of its key; a master
    // goes only without lines.
    bool masterLines = false;
    const TColumnDef* Column(const QString& name) const;
    bool HasColumn(const QString& name) const { return Column(name) != nullptr; }
    bool CompanyScoped() const { return HasColumn(QStringLiteral("COD_EMPR")); }
};

const QVector<TTableDef>& Catalog();
const TTableDef* FindTable(const QString& name);   // case-insensitive
// The label a clerk knows a column by, for messages; its name when the
// screens give it none.
QString ColumnLabel(const QString& table, const QString& column);
// SQLite keeps texts of any length: triggers of a table that refuse, as
// PostgreSQL does, a text longer than its column on every path (the
// server's own, the batch library's, any other program's). Part of the
// SQLite schema; each may run again.
QStringList SqliteLengthTriggers(const TTableDef& table);
// Looks a result column up: first in the given tables, then in every table.
const TColumnDef* FindColumn(const QString& column, const QStringList& preferredTables);

// CREATE TABLE / INDEX statements for a new database.
QStringList SchemaDdl(TSqlDialect dialect);
// Roles, grants, the company context and the row policies (PostgreSQL).
QStringList PgSecurityDdl();

// Roles of the client statements on PostgreSQL.
inline const char* PgReaderRole() { return "zuldar_lector"; }
inline const char* PgWriterRole() { return "zuldar_escritor"; }
// Role of the batch processes' own logins (the general library's
// connection): reads the suite's tables, writes only the library's logs,
// flags and running numbers, of every company.
inline const char* PgBatchRole() { return "zuldar_proceso"; }
