/*
 * Builds one list of table definitions in memory and derives from it the CREATE TABLE statements
 * for SQLite and PostgreSQL, the SQLite length checks, the PostgreSQL roles and row policies, and
 * the lookups of tables, columns and labels. Catalog() fills the list on its first call, the
 * suite's tables first and those of ServerModules() last, and keeps it unchanged until exit, so
 * pointers into it stay good. A table's flags and its COD_EMPR column decide its rights, so
 * editing a definition moves schema and security together. The generated statements build on one
 * another and must run in list order.
 */
#include "Catalog_p.h"
#include "ServerModule.h"
#include "Exceptions.h"
#include <QHash>
#include <QSet>

namespace {

using T = TColumnType;

// Base of the column helpers below. The size matters to String and FixedChar, where it becomes the
// declared length; the other types leave it at 0.
TColumnDef C(const char* name, T type, int size = 0, bool required = false) {
    TColumnDef c;
    c.name = QString::fromLatin1(name);
    c.type = type;
    c.size = size;
    c.required = required;
    return c;
}
TColumnDef Req(const char* name, T type, int size = 0) { return C(name, type, size, true); }
// The limit goes into maxBytes, not size, so it changes nothing in the DDL: the column is a plain
// blob there and the database does not enforce the figure.
TColumnDef Bytes(const char* name, int maxBytes) {
    TColumnDef c = C(name, T::Blob);
    c.maxBytes = maxBytes;
    return c;
}
// An identity column is numbered by the database. SchemaDdl writes its type itself instead of
// asking DdlType, because each dialect spells the numbering differently.
TColumnDef Ident(const char* name) {
    TColumnDef c = C(name, T::Integer, 0, true);
    c.identity = true;
    return c;
}
// Table() puts these three ahead of a table's own columns. They are NOT NULL and the schema gives
// them no default, so an INSERT into an audited table has to supply them.
QVector<TColumnDef> Audit() {
    return {Req("ACT_USUA", T::String, 8), Req("ACT_HORA", T::DateTime), Req("ACT_ESTA", T::String, 1)};
}

TTableDef Table(const char* name, QVector<TColumnDef> columns, QStringList key, bool withAudit = true) {
    TTableDef t;
    t.name = QString::fromLatin1(name);
    if (withAudit) t.columns = Audit();
    t.columns << columns;
    t.key = key;
    // A key column ends up NOT NULL even if it was declared with C(). SQLite would otherwise
    // accept nulls in a primary key that is not its rowid. The comparison is case-sensitive, so
    // the key must spell its names exactly as the columns do.
    for (TColumnDef& c : t.columns)
        if (key.contains(c.name)) c.required = true;
    return t;
}

// Security tables: users, rights, sessions, failed log-ins, server settings.
void AddSecurityTables(QVector<TTableDef>& all) {
    TTableDef usuar = Table("GN_USUAR", {Req("COD_USUA", T::String, 8), C("NOM_USUA", T::String, 60),
                                         Req("CLA_USUA", T::String, 255), C("BLO_USUA", T::String, 1),
                                         C("MEN_BLOQ", T::String, 200), C("COD_EMPR", T::SmallInt)},
                            {"COD_USUA"});
    // Has COD_EMPR and so counts as company scoped, but the code that makes views and policies
    // tests the security flag first: it gets neither, and no grant to the restricted roles.
    TTableDef derus = Table("GN_DERUS", {Req("COD_USUA", T::String, 8), Req("COD_EMPR", T::SmallInt),
                                         Req("COD_PROG", T::String, 8), Req("TIP_USUA", T::String, 1),
                                         C("PER_USUA", T::String, 9)},
                            {"COD_USUA", "COD_EMPR", "COD_PROG"});
    TTableDef sesio = Table("GN_SESIO", {Req("HAS_SESI", T::String, 64), Req("COD_USUA", T::String, 8),
                                         C("COD_EMPR", T::SmallInt), C("COD_PROG", T::String, 8),
                                         C("IPE_SESI", T::String, 64), Req("FEC_CREA", T::DateTime),
                                         Req("FEC_EXPI", T::DateTime), C("FEC_ULTI", T::DateTime)},
                            {"HAS_SESI"}, false);
    TTableDef fallo = Table("GN_FALLO", {Req("CLA_FALL", T::String, 200), Req("NUM_FALL", T::Integer),
                                         C("FEC_ULTI", T::DateTime)},
                            {"CLA_FALL"}, false);
    TTableDef parsv = Table("GN_PARSV", {Req("NOM_PARA", T::String, 30), C("VAL_PARA", T::String, 200)},
                            {"NOM_PARA"}, false);
    // Answers of the writing calls by session (its token's digest) and call
    // id, so a repeated call gets the first answer; FEC_LLAM in UTC.
    TTableDef llama = Table("GN_LLAMA", {Req("HAS_SESI", T::String, 64), Req("IDE_LLAM", T::String, 64),
                                         Req("NOM_LLAM", T::String, 40), Req("HUE_LLAM", T::String, 64),
                                         C("RES_LLAM", T::Blob), Req("FEC_LLAM", T::DateTime)},
                            {"HAS_SESI", "IDE_LLAM"}, false);
    // Who changed which user, right or company, from where and when.
    TTableDef audse = Table("GN_AUDSE", {Ident("RMT_AUDS"), Req("FEC_AUDS", T::DateTime), Req("USU_AUDS", T::String, 60),
                                         C("ORI_AUDS", T::String, 64), Req("OPE_AUDS", T::String, 30),
                                         Req("TAB_AUDS", T::String, 30), C("CLA_AUDS", T::String, 100), C("TXT_AUDS", T::Memo)},
                            {"RMT_AUDS"}, false);
    // The flag is set on the locals before they are copied into the list; setting it on a local
    // afterwards would not reach the catalog. A new table of this group must be added to this loop
    // too, or it is neither listed nor closed to client statements.
    for (TTableDef* t : {&usuar, &derus, &sesio, &fallo, &parsv, &llama, &audse}) {
        t->security = true;
        all << *t;
    }
}

// Companies, countries, places, programs, their variables and graphs.
void AddGeneralTables(QVector<TTableDef>& all) {
    // Its own key is COD_EMPR, so it is company scoped like the tables that refer to it: a client
    // statement sees just the companies of its call.
    all << Table("GN_EMPRE", {Req("COD_EMPR", T::SmallInt), C("INI_EMPR", T::String, 10),
                              C("NOM_EMPR", T::String, 80), C("BMP_REPO", T::Graphic), C("NIT_EMPR", T::Float),
                              C("PAI_EMPR", T::SmallInt), C("EMP_DEFA", T::String, 1),
                              C("UNI_DADE", T::String, 30), C("UNI_DADS", T::String, 30),
                              C("CEN_TAVO", T::String, 30), C("TER_MINA", T::String, 20),
                              C("FOR_CTVO", T::String, 30)},
                 {"COD_EMPR"});
    // Without COD_EMPR the table is shared by the companies: no temporary view on SQLite and no
    // row policy on PostgreSQL, where the reader and writer roles may read it whole.
    all << Table("GN_PAISE", {Req("COD_PAIS", T::SmallInt), C("NOM_PAIS", T::String, 40), C("ABR_PAIS", T::String, 8),
                              C("IND_PAIS", T::Integer), C("COD_MONE", T::SmallInt)},
                 {"COD_PAIS"});
    all << Table("GN_DIVIP", {Req("COD_PAIS", T::SmallInt), Req("COD_DPTO", T::SmallInt), Req("COD_MPIO", T::SmallInt),
                              Req("COD_LOCA", T::SmallInt), C("NOM_MPIO", T::String, 30)},
                 {"COD_PAIS", "COD_DPTO", "COD_MPIO", "COD_LOCA"});
    all << Table("GN_PROGR", {Req("COD_PROG", T::FixedChar, 8), C("NOM_PROG", T::String, 80),
                              C("LIB_PROG", T::String, 80), C("TAB_PRIN", T::String, 30), C("RTF_HELP", T::String, 150)},
                 {"COD_PROG"});
    all << Table("GN_DDIGI", {Req("COD_PROG", T::FixedChar, 8), Req("COD_VARI", T::String, 20),
                              C("NOM_VARI", T::String, 60), C("VAL_VARI", T::String, 1)},
                 {"COD_PROG", "COD_VARI"});
    // A graph's definition is a few hundred bytes of JSON.
    TTableDef dgraf = Table("GN_DGRAF", {Req("FOR_DGRA", T::String, 20), Req("RMT_DGRA", T::Integer), C("NOM_DGRA", T::String, 50),
                                         Bytes("DEF_DGRA", 16 * 1024)},
                            {"FOR_DGRA", "RMT_DGRA"});
    // Flags have to be set before the append, which stores a copy. The same holds for the other
    // tables built as locals here.
    dgraf.temporalWrite = true;
    all << dgraf;
}

// The logs of the processes and of the batch runs.
void AddLogTables(QVector<TTableDef>& all) {
    TTableDef logbo = Table("GN_LOGBO", {Ident("RMT_LOGB"), C("LOG_TIPO", T::String, 1), C("LOG_USUA", T::String, 8),
                                         C("LOG_FECH", T::DateTime), C("LOG_TABL", T::String, 30), C("LOG_REGI", T::Memo)},
                            {"RMT_LOGB"}, false);
    logbo.temporalWrite = true;
    all << logbo;
    // The identity is one of six key columns. PostgreSQL gets all six as the primary key; on
    // SQLite RMT_ERRO alone is the primary key and the six become a UNIQUE constraint.
    TTableDef dloge = Table("GN_DLOGE", {Req("COD_EMPR", T::SmallInt), Req("RMT_LOGP", T::Integer),
                                         Req("COD_USUA", T::FixedChar, 8), Req("COD_PROG", T::FixedChar, 8),
                                         Req("FEC_PROC", T::DateTime), Ident("RMT_ERRO"), Req("RMT_THRD", T::Integer),
                                         C("TXT_ERRO", T::Memo)},
                            {"COD_EMPR", "RMT_LOGP", "COD_USUA", "COD_PROG", "RMT_ERRO", "RMT_THRD"});
    // The two flags act separately. In PgSecurityDdl logCleanup gives the writer role DELETE on
    // the table, while temporalWrite leads to no grant there.
    dloge.temporalWrite = dloge.logCleanup = true;
    all << dloge;
    TTableDef logpr = Table("GN_LOGPR", {Req("COD_EMPR", T::SmallInt), Req("RMT_LOGP", T::Integer),
                                         Req("COD_USUA", T::FixedChar, 8), Req("COD_PROG", T::FixedChar, 8),
                                         C("FEC_PROC", T::DateTime), C("HOR_INIC", T::DateTime),
                                         C("HOR_FINA", T::DateTime), C("EST_PROC", T::String, 1)},
                            {"COD_EMPR", "RMT_LOGP", "COD_USUA", "COD_PROG"});
    logpr.logCleanup = true;
    all << logpr;
    TTableDef rgpro = Table("GN_RGPRO", {Req("COD_EMPR", T::SmallInt), Req("RMT_IPRO", T::Integer),
                                         Req("COD_USUA", T::FixedChar, 8), Req("COD_PROG", T::FixedChar, 8),
                                         C("FEC_PROC", T::DateTime), C("TXT_PROC", T::Memo)},
                            {"COD_EMPR", "RMT_IPRO", "COD_USUA", "COD_PROG"});
    rgpro.logCleanup = true;
    all << rgpro;
    // The key is just COD_EMPR and RMT_FLAG. RMT_LOGP is required but outside it, and user and
    // program may be null here, unlike in the other process logs.
    TTableDef dlogf = Table("GN_DLOGF", {Req("COD_EMPR", T::SmallInt), Req("RMT_LOGP", T::Integer),
                                         C("COD_USUA", T::FixedChar, 8), C("COD_PROG", T::FixedChar, 8),
                                         C("FEC_PROC", T::DateTime), Req("RMT_FLAG", T::Integer), C("TXT_FLAG", T::Memo)},
                            {"COD_EMPR", "RMT_FLAG"});
    dlogf.temporalWrite = true;
    all << dlogf;
}

// Record counters and the trees of levels.
void AddTreeTables(QVector<TTableDef>& all) {
    // One row per company and table name, without audit columns. The batch role may insert and
    // update it, as PgSecurityDdl lists it by name; renaming the table means changing that list as
    // well.
    all << Table("GN_CORMT", {Req("COD_EMPR", T::SmallInt), Req("NOM_TABL", T::String, 30), C("RMT_MAXI", T::Integer)},
                 {"COD_EMPR", "NOM_TABL"}, false);
    all << Table("GN_ARBOL", {Req("COD_EMPR", T::SmallInt), Req("COD_ARBO", T::SmallInt), Req("IDE_ARBO", T::FixedChar, 2),
                              C("NOM_ARBO", T::FixedChar, 40), C("CAN_NIVE", T::SmallInt), C("CAP_FIJA", T::FixedChar, 1)},
                 {"COD_EMPR", "COD_ARBO", "IDE_ARBO"});
    // The key is the company and RMT_ANIV, so a number is unique across all trees of a company.
    // The tree's own columns are required but do not take part in the key.
    all << Table("GN_ANIVE", {Req("COD_EMPR", T::SmallInt), Req("COD_ARBO", T::SmallInt), Req("IDE_ARBO", T::FixedChar, 2),
                              Req("RMT_ANIV", T::Integer), C("RMT_ANTE", T::Integer), C("NUM_NIVE", T::SmallInt),
                              C("COD_NIVE", T::SmallInt), C("IDE_NIVE", T::Integer)},
                 {"COD_EMPR", "RMT_ANIV"});
    all << Table("GN_NIVEL", {Req("COD_EMPR", T::SmallInt), Req("COD_ARBO", T::SmallInt), Req("IDE_ARBO", T::FixedChar, 2),
                              Req("NUM_NIVE", T::SmallInt), Req("COD_NIVE", T::SmallInt), Req("IDE_NIVE", T::Integer),
                              C("NOM_NIVE", T::FixedChar, 90)},
                 {"COD_EMPR", "COD_ARBO", "IDE_ARBO", "NUM_NIVE", "COD_NIVE", "IDE_NIVE"});
}

// Templates, reports, and the notes, attachments and dataset log of the component set.
void AddDocumentTables(QVector<TTableDef>& all) {
    TTableDef cword = Table("GN_CWORD", {Req("FOR_CWOR", T::FixedChar, 20), Req("RMT_CWOR", T::Integer),
                                         C("NOM_CWOR", T::FixedChar, 50), C("RUT_PLAN", T::FixedChar, 150),
                                         C("RUT_DATA", T::FixedChar, 150), C("CAM_GENE", T::FixedChar, 255)},
                            {"FOR_CWOR", "RMT_CWOR"});
    cword.temporalWrite = true;
    all << cword;
    // REP_PLAN may hold up to 4 * 1024 * 1024 = 4,194,304 bytes when a client writes it.
    TTableDef drepo = Table("GN_DREPO", {Req("FOR_DREP", T::String, 20), Req("RMT_DREP", T::Integer),
                                         C("NOM_DREP", T::String, 50), C("RUT_DREP", T::String, 150),
                                         Bytes("REP_PLAN", 4 * 1024 * 1024)},
                            {"FOR_DREP", "RMT_DREP"});
    drepo.temporalWrite = true;
    all << drepo;
    // Notes, attachments and the dataset log of the component set.
    TTableDef notas = Table("GN_NOTAS", {Req("COD_EMPR", T::SmallInt), Req("COD_PROG", T::String, 8),
                                         Req("CLA_REGI", T::String, 100), Req("RMT_NOTA", T::Integer),
                                         C("TXT_NOTA", T::Memo)},
                            {"COD_EMPR", "COD_PROG", "CLA_REGI", "RMT_NOTA"});
    notas.temporalWrite = true;
    all << notas;
    // COD_EMPR is not in the key, yet the table is company scoped, since CompanyScoped() looks at
    // the columns and not at the key. ARC_ADJU has no maxBytes, so only the limit on the request
    // bounds it.
    TTableDef adjun = Table("GN_ADJUN", {Req("COD_EMPR", T::SmallInt), Req("ADJ_GUID", T::String, 36),
                                         Req("RMT_ADJU", T::Integer), C("NOM_ARCH", T::String, 150),
                                         C("ARC_ADJU", T::Blob)},
                            {"ADJ_GUID", "RMT_ADJU"});
    adjun.temporalWrite = true;
    all << adjun;
    // The identity is the whole key, so on SQLite the rowid serves as primary key and no UNIQUE
    // constraint is added.
    TTableDef logds = Table("GN_LOGDS", {Ident("RMT_LOGD"), Req("COD_EMPR", T::SmallInt), C("COD_PROG", T::String, 8),
                                         C("NOM_TABL", T::String, 30), C("TIP_OPER", T::String, 1),
                                         C("CLA_REGI", T::String, 200), C("TXT_CAMB", T::Memo)},
                            {"RMT_LOGD"});
    logds.temporalWrite = true;
    all << logds;
}

// The modules' own tables, after the suite's; a name is never taken twice.
void AddModuleTables(QVector<TTableDef>& all) {
    // Starts with the suite's names and grows with each table added, so it catches a module that
    // repeats a suite table, another module's table or one of its own. The comparison is
    // case-sensitive and relies on table names being upper case.
    QSet<QString> names;
    for (const TTableDef& t : all) names << t.name;
    for (const TServerModule& m : ServerModules())
        for (const TTableDef& t : m.tables) {
            // A repeated name would give two CREATE TABLE statements for one table, and FindTable
            // would find just the first. The exception leaves Catalog() without a list, and its
            // next call builds again.
            if (names.contains(t.name))
                throw Exception(QStringLiteral("La tabla %1 del módulo «%2» ya está en el catálogo.").arg(t.name, m.name));
            names << t.name;
            all << t;
        }
}

// The order counts: it is the order of the DDL and the order in which FindColumn searches, where
// the first table with the column wins. Modules come last, so their columns do not displace the
// suite's in that search.
QVector<TTableDef> BuildCatalog() {
    QVector<TTableDef> all;
    AddSecurityTables(all);
    AddGeneralTables(all);
    AddLogTables(all);
    AddTreeTables(all);
    AddDocumentTables(all);
    AddModuleTables(all);
    return all;
}

// Column type for the CREATE TABLE text. Texts need a size above 0, since PostgreSQL refuses
// VARCHAR(0). SQLite reads these words just as an affinity and ignores the lengths, which is why
// SqliteLengthTriggers exists. Only the two blob types differ between the dialects.
QString DdlType(const TColumnDef& c, TSqlDialect d) {
    const bool pg = d == TSqlDialect::PostgreSQL;
    switch (c.type) {
    case T::String: return QStringLiteral("VARCHAR(%1)").arg(c.size);
    case T::FixedChar: return QStringLiteral("CHAR(%1)").arg(c.size);
    case T::SmallInt: return QStringLiteral("SMALLINT");
    case T::Integer: return QStringLiteral("INTEGER");
    case T::LargeInt: return QStringLiteral("BIGINT");
    case T::Float: return QStringLiteral("DOUBLE PRECISION");
    case T::Currency: return QStringLiteral("NUMERIC(19,4)");
    case T::Date: return QStringLiteral("DATE");
    case T::Time: return QStringLiteral("TIME");
    // In PostgreSQL this is a timestamp without zone, so the stored wall clock is not shifted by
    // the zone of the session that reads it.
    case T::DateTime: return QStringLiteral("TIMESTAMP");
    case T::Boolean: return QStringLiteral("BOOLEAN");
    case T::Memo: return QStringLiteral("TEXT");
    case T::Blob: return pg ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
    case T::Graphic: return pg ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
    }
    // Reached by a value outside the enumeration or by a new type without a case above.
    // ColumnTypeWord falls back to a text in the same way, so a new type needs an entry in both.
    return QStringLiteral("TEXT");
}

}  // namespace

