/*
 * Copies a SQLite database in steps that leave the target alone until the last one: check the
 * arguments, let SQLite back up the pages into a .parcial file next to the target, turn that into
 * a single file, check its integrity and rename it into place. Errors are thrown as Exception, and
 * once the partial file is open the failing paths remove it first.
 */
#include "Backup.h"
#include "Database_p.h"
#include "Exceptions.h"
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cstdio>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

struct TSqliteHandle {
    sqlite3* db = nullptr;
    // Closing a null handle does nothing, so code that closes db by hand must set it to null to
    // keep this from closing it twice.
    ~TSqliteHandle() { sqlite3_close_v2(db); }
    QString Error() const { return QString::fromUtf8(sqlite3_errmsg(db)); }
};

}  // namespace

void BackupSqliteDatabase(const QString& databaseUrl, const QString& target) {
    const TDbSettings settings = ParseDatabaseUrl(databaseUrl);
    if (settings.dialect != TSqlDialect::SQLite)
        throw Exception(QStringLiteral("--backup copia bases SQLite; para PostgreSQL use pg_dump (vea el README)."));
    const QFileInfo source(settings.path);
    if (!source.isFile()) throw Exception(QStringLiteral("No existe la base de datos %1.").arg(settings.path));
    if (target.isEmpty()) throw Exception(QStringLiteral("Falta el archivo de la copia."));
    const QFileInfo dest(target);
    if (dest.exists() && dest.canonicalFilePath() == source.canonicalFilePath())
        throw Exception(QStringLiteral("La copia no puede ir sobre la propia base de datos."));
    const QString partial = target + QStringLiteral(".parcial");
    // A file left by an interrupted run would keep its old permissions, and the umask below works
    // on newly created files alone.
    QFile::remove(partial);

    TSqliteHandle src, dst;
    // Read-write without create: the WAL of a running server needs it, and a
    // missing file must not become an empty database.
    if (sqlite3_open_v2(QFile::encodeName(settings.path).constData(), &src.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw Exception(QStringLiteral("No se pudo abrir %1: %2").arg(settings.path, src.Error()));
    sqlite3_busy_timeout(src.db, 15000);
    // The umask belongs to the whole process, so it is narrowed just for the call that creates the
    // file and put back before the result is looked at.
    const mode_t old = ::umask(077);
    const int opened = sqlite3_open_v2(QFile::encodeName(partial).constData(), &dst.db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    ::umask(old);
    if (opened != SQLITE_OK) throw Exception(QStringLiteral("No se pudo crear %1: %2").arg(partial, dst.Error()));

    auto fail = [&](const QString& why) {
        sqlite3_close_v2(dst.db);
        dst.db = nullptr;
        QFile::remove(partial);
        throw Exception(QStringLiteral("No se pudo copiar la base de datos: %1").arg(why));
    };
    sqlite3_backup* backup = sqlite3_backup_init(dst.db, "main", src.db, "main");
    if (!backup) fail(dst.Error());
    // All pages in one step: one read transaction, so one consistent state
    // however much the server writes meanwhile (WAL lets it go on writing).
    int rc = SQLITE_OK;
    // Up to 150 pauses of 100 ms, 15 seconds in all, on top of the waiting that the busy timeout
    // does inside SQLite. Errors other than busy or locked end the loop at once.
    for (int attempt = 0; attempt < 150; ++attempt) {
        rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
        QThread::msleep(100);
    }
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) fail(QString::fromUtf8(sqlite3_errstr(rc)));

    // One file on its own, checked before it replaces anything.
    auto scalar = [&](const char* sql) {
        // A statement that fails or gives no row leaves out empty, which fits neither of the
        // answers expected below and so counts as a failure.
        sqlite3_stmt* st = nullptr;
        QString out;
        if (sqlite3_prepare_v2(dst.db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return out;
    };
    // The copied header carries the source's WAL mode along; in DELETE mode the copy needs no -wal
    // file beside it.
    if (scalar("PRAGMA journal_mode = DELETE").compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0)
        fail(QStringLiteral("no se pudo dejar la copia en un solo archivo"));
    const QString check = scalar("PRAGMA integrity_check");
    if (check != QLatin1String("ok")) fail(QStringLiteral("la copia no pasó la revisión de integridad (%1)").arg(check));
    if (sqlite3_close_v2(dst.db) != SQLITE_OK) fail(dst.Error());
    dst.db = nullptr;
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(partial);
        throw Exception(QStringLiteral("No se pudo poner la copia en %1.").arg(target));
    }
}
