// Running the server as a service: settings and secrets, schema versions
// from the first release's dump, online copies of a SQLite database.
#include "Backup.h"
#include "ServerRequests.h"
#include "Exceptions.h"
#include "SchemaVersions.h"
#include "Transport.h"
#include "Settings.h"
#include "ZuldarServer.h"
#include "ServerProcess.h"
#include "TestSupport.h"
#include <QThread>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <unistd.h>
#include <thread>

namespace {

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text, QFile::Permissions perms) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    f.setPermissions(perms);
    return path;
}
const QFile::Permissions Private = QFile::ReadOwner | QFile::WriteOwner;
const QFile::Permissions Public = Private | QFile::ReadGroup | QFile::ReadOther;

QProcessEnvironment Env(std::initializer_list<std::pair<const char*, const char*>> vars) {
    QProcessEnvironment env;
    for (const auto& v : vars) env.insert(QString::fromLatin1(v.first), QString::fromUtf8(v.second));
    return env;
}

QString LoadError(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment()) {
    try {
        LoadServerSettings(args, env);
    } catch (const Exception& e) {
        return e.Message();
    }
    return QString();
}

// ---------------------------------------------------------------- settings

TEST(Settings, CommandLineBeatsEnvironmentBeatsFile) {
    TestCoreApp();
    QTemporaryDir dir;
    const QString conf = WriteFile(dir, QStringLiteral("z.conf"),
                                   "# comment = with an equals sign\n; another\n[server]\n"
                                   "listen = 127.0.0.1:9001\nsession-minutes = 30\ndemo = sí\nthreads = 3\n",
                                   Public);
    TServerSettings s = LoadServerSettings({QStringLiteral("--config"), conf}, {});
    EXPECT_EQ(s.http.port, 9001);
    EXPECT_EQ(s.server.sessionMinutes, 30);
    EXPECT_TRUE(s.server.demo);
    EXPECT_EQ(s.http.threads, 3);

    const QProcessEnvironment env = Env({{"ZULDAR_LISTEN", "127.0.0.1:9002"}, {"ZULDAR_DEMO", "no"},
                                         {"ZULDAR_SESSION_MINUTES", "45"}});
    s = LoadServerSettings({QStringLiteral("--config"), conf}, env);
    EXPECT_EQ(s.http.port, 9002);
    EXPECT_FALSE(s.server.demo);
    EXPECT_EQ(s.server.sessionMinutes, 45);
    EXPECT_EQ(s.http.threads, 3);

    s = LoadServerSettings({QStringLiteral("--config=") + conf, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:9003"),
                            QStringLiteral("--demo"), QStringLiteral("--session-minutes=50")},
                           env);
    EXPECT_EQ(s.http.port, 9003);
    EXPECT_TRUE(s.server.demo);
    EXPECT_EQ(s.server.sessionMinutes, 50);

    // The file may also be named by the environment.
    s = LoadServerSettings({}, Env({{"ZULDAR_CONFIG", conf.toUtf8().constData()}}));
    EXPECT_EQ(s.http.port, 9001);
}

TEST(Settings, SecretsComeFromTheEnvironmentOrPrivateFilesOnly) {
    TestCoreApp();
    QTemporaryDir dir;
    const QString privateSecret = WriteFile(dir, QStringLiteral("clave"), "s3creto-db\n", Private);
    const QString publicSecret = WriteFile(dir, QStringLiteral("clave-publica"), "s3creto-db\n", Public);
    const QString pg = QStringLiteral("postgresql://zuldar@127.0.0.1:5432/zuldar");

    TServerSettings s = LoadServerSettings({QStringLiteral("--db"), pg, QStringLiteral("--db-password-file"), privateSecret}, {});
    EXPECT_EQ(ParseDatabaseUrl(s.server.databaseUrl).password, QStringLiteral("s3creto-db"));
    s = LoadServerSettings({QStringLiteral("--db"), pg}, Env({{"ZULDAR_DB_PASSWORD", "otra:cl@ve/rara"}}));
    EXPECT_EQ(ParseDatabaseUrl(s.server.databaseUrl).password, QStringLiteral("otra:cl@ve/rara"));
    EXPECT_EQ(ParseDatabaseUrl(s.server.databaseUrl).user, QStringLiteral("zuldar"));
    // Described for the log without it.
    const QString line = DescribeServerSettings(s);
    EXPECT_FALSE(line.contains(QStringLiteral("cl@ve"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("db-password=(oculta)")));
    s = LoadServerSettings({}, Env({{"ZULDAR_DEMO_PASSWORD_FILE", privateSecret.toUtf8().constData()}}));
    EXPECT_EQ(s.server.demoPassword, QStringLiteral("s3creto-db"));

    const QString inFile = WriteFile(dir, QStringLiteral("a.conf"), "[server]\ndb-password = s3creto\n", Private);
    const QString urlInPublicFile = WriteFile(dir, QStringLiteral("b.conf"),
                                              "[server]\ndb = postgresql://zuldar:s3creto@127.0.0.1/zuldar\n", Public);
    const QString urlInPrivateFile = WriteFile(dir, QStringLiteral("c.conf"),
                                               "[server]\ndb = postgresql://zuldar:s3creto@127.0.0.1/zuldar\n", Private);
    EXPECT_EQ(LoadError({QStringLiteral("--config"), urlInPrivateFile}), QString());
    const QString publicKey = WriteFile(dir, QStringLiteral("tls.key"), "key", Public);
    const QString cert = WriteFile(dir, QStringLiteral("tls.crt"), "cert", Public);
    struct Case {
        QStringList args;
        const char* expected;
    } refused[] = {
        {{QStringLiteral("--db-password"), QStringLiteral("s3creto")}, "línea de órdenes"},
        {{QStringLiteral("--db"), QStringLiteral("postgresql://zuldar:s3creto@127.0.0.1/zuldar")}, "línea de órdenes"},
        {{QStringLiteral("--config"), inFile}, "no va en"},
        {{QStringLiteral("--config"), urlInPublicFile}, "lo pueden leer todos"},
        {{QStringLiteral("--db-password-file"), publicSecret}, "lo pueden leer todos"},
        {{QStringLiteral("--demo-password-file"), dir.filePath(QStringLiteral("falta"))}, "No existe"},
        {{QStringLiteral("--cert"), cert, QStringLiteral("--key"), publicKey}, "lo pueden leer todos"},
        {{QStringLiteral("--cert"), cert}, "juntos"},
    };
    for (const Case& c : refused) {
        const QString error = LoadError(c.args);
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.expected))) << c.args.join(' ').toStdString() << ": " << error.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral("s3creto"))) << error.toStdString();
    }
}