TColumnDef ColumnDef(const char* name, TColumnType type, int size, bool required) { return C(name, type, size, required); }
// Builds through Table(), so a table declared outside this file gets the same audit columns and
// the same rule that key columns are required.
TTableDef TableDef(const char* name, QVector<TColumnDef> columns, QStringList key, bool withAudit) {
    return Table(name, std::move(columns), std::move(key), withAudit);
}

QString ColumnTypeWord(TColumnType type) {
    switch (type) {
    case T::String: return QStringLiteral("string");
    case T::FixedChar: return QStringLiteral("fixedchar");
    case T::SmallInt: return QStringLiteral("smallint");
    case T::Integer: return QStringLiteral("integer");
    case T::LargeInt: return QStringLiteral("largeint");
    case T::Float: return QStringLiteral("float");
    case T::Currency: return QStringLiteral("currency");
    case T::Date: return QStringLiteral("date");
    case T::Time: return QStringLiteral("time");
    case T::DateTime: return QStringLiteral("datetime");
    case T::Boolean: return QStringLiteral("boolean");
    case T::Memo: return QStringLiteral("memo");
    case T::Blob: return QStringLiteral("blob");
    case T::Graphic: return QStringLiteral("graphic");
    }
    return QStringLiteral("string");
}

// Linear search that ignores case. The pointer leads into this table's columns, so it is good
// while the table lives and its columns do not change; for tables of the catalog that is until
// exit.
const TColumnDef* TTableDef::Column(const QString& name) const {
    for (const TColumnDef& c : columns)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0) return &c;
    return nullptr;
}

