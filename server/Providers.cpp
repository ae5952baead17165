// Providers: fetch of client statements under the read guard, apply of
// change logs with statements the server builds, and the group statements.
#include "ServerCore.h"
#include "SqliteGuard.h"
#include "WireValues.h"
#include "Exceptions.h"
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#ifdef ZULDAR_WITH_LIBPQ
#include <libpq-fe.h>
#endif

namespace {

struct TApplyFailure {
    QString kind;
    QString message;
};

const QVector<TProvider>& Providers() {
    static const QVector<TProvider> list = [] {
        QVector<TProvider> v;
        auto add = [&](const char* name, const char* table, bool apply, bool programRights = false) {
            TProvider p;
            p.name = QString::fromLatin1(name);
            p.mainTable = QString::fromLatin1(table);
            p.apply = apply;
            p.programRights = programRights;
            v << p;
            return &v.last();
        };
        add("DtsPNmRanho", "NM_RANHO", true, true);
        add("DtsPNmRanhoDet", "NM_RANHO", true, true);
        add("DtsPNmRanhoDet2", "NM_RANHO", true, true);
        add("DtsGnEmpre", "GN_EMPRE", false)->ownStatement = QStringLiteral(
            "SELECT COD_EMPR, INI_EMPR, NOM_EMPR, BMP_REPO, NIT_EMPR, PAI_EMPR, EMP_DEFA, "
            "UNI_DADE, UNI_DADS, CEN_TAVO, TER_MINA, FOR_CTVO FROM GN_EMPRE WHERE COD_EMPR = :PSM_COD_EMPR");
        add("DtsPTemporal", "", true)->temporal = true;
        add("DtsPExpExcel", "", false);
        add("DtsPGnDloge", "GN_DLOGE", false)->defaultStatement = QStringLiteral(
            "SELECT COD_EMPR, RMT_LOGP, COD_USUA, COD_PROG, FEC_PROC, RMT_ERRO, TXT_ERRO FROM GN_DLOGE "
            "WHERE COD_EMPR = :PSM_COD_EMPR AND RMT_LOGP = :PIN_RMT_LOGP ORDER BY RMT_ERRO");
        add("DtsPCWord", "GN_CWORD", true);
        add("DtsPDRepo", "GN_DREPO", true);
        add("DtsPGnNotas", "GN_NOTAS", true);
        add("DtsPGnAdjun", "GN_ADJUN", true);
        add("DtsPGnLogDs", "GN_LOGDS", true);
        add("DtsPGnDdigi", "GN_DDIGI", true);
        return v;
    }();
    return list;
}

TColumnType EngineType(const QSqlField& f, TSqlDialect dialect, bool& known) {
    known = true;
    if (dialect == TSqlDialect::PostgreSQL) {
        switch (f.typeID()) {
        case 16: return TColumnType::Boolean;
        case 17: return TColumnType::Blob;
        case 20: return TColumnType::LargeInt;
        case 21: return TColumnType::SmallInt;
        case 23: case 26: return TColumnType::Integer;
        case 700: case 701: case 1700: return TColumnType::Float;
        case 790: return TColumnType::Currency;
        case 1042: return TColumnType::FixedChar;
        case 1082: return TColumnType::Date;
        case 1083: return TColumnType::Time;
        case 1114: case 1184: return TColumnType::DateTime;
        default: return TColumnType::String;
        }
    }
    switch (f.type()) {
    case QVariant::Int: case QVariant::LongLong: case QVariant::UInt: case QVariant::ULongLong: return TColumnType::Integer;
    case QVariant::Double: return TColumnType::Float;
    case QVariant::Bool: return TColumnType::Boolean;
    case QVariant::ByteArray: return TColumnType::Blob;
    case QVariant::String: return TColumnType::String;
    default: known = false; return TColumnType::String;
    }
}

TColumnType ValueType(const QVariant& v) {
    switch (v.type()) {
    case QVariant::Int: case QVariant::LongLong: case QVariant::UInt: case QVariant::ULongLong: return TColumnType::Integer;
    case QVariant::Double: return TColumnType::Float;
    case QVariant::ByteArray: return TColumnType::Blob;
    case QVariant::Bool: return TColumnType::Boolean;
    case QVariant::DateTime: return TColumnType::DateTime;
    default: return TColumnType::String;
    }
}

#ifdef ZULDAR_WITH_LIBPQ
// The driver's result of the current row, to read the server's own text of
// each value instead of the driver's QVariant (which goes through local
// time for every date-time). Null when the handle is not what we expect.
const PGresult* PgRow(const QSqlQuery& q, int fields, int& row) {
    const QVariant h = q.result() ? q.result()->handle() : QVariant();
    if (!h.isValid() || qstrcmp(h.typeName(), "PGresult*") != 0) return nullptr;
    const PGresult* res = *static_cast<PGresult* const*>(h.constData());
    if (!res || PQnfields(res) != fields) return nullptr;
    // Forward-only queries come one row per result; otherwise the whole set.
    const int count = PQntuples(res);
    row = count == 1 ? 0 : q.at();
    return row >= 0 && row < count ? res : nullptr;
}
#endif

}  // namespace