TEST(Settings, BadValuesAndUnknownNamesAreRefused) {
    TestCoreApp();
    QTemporaryDir dir;
    const QString typo = WriteFile(dir, QStringLiteral("t.conf"), "[server]\nlisten = 127.0.0.1:1\nsesion-minutes = 5\n", Public);
    const QString section = WriteFile(dir, QStringLiteral("s.conf"), "[servidor]\nlisten = 127.0.0.1:1\n", Public);
    struct Case {
        QStringList args;
        QProcessEnvironment env;
        const char* expected;
    } cases[] = {
        {{QStringLiteral("--config"), typo}, {}, "Clave desconocida «sesion-minutes»"},
        {{QStringLiteral("--config"), section}, {}, "Sección desconocida [servidor]"},
        {{QStringLiteral("--config"), dir.filePath(QStringLiteral("no.conf"))}, {}, "No existe el archivo de configuración"},
        {{QStringLiteral("--puerto"), QStringLiteral("1")}, {}, "Opción desconocida: --puerto"},
        {{QStringLiteral("--session-minutes"), QStringLiteral("muchos")}, {}, "se espera un número"},
        {{}, Env({{"ZULDAR_DEMO", "quizás"}}), "use sí o no"},
        {{QStringLiteral("--listen")}, {}, "Falta el valor de --listen"},
        {{QStringLiteral("--listen"), QStringLiteral("0.0.0.0:8213")}, {}, "Sin certificado"},
    };
    for (const Case& c : cases) {
        const QString error = LoadError(c.args, c.env);
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.expected))) << c.args.join(' ').toStdString() << ": " << error.toStdString();
    }
    EXPECT_EQ(LoadError({QStringLiteral("--listen"), QStringLiteral("0.0.0.0:8213"), QStringLiteral("--allow-plain-http")}),
              QString());
}

// The first difference between two sets of rows by table, or "".
std::string Diff(const QMap<QString, QStringList>& a, const QMap<QString, QStringList>& b) {
    if (a.keys() != b.keys()) return "tables: " + a.keys().join(',').toStdString() + " / " + b.keys().join(',').toStdString();
    for (const QString& t : a.keys()) {
        if (a[t].size() != b[t].size())
            return t.toStdString() + ": " + std::to_string(a[t].size()) + " / " + std::to_string(b[t].size()) + " rows";
        for (int i = 0; i < a[t].size(); ++i)
            if (a[t][i] != b[t][i]) return t.toStdString() + ": " + a[t][i].toStdString() + " / " + b[t][i].toStdString();
    }
    return std::string();
}

// The lines only one of two sorted lists has, or "".
std::string Diff(const QStringList& a, const QStringList& b) {
    QStringList out;
    for (const QString& l : a)
        if (!b.contains(l)) out << QStringLiteral("- ") + l;
    for (const QString& l : b)
        if (!a.contains(l)) out << QStringLiteral("+ ") + l;
    return out.join(QLatin1Char('\n')).toStdString();
}

// ---------------------------------------------------------------- schema versions

