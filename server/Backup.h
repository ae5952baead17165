#pragma once
// Online copy of a SQLite database: the engine's backup of one consistent
// state while other connections keep writing.
#include <QString>

// Copies the database named by the URL ("sqlite:PATH") to target: written
// beside it, checked, then put in place, so target is whole or untouched.
// The copy is one self-contained file readable only by its owner. Throws
// Exception with the reason (PostgreSQL: use pg_dump).
void BackupSqliteDatabase(const QString& databaseUrl, const QString& target);