QByteArray EncodePacket(QSqlQuery& q, const TTableDef* main, const QStringList& tables, const QStringList& keys,
                        TSqlDialect dialect) {
    const QSqlRecord rec = q.record();
    const int n = rec.count();
    QStringList preferred = tables;
    if (main) preferred.prepend(main->name);
    std::vector<TColumnType> types(static_cast<size_t>(n));
    std::vector<bool> known(static_cast<size_t>(n), true);
    std::vector<int> sizes(static_cast<size_t>(n), 0);
    std::vector<bool> required(static_cast<size_t>(n), false);
    std::vector<unsigned> oids(static_cast<size_t>(n), 0);
    QStringList names;
    for (int i = 0; i < n; ++i) {
        const QString name = rec.fieldName(i).toUpper();
        names << name;
        const size_t k = static_cast<size_t>(i);
        oids[k] = static_cast<unsigned>(rec.field(i).typeID());
        if (const TColumnDef* col = FindColumn(name, preferred)) {
            types[k] = col->type;
            sizes[k] = col->size;
            required[k] = col->required && main && main->HasColumn(name);
        } else {
            bool ok = true;
            types[k] = EngineType(rec.field(i), dialect, ok);
            known[k] = ok;
            const int len = rec.field(i).length();
            sizes[k] = (types[k] == TColumnType::String || types[k] == TColumnType::FixedChar) && len > 0 ? len : 0;
        }
    }
    // Rows are written as they come; the count and the field list (whose
    // types the first row may settle) go in front at the end.
    QByteArray rows;
    TCborWriter w(rows);
    qint64 count = 0;
    bool first = true;
    while (q.next()) {
        if (first) {
            for (int i = 0; i < n; ++i)
                if (!known[static_cast<size_t>(i)] && !q.value(i).isNull()) types[static_cast<size_t>(i)] = ValueType(q.value(i));
            first = false;
        }
        w.ArrayHeader(static_cast<quint64>(n));
#ifdef ZULDAR_WITH_LIBPQ
        int row = 0;
        const PGresult* res = dialect == TSqlDialect::PostgreSQL ? PgRow(q, n, row) : nullptr;
        if (res) {
            for (int i = 0; i < n; ++i) {
                const size_t k = static_cast<size_t>(i);
                if (PQgetisnull(res, row, i)) {
                    w.Null();
                } else if (PQfformat(res, i) != 0 ||
                           !WritePgText(w, PQgetvalue(res, row, i), PQgetlength(res, row, i), oids[k], types[k])) {
                    WriteWire(w, q.value(i), types[k]);
                }
            }
            ++count;
            continue;
        }
#endif
        for (int i = 0; i < n; ++i) WriteWire(w, q.value(i), types[static_cast<size_t>(i)]);
        ++count;
    }
    if (q.lastError().isValid()) ThrowDb(q.lastError());
    QCborArray fields;
    for (int i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>(i);
        QCborMap f;
        f.insert(QStringLiteral("name"), names[i]);
        f.insert(QStringLiteral("type"), ColumnTypeWord(types[k]));
        f.insert(QStringLiteral("size"), sizes[k]);
        f.insert(QStringLiteral("required"), bool(required[k]));
        f.insert(QStringLiteral("readonly"), !(main && main->HasColumn(names[i])));
        f.insert(QStringLiteral("key"), keys.contains(names[i]));
        fields.append(f);
    }
    // {"fields": [...], "rows": [...]}, as the map of the two would be written.
    QByteArray packet;
    packet.reserve(rows.size() + 64 * (n + 1));
    TCborWriter p(packet);
    p.MapHeader(2);
    p.Text(QStringLiteral("fields"));
    p.Value(fields);
    p.Text(QStringLiteral("rows"));
    p.ArrayHeader(static_cast<quint64>(count));
    p.Raw(rows);
    return packet;
}