// A database of one engine loaded from the dump of schema version 1.
class SchemaUpgradeTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        TestCoreApp();
        const QString dump = qEnvironmentVariable("ZULDAR_SOURCE_DIR") +
                             QStringLiteral("/server/tests/esquemas/esquema-1.%1.sql").arg(Pg() ? "pg" : "sqlite");
        if (Pg()) {
            if (TTestPostgres::ClusterUri().isEmpty()) GTEST_SKIP() << "ZULDAR_TEST_PG no está definido";
            pg = std::make_unique<TTestPostgres>(QStringLiteral("zuldar_esq"));
            ASSERT_TRUE(pg->Created());
            url = pg->Uri();
            Psql(url, {QStringLiteral("-f"), dump});
        } else {
            url = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("v1.db"));
            QProcess p;
            p.setStandardInputFile(dump);
            p.start(QStringLiteral("sqlite3"), {dir.filePath(QStringLiteral("v1.db"))});
            ASSERT_TRUE(p.waitForFinished(30000));
            ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        }
    }
    void TearDown() override {
        db.reset();
        pg.reset();
    }
    bool Pg() const { return GetParam() == "pg"; }
    void Psql(const QString& target, QStringList args) {
        QProcess p;
        p.start(QStringLiteral("psql"), QStringList{QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), target} + args);
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    TDatabase& Db() {
        if (!db) db = std::make_unique<TDatabase>(ParseDatabaseUrl(url));
        return *db;
    }
    void Run(const QString& sql, const QVariantList& binds = {}) { Exec(Db().Trusted(), sql, binds); }

    // Tables and their columns with declared types, in the database's order.
    QMap<QString, QVector<QPair<QString, QString>>> Columns() {
        QMap<QString, QVector<QPair<QString, QString>>> out;
        QSqlDatabase d = Db().Trusted();
        if (Pg()) {
            QSqlQuery q = Exec(d, QStringLiteral("SELECT upper(table_name), upper(column_name), "
                                                 "upper(data_type) || coalesce('(' || character_maximum_length || ')', '') "
                                                 "FROM information_schema.columns WHERE table_schema = 'public' "
                                                 "AND table_name <> 'zuldar_contexto' ORDER BY 1, ordinal_position"));
            while (q.next()) out[q.value(0).toString()] << qMakePair(q.value(1).toString(), q.value(2).toString());
            return out;
        }
        QStringList tables;
        QSqlQuery t = Exec(d, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'"));
        while (t.next()) tables << t.value(0).toString();
        for (const QString& table : tables) {
            QSqlQuery c = Exec(d, QStringLiteral("PRAGMA table_info(%1)").arg(table));
            while (c.next()) out[table.toUpper()] << qMakePair(c.value(1).toString().toUpper(), c.value(2).toString().toUpper());
        }
        return out;
    }
    // Three rows in every table, each value of its column's type.
    void Fill() {
        const auto tables = Columns();
        for (auto it = tables.begin(); it != tables.end(); ++it) {
            if (it.key() == QLatin1String("GN_PARSV")) continue;
            for (int i = 1; i <= 3; ++i) {
                QStringList names, marks;
                QVariantList values;
                for (const auto& [column, type] : it.value()) {
                    names << column;
                    marks << QStringLiteral("?");
                    const auto size = QRegularExpression(QStringLiteral("\\((\\d+)\\)")).match(type);
                    if (type.contains(QLatin1String("INT"))) values << i;
                    else if (type.contains(QLatin1String("DOUBLE")) || type.contains(QLatin1String("NUMERIC"))) values << i + 0.25;
                    else if (type.contains(QLatin1String("TIMESTAMP"))) values << QStringLiteral("2024-0%1-15 10:30:00").arg(i);
                    else if (type.contains(QLatin1String("BLOB")) || type.contains(QLatin1String("BYTEA")))
                        values << QByteArray("\x00\x01\xff", 3) + QByteArray::number(i);
                    else if (type.contains(QLatin1String("BOOL"))) values << (i % 2 == 0);
                    else if (size.hasMatch()) values << QStringLiteral("%1ñ%2").arg(column).arg(i).right(size.captured(1).toInt());
                    else values << QStringLiteral("texto %1 de %2 con ñ").arg(i).arg(column);
                }
                Run(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(it.key(), names.join(','), marks.join(',')), values);
            }
        }
    }
    // Every row of every table of the given columns, as text.
    QMap<QString, QStringList> Rows(const QMap<QString, QVector<QPair<QString, QString>>>& tables) {
        QMap<QString, QStringList> out;
        for (auto it = tables.begin(); it != tables.end(); ++it) {
            QStringList names;
            for (const auto& c : it.value()) names << c.first;
            // The version row is the one row an upgrade changes.
            QSqlQuery q = Exec(Db().Trusted(), QStringLiteral("SELECT %1 FROM %2%3").arg(names.join(','), it.key(),
                it.key() == QLatin1String("GN_PARSV") ? QStringLiteral(" WHERE NOM_PARA <> 'ESQUEMA'") : QString()));
            QStringList& rows = out[it.key()];
            while (q.next()) {
                QStringList row;
                for (int i = 0; i < names.size(); ++i) {
                    const QVariant v = q.value(i);
                    row << (v.type() == QVariant::ByteArray ? QString::fromLatin1(v.toByteArray().toHex()) : v.toString());
                }
                rows << row.join(QLatin1Char('|'));
            }
            rows.sort();
        }
        return out;
    }
    int Version() { return StoredSchemaVersion(Db().Trusted()); }
    // PostgreSQL: what each role may do on each table and function of the
    // server, the row security of the tables and their policies.
    QStringList Security() {
        QStringList out;
        QSqlDatabase d = Db().Trusted();
        auto add = [&](const QString& sql) {
            QSqlQuery q = Exec(d, sql);
            while (q.next()) {
                QStringList row;
                for (int i = 0; i < q.record().count(); ++i) row << q.value(i).toString();
                out << row.join(QLatin1Char('|'));
            }
        };
        add(QStringLiteral("SELECT 'grant', grantee, upper(table_name), privilege_type FROM information_schema.role_table_grants "
                           "WHERE table_schema = 'public' AND grantee LIKE 'zuldar\\_%' OR (table_schema = 'public' AND grantee = 'PUBLIC')"));
        add(QStringLiteral("SELECT 'rls', upper(relname), relrowsecurity FROM pg_class WHERE relnamespace = 'public'::regnamespace AND relkind = 'r'"));
        add(QStringLiteral("SELECT 'policy', upper(tablename), policyname, array_to_string(roles, ','), cmd, coalesce(qual, ''), "
                           "coalesce(with_check, '') FROM pg_policies WHERE schemaname = 'public'"));
        for (const char* role : {"zuldar_lector", "zuldar_escritor", "zuldar_proceso", "public"})
            for (const char* f : {"zuldar_empresas()", "set_config(text,text,boolean)", "ts_stat(text)", "lo_import(text)",
                                  "query_to_xml(text,boolean,boolean,text)"})
                add(QStringLiteral("SELECT 'function', '%1', '%2', has_function_privilege('%1', '%2', 'EXECUTE')")
                        .arg(QString::fromLatin1(role), QString::fromLatin1(f)));
        out.sort();
        return out;
    }

    QTemporaryDir dir;
    QString url;
    std::unique_ptr<TTestPostgres> pg;
    std::unique_ptr<TDatabase> db;
};

