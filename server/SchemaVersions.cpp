/*
 * Brings an existing database, SQLite or PostgreSQL, up to the schema the server is built for. Two
 * mechanisms share the work: numbered steps run in order for changes that need their own logic,
 * and a comparison of the catalog with the live tables then creates whatever is still absent.
 * UpgradeSchema drives both inside one transaction and records the reached version in the ESQUEMA
 * row of GN_PARSV. Steps run before the missing tables are created, so a step has to cope with a
 * catalog table that is not there yet.
 */
#include "SchemaVersions.h"
#include "Backup.h"
#include "Exceptions.h"
#include <QRegularExpression>
#include <QSet>

namespace {

// Tables and their columns as the database has them, in upper case.
QHash<QString, QSet<QString>> ExistingColumns(QSqlDatabase db, TSqlDialect dialect) {
    QHash<QString, QSet<QString>> out;
    if (dialect == TSqlDialect::PostgreSQL) {
        // Both sides are folded to upper case because callers look tables and columns up by their
        // exact catalog names.
        QSqlQuery q = Exec(db, QStringLiteral("SELECT upper(table_name), upper(column_name) FROM information_schema.columns "
                                              "WHERE table_schema = current_schema()"));
        while (q.next()) out[q.value(0).toString()].insert(q.value(1).toString());
        return out;
    }
    QStringList tables;
    QSqlQuery t = Exec(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
    while (t.next()) tables << t.value(0).toString();
    for (const QString& table : tables) {
        QSqlQuery c = Exec(db, QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
        QSet<QString>& cols = out[table.toUpper()];
        while (c.next()) cols.insert(c.value(1).toString().toUpper());
    }
    return out;
}

// The statements that create what is missing, taken from the statements of
// a new database so both always agree.
QStringList MissingDdl(const QHash<QString, QSet<QString>>& existing, TSqlDialect dialect, QStringList* added) {
    const QStringList ddl = SchemaDdl(dialect);
    const QStringList security = dialect == TSqlDialect::PostgreSQL ? PgSecurityDdl() : QStringList();
    QStringList out;
    for (const TTableDef& t : Catalog()) {
        // The space and parenthesis after the name keep a table from matching another whose name
        // merely begins the same way.
        const QString create = QStringLiteral("CREATE TABLE %1 (").arg(t.name);
        QString createStatement;
        for (const QString& s : ddl)
            if (s.startsWith(create)) createStatement = s;
        if (!existing.contains(t.name)) {
            *added << t.name;
            out << createStatement;
            // Picks up the other statements aimed at this table, which must follow its CREATE
            // TABLE. The closing word boundary counts an underscore as part of the name, so
            // looking for GN_PARSV does not match GN_PARSV_X.
            const QRegularExpression names(QStringLiteral("\\b(ON|TABLE) %1\\b").arg(t.name));
            for (const QString& s : ddl)
                if (!s.startsWith(QLatin1String("CREATE TABLE")) && s.contains(names)) out << s;
            for (const QString& s : security)
                if (s.contains(names)) out << s;
            continue;
        }
        const QSet<QString>& have = existing[t.name];
        for (const TColumnDef& c : t.columns) {
            if (have.contains(c.name)) continue;
            // The column's line of the CREATE statement, without NOT NULL:
            // rows already there have no value for it.
            const QRegularExpression line(QStringLiteral("^\\s+%1 (.+?),?$").arg(c.name),
                                          QRegularExpression::MultilineOption);
            const auto m = line.match(createStatement);
            QString type = m.hasMatch() ? m.captured(1) : QString();
            type.remove(QStringLiteral(" NOT NULL"));
            // Key and identity columns cannot simply be added empty to rows that already exist,
            // and a column whose line was not found has no known type. Such cases stop the upgrade
            // instead of guessing.
            if (type.isEmpty() || type.contains(QLatin1String("PRIMARY KEY")) || type.contains(QLatin1String("IDENTITY")) ||
                t.key.contains(c.name))
                throw Exception(QStringLiteral("La columna %1.%2 no se puede agregar sola; hace falta un paso de "
                                               "actualización del esquema.")
                                    .arg(t.name, c.name));
            *added << t.name + QLatin1Char('.') + c.name;
            out << QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(t.name, c.name, type);
        }
    }
    return out;
}

// PostgreSQL: the roles, grants, row policies and revokes of a new
// database, on the tables the database has (a missing one gets its own with
// its table, after the steps). What an older release granted or allowed
// beyond them is taken back first, so the result is the same either way.
void RefreshPgSecurity(QSqlDatabase db) {
    const QHash<QString, QSet<QString>> existing = ExistingColumns(db, TSqlDialect::PostgreSQL);
    QStringList roles;
    // REVOKE fails on a role that does not exist, so only those found in pg_roles are named.
    for (const char* r : {PgReaderRole(), PgWriterRole(), PgBatchRole()}) {
        QSqlQuery q = Exec(db, QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), {QString::fromLatin1(r)});
        if (q.next()) roles << QString::fromLatin1(r);
    }
    QStringList tables;
    for (const TTableDef& t : Catalog())
        if (existing.contains(t.name)) tables << t.name;
    if (!roles.isEmpty() && !tables.isEmpty())
        ExecPlain(db, QStringLiteral("REVOKE ALL ON %1 FROM %2").arg(tables.join(QStringLiteral(", ")), roles.join(QStringLiteral(", "))));
    QSqlQuery policies = Exec(db, QStringLiteral("SELECT policyname, upper(tablename) FROM pg_policies "
                                                 "WHERE schemaname = current_schema() AND policyname LIKE 'zuldar\_%'"));
    // The names are collected first and dropped afterwards, so the catalog query has been read to
    // its end before the policies change.
    QStringList drops;
    while (policies.next())
        drops << QStringLiteral("DROP POLICY %1 ON %2").arg(policies.value(0).toString(), policies.value(1).toString());
    for (const QString& d : drops) ExecPlain(db, d);
    QStringList missing;
    for (const TTableDef& t : Catalog())
        if (!existing.contains(t.name)) missing << t.name;
    // With nothing missing, the pattern "(?!)" matches no text and every statement runs. An empty
    // alternation would instead match almost any "ON" or "TABLE" followed by a name and skip those
    // statements.
    const QRegularExpression missingNames(missing.isEmpty() ? QStringLiteral("(?!)")
                                                            : QStringLiteral("\\b(ON|TABLE) (%1)\\b").arg(missing.join(QLatin1Char('|'))));
    for (const QString& s : PgSecurityDdl())
        if (!s.contains(missingNames)) ExecPlain(db, s);
}

}  // namespace

// Versions must rise along the list: UpgradeSchema runs the steps in list order and SchemaVersion
// takes the last one as the newest. A released number must keep its meaning, since databases store
// it.
const QVector<TSchemaStep>& SchemaSteps() {
    // Version 1: the schema of the first release. Append new steps here.
    static const QVector<TSchemaStep> steps = {
        {2, QStringLiteral("seguridad de PostgreSQL: rol de los procesos, permisos, políticas y funciones retiradas"),
         [](QSqlDatabase db, TSqlDialect dialect) {
             if (dialect == TSqlDialect::PostgreSQL) RefreshPgSecurity(db);
         }},
        {3, QStringLiteral("SQLite: ningún texto supera el tamaño de su columna"),
         [](QSqlDatabase db, TSqlDialect dialect) {
             if (dialect != TSqlDialect::SQLite) return;
             const QHash<QString, QSet<QString>> existing = ExistingColumns(db, dialect);
             for (const TTableDef& t : Catalog()) {
                 if (!existing.contains(t.name)) continue;   // created later with its triggers
                 for (const QString& s : SqliteLengthTriggers(t)) ExecPlain(db, s);
             }
         }},
    };
    return steps;
}

int SchemaVersion() {
    const QVector<TSchemaStep>& steps = SchemaSteps();
    return steps.isEmpty() ? 1 : steps.last().version;
}

// A database without the ESQUEMA row counts as version 1, the schema before any step. Text that is
// not a number, or a number below 1, throws rather than being taken for an old version.
int StoredSchemaVersion(QSqlDatabase db) {
    QSqlQuery q = Exec(db, QStringLiteral("SELECT VAL_PARA FROM GN_PARSV WHERE NOM_PARA = 'ESQUEMA'"));
    if (!q.next()) return 1;
    bool ok = false;
    const int v = q.value(0).toString().trimmed().toInt(&ok);
    if (!ok || v < 1) throw Exception(QStringLiteral("La versión del esquema guardada no es válida: «%1».").arg(q.value(0).toString()));
    return v;
}

// Runs the steps above the stored version up to target: stored 1 with target 3 runs 2 and 3,
// stored 2 runs only 3. A database newer than target is refused before anything is changed.
TSchemaUpgrade UpgradeSchema(TDatabase& database, const QVector<TSchemaStep>& steps, int target) {
    QSqlDatabase db = database.Trusted();
    const TSqlDialect dialect = database.Dialect();
    TSchemaUpgrade result;
    auto tooNew = [&](int stored) {
        return Exception(QStringLiteral("La base de datos tiene el esquema versión %1, más nuevo que el de este servidor "
                                        "(versión %2). Use el servidor que la actualizó.")
                             .arg(stored)
                             .arg(target));
    };
    // A look without a transaction first: nothing to do is the usual case.
    result.from = result.to = StoredSchemaVersion(db);
    if (result.from > target) throw tooNew(result.from);
    QStringList added;
    // The list of names from this first look is discarded; the one reported is built again under
    // the lock.
    const bool missing = !MissingDdl(ExistingColumns(db, dialect), dialect, &added).isEmpty();
    // Equal versions are not enough to stop here: a table or column absent from the database still
    // has to be created.
    if (result.from == target && !missing) return result;

    if (dialect == TSqlDialect::SQLite) {
        const QString path = database.Settings().path;
        result.savedCopy = QStringLiteral("%1.esquema-%2-%3.bak")
                               .arg(path)
                               .arg(result.from)
                               .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss")));
        // The copy is made before the transaction opens, so it holds the database as it was before
        // this upgrade. Its name carries the version found and the time, which keeps copies from
        // successive upgrades apart.
        BackupSqliteDatabase(QStringLiteral("sqlite:") + path, result.savedCopy);
    }
    TTransaction tx(db);
    // The advisory lock lasts until the transaction ends, and instances exclude each other only
    // while they all use the same number. In SQLite, "WHERE 0" selects no row, so the update
    // changes no data.
    if (dialect == TSqlDialect::PostgreSQL) ExecPlain(db, QStringLiteral("SELECT pg_advisory_xact_lock(8213)"));
    else ExecPlain(db, QStringLiteral("UPDATE GN_PARSV SET NOM_PARA = NOM_PARA WHERE 0"));   // takes the write lock now
    // Again under the lock: another instance may have done it meanwhile.
    result.from = StoredSchemaVersion(db);
    if (result.from > target) throw tooNew(result.from);
    for (const TSchemaStep& step : steps)
        if (step.version > result.from && step.version <= target) step.run(db, dialect);
    // The columns are read again because the steps may have altered them.
    for (const QString& s : MissingDdl(ExistingColumns(db, dialect), dialect, &result.added)) ExecPlain(db, s);
    // Delete and insert work alike whether or not the row existed, and being in the same
    // transaction as the changes, the version is never stored without them.
    Exec(db, QStringLiteral("DELETE FROM GN_PARSV WHERE NOM_PARA = 'ESQUEMA'"));
    Exec(db, QStringLiteral("INSERT INTO GN_PARSV (NOM_PARA, VAL_PARA) VALUES ('ESQUEMA', ?)"), {QString::number(target)});
    tx.Commit();
    result.to = target;
    return result;
}