namespace {

QCborValue Lookup(const QCborMap& params, const QString& name) {
    for (auto it = params.constBegin(); it != params.constEnd(); ++it)
        if (it.key().toString().compare(name, Qt::CaseInsensitive) == 0) return it.value();
    return QCborValue(QCborValue::Null);
}

QString CompanyArray(const QList<int>& companies) {
    QStringList parts;
    for (int c : companies) parts << QString::number(c);
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

void SetSqliteCompanies(QSqlDatabase db, const QList<int>& companies) {
    ExecPlain(db, QStringLiteral("DELETE FROM temp.zuldar_empresas"));
    if (companies.isEmpty()) return;
    QStringList values;
    for (int c : companies) values << QStringLiteral("(%1)").arg(c);
    ExecPlain(db, QStringLiteral("INSERT OR IGNORE INTO temp.zuldar_empresas (cod) VALUES ") + values.join(QLatin1Char(',')));
}

void PgEnterRole(QSqlDatabase db, const QList<int>& companies, const char* role, int timeoutSeconds, bool readOnly) {
    Exec(db, QStringLiteral("INSERT INTO zuldar_contexto (pid, empresas) VALUES (pg_backend_pid(), CAST(? AS INTEGER[])) "
                            "ON CONFLICT (pid) DO UPDATE SET empresas = EXCLUDED.empresas"),
         {CompanyArray(companies)});
    if (readOnly) ExecPlain(db, QStringLiteral("SET TRANSACTION READ ONLY"));
    ExecPlain(db, QStringLiteral("SET LOCAL ROLE %1").arg(QString::fromLatin1(role)));
    ExecPlain(db, QStringLiteral("SET LOCAL statement_timeout = %1").arg(qMax(1, timeoutSeconds) * 1000));
}

QString ErrorKind(const QSqlError& e) {
    const QString text = e.databaseText() + QLatin1Char(' ') + e.driverText();
    if (e.nativeErrorCode() == QLatin1String("23505") || text.contains(QLatin1String("UNIQUE constraint"), Qt::CaseInsensitive) ||
        text.contains(QLatin1String("duplicate key"), Qt::CaseInsensitive))
        return QStringLiteral("key");
    return QStringLiteral("database");
}

QString ErrorText(const QSqlError& e) {
    QString t = e.databaseText().trimmed();
    return t.isEmpty() ? e.text().trimmed() : t;
}

}  // namespace

const TProvider* FindProvider(const QString& name) {
    for (const TProvider& p : Providers())
        if (p.name.compare(name, Qt::CaseInsensitive) == 0) return &p;
    return nullptr;
}

void TServerCore::CheckReadableTables(const QStringList& tables) {
    for (const QString& t : tables) {
        const TTableDef* def = FindTable(t);
        if (!def || def->security)
            throw TCallError{QStringLiteral("rights"), QStringLiteral("La tabla %1 no está disponible para las consultas.").arg(t.left(40))};
    }
}

QSet<QString> TServerCore::RealColumns(const QString& table) {
    {
        QMutexLocker lock(&m_columnsMutex);
        auto it = m_columns.constFind(table);
        if (it != m_columns.constEnd()) return *it;
    }
    const QSqlRecord rec = m_db->Trusted().record(m_db->IsPg() ? table.toLower() : table);
    QSet<QString> cols;
    for (int i = 0; i < rec.count(); ++i) cols.insert(rec.fieldName(i).toUpper());
    if (cols.isEmpty()) throw EDatabaseError(QStringLiteral("La tabla %1 no existe en la base de datos.").arg(table));
    QMutexLocker lock(&m_columnsMutex);
    m_columns.insert(table, cols);
    return cols;
}

QCborMap TServerCore::ReadPacket(const QString& sql, const QCborMap& params, const QList<int>& companies,
                                 const TProvider* provider, QString* mainTableOut) {
    return CborToValue(ReadPacketBytes(sql, params, companies, provider, mainTableOut)).toMap();
}

QByteArray TServerCore::ReadPacketBytes(const QString& sql, const QCborMap& params, const QList<int>& companies,
                                        const TProvider* provider, QString* mainTableOut) {
    TReadStatement rs;
    try {
        rs = ParseReadStatement(sql, m_db->Dialect());
    } catch (const Exception& e) {
        throw TCallError{QStringLiteral("rights"), e.Message()};
    }
    CheckReadableTables(rs.tables);
    const TTableDef* main = nullptr;
    if (provider && !provider->mainTable.isEmpty()) main = FindTable(provider->mainTable);
    else if (rs.tables.size() == 1) main = FindTable(rs.tables.first());
    if (mainTableOut) *mainTableOut = main ? main->name : QString();
    const QStringList keys = main ? main->key : QStringList();
    QVariantList binds;
    for (const QString& name : rs.sql.params) binds << ToBind(Lookup(params, name), m_db->Dialect());

    if (m_db->IsPg()) {
        QSqlDatabase db = m_db->Trusted();
        QSqlQuery q(db);   // outlives the transaction: its prepared statement is freed after the rollback
        q.setForwardOnly(true);
        TTransaction tx(db);
        PgEnterRole(db, companies, PgReaderRole(), m_options.statementTimeoutSeconds, true);
        if (!q.prepare(rs.sql.text)) ThrowDb(q.lastError());
        for (const QVariant& b : binds) q.addBindValue(b);
        if (!q.exec()) ThrowDb(q.lastError());
        QByteArray packet = EncodePacket(q, main, rs.tables, keys, m_db->Dialect());
        q.finish();
        return packet;
    }
    QSqlDatabase db = m_db->Guarded();
    SetSqliteCompanies(db, companies);
    TTransaction tx(db);
    TSqliteAccess access = ClientReadAccess();
    TSqliteGuard guard(db, &access);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    auto fail = [&](const QSqlError& e) {
        if (!access.denied.isEmpty())
            throw TCallError{QStringLiteral("rights"), QStringLiteral("Acceso no autorizado en la consulta: %1.").arg(access.denied)};
        ThrowDb(e);
    };
    if (!q.prepare(rs.sql.text)) fail(q.lastError());
    for (const QVariant& b : binds) q.addBindValue(b);
    if (!q.exec()) fail(q.lastError());
    QByteArray packet = EncodePacket(q, main, rs.tables, keys, m_db->Dialect());
    q.finish();
    return packet;
}

QCborValue TServerCore::GetRecords(TCall& c) {
    const QString name = c.args.isEmpty() ? QString() : c.args.at(0).toString();
    const TProvider* p = FindProvider(name);
    if (!p) throw TCallError{QStringLiteral("args"), QStringLiteral("El servidor no ofrece el proveedor «%1».").arg(name.left(40))};
    QString sql = p->ownStatement.isEmpty() && c.args.size() > 1 ? c.args.at(1).toString() : p->ownStatement;
    if (sql.trimmed().isEmpty()) sql = p->defaultStatement;
    if (sql.trimmed().isEmpty())
        throw TCallError{QStringLiteral("args"), QStringLiteral("El proveedor %1 necesita una sentencia SQL.").arg(p->name)};
    const QCborMap params = c.args.size() > 2 ? c.args.at(2).toMap() : QCborMap();
    if (c.acceptEncoded) {
        c.encodedResult = ReadPacketBytes(sql, params, ReadableCompanies(c.session), p);
        return QCborValue(QCborValue::Null);
    }
    return ReadPacket(sql, params, ReadableCompanies(c.session), p);
}

QCborValue TServerCore::ApplyUpdates(TCall& c) {
    const QString name = c.args.isEmpty() ? QString() : c.args.at(0).toString();
    const TProvider* p = FindProvider(name);
    if (!p) throw TCallError{QStringLiteral("args"), QStringLiteral("El servidor no ofrece el proveedor «%1».").arg(name.left(40))};
    if (!p->apply) throw TCallError{QStringLiteral("rights"), QStringLiteral("El proveedor %1 no admite cambios.").arg(p->name)};
    QString table = p->mainTable;
    if (p->temporal) {
        const QString sql = c.args.size() > 1 ? c.args.at(1).toString() : QString();
        TReadStatement rs;
        try {
            rs = ParseReadStatement(sql, m_db->Dialect());
        } catch (const Exception& e) {
            throw TCallError{QStringLiteral("rights"), e.Message()};
        }
        if (rs.tables.size() != 1)
            throw TCallError{QStringLiteral("rights"), QStringLiteral("Solo se aplican cambios de consultas sobre una única tabla.")};
        table = rs.tables.first();
        const TTableDef* def = FindTable(table);
        if (!def || !def->temporalWrite)
            throw TCallError{QStringLiteral("rights"), QStringLiteral("La tabla %1 no admite cambios desde este proveedor.").arg(table.left(40))};
    }
    const TTableDef* def = FindTable(table);
    if (!def) throw TCallError{QStringLiteral("internal"), QStringLiteral("Tabla desconocida: %1").arg(table)};
    const QSet<QString> real = RealColumns(def->name);
    const QCborArray delta = c.args.size() > 2 ? c.args.at(2).toArray() : QCborArray();
    QSqlDatabase db = m_db->Trusted();
    QCborArray errors;
    qint64 applied = 0;
    {
        TTransaction tx(db);
        for (qsizetype i = 0; i < delta.size(); ++i) {
            try {
                ApplyRow(db, *def, real, *p, c.session, delta.at(i).toMap());
                ++applied;
            } catch (const TApplyFailure& f) {
                QCborMap e;
                e.insert(QStringLiteral("index"), i);
                e.insert(QStringLiteral("kind"), f.kind);
                e.insert(QStringLiteral("message"), f.message);
                errors << e;
                break;
            }
        }
        if (errors.isEmpty()) tx.Commit();
        else applied = 0;
    }
    QCborMap out;
    out.insert(QStringLiteral("applied"), applied);
    out.insert(QStringLiteral("errors"), errors);
    return out;
}

void TServerCore::ApplyRow(QSqlDatabase db, const TTableDef& table, const QSet<QString>& real, const TProvider& p,
                           const TSession& s, const QCborMap& item) {
    const TSqlDialect dialect = m_db->Dialect();
    const QString op = item.value(QStringLiteral("op")).toString().toLower();
    if (op != QLatin1String("insert") && op != QLatin1String("update") && op != QLatin1String("delete"))
        throw TApplyFailure{QStringLiteral("database"), QStringLiteral("Operación desconocida en los cambios: %1.").arg(op.left(20))};
    // New values must name real columns; old values of other fields (a
    // calculated one read along) are never used, so they are left out.
    auto columns = [&](const QCborValue& v, bool strict) {
        QMap<QString, QCborValue> out;
        const QCborMap m = v.toMap();
        for (auto it = m.constBegin(); it != m.constEnd(); ++it) {
            const QString col = it.key().toString().toUpper();
            if (!real.contains(col)) {
                if (!strict) continue;
                throw TApplyFailure{QStringLiteral("database"),
                                    QStringLiteral("La columna %1 no existe en la tabla %2.").arg(col.left(40), table.name)};
            }
            out.insert(col, it.value());
        }
        return out;
    };
    QMap<QString, QCborValue> oldValues = columns(item.value(QStringLiteral("old")), false);
    QMap<QString, QCborValue> newValues = columns(item.value(QStringLiteral("new")), true);

    // Writes of a program's table need that program's rights.
    if (p.programRights && (s.program.isEmpty() || ProgramMainTable(s.program) != table.name))
        throw TApplyFailure{QStringLiteral("rights"),
                            QStringLiteral("La sesión no ha iniciado un programa que modifique la tabla %1.").arg(table.name)};
    // Rights by company of the row
    if (table.CompanyScoped()) {
        QList<int> touched;
        auto company = [&](const QMap<QString, QCborValue>& m) -> int {
            const QCborValue v = m.value(QStringLiteral("COD_EMPR"));
            if (v.isNull() || v.isUndefined()) throw TApplyFailure{QStringLiteral("key"), QStringLiteral("Falta la empresa (COD_EMPR) del registro.")};
            return static_cast<int>(v.isInteger() ? v.toInteger() : v.toString().toInt());
        };
        if (op == QLatin1String("insert")) touched << company(newValues);
        else touched << company(oldValues);
        if (op == QLatin1String("update") && newValues.contains(QStringLiteral("COD_EMPR"))) touched << company(newValues);
        for (int co : touched) {
            if (p.programRights) {
                const TCompanyRights r = RightsFor(s.user, co, s.program);
                const bool allowed = r.rights.valid && (op == QLatin1String("insert")   ? r.rights.insert
                                                        : op == QLatin1String("update") ? r.rights.modify
                                                                                        : r.rights.remove);
                if (!allowed) {
                    const QString what = op == QLatin1String("insert")   ? QStringLiteral("inserción")
                                         : op == QLatin1String("update") ? QStringLiteral("modificación")
                                                                         : QStringLiteral("borrado");
                    throw TApplyFailure{QStringLiteral("rights"),
                                        QStringLiteral("El usuario no tiene permiso de %1 en la empresa %2.").arg(what).arg(co)};
                }
            } else if (!ReadableCompanies(s).contains(co)) {
                throw TApplyFailure{QStringLiteral("rights"), QStringLiteral("El usuario no tiene permisos para la empresa %1.").arg(co)};
            }
        }
    }
    // The audit user is always the session's.
    const QDateTime now = ServerNow();
    if (op != QLatin1String("delete")) {
        if (real.contains(QStringLiteral("ACT_USUA"))) newValues.insert(QStringLiteral("ACT_USUA"), s.user);
        if (table.name == QLatin1String("GN_LOGBO")) newValues.insert(QStringLiteral("LOG_USUA"), s.user);
        if (real.contains(QStringLiteral("ACT_HORA")) &&
            (!newValues.contains(QStringLiteral("ACT_HORA")) || newValues.value(QStringLiteral("ACT_HORA")).isNull()))
            newValues.insert(QStringLiteral("ACT_HORA"), QCborValue(now));
        if (op == QLatin1String("insert") && real.contains(QStringLiteral("ACT_ESTA")) &&
            (!newValues.contains(QStringLiteral("ACT_ESTA")) || newValues.value(QStringLiteral("ACT_ESTA")).isNull()))
            newValues.insert(QStringLiteral("ACT_ESTA"), QStringLiteral("A"));
    }
    QString sql;
    QVariantList binds;
    auto keyCondition = [&](QStringList& where) {
        for (const QString& k : table.key) {
            const QCborValue v = oldValues.value(k);
            if (v.isNull() || v.isUndefined())
                throw TApplyFailure{QStringLiteral("key"), QStringLiteral("Faltan los valores originales de la llave (%1).").arg(k)};
            where << k + QStringLiteral(" = ?");
            binds << ToBind(v, dialect);
        }
    };
    auto compare = [&](QStringList& where, const QString& col) {
        if (!oldValues.contains(col) || table.key.contains(col)) return;
        const QCborValue v = oldValues.value(col);
        if (v.isNull() || v.isUndefined()) {
            where << col + QStringLiteral(" IS NULL");
        } else {
            where << col + QStringLiteral(" = ?");
            binds << ToBind(v, dialect);
        }
    };
    if (op == QLatin1String("insert")) {
        QStringList cols, marks;
        for (auto it = newValues.constBegin(); it != newValues.constEnd(); ++it) {
            const TColumnDef* def = table.Column(it.key());
            if (def && def->identity && it.value().isNull()) continue;
            cols << it.key();
            marks << QStringLiteral("?");
            binds << ToBind(it.value(), dialect);
        }
        sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table.name, cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    } else if (op == QLatin1String("update")) {
        QStringList sets, where;
        for (auto it = newValues.constBegin(); it != newValues.constEnd(); ++it) {
            sets << it.key() + QStringLiteral(" = ?");
            binds << ToBind(it.value(), dialect);
        }
        keyCondition(where);
        for (auto it = newValues.constBegin(); it != newValues.constEnd(); ++it)
            if (it.key() != QLatin1String("ACT_HORA")) compare(where, it.key());
        compare(where, QStringLiteral("ACT_HORA"));
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table.name, sets.join(QStringLiteral(", ")), where.join(QStringLiteral(" AND ")));
    } else {
        QStringList where;
        keyCondition(where);
        compare(where, QStringLiteral("ACT_HORA"));
        sql = QStringLiteral("DELETE FROM %1 WHERE %2").arg(table.name, where.join(QStringLiteral(" AND ")));
    }
    QSqlQuery q(db);
    if (!q.prepare(sql)) throw TApplyFailure{ErrorKind(q.lastError()), ErrorText(q.lastError())};
    for (const QVariant& b : binds) q.addBindValue(b);
    if (!q.exec()) throw TApplyFailure{ErrorKind(q.lastError()), ErrorText(q.lastError())};
    if (op != QLatin1String("insert") && q.numRowsAffected() == 0)
        throw TApplyFailure{QStringLiteral("conflict"),
                            QStringLiteral("El registro fue modificado o eliminado por otro usuario desde que se leyó.")};
}