TEST_P(SchemaUpgradeTest, TheFirstReleaseUpgradesAtStartWithEveryRow) {
    Fill();
    // SQLite kept any length before: such a row stays writable in its other columns.
    const QString longName = QString(70, QLatin1Char('L'));
    if (!Pg()) Run(QStringLiteral("UPDATE NM_RANHO SET NOM_ALOJ = ? WHERE SEC_RANG = 1"), {longName});
    const auto before = Columns();
    const auto rows = Rows(before);
    ASSERT_EQ(rows.value(QStringLiteral("NM_RANHO")).size(), 3);
    db.reset();

    TServerOptions o;
    o.databaseUrl = url;
    o.log = [](const QString&) {};
    {
        TZuldarServer server(o);
        server.Open();
    }
    EXPECT_EQ(Version(), SchemaVersion());
    // The server registers its own programs at start; every other row is as it was.
    QSqlQuery programs = Exec(Db().Trusted(), QStringLiteral("SELECT COUNT(*) FROM GN_PROGR WHERE COD_PROG IN ('ZNmRanho', 'ZGnUsuar')"));
    ASSERT_TRUE(programs.next());
    EXPECT_EQ(programs.value(0).toInt(), 2);
    programs.finish();
    Run(QStringLiteral("DELETE FROM GN_PROGR WHERE COD_PROG IN ('ZNmRanho', 'ZGnUsuar')"));
    EXPECT_EQ(Diff(Rows(before), rows), "");
    // The upgraded file refuses over-long texts as a new one does, whoever writes.
    EXPECT_THROW(Exec(Db().Trusted(), QStringLiteral("UPDATE NM_RANHO SET NOM_ALOJ = ?"), {QString(61, QLatin1Char('x'))}),
                 EDatabaseError);
    if (!Pg()) {
        EXPECT_NO_THROW(Run(QStringLiteral("UPDATE NM_RANHO SET ACT_USUA = 'otro', NOM_ALOJ = NOM_ALOJ WHERE SEC_RANG = 1")));
    }
    // The same tables and columns as a database the server creates now, and
    // on PostgreSQL the same roles' rights, row security and policies; the
    // security step may run again with the same result.
    const auto upgraded = Columns();
    const QStringList security = Pg() ? Security() : QStringList();
    if (Pg()) {
        ASSERT_FALSE(SchemaSteps().isEmpty());
        TTransaction tx(Db().Trusted());
        SchemaSteps().first().run(Db().Trusted(), TSqlDialect::PostgreSQL);
        tx.Commit();
        EXPECT_EQ(Security(), security);
    }
    db.reset();
    if (Pg()) {
        ASSERT_TRUE(pg->Recreate());
    } else {
        url = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("nueva.db"));
        o.databaseUrl = url;
    }
    {
        TZuldarServer server(o);
        server.Open();
    }
    const auto fresh = Columns();
    if (Pg()) {
        const QStringList created = Security();
        EXPECT_TRUE(created.contains(QStringLiteral("grant|zuldar_proceso|GN_CORMT|UPDATE")));
        EXPECT_EQ(Diff(security, created), "");
    }
    EXPECT_EQ(fresh.keys(), upgraded.keys());
    for (const QString& table : upgraded.keys()) {
        QStringList a, b;
        for (const auto& c : upgraded[table]) a << c.first + QLatin1Char(' ') + c.second;
        for (const auto& c : fresh.value(table)) b << c.first + QLatin1Char(' ') + c.second;
        a.sort();
        b.sort();
        EXPECT_EQ(a, b) << table.toStdString();
    }
}

TEST_P(SchemaUpgradeTest, ADatabaseNewerThanTheServerIsRefusedUntouched) {
    Fill();
    Run(QStringLiteral("UPDATE GN_PARSV SET VAL_PARA = ? WHERE NOM_PARA = 'ESQUEMA'"), {QString::number(SchemaVersion() + 1)});
    const auto rows = Rows(Columns());
    TServerOptions o;
    o.databaseUrl = url;
    o.log = [](const QString&) {};
    TZuldarServer server(o);
    try {
        server.Open();
        ADD_FAILURE() << "a newer database was opened";
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("más nuevo que el de este servidor"))) << e.Message().toStdString();
    }
    EXPECT_EQ(Version(), SchemaVersion() + 1);
    EXPECT_EQ(Diff(Rows(Columns()), rows), "");
}