// The language runs the initialiser once even when several threads arrive together. Nothing called
// while building, ServerModules() included, may call Catalog(): entering a static's initialiser
// again from within itself is undefined.
const QVector<TTableDef>& Catalog() {
    static const QVector<TTableDef> catalog = BuildCatalog();
    return catalog;
}

// Returns null for an unknown name, so callers must test it. The pointer is good until exit.
const TTableDef* FindTable(const QString& name) {
    for (const TTableDef& t : Catalog())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

// Looks up TABLE.COLUMN in upper case in a map built on the first call. For example gn_notas and
// txt_nota give the key GN_NOTAS.TXT_NOTA and, unless a module relabels it, the label Nota.
// GN_NOTAS and cod_empr have no entry in the suite's labels, so without one from a module the
// answer is COD_EMPR.
QString ColumnLabel(const QString& table, const QString& column) {
    static const QHash<QString, QString> labels = [] {
        QHash<QString, QString> h;
        auto add = [&](const char* table, std::initializer_list<std::pair<const char*, const char*>> columns) {
            for (const auto& [c, label] : columns)
                h.insert(QString::fromLatin1(table) + QLatin1Char('.') + QString::fromLatin1(c), QString::fromUtf8(label));
        };
        add("GN_CWORD", {{"FOR_CWOR", "Programa"}, {"RMT_CWOR", "Número"}, {"NOM_CWOR", "Nombre"},
                         {"RUT_PLAN", "Archivo Plantilla"}, {"RUT_DATA", "Archivo de Datos"}, {"CAM_GENE", "Datos Seleccionados"}});
        add("GN_DREPO", {{"FOR_DREP", "Programa"}, {"RMT_DREP", "Número"}, {"NOM_DREP", "Nombre"}, {"REP_PLAN", "Plantilla"}});
        add("GN_DGRAF", {{"FOR_DGRA", "Programa"}, {"RMT_DGRA", "Número"}, {"NOM_DGRA", "Nombre"}, {"DEF_DGRA", "Definición"}});
        add("GN_NOTAS", {{"CLA_REGI", "Registro"}, {"RMT_NOTA", "Número"}, {"TXT_NOTA", "Nota"}});
        add("GN_ADJUN", {{"ADJ_GUID", "Adjunto"}, {"RMT_ADJU", "Número"}, {"NOM_ARCH", "Archivo"}});
        // Modules are read after the suite and insert() replaces an existing entry, so a module
        // can relabel a suite column, and of two modules with the same key the later one wins.
        // Their keys may be in any case but must have the form table, dot, column.
        for (const TServerModule& m : ServerModules())
            for (auto it = m.labels.begin(); it != m.labels.end(); ++it) h.insert(it.key().toUpper(), it.value());
        return h;
    }();
    const QString key = table.toUpper() + QLatin1Char('.') + column.toUpper();
    return labels.value(key, column.toUpper());
}

// The same column name can have different types in different tables, so the preferred ones decide
// first. COD_USUA with GN_USUAR preferred is a String of 8; with no preference the first match is
// in GN_DLOGE, a FixedChar of 8. Names in the list that are not tables are passed over.
const TColumnDef* FindColumn(const QString& column, const QStringList& preferredTables) {
    for (const QString& table : preferredTables)
        if (const TTableDef* t = FindTable(table))
            if (const TColumnDef* c = t->Column(column)) return c;
    for (const TTableDef& t : Catalog()) {
        // The search of the whole catalog leaves the security tables out; they are consulted only
        // when the caller names them as preferred.
        if (t.security) continue;
        if (const TColumnDef* c = t.Column(column)) return c;
    }
    return nullptr;
}

// Gives two triggers, one for INSERT and one for UPDATE, or an empty list when the table has no
// sized text. Each trigger contains a semicolon of its own, so an entry must be run whole and not
// split there.
QStringList SqliteLengthTriggers(const TTableDef& table) {
    // An update is judged on the texts it changes: a row stored before the
    // triggers keeps its other columns writable.
    QStringList inserted, updated, columns;
    for (const TColumnDef& c : table.columns) {
        if ((c.type != TColumnType::String && c.type != TColumnType::FixedChar) || c.size <= 0) continue;
        QString label = ColumnLabel(table.name, c.name);
        // The label goes inside a quoted SQL text within the trigger, where a single quote is
        // written twice.
        label.replace(QLatin1Char('\''), QStringLiteral("''"));
        // With the label Registro and size 100, a text of 101 characters stops with "El valor de
        // Registro supera los 100 caracteres." ABORT undoes the failing statement but leaves its
        // transaction open, so the caller decides what happens to the rest.
        const QString refusal = QStringLiteral("THEN RAISE(ABORT, 'El valor de %1 supera los %2 caracteres.')").arg(label).arg(c.size);
        // length() counts characters for a text and gives null for a null, which does not satisfy
        // WHEN: nulls pass here and are left to NOT NULL.
        inserted << QStringLiteral("WHEN length(NEW.%1) > %2 %3").arg(c.name).arg(c.size).arg(refusal);
        // IS NOT compares nulls as values, so going from null to a text counts as a change. With
        // <> the comparison would give null and an overlong text would get through.
        updated << QStringLiteral("WHEN NEW.%1 IS NOT OLD.%1 AND length(NEW.%1) > %2 %3").arg(c.name).arg(c.size).arg(refusal);
        columns << c.name;
    }
    if (columns.isEmpty()) return {};
    // The CASE has no ELSE: when no check matches it gives null and the SELECT has no effect. The
    // checks run in column order and stop at the first match, so the message names the first
    // overlong column. The first END closes the CASE, the second the trigger.
    auto body = [](const QStringList& checks) { return QStringLiteral("BEGIN SELECT CASE %1 END; END").arg(checks.join(QLatin1Char(' '))); };
    // Two triggers are needed because OLD does not exist on an INSERT. The UPDATE one lists the
    // text columns, so a statement that sets none of them does not fire it.
    return {QStringLiteral("CREATE TRIGGER IF NOT EXISTS zuldar_largo_%1_i BEFORE INSERT ON %2 %3")
                .arg(table.name.toLower(), table.name, body(inserted)),
            QStringLiteral("CREATE TRIGGER IF NOT EXISTS zuldar_largo_%1_u BEFORE UPDATE OF %2 ON %3 %4")
                .arg(table.name.toLower(), columns.join(QStringLiteral(", ")), table.name, body(updated))};
}

// For an empty database: CREATE TABLE has no IF NOT EXISTS, so a second run fails on the first
// table. One pass over the catalog writes each table, then its indexes and, on SQLite, its
// triggers.
QStringList SchemaDdl(TSqlDialect dialect) {
    const bool pg = dialect == TSqlDialect::PostgreSQL;
    QStringList ddl;
    for (const TTableDef& t : Catalog()) {
        QStringList cols;
        const TColumnDef* rowidIdentity = nullptr;
        for (const TColumnDef& c : t.columns) {
            QString line = c.name + QLatin1Char(' ');
            if (c.identity && !pg) {
                // SQLite numbers only its rowid: the identity becomes the rowid
                // and the declared key a unique index.
                line += QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
                rowidIdentity = &c;
            } else if (c.identity) {
                // BY DEFAULT lets an INSERT give its own number, which ALWAYS would refuse without
                // an explicit override. An identity column is NOT NULL by itself, so the clause is
                // not added.
                line += QStringLiteral("INTEGER GENERATED BY DEFAULT AS IDENTITY");
            } else {
                line += DdlType(c, dialect);
                if (c.required) line += QStringLiteral(" NOT NULL");
            }
            cols << line;
        }
        // A table can have one primary key, and on SQLite the identity's line has already declared
        // it. GN_LOGBO, keyed by its identity alone, therefore gets no further line, while
        // GN_DLOGE gets UNIQUE over its six columns.
        if (!rowidIdentity) cols << QStringLiteral("PRIMARY KEY (%1)").arg(t.key.join(QStringLiteral(", ")));
        else if (t.key.size() > 1) cols << QStringLiteral("UNIQUE (%1)").arg(t.key.join(QStringLiteral(", ")));
        ddl << QStringLiteral("CREATE TABLE %1 (\n  %2\n)").arg(t.name, cols.join(QStringLiteral(",\n  ")));
        // The primary key is ordered by HAS_SESI and cannot serve a search by expiry date; this
        // index does. GN_LLAMA gets one on its date for the same reason.
        if (t.name == QLatin1String("GN_SESIO"))
            ddl << QStringLiteral("CREATE INDEX GN_SESIO_EXPI ON GN_SESIO (FEC_EXPI)");
        if (t.name == QLatin1String("GN_LLAMA"))
            ddl << QStringLiteral("CREATE INDEX GN_LLAMA_FECH ON GN_LLAMA (FEC_LLAM)");
        // Comes after the CREATE TABLE because a trigger can be created only on a table that
        // exists.
        if (!pg) ddl << SqliteLengthTriggers(t);
    }
    return ddl;
}

namespace {
// CREATE POLICY has neither IF NOT EXISTS nor OR REPLACE, so dropping first is what lets the
// statements run again and brings a changed policy into force.
QString DropPolicy(const QString& policy, const QString& table) {
    return QStringLiteral("DROP POLICY IF EXISTS %1 ON %2").arg(policy, table);
}
// Roles belong to the whole cluster: servers of other databases may create
// the same one at the same moment (the advisory lock of the schema is per
// database), and then the later one finds it taken, as a duplicate or,
// while the first has not committed, on the unique index once it has.
QString CreateRole(const QString& role) {
    // The name is used both as a quoted text and as a bare identifier, which PostgreSQL folds to
    // lower case: it must be a plain lower-case name, or the lookup in pg_roles would miss the
    // role. NOLOGIN means nobody connects as the role; it is taken by its members.
    return QStringLiteral("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '%1') THEN "
                          "CREATE ROLE %1 NOLOGIN; END IF; "
                          "EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $$")
        .arg(role);
}
}  // namespace

// Every statement may run again on a database that has them (the schema
// upgrade brings an older database's security to these).
QStringList PgSecurityDdl() {
    const QString reader = QString::fromLatin1(PgReaderRole());
    const QString writer = QString::fromLatin1(PgWriterRole());
    QStringList ddl;
    // Roles come first, since the grants and policies further down name them and would fail
    // without them.
    for (const QString& role : {reader, writer}) ddl << CreateRole(role);
    // The login must be able to take both roles (a superuser always can);
    // one the administrator made a member needs no right to grant them.
    // Another server granting it at the same moment is as good.
    for (const QString& role : {reader, writer})
        ddl << QStringLiteral("DO $$ BEGIN IF NOT (SELECT rolsuper FROM pg_roles WHERE rolname = current_user) "
                              "AND NOT pg_has_role(current_user, '%1', 'MEMBER') THEN "
                              "EXECUTE 'GRANT %1 TO ' || quote_ident(current_user); END IF; "
                              "EXCEPTION WHEN unique_violation THEN NULL; END $$")
                   .arg(role);
    // Companies of the running statement: a row per backend written by the
    // server as its login (committed for the client statements' connection,
    // rewritten when the companies change), which the restricted roles can
    // only read through this function. A session setting would not do: the
    // restricted role could change it from inside its own statement.
    ddl << QStringLiteral("CREATE TABLE IF NOT EXISTS zuldar_contexto (pid INTEGER PRIMARY KEY, empresas INTEGER[] NOT NULL)");
    // SECURITY DEFINER runs the query with its owner's rights, so the caller needs none on
    // zuldar_contexto. The backend's pid picks the one row of the calling session. If there is no
    // row the function gives null, unnest() of null gives no rows, and the policies then match
    // nothing: a session whose companies were not written sees no company data.
    ddl << QStringLiteral("CREATE OR REPLACE FUNCTION zuldar_empresas() RETURNS INTEGER[] LANGUAGE sql STABLE SECURITY DEFINER "
                          "SET search_path = public AS "
                          "$$ SELECT empresas FROM zuldar_contexto WHERE pid = pg_backend_pid() $$");
    // PostgreSQL lets PUBLIC execute a new function by default, so that is withdrawn before the
    // two roles receive it. The batch role is left out: its policies do not call the function.
    ddl << QStringLiteral("REVOKE ALL ON FUNCTION zuldar_empresas() FROM PUBLIC");
    ddl << QStringLiteral("GRANT EXECUTE ON FUNCTION zuldar_empresas() TO %1, %2").arg(reader, writer);
    ddl << QStringLiteral("REVOKE ALL ON zuldar_contexto FROM PUBLIC");
    ddl << QStringLiteral("GRANT USAGE ON SCHEMA public TO %1, %2").arg(reader, writer);
    // Condition shared by the policies of the reader and writer roles. With empresas = {1,3}, rows
    // of companies 1 and 3 pass, while those of company 2 or with a null COD_EMPR do not. The
    // sub-select does not depend on the row, so the list need not be fetched again for each one.
    const QString companies = QStringLiteral("COD_EMPR IN (SELECT unnest(zuldar_empresas()))");
    for (const TTableDef& t : Catalog()) {
        // Stands before the security test on purpose, so that the security tables lose the rights
        // of PUBLIC as well.
        ddl << QStringLiteral("REVOKE ALL ON %1 FROM PUBLIC").arg(t.name);
        if (t.security) continue;
        ddl << QStringLiteral("GRANT SELECT ON %1 TO %2, %3").arg(t.name, reader, writer);
        // Neither flag gives INSERT. logCleanup is tested first below, so a table with both flags
        // gets DELETE alone.
        const bool writes = t.groupWrites || t.logCleanup;
        if (writes)
            ddl << QStringLiteral("GRANT %1 ON %2 TO %3")
                       .arg(t.logCleanup ? QStringLiteral("DELETE") : QStringLiteral("UPDATE, DELETE"), t.name, writer);
        if (!t.CompanyScoped()) continue;
        // From here a role without a matching policy sees no row, even with a grant. The table's
        // owner is not held to the policies, as FORCE is not set.
        ddl << QStringLiteral("ALTER TABLE %1 ENABLE ROW LEVEL SECURITY").arg(t.name);
        ddl << DropPolicy(QStringLiteral("zuldar_lectura"), t.name);
        ddl << QStringLiteral("CREATE POLICY zuldar_lectura ON %1 FOR SELECT TO %2, %3 USING (%4)")
                   .arg(t.name, reader, writer, companies);
        if (writes) {
            ddl << DropPolicy(QStringLiteral("zuldar_cambio"), t.name) << DropPolicy(QStringLiteral("zuldar_borrado"), t.name);
            // USING picks the rows that may be changed and WITH CHECK tests the result. With
            // companies {1}, a row of company 2 is not found, and setting COD_EMPR to 2 on a row
            // of company 1 is an error. Log tables get this policy too, but it grants nothing by
            // itself: without the UPDATE right the statement is refused.
            ddl << QStringLiteral("CREATE POLICY zuldar_cambio ON %1 FOR UPDATE TO %2 USING (%3) WITH CHECK (%3)")
                       .arg(t.name, writer, companies);
            // A deletion leaves no new row to test, so it has USING alone.
            ddl << QStringLiteral("CREATE POLICY zuldar_borrado ON %1 FOR DELETE TO %2 USING (%3)")
                       .arg(t.name, writer, companies);
        }
    }
    // Batch processes: trusted programs of every company, with their own
    // logins granted this role.
    const QString batch = QString::fromLatin1(PgBatchRole());
    ddl << CreateRole(batch);
    ddl << QStringLiteral("GRANT USAGE ON SCHEMA public TO %1").arg(batch);
    // Matched by exact name. These tables get INSERT and UPDATE but not DELETE; the others outside
    // security are read-only for the batch role. Numbering RMT_ERRO needs no extra grant, because
    // an identity column's sequence is used with the right to insert.
    static const QStringList batchWrites = {QStringLiteral("GN_DLOGE"), QStringLiteral("GN_DLOGF"), QStringLiteral("GN_CORMT")};
    for (const TTableDef& t : Catalog()) {
        if (t.security) continue;
        ddl << QStringLiteral("GRANT SELECT ON %1 TO %2").arg(t.name, batch);
        if (batchWrites.contains(t.name)) ddl << QStringLiteral("GRANT INSERT, UPDATE ON %1 TO %2").arg(t.name, batch);
        // The policies above are for other roles, so without this one row security would hide the
        // company tables from the batch role altogether. With no FOR clause it covers all
        // commands, and the grants above still decide which of them are allowed.
        if (t.CompanyScoped())
            ddl << DropPolicy(QStringLiteral("zuldar_proceso"), t.name)
                << QStringLiteral("CREATE POLICY zuldar_proceso ON %1 TO %2 USING (true) WITH CHECK (true)").arg(t.name, batch);
    }
    // Belt and braces: the restricted roles cannot change settings (the
    // read guard refuses the name anyway). The engine's functions belong to
    // a superuser; those of large objects, locks, sequences and statement
    // text are checked at every start (CheckPgFunctionRights).
    ddl << QStringLiteral("DO $$ BEGIN IF (SELECT rolsuper FROM pg_roles WHERE rolname = current_user) THEN "
                          "REVOKE EXECUTE ON FUNCTION set_config(text, text, boolean) FROM PUBLIC; END IF; END $$");
    return ddl;
}