QCborValue TServerCore::EjecutarSQL(TCall& c) {
    while (c.args.size() < 3) c.args << QCborValue();
    auto answer = [&](int code, qint64 rows, const QString& message) {
        c.args[1] = rows;
        c.args[2] = message;
        return QCborValue(code);
    };
    const TSqlDialect dialect = m_db->Dialect();
    QCborArray parts = c.args.at(0).isArray() ? c.args.at(0).toArray() : QCborArray{c.args.at(0)};
    if (parts.isEmpty() || parts.at(0).toString().trimmed().isEmpty())
        return answer(1, 0, QStringLiteral("No se recibió ninguna sentencia."));
    TWriteStatement w;
    try {
        w = ParseWriteStatement(parts.at(0).toString(), dialect);
    } catch (const Exception& e) {
        return answer(1, 0, e.Message());
    }
    const TTableDef* def = FindTable(w.table);
    const QString mainTable = ProgramMainTable(c.session.program);
    const bool isMain = def && !mainTable.isEmpty() && def->name == mainTable;
    const bool isLog = def && def->logCleanup && !w.isUpdate;
    if (!isMain && !isLog)
        return answer(1, 0, QStringLiteral("Solo se admiten cambios en grupo sobre la tabla principal del programa%1.")
                                .arg(mainTable.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(mainTable)));
    try {
        CheckReadableTables(w.tables);
    } catch (const TCallError& e) {
        return answer(1, 0, e.message);
    }
    const QSet<QString> real = RealColumns(def->name);
    for (const QString& col : w.setColumns) {
        if (!real.contains(col)) return answer(1, 0, QStringLiteral("La columna %1 no existe en la tabla %2.").arg(col.left(40), def->name));
        if (col == QLatin1String("COD_EMPR")) return answer(1, 0, QStringLiteral("No se permite cambiar la empresa de los registros."));
    }
    QList<int> companies;
    if (isMain) {
        if (c.session.company <= 0) return answer(1, 0, QStringLiteral("Seleccione una empresa antes de modificar registros en grupo."));
        const TCompanyRights r = RightsFor(c.session.user, c.session.company, c.session.program);
        const bool allowed = r.rights.valid && (w.isUpdate ? r.rights.modify : r.rights.remove);
        if (!allowed)
            return answer(1, 0, QStringLiteral("El usuario no tiene permiso de %1 en la empresa %2.")
                                    .arg(w.isUpdate ? QStringLiteral("modificación") : QStringLiteral("borrado"))
                                    .arg(c.session.company));
        companies << c.session.company;
    } else {
        companies = ReadableCompanies(c.session);
        if (companies.isEmpty()) return answer(1, 0, QStringLiteral("El usuario no tiene permisos sobre ninguna empresa."));
    }
    // Values in order of first use of each parameter.
    QMap<QString, QCborValue> values;
    for (int i = 0; i < w.paramOrder.size(); ++i)
        values.insert(w.paramOrder[i], i + 1 < parts.size() ? parts.at(i + 1) : QCborValue(QCborValue::Null));
    QVariantList binds;
    for (const QString& n : w.setParams) binds << ToBind(values.value(n), dialect);
    QString set = w.setText;
    if (w.isUpdate && real.contains(QStringLiteral("ACT_USUA"))) {
        set += (set.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("ACT_USUA = ?");
        binds << c.session.user;
    }
    if (w.isUpdate && set.isEmpty()) return answer(1, 0, QStringLiteral("No hay columnas para actualizar."));
    QStringList marks;
    for (int co : companies) {
        marks << QStringLiteral("?");
        binds << co;
    }
    for (const QString& n : w.whereParams) binds << ToBind(values.value(n), dialect);
    const QString target = m_db->IsPg() ? def->name : QStringLiteral("main.") + def->name;
    QString cond = QStringLiteral("COD_EMPR IN (%1)").arg(marks.join(QStringLiteral(", ")));
    if (!w.whereText.isEmpty()) cond += QStringLiteral(" AND (") + w.whereText + QLatin1Char(')');
    const QString sql = w.isUpdate ? QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(target, set, cond)
                                   : QStringLiteral("DELETE FROM %1 WHERE %2").arg(target, cond);
    try {
        qint64 rows = 0;
        if (m_db->IsPg()) {
            QSqlDatabase db = m_db->Trusted();
            QSqlQuery q(db);
            TTransaction tx(db);
            PgEnterRole(db, companies, PgWriterRole(), m_options.statementTimeoutSeconds, false);
            if (!q.prepare(sql)) ThrowDb(q.lastError());
            for (const QVariant& b : binds) q.addBindValue(b);
            if (!q.exec()) ThrowDb(q.lastError());
            rows = q.numRowsAffected();
            q.finish();
            ExecPlain(db, QStringLiteral("RESET ROLE"));
            ExecPlain(db, QStringLiteral("DELETE FROM zuldar_contexto WHERE pid = pg_backend_pid()"));
            tx.Commit();
        } else {
            QSqlDatabase db = m_db->Guarded();
            SetSqliteCompanies(db, companies);
            TTransaction tx(db);
            {
                TSqliteAccess access = ClientReadAccess();
                access.write = true;
                access.update = w.isUpdate;
                access.target = def->name;
                TSqliteGuard guard(db, &access);
                QSqlQuery q(db);
                auto fail = [&](const QSqlError& e) {
                    if (!access.denied.isEmpty())
                        throw EDatabaseError(QStringLiteral("Acceso no autorizado en la sentencia: %1.").arg(access.denied));
                    ThrowDb(e);
                };
                if (!q.prepare(sql)) fail(q.lastError());
                for (const QVariant& b : binds) q.addBindValue(b);
                if (!q.exec()) fail(q.lastError());
                rows = q.numRowsAffected();
                q.finish();
            }
            tx.Commit();
        }
        return answer(0, rows, QString());
    } catch (const EDatabaseError& e) {
        return answer(1, 0, e.Message());
    }
}