TEST_P(SchemaUpgradeTest, StepsRunInOneTransactionAndAFailureLeavesTheOldSchema) {
    Fill();
    const auto before = Columns();
    const auto rows = Rows(before);
    const int v = SchemaVersion();
    const int stored = Version();   // the fixture's, older than this server's
    TSchemaStep addAndCopy{v + 1, QStringLiteral("nombre corto del alojamiento"), [](QSqlDatabase d, TSqlDialect) {
                               ExecPlain(d, QStringLiteral("ALTER TABLE NM_RANHO ADD COLUMN NOM_CORT VARCHAR(10)"));
                               ExecPlain(d, QStringLiteral("UPDATE NM_RANHO SET NOM_CORT = SUBSTR(NOM_ALOJ, 1, 10)"));
                           }};
    TSchemaStep failing{v + 2, QStringLiteral("falla"), [](QSqlDatabase d, TSqlDialect) {
                            ExecPlain(d, QStringLiteral("INSERT INTO GN_PARSV (NOM_PARA, VAL_PARA) VALUES ('ESQUEMA', 'x')"));
                        }};
    QVector<TSchemaStep> steps = SchemaSteps();
    steps << addAndCopy << failing;
    EXPECT_THROW(UpgradeSchema(Db(), steps, v + 2), Exception);
    EXPECT_EQ(Version(), stored);
    EXPECT_TRUE(Columns() == before) << "the columns changed";
    EXPECT_EQ(Diff(Rows(before), rows), "");

    steps.removeLast();
    const TSchemaUpgrade u = UpgradeSchema(Db(), steps, v + 1);
    EXPECT_EQ(u.from, stored);
    EXPECT_EQ(u.to, v + 1);
    EXPECT_EQ(Version(), v + 1);
    EXPECT_EQ(Diff(Rows(before), rows), "");
    QSqlQuery q = Exec(Db().Trusted(), QStringLiteral("SELECT COUNT(*) FROM NM_RANHO WHERE NOM_CORT = SUBSTR(NOM_ALOJ, 1, 10)"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 3);
    if (!Pg()) {
        // The copy taken before the upgrade opens with the old version.
        ASSERT_FALSE(u.savedCopy.isEmpty());
        TDatabase copy(ParseDatabaseUrl(QStringLiteral("sqlite:") + u.savedCopy));
        EXPECT_EQ(StoredSchemaVersion(copy.Trusted()), stored);
    }
    // Nothing left to do the second time.
    EXPECT_FALSE(UpgradeSchema(Db(), steps, v + 1).Changed());
}

// A table or column the catalog has and the database lacks (a schema older
// than its recorded version says) is added, with its grants on PostgreSQL.
TEST_P(SchemaUpgradeTest, MissingCatalogTablesAndColumnsAreAdded) {
    Fill();
    ExecPlain(Db().Trusted(), QStringLiteral("DROP TABLE GN_NOTAS"));
    ExecPlain(Db().Trusted(), QStringLiteral("ALTER TABLE NM_RANHO DROP COLUMN VAL_ALOJ"));
    const auto before = Columns();
    const auto rows = Rows(before);
    const TSchemaUpgrade u = UpgradeSchema(Db());
    // (with the tables the first release did not have; the modules' tables
    // come after the server's own)
    EXPECT_EQ(u.added, (QStringList{QStringLiteral("GN_LLAMA"), QStringLiteral("GN_AUDSE"), QStringLiteral("GN_NOTAS"), QStringLiteral("NM_RANHO.VAL_ALOJ")}));
    EXPECT_EQ(Diff(Rows(before), rows), "");
    EXPECT_TRUE(Columns()[QStringLiteral("NM_RANHO")].size() == before[QStringLiteral("NM_RANHO")].size() + 1);
    Run(QStringLiteral("INSERT INTO GN_NOTAS (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_PROG, CLA_REGI, RMT_NOTA) "
                       "VALUES ('u', '2024-01-01 00:00:00', 'A', 1, 'P', 'k', 1)"));
    if (Pg()) {
        QSqlQuery q = Exec(Db().Trusted(), QStringLiteral("SELECT has_table_privilege('zuldar_lector', 'gn_notas', 'SELECT'), "
                                                          "(SELECT relrowsecurity FROM pg_class WHERE relname = 'gn_notas')"));
        ASSERT_TRUE(q.next());
        EXPECT_TRUE(q.value(0).toBool());
        EXPECT_TRUE(q.value(1).toBool());
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, SchemaUpgradeTest, ::testing::Values("sqlite", "pg"),
                         [](const auto& info) { return info.param; });

// ---------------------------------------------------------------- backups

TEST(Backup, PostgreSqlIsLeftToPgDump) {
    TestCoreApp();
    QTemporaryDir dir;
    try {
        BackupSqliteDatabase(QStringLiteral("postgresql://zuldar@127.0.0.1/zuldar"), dir.filePath(QStringLiteral("c.db")));
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("pg_dump")));
    }
    EXPECT_THROW(BackupSqliteDatabase(QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("falta.db")),
                                      dir.filePath(QStringLiteral("c.db"))),
                 Exception);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("falta.db"))));
}

TEST(ServerProcess, SecretsFromFilesNeverReachTheProcessListOrTheLog) {
    TestCoreApp();
    QTemporaryDir dir;
    const QString secret = QStringLiteral("clave-archivo-7Hq");
    const QString secretFile = WriteFile(dir, QStringLiteral("clave-demo"), secret.toUtf8() + "\n", Private);
    const QString conf = WriteFile(dir, QStringLiteral("zuldar-server.conf"),
                                   QStringLiteral("[server]\n# the demo set on a new file\ndb = sqlite:%1\ndemo = sí\n"
                                                  "demo-password-file = %2\nlisten = 127.0.0.1:0\n")
                                       .arg(dir.filePath(QStringLiteral("z.db")), secretFile)
                                       .toUtf8(),
                                   Public);
    TServerProcess server;
    const int port = server.Launch({QStringLiteral("--config"), conf});
    ASSERT_GT(port, 0) << server.Output().toStdString();
    QProcess& p = server.Process();
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(p.processId()));
    ASSERT_TRUE(cmdline.open(QIODevice::ReadOnly));
    EXPECT_FALSE(cmdline.readAll().contains(secret.toUtf8()));

    auto transport = MakeHttpTransport(QStringLiteral("127.0.0.1:%1").arg(port));
    TRpcResponse login = transport->Call(TRpcRequest{QStringLiteral("IniciarSesion"), QString(), {QStringLiteral("admin"), secret}});
    ASSERT_TRUE(login.Ok()) << login.error->message.toStdString();
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(10000));
    const QByteArray log = server.Output().toUtf8();
    EXPECT_TRUE(log.contains("demo-password=(oculta)")) << log.toStdString();
    EXPECT_FALSE(log.contains(secret.toUtf8())) << log.toStdString();
}

