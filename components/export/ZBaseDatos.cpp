// The "MS Access" export: a SQLite 3 database file, the desktop database
// file every Linux tool opens. One table, typed columns, one transaction.
#include "ZExportar.h"
#include "ZArchivoTemporal.h"
#include "Exceptions.h"

#include <QDir>
#include <QFile>
#include <sqlite3.h>

namespace {

// Owns the SQLite connection and its single prepared statement, and turns SQLite error codes into
// exceptions. Cerrar is the normal end and reports errors; the destructor covers a stop or an
// exception and reports none.
class TBase {
public:
    TBase(const QString& ruta, const QString& archivo) : m_archivo(archivo) {
        const QByteArray r = QFile::encodeName(ruta);
        // The temporary file already exists with no bytes in it, which SQLite accepts as a new
        // database.
        if (sqlite3_open_v2(r.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            Fallo();
    }
    ~TBase() {
        if (m_st) sqlite3_finalize(m_st);
        sqlite3_close(m_db);
    }
    void Ejecutar(const QString& sql) {
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) Fallo();
    }
    // Call it once per object: m_st keeps one statement, which the object finalizes. The caller
    // only borrows the pointer.
    sqlite3_stmt* Preparar(const QString& sql) {
        const QByteArray s = sql.toUtf8();
        if (sqlite3_prepare_v2(m_db, s.constData(), int(s.size()), &m_st, nullptr) != SQLITE_OK) Fallo();
        return m_st;
    }
    // Accepts the OK of a bind or reset and the DONE of a finished INSERT; other codes raise.
    void Revisar(int rc) {
        if (rc != SQLITE_OK && rc != SQLITE_DONE) Fallo();
    }
    // The statement goes first because sqlite3_close refuses while one is open. Both pointers end
    // as null, so the destructor that follows has nothing left to release.
    void Cerrar() {
        if (m_st) sqlite3_finalize(m_st);
        m_st = nullptr;
        if (sqlite3_close(m_db) != SQLITE_OK) Fallo();
        m_db = nullptr;
    }
    // The text comes from the connection's latest error, so call it before any other SQLite call.
    [[noreturn]] void Fallo() {
        throw Exception(QStringLiteral("No fue posible escribir la base de datos %1: %2")
                            .arg(QDir::toNativeSeparators(m_archivo), QString::fromUtf8(sqlite3_errmsg(m_db))));
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_st = nullptr;
    // The target path, not the temporary one, so messages name the file the user asked for.
    QString m_archivo;
};

// Quotes an SQL identifier, doubling the quotes inside: a"b becomes "a""b".
QString Nombre(const QString& n) { return QLatin1Char('"') + QString(n).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"'); }

// Dates and times fall through to TEXT, matching what TextoIso produces. The binding branches in
// ExportarBaseDatos must agree with this choice when a type is added.
const char* TipoColumna(TFieldType t) {
    if (IsIntegerType(t) || t == ftBoolean) return "INTEGER";
    if (IsFloatType(t)) return "REAL";
    if (t == ftBlob || t == ftGraphic) return "BLOB";
    return "TEXT";
}

// The value counts days, with the time as fraction: 45000.5 gives "2023-03-15 12:00:00", or only
// one half of it for ftDate and ftTime. Milliseconds appear only when they are not zero.
QByteArray TextoIso(TFieldType t, double valor) {
    quint16 a, m, d, h, n, s, ms;
    DecodeDate(valor, a, m, d);
    DecodeTime(valor, h, n, s, ms);
    const QString fecha = QString::asprintf("%04u-%02u-%02u", a, m, d);
    QString hora = QString::asprintf("%02u:%02u:%02u", h, n, s);
    if (ms) hora += QString::asprintf(".%03u", ms);
    if (t == ftDate) return fecha.toUtf8();
    if (t == ftTime) return hora.toUtf8();
    return (fecha + QLatin1Char(' ') + hora).toUtf8();
}

} // namespace

TResultadoExportacion ExportarBaseDatos(TDataSet& ds, const QList<TField*>& campos, const QString& archivo,
                                        const TOpcionesExportacion& opciones) {
    TResultadoExportacion r;
    const QString tabla = opciones.nombre.trimmed().isEmpty() ? (ds.Name().isEmpty() ? QStringLiteral("DATOS") : ds.Name())
                                                              : opciones.nombre.trimmed();
    TArchivoTemporal temporal(archivo);
    // Declared after temporal and so destroyed before it: the database is closed by the time the
    // file is removed.
    TBase base(temporal.Ruta(), archivo);
    // The file is new and private until renamed: no journal is needed.
    base.Ejecutar(QStringLiteral("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF"));
    QStringList columnas, marcas;
    for (TField* c : campos) {
        columnas << Nombre(c->FieldName()) + QLatin1Char(' ') + QLatin1String(TipoColumna(c->DataType()));
        marcas << QStringLiteral("?");
    }
    base.Ejecutar(QStringLiteral("BEGIN"));
    base.Ejecutar(QStringLiteral("CREATE TABLE %1 (%2)").arg(Nombre(tabla), columnas.join(QStringLiteral(", "))));
    // Prepared after CREATE TABLE because SQLite resolves the table name while preparing. Both
    // markers are replaced in one arg call, so a "%2" inside a table name stays as it is.
    sqlite3_stmt* st = base.Preparar(QStringLiteral("INSERT INTO %1 VALUES (%2)").arg(Nombre(tabla), marcas.join(QStringLiteral(", "))));
    const qint64 total = ds.RecordCount();
    for (qint64 n = 0; n < total; ++n) {
        if (n % opciones.filasEntreAvisos == 0 && !Avisar(opciones, n, total)) {
            r.detenido = true;
            return r;
        }
        TActiveRecordScope actual(ds, int(n), true);
        for (int i = 0; i < campos.size(); ++i) {
            const TField& c = *campos[i];
            const QVariant& v = c.RawValue();
            // SQLite numbers parameters from 1, the field list from 0.
            const int p = i + 1;
            const TFieldType t = c.DataType();
            int rc;
            // Nulls need a bind of their own: sqlite3_reset keeps old bindings, so skipping one
            // would repeat the previous row's value.
            if (!v.isValid() || v.isNull()) rc = sqlite3_bind_null(st, p);
            else if (IsIntegerType(t) || t == ftBoolean) rc = sqlite3_bind_int64(st, p, t == ftBoolean ? (v.toBool() ? 1 : 0) : v.toLongLong());
            else if (IsFloatType(t)) rc = sqlite3_bind_double(st, p, v.toDouble());
            else if (IsDateTimeType(t)) {
                const QByteArray s = TextoIso(t, v.toDouble());
                // SQLITE_TRANSIENT makes SQLite copy the bytes, since the array dies at the end of
                // this block, before the step.
                rc = sqlite3_bind_text(st, p, s.constData(), int(s.size()), SQLITE_TRANSIENT);
            } else if (t == ftBlob || t == ftGraphic) {
                const QByteArray b = v.toByteArray();
                rc = sqlite3_bind_blob(st, p, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            } else {
                const QByteArray s = v.toString().toUtf8();
                rc = sqlite3_bind_text(st, p, s.constData(), int(s.size()), SQLITE_TRANSIENT);
            }
            base.Revisar(rc);
        }
        base.Revisar(sqlite3_step(st));
        base.Revisar(sqlite3_reset(st));
    }
    // Last chance to stop: nothing is committed or renamed yet.
    if (!Avisar(opciones, total, total)) {
        r.detenido = true;
        return r;
    }
    base.Ejecutar(QStringLiteral("COMMIT"));
    // Closing before the rename means the file is complete when it takes the target's name.
    base.Cerrar();
    temporal.Confirmar();
    r.filas = total;
    return r;
}