// Copies taken while the server runs and another connection keeps writing
// pairs of rows in one transaction each: every copy opens in sqlite3, passes
// its integrity check and holds whole pairs only.
TEST(ServerProcess, OnlineBackupDuringWritesGivesWholeCopies) {
    TestCoreApp();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("z.db"));
    TTestServer server(QStringLiteral("clave-copia"), QStringLiteral("sqlite:") + file);
    ASSERT_TRUE(server.Listening()) << server.Output().toStdString();

    std::atomic<bool> stop{false};
    std::atomic<int> pairs{0};
    std::thread writer([&] {
        TDatabase db(ParseDatabaseUrl(QStringLiteral("sqlite:") + file));
        try {
            for (int i = 1; !stop; ++i) {
                TTransaction tx(db.Trusted());
                for (int half = 0; half < 2; ++half)
                    Exec(db.Trusted(), QStringLiteral("INSERT INTO GN_NOTAS (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_PROG, "
                                                      "CLA_REGI, RMT_NOTA, TXT_NOTA) VALUES ('admin', '2024-01-01 00:00:00', "
                                                      "'A', 1, 'ZNmRanho', ?, ?, ?)"),
                         {QStringLiteral("par %1").arg(i), half, QString(2000, QLatin1Char('x'))});
                tx.Commit();
                ++pairs;
            }
        } catch (const Exception& e) {
            ADD_FAILURE() << e.Message().toStdString();
        }
    });
    auto sqlite = [](const QString& path, const char* sql) {
        QProcess q;
        q.start(QStringLiteral("sqlite3"), {QStringLiteral("-readonly"), path, QString::fromLatin1(sql)});
        q.waitForFinished(30000);
        return QString::fromUtf8(q.readAllStandardOutput()).trimmed();
    };
    auto transport = MakeHttpTransport(server.Address());
    for (int copyNo = 0; copyNo < 3; ++copyNo) {
        while (pairs < 20 * (copyNo + 1)) QThread::msleep(5);
        // The server keeps writing too: a session per log-in.
        EXPECT_TRUE(transport->Call(TRpcRequest{QStringLiteral("IniciarSesion"), QString(),
                                                {QStringLiteral("admin"), QStringLiteral("clave-copia")}})
                        .Ok());
        const QString copy = dir.filePath(QStringLiteral("copia.db"));
        TServerProcess backupVerb;
        backupVerb.Start({QStringLiteral("--db"), QStringLiteral("sqlite:") + file, QStringLiteral("--backup"), copy});
        QProcess& backup = backupVerb.Process();
        ASSERT_TRUE(backup.waitForFinished(60000));
        ASSERT_EQ(backup.exitCode(), 0) << backup.readAllStandardError().toStdString();
        EXPECT_EQ(QFile::permissions(copy) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
        EXPECT_FALSE(QFile::exists(copy + QStringLiteral("-wal")));
        EXPECT_EQ(sqlite(copy, "PRAGMA integrity_check"), QStringLiteral("ok"));
        const int rows = sqlite(copy, "SELECT COUNT(*) FROM GN_NOTAS").toInt();
        EXPECT_GE(rows, 40 * (copyNo + 1));
        EXPECT_EQ(rows % 2, 0);
        EXPECT_EQ(sqlite(copy, "SELECT COUNT(*) FROM GN_SESIO").toInt(), copyNo + 1);
        EXPECT_EQ(sqlite(copy, "SELECT VAL_PARA FROM GN_PARSV WHERE NOM_PARA = 'ESQUEMA'"), QString::number(SchemaVersion()));
    }
    stop = true;
    writer.join();
    server.Process().terminate();
    EXPECT_TRUE(server.Process().waitForFinished(10000));
}
int FreePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// A PostgreSQL cluster of the test's own, on a socket in a temporary
// folder: the server's roles belong to the whole cluster, and the shared
// test cluster has them already.
class TOwnCluster {
public:
    TOwnCluster() {
        QStringList bins;
        for (const QString& v : QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (QFileInfo::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(v))) bins << v;
        std::sort(bins.begin(), bins.end(), [](const QString& a, const QString& b) { return a.toDouble() < b.toDouble(); });
        if (bins.isEmpty() || !m_dir.isValid()) return;
        m_bin = QStringLiteral("/usr/lib/postgresql/%1/bin/").arg(bins.last());
        // The cluster's files belong to postgres when the tests run as root.
        if (geteuid() == 0 && QProcess::execute(QStringLiteral("chown"), {QStringLiteral("postgres:postgres"), m_dir.path()}) != 0) return;
        const QString socketOptions = QStringLiteral("-p 5432 -k %1 -c listen_addresses='' -c fsync=off -c max_connections=100")
                                          .arg(m_dir.path());
        m_started = Run(QStringLiteral("initdb"), {QStringLiteral("-D"), Data(), QStringLiteral("-U"), QStringLiteral("postgres"),
                                                   QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                                                   QStringLiteral("--locale=C.UTF-8")}) &&
                    Run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), Data(), QStringLiteral("-l"), m_dir.filePath(QStringLiteral("log")),
                                                   QStringLiteral("-w"), QStringLiteral("-o"), socketOptions, QStringLiteral("start")});
    }
    ~TOwnCluster() {
        if (m_started) Run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), Data(), QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("stop")});
    }
    bool Available() const { return !m_bin.isEmpty(); }
    bool Started() const { return m_started; }
    QString Uri(const QString& database) const {
        return QStringLiteral("postgresql://postgres@localhost:5432/%1?host=%2").arg(database, m_dir.path());
    }
    bool Psql(const QString& database, const QStringList& args) const {
        QProcess p;
        p.start(QStringLiteral("psql"), QStringList{QStringLiteral("-qX"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), Uri(database)} + args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QString Scalar(const QString& database, const QString& sql) const {
        QProcess p;
        p.start(QStringLiteral("psql"), {QStringLiteral("-qXtA"), Uri(database), QStringLiteral("-c"), sql});
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

private:
    QString Data() const { return m_dir.filePath(QStringLiteral("data")); }
    bool Run(const QString& tool, const QStringList& args) const {
        QProcess p;
        if (geteuid() == 0) p.start(QStringLiteral("runuser"), QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), m_bin + tool} + args);
        else p.start(m_bin + tool, args);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QTemporaryDir m_dir;
    QString m_bin;
    bool m_started = false;
};

// Servers that create or upgrade their schemas at the same moment on
// databases of one cluster all start: the roles they share are created once.
TEST(ServerProcess, ServersCreatingOrUpgradingSchemasAtOnceOnOneClusterAllStart) {
    if (TTestPostgres::ClusterUri().isEmpty()) GTEST_SKIP() << "ZULDAR_TEST_PG no está definido";
    TestCoreApp();
    TOwnCluster cluster;
    if (!cluster.Available()) GTEST_SKIP() << "no están los programas del servidor PostgreSQL";
    ASSERT_TRUE(cluster.Started());
    const int servers = 4;
    auto startTogether = [&](const QString& prefix) {
        std::vector<std::unique_ptr<TServerProcess>> processes;
        for (int i = 0; i < servers; ++i) {
            QProcessEnvironment env = ServerEnvironment();
            env.insert(QStringLiteral("ZULDAR_DB"), cluster.Uri(prefix + QString::number(i)));
            env.insert(QStringLiteral("ZULDAR_LOG_REQUESTS"), QStringLiteral("no"));
            processes.push_back(std::make_unique<TServerProcess>());
            processes.back()->Start({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")}, env);
        }
        for (int i = 0; i < servers; ++i) {
            EXPECT_GT(processes[i]->WaitListening(), 0) << prefix.toStdString() << i << ": " << processes[i]->Output().toStdString();
            EXPECT_EQ(cluster.Scalar(prefix + QString::number(i), QStringLiteral("SELECT VAL_PARA FROM GN_PARSV WHERE NOM_PARA = 'ESQUEMA'")),
                      QString::number(SchemaVersion()));
        }
        for (auto& p : processes) p->Stop();
    };
    // New databases: each server creates every role, none is there yet.
    for (int i = 0; i < servers; ++i) ASSERT_TRUE(cluster.Psql(QStringLiteral("postgres"), {QStringLiteral("-c"), QStringLiteral("CREATE DATABASE nueva%1").arg(i)}));
    startTogether(QStringLiteral("nueva"));
    EXPECT_EQ(cluster.Scalar(QStringLiteral("postgres"), QStringLiteral("SELECT COUNT(*) FROM pg_roles WHERE rolname LIKE 'zuldar%'")),
              QStringLiteral("3"));
    // Databases of the first release, which had no batch role: each upgrade creates it.
    for (int i = 0; i < servers; ++i)
        ASSERT_TRUE(cluster.Psql(QStringLiteral("postgres"), {QStringLiteral("-c"), QStringLiteral("DROP DATABASE nueva%1").arg(i)}));
    ASSERT_TRUE(cluster.Psql(QStringLiteral("postgres"), {QStringLiteral("-c"), QStringLiteral("DROP ROLE zuldar_proceso")}));
    const QString dump = qEnvironmentVariable("ZULDAR_SOURCE_DIR") + QStringLiteral("/server/tests/esquemas/esquema-1.pg.sql");
    for (int i = 0; i < servers; ++i) {
        ASSERT_TRUE(cluster.Psql(QStringLiteral("postgres"), {QStringLiteral("-c"), QStringLiteral("CREATE DATABASE primera%1").arg(i)}));
        ASSERT_TRUE(cluster.Psql(QStringLiteral("primera%1").arg(i), {QStringLiteral("-f"), dump}));
    }
    startTogether(QStringLiteral("primera"));
    EXPECT_EQ(cluster.Scalar(QStringLiteral("postgres"), QStringLiteral("SELECT COUNT(*) FROM pg_roles WHERE rolname = 'zuldar_proceso'")),
              QStringLiteral("1"));
}

// Two instances on one PostgreSQL database behind HAProxy with the example
// configuration: a session opened through the balancer works on either
// instance, and stopping one while a client keeps writing loses no change
// and fails no call.
TEST(ServerProcess, TwoInstancesBehindHaproxyShareSessionsAndSurviveAStop) {
    if (TTestPostgres::ClusterUri().isEmpty()) GTEST_SKIP() << "ZULDAR_TEST_PG no está definido";
    const QString haproxy = QStandardPaths::findExecutable(QStringLiteral("haproxy"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    if (haproxy.isEmpty()) GTEST_SKIP() << "haproxy no está instalado";
    TestCoreApp();
    TTestPostgres pg(QStringLiteral("zuldar_dos"));
    ASSERT_TRUE(pg.Created());

    QTemporaryDir dir;
    QProcessEnvironment env = ServerEnvironment();
    env.insert(QStringLiteral("ZULDAR_DB"), pg.Uri());
    env.insert(QStringLiteral("ZULDAR_DEMO_PASSWORD"), QStringLiteral("clave-dos"));
    env.insert(QStringLiteral("ZULDAR_LOG_REQUESTS"), QStringLiteral("no"));
    const int ports[2] = {FreePort(), FreePort()};
    TServerProcess instances[2];
    for (int i = 0; i < 2; ++i) {
        QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(ports[i])};
        if (i == 0) args << QStringLiteral("--demo");   // the first one loads it; the second finds it
        ASSERT_EQ(instances[i].Launch(args, env), ports[i]) << instances[i].Output().toStdString();
    }

    QFile example(qEnvironmentVariable("ZULDAR_SOURCE_DIR") + QStringLiteral("/packaging/haproxy/haproxy.cfg"));
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    const int front = FreePort();
    QString cfg = QString::fromUtf8(example.readAll());
    cfg.replace(QStringLiteral("127.0.0.1:8213"), QStringLiteral("127.0.0.1:%1").arg(front));
    cfg.replace(QStringLiteral("127.0.0.1:8221"), QStringLiteral("127.0.0.1:%1").arg(ports[0]));
    cfg.replace(QStringLiteral("127.0.0.1:8222"), QStringLiteral("127.0.0.1:%1").arg(ports[1]));
    const QString cfgFile = WriteFile(dir, QStringLiteral("haproxy.cfg"),
                                      "global\n    maxconn 200\n\n" + cfg.toUtf8(), Private);
    QProcess balancer;
    balancer.setProcessChannelMode(QProcess::MergedChannels);
    balancer.start(haproxy, {QStringLiteral("-db"), QStringLiteral("-f"), cfgFile});
    ASSERT_TRUE(balancer.waitForStarted());
    auto via = [](int port) { return MakeHttpTransport(QStringLiteral("127.0.0.1:%1").arg(port)); };
    auto balanced = via(front);
    TRpcResponse login;
    for (int attempt = 0; attempt < 50; ++attempt) {
        try {
            login = balanced->Call(TRpcRequest{QStringLiteral("IniciarSesion"), QString(), {QStringLiteral("admin"), QStringLiteral("clave-dos")}});
            break;
        } catch (const Exception&) {
            QThread::msleep(100);   // the balancer is still starting
        }
    }
    ASSERT_TRUE(login.Ok()) << balancer.readAll().toStdString();
    const QString token = login.result.toString();
    const QCborArray start =
        server_requests::ProgramLoginArgs<QCborArray>(token, QStringLiteral("admin"), {.clientAddress = QStringLiteral("127.0.0.1")});
    // The session opened through the balancer, on each instance directly.
    for (int port : ports) {
        auto direct = via(port);
        EXPECT_EQ(direct->Call(TRpcRequest{QStringLiteral("ProgramLogin"), token, start}).result.toInteger(), 0);
        EXPECT_TRUE(direct->Call(TRpcRequest{QStringLiteral("AsignaEmpresa"), token, AssignCompanyArgs<QCborArray>(1)}).Ok());
    }

    // A client inserting lines one call each while the first instance stops.
    const QString detail = QStringLiteral("SELECT ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_RANG, SEC_RANG, TIP_CIUD, VAL_ALOJ "
                                          "FROM NM_RANHO WHERE COD_EMPR = :P_COD_EMPR AND COD_RANG = :P_COD_RANG");
    int applied = 0;
    QStringList failures;
    const int calls = 120;
    for (int i = 0; i < calls; ++i) {
        if (i == calls / 3) instances[0].Process().terminate();   // SIGTERM mid-run, calls keep coming
        QCborMap row{{QStringLiteral("ACT_USUA"), QStringLiteral("admin")}, {QStringLiteral("ACT_HORA"), QCborValue(QDateTime::currentDateTime())},
                     {QStringLiteral("ACT_ESTA"), QStringLiteral("A")}, {QStringLiteral("COD_EMPR"), 1}, {QStringLiteral("COD_RANG"), 4},
                     {QStringLiteral("SEC_RANG"), 1000 + i}, {QStringLiteral("TIP_CIUD"), QStringLiteral("P")}, {QStringLiteral("VAL_ALOJ"), 10.0 + i}};
        try {
            TRpcResponse r = balanced->Call(
                TRpcRequest{QStringLiteral("AS_ApplyUpdates"), token,
                            server_requests::ApplyUpdatesArgs(QStringLiteral("DtsPNmRanhoDet"), detail, QCborArray{server_requests::InsertChange(row)})});
            if (r.Ok() && r.result.toMap().value(QStringLiteral("applied")).toInteger() == 1) ++applied;
            else failures << QStringLiteral("%1: %2").arg(i).arg(r.error ? r.error->message : QStringLiteral("no aplicado"));
        } catch (const Exception& e) {
            failures << QStringLiteral("%1: %2").arg(i).arg(e.Message());
        }
    }
    EXPECT_TRUE(instances[0].Process().waitForFinished(10000));
    EXPECT_EQ(failures, QStringList());
    EXPECT_EQ(applied, calls);
    // Every applied change is in the database, read through the survivor.
    auto survivor = via(ports[1]);
    TRpcResponse rows = survivor->Call(
        TRpcRequest{QStringLiteral("AS_GetRecords"), token,
                    server_requests::GetRecordsArgs(QStringLiteral("DtsPNmRanhoDet"), detail + QStringLiteral(" AND SEC_RANG >= 1000"),
                                                    QCborMap{{QStringLiteral("P_COD_EMPR"), 1}, {QStringLiteral("P_COD_RANG"), 4}})});
    ASSERT_TRUE(rows.Ok()) << rows.error->message.toStdString();
    EXPECT_EQ(rows.result.toMap().value(QStringLiteral("rows")).toArray().size(), applied);

    balancer.terminate();
    balancer.waitForFinished(5000);
    instances[1].Stop();
}


// SIGTERM while a call runs: its answer arrives, new connections are
// refused meanwhile, then the process exits.
TEST(ServerProcess, ATermSignalLetsTheCallInFlightAnswerThenExits) {
    TestCoreApp();
    QTemporaryDir dir;
    QProcessEnvironment env = ServerEnvironment();
    env.insert(QStringLiteral("ZULDAR_DEMO_PASSWORD"), QStringLiteral("clave-fin"));
    TServerProcess launcher;
    const int port = launcher.Launch({QStringLiteral("--db"), QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("z.db")),
                                      QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--demo"),
                                      QStringLiteral("--statement-timeout-seconds"), QStringLiteral("1")},
                                     env);
    ASSERT_GT(port, 0) << launcher.Output().toStdString();
    QProcess& server = launcher.Process();
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    auto client = MakeHttpTransport(address);
    const TRpcResponse login = client->Call(TRpcRequest{QStringLiteral("IniciarSesion"), QString(), {QStringLiteral("admin"), QStringLiteral("clave-fin")}});
    ASSERT_TRUE(login.Ok());
    // A statement that runs into its one-second limit.
    const QString cross = QStringLiteral("SELECT COUNT(*) FROM GN_DIVIP A, GN_DIVIP B, GN_DIVIP C, GN_DIVIP D");
    std::atomic<bool> answered{false};
    QString message;
    std::thread call([&] {
        try {
            const TRpcResponse r = client->Call(TRpcRequest{QStringLiteral("AS_GetRecords"), login.result.toString(),
                                                            {QStringLiteral("DtsPTemporal"), cross, QCborMap()}});
            message = r.error ? r.error->message : QStringLiteral("sin error");
            answered = true;
        } catch (const Exception& e) {
            message = e.Message();
        }
    });
    QThread::msleep(300);
    server.terminate();
    QThread::msleep(200);
    QTcpSocket late;
    late.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    EXPECT_FALSE(late.waitForConnected(1000));
    call.join();
    EXPECT_TRUE(answered) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("tiempo máximo"))) << message.toStdString();
    ASSERT_TRUE(server.waitForFinished(10000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
    EXPECT_TRUE(server.readAllStandardError().contains("detenido"));
}

}  // namespace
