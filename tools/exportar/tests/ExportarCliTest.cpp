// zuldar-exportar against a real zuldar-server on demo data: SQLite, and
// PostgreSQL when ZULDAR_TEST_PG names a cluster.
#include "LecturaArchivos.h"
#include "ServidorHerramientas.h"
#include "TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <memory>

namespace {

QString Clave() { return TServidorHerramientas::kClave; }

// The SQLite demo server of the suite, started once and stopped after the
// last test.
std::unique_ptr<TServidorHerramientas> g_sqlite;

// Started on first use and then shared by the Cli tests and the sqlite runs of Filtros. A change
// one test makes to the data is therefore seen by the tests that run after it, whatever their
// order.
TServidorHerramientas& ServidorSqlite() {
    if (!g_sqlite) g_sqlite = std::make_unique<TServidorHerramientas>(QStringLiteral("sqlite"), QStringLiteral("analista"), 1, true);
    return *g_sqlite;
}

// Stops the shared server while the test program is still running normally, instead of leaving it
// to the destruction of static objects after main. With no server started, the reset does nothing.
class TFinServidor : public ::testing::Environment {
public:
    void TearDown() override { g_sqlite.reset(); }
};
// GoogleTest takes ownership of the environment, so it is not deleted here. Keeping the returned
// pointer in a constant makes the registration run during static initialisation, before the tests
// start.
const ::testing::Environment* const g_fin = ::testing::AddGlobalTestEnvironment(new TFinServidor);

QString Direccion() { return ServidorSqlite().Servidor(); }

// The code starts at -1, which the program never returns itself: its own codes are 0, 1 and 2.
struct TCorrida {
    int codigo = -1;
    QString err;
};

// Runs the built program as a child process and waits up to a minute. The password travels in the
// child's environment. An empty one removes the variable altogether, so a value inherited from the
// shell that runs the tests cannot slip in.
TCorrida Correr(const QStringList& args, const QString& clave = Clave()) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZULDAR_PASSWORD"), clave);
    if (clave.isEmpty()) env.remove(QStringLiteral("ZULDAR_PASSWORD"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZULDAR_EXPORTAR_BINARY), args);
    p.waitForFinished(60000);
    // The program writes its messages as UTF-8 whatever the locale, so they are decoded the same
    // way here.
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
}

// A complete and valid command line for company 1. Tests append further options to it, so each
// refusal comes from what they add or from the one value they change.
QStringList Argumentos(const QString& servidor, const char* usuario, const char* formato, const QString& salida) {
    return {QStringLiteral("--server"), servidor, QStringLiteral("--user"), QString::fromLatin1(usuario),
            QStringLiteral("--company"), QStringLiteral("1"), QStringLiteral("--program"), QStringLiteral("ZNmRanho"),
            QStringLiteral("--format"), QString::fromLatin1(formato), QStringLiteral("--output"), salida};
}

class Cli : public ::testing::Test {
protected:
    QStringList Base(const char* usuario, const char* formato, const QString& salida) {
        return Argumentos(Direccion(), usuario, formato, salida);
    }
    QTemporaryDir dir;
};

TEST_F(Cli, CadaFormatoEscritoYLeido) {
    // Stops here when the server has no address, instead of letting every run below fail for the
    // same cause.
    ASSERT_FALSE(Direccion().isEmpty());
    const QString xlsx = dir.filePath(QStringLiteral("escala.xlsx"));
    TCorrida r = Correr(Base("analista", "xlsx", xlsx));
    ASSERT_EQ(r.codigo, 0) << r.err.toStdString();
    const QVector<THojaLeida> hojas = LeerLibro(xlsx);
    ASSERT_EQ(hojas.size(), 1);
    // One row of titles and the three ranges of company 1, so data rows start at index 1.
    ASSERT_EQ(hojas[0].filas.size(), 4);
    QStringList titulos;
    for (const TCeldaLeida& c : hojas[0].filas[0]) titulos << c.texto;
    // A clerk: no audit columns, no hidden ones.
    EXPECT_EQ(titulos, (QStringList{QStringLiteral("Empresa"), QStringLiteral("Código Rango"), QStringLiteral("Secuencial Rango"),
                                    QStringLiteral("Nombre Rango"), QStringLiteral("Valor Inicial"), QStringLiteral("Fecha Inicial"),
                                    QStringLiteral("Fecha Final"), QStringLiteral("Nombre Empresa")}));
    EXPECT_EQ(hojas[0].filas[1].value(3).texto, QStringLiteral("Tarifa nacional 2024"));
    EXPECT_EQ(hojas[0].filas[1].value(4).texto, QStringLiteral("150,000.00"));
    // The date must arrive as a typed cell with an ISO value, not as text. The amount above is
    // compared by its displayed text, with the screen's thousands separator and two decimals.
    EXPECT_EQ(hojas[0].filas[1].value(5).tipo, QStringLiteral("date"));
    EXPECT_EQ(hojas[0].filas[1].value(5).valor, QStringLiteral("2024-01-01"));
    EXPECT_EQ(hojas[0].filas[1].value(7).texto, QStringLiteral("Hoteles Andinos S.A.S."));

    const QString base = dir.filePath(QStringLiteral("escala.sqlite"));
    // The auditor may export ACT_USUA, which the clerk is refused with code 1 in CodigosDeSalida.
    // The lower-case cod_rang shows that column names are matched without regard to case; the
    // table still has COD_RANG.
    r = Correr(Base("auditor", "sqlite", base) + QStringList{QStringLiteral("--campos"), QStringLiteral("cod_rang,ACT_USUA,FEC_INIC")});
    ASSERT_EQ(r.codigo, 0) << r.err.toStdString();
    EXPECT_EQ(ConsultaSqlite(base, QStringLiteral("SELECT COD_RANG, ACT_USUA, FEC_INIC FROM NM_RANHO ORDER BY COD_RANG")),
              (QStringList{"1|admin|2024-01-01 00:00:00", "2|admin|2024-01-01 00:00:00", "3|admin|2024-01-01 00:00:00"}));

    const QString texto = dir.filePath(QStringLiteral("escala.txt"));
    r = Correr(Base("analista", "txt", texto) + QStringList{QStringLiteral("--campos"), QStringLiteral("COD_RANG,NOM_ALOJ")});
    ASSERT_EQ(r.codigo, 0) << r.err.toStdString();
    QFile f(texto);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The text format has no title line, puts a tab between columns and ends each row, the last
    // one too, with CR LF. Comparing raw bytes also fixes the encoding as UTF-8.
    EXPECT_EQ(f.readAll(), QStringLiteral("1\tTarifa nacional 2024\r\n2\tTarifa ejecutivos\r\n3\tTarifa sin líneas\r\n").toUtf8());

    const QString xml = dir.filePath(QStringLiteral("escala.xml"));
    r = Correr(Base("analista", "xml", xml));
    ASSERT_EQ(r.codigo, 0) << r.err.toStdString();
    EXPECT_EQ(ErroresXml(xml), QString());
    QFile x(xml);
    ASSERT_TRUE(x.open(QIODevice::ReadOnly));
    const QByteArray contenido = x.readAll();
    EXPECT_TRUE(contenido.contains("NOM_ALOJ=\"Tarifa ejecutivos\""));
    // The metadata of the screen's packet: widths and required columns.
    EXPECT_TRUE(contenido.contains("<FIELD attrname=\"COD_RANG\" fieldtype=\"i2\" required=\"true\"/>"));
    EXPECT_TRUE(contenido.contains("<FIELD attrname=\"NOM_ALOJ\" fieldtype=\"string\" WIDTH=\"60\"/>"));
    // No --campos was given, so this is the default set of columns for a clerk, which must leave
    // the audit ones out here as it does in the workbook.
    EXPECT_FALSE(contenido.contains("ACT_USUA"));
}

TEST_F(Cli, CodigosDeSalida) {
    ASSERT_FALSE(Direccion().isEmpty());
    const QString salida = dir.filePath(QStringLiteral("x.xlsx"));
    // One refused run: its arguments, its password, the exit code and a piece of the message that
    // must appear on stderr. Cases with code 2 stop in main before Exportar is called; those with
    // code 1 are raised inside it. A null password stands for the variable not being set.
    struct Caso { QStringList args; QString clave; int codigo; const char* mensaje; };
    const Caso casos[] = {
        {{QStringLiteral("--server"), QStringLiteral("x")}, Clave(), 2, "Falta la opción --user."},
        {Base("analista", "pdf", salida), Clave(), 2, "Formato desconocido"},
        {Base("analista", "xlsx", salida), QString(), 2, "ZULDAR_PASSWORD"},
        {Base("analista", "xlsx", salida) + QStringList{QStringLiteral("--desde"), QStringLiteral("01/01/2024")}, Clave(), 2, "--desde y --hasta"},
        {Base("analista", "xlsx", salida) + QStringList{QStringLiteral("--consulta"), QStringLiteral("a.zqb"), QStringLiteral("--desde"),
                                                        QStringLiteral("01/01/2024"), QStringLiteral("--hasta"), QStringLiteral("02/01/2024")},
         Clave(), 2, "no ambas"},
        {Base("analista", "xlsx", salida) + QStringList{QStringLiteral("--desde"), QStringLiteral("31/02/2024"), QStringLiteral("--hasta"),
                                                        QStringLiteral("01/03/2024")},
         Clave(), 2, "Formato de Fecha no válido en --desde: \"31/02/2024\""},
        {Base("analista", "xlsx", salida) + QStringList{QStringLiteral("--desde"), QStringLiteral("02/01/2024"), QStringLiteral("--hasta"),
                                                        QStringLiteral("01/01/2024")},
         Clave(), 2, "Fechas de Auditoria inconsistentes: La fecha inicial no puede ser mayor a la final"},
        {Base("analista", "xlsx", salida) + QStringList{QStringLiteral("--consulta"), dir.filePath(QStringLiteral("falta.zqb"))},
         Clave(), 1, "No se puede leer la consulta guardada"},
        {Base("analista", "xlsx", salida), QStringLiteral("mala"), 1, "contraseña"},
        {Base("analista", "xlsx", salida) + QStringList{QStringLiteral("--campos"), QStringLiteral("ACT_USUA")}, Clave(), 1, "ACT_USUA"},
        {Base("analista", "xlsx", dir.filePath(QStringLiteral("no/x.xlsx"))), Clave(), 1, "La carpeta"},
    };
    for (const Caso& c : casos) {
        const TCorrida r = Correr(c.args, c.clave);
        EXPECT_EQ(r.codigo, c.codigo) << c.mensaje << " | " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.mensaje))) << r.err.toStdString();
    }
    // None of the cases may leave anything behind. The whole folder is listed, hidden files
    // included, so that a partly written file under another name would be noticed as well as the
    // output itself.
    EXPECT_FALSE(QFile::exists(salida));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

// The saved queries and the audit filter, as the screen's tools apply them,
// on both engines.
class Filtros : public ::testing::TestWithParam<std::string> {
protected:
    // Picks the engine of this run. SQLite uses the shared server; any other engine gets a server
    // owned by the fixture, and the test is skipped with its reason when that one cannot be used.
    // TearDown still runs after a skip, with servidor null, which it only compares.
    void SetUp() override {
        const QString motor = QString::fromStdString(GetParam());
        if (motor == QLatin1String("sqlite")) {
            servidor = &ServidorSqlite();
        } else {
            propio = std::make_unique<TServidorHerramientas>(motor, QStringLiteral("analista"), 1, true);
            if (!propio->Motivo().isEmpty()) GTEST_SKIP() << propio->Motivo().toStdString();
            servidor = propio.get();
        }
        // Each range of company 1 last changed on its own day; company 2's
        // on the filtered day too (its company condition must keep it out).
        const char* cambios[][3] = {{"1", "1", "2024-03-11 08:00:00.000"}, {"1", "2", "2024-03-10 15:30:00.000"},
                                    {"1", "3", "2024-03-12 00:00:00.000"}, {"2", "1", "2024-03-10 10:00:00.000"}};
        // The times are chosen for the edges of the audit filter: range 3 changes exactly at
        // midnight, the first instant of 12 March, and range 2 in the afternoon of the 10th. Their
        // order in time, 2, 1, 3, differs from the order of their codes.
        for (const auto& c : cambios)
            servidor->Ejecutar(QStringLiteral("UPDATE NM_RANHO SET ACT_HORA = '%1' WHERE COD_EMPR = %2 AND COD_RANG = %3 AND SEC_RANG = 1")
                                   .arg(QString::fromLatin1(c[2]), QString::fromLatin1(c[0]), QString::fromLatin1(c[1])));
        // The doubled quote is SQL's escape, so the stored name is Tarifa O'Hara, which one of the
        // saved queries looks for.
        servidor->Ejecutar(QStringLiteral("UPDATE NM_RANHO SET NOM_ALOJ = 'Tarifa O''Hara' WHERE COD_EMPR = 1 AND COD_RANG = 3 AND SEC_RANG = 1"));
    }
    // The shared server outlives this test, and CadaFormatoEscritoYLeido expects range 3 under its
    // first name, so the name is put back. The fixture's own server needs no such care because it
    // goes away with the fixture.
    void TearDown() override {
        if (servidor == &ServidorSqlite())
            servidor->Ejecutar(QStringLiteral("UPDATE NM_RANHO SET NOM_ALOJ = 'Tarifa sin líneas' WHERE COD_EMPR = 1 AND COD_RANG = 3 AND SEC_RANG = 1"));
    }
    // The exported ranges, one "COD_RANG|ACT_HORA" per row, from the
    // database file through sqlite3; the run's error text when it fails.
    QStringList Rangos(const QStringList& filtro, TCorrida* corrida = nullptr) {
        // The counter also numbers the query files of Consulta, so no two calls in a test share a
        // name: the first saved query is q1.zqb and its export f2.sqlite.
        const QString base = dir.filePath(QStringLiteral("f%1.sqlite").arg(++numero));
        // The run is the auditor's because the columns asked for include ACT_HORA, an audit
        // column.
        const TCorrida r = Correr(Argumentos(servidor->Servidor(), "auditor", "sqlite", base) + filtro +
                                  QStringList{QStringLiteral("--campos"), QStringLiteral("COD_RANG,ACT_HORA")});
        if (corrida) *corrida = r;
        // A failed run must not leave a file. Its code and message come back as a single element,
        // so a test that expected rows fails showing the program's own error.
        if (r.codigo != 0) {
            EXPECT_FALSE(QFile::exists(base));
            return {QStringLiteral("código %1: %2").arg(r.codigo).arg(r.err.trimmed())};
        }
        // The rowid follows the order of insertion, so the rows come back in the order the program
        // exported them. Sorting by a column here would hide a wrong order.
        return ConsultaSqlite(base, QStringLiteral("SELECT COD_RANG, ACT_HORA FROM NM_RANHO ORDER BY rowid"));
    }
    // Writes the query text byte for byte, line ends included, so a case decides between LF and CR
    // LF. The file is closed before the run because the child process must find its content on
    // disk.
    QStringList Consulta(const char* texto) {
        const QString archivo = dir.filePath(QStringLiteral("q%1.zqb").arg(++numero));
        QFile f(archivo);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(texto);
        f.close();
        return Rangos({QStringLiteral("--consulta"), archivo});
    }
    // Both days are written dd/mm/yyyy, as the program expects them.
    QStringList Auditoria(const char* desde, const char* hasta) {
        return Rangos({QStringLiteral("--desde"), QString::fromLatin1(desde), QStringLiteral("--hasta"), QString::fromLatin1(hasta)});
    }
    TServidorHerramientas* servidor = nullptr;
    std::unique_ptr<TServidorHerramientas> propio;
    QTemporaryDir dir;
    int numero = 0;
};

TEST_P(Filtros, ConsultaGuardada) {
    const QString cuenta = QStringLiteral("SELECT COUNT(*) FROM NM_RANHO");
    // Counts the ranges of all companies. The same count is taken again after the refusals, one of
    // which carries a DELETE.
    const int filas = servidor->Valor(cuenta).toInt();
    struct Caso { const char* archivo; QStringList rangos; };
    // In the first case the column ends at the first equals sign, so VAL_INIC=>=150000 means
    // VAL_INIC >= 150000. Range 1 stands at exactly 150,000.00 and is kept. The name of range 3
    // also matches Tarifa%, so it is the amount that leaves it out. Descending order then puts
    // range 2 before range 1.
    const Caso casos[] = {
        // Text pattern, a free comparison, the file's order.
        {"[SQL]\r\nNOM_ALOJ=Tarifa%\r\nVAL_INIC=>=150000\r\n[ORDER]\r\nORDEN1=VAL_INIC   DESC\r\n",
         {"2|2024-03-10 15:30:00", "1|2024-03-11 08:00:00"}},
        // A quote in the value is the literal's own.
        {"[SQL]\nNOM_ALOJ=Tarifa O'Hara\n", {"3|2024-03-12 00:00:00"}},
        // An OR of the expression stays inside the company condition.
        {"[SQL]\nNOM_ALOJ=EXPR NOM_ALOJ = 'Tarifa Caribe' OR COD_RANG = 2\n", {"2|2024-03-10 15:30:00"}},
        // Two conditions on one column, both kept.
        {"[SQL]\nCOD_RANG=>1\nCOD_RANG=<3\n", {"2|2024-03-10 15:30:00"}},
        // No condition: the company's rows.
        {"[SQL]\n", {"1|2024-03-11 08:00:00", "2|2024-03-10 15:30:00", "3|2024-03-12 00:00:00"}},
    };
    // The lists are compared with their order, so this checks the sorting as well as the
    // conditions.
    for (const Caso& c : casos) EXPECT_EQ(Consulta(c.archivo), c.rangos) << c.archivo;

    // Refused as the screen refuses them: nothing is written.
    struct Rechazo { const char* archivo; const char* mensaje; };
    // Each text breaks a different rule: a number column with a word, a second statement, a
    // comment, an order that is more than a column and a direction, and a column that does not
    // exist.
    const Rechazo rechazos[] = {
        {"[SQL]\nVAL_INIC=abc\n", "La consulta guardada no es válida en la línea VAL_INIC=abc: el valor no es un número"},
        {"[SQL]\nNOM_ALOJ=EXPR 1=1; DELETE FROM NM_RANHO\n", "no se admite \";\""},
        {"[SQL]\nNOM_ALOJ=EXPR 1=1 -- \n", "no se admiten comentarios"},
        {"[ORDER]\nORDEN1=COD_RANG; DROP\n", "el orden debe ser una columna seguida de ASC o DESC"},
        {"[SQL]\nNO_EXISTE=1\n", "NO_EXISTE"},
    };
    for (const Rechazo& r : rechazos) {
        const QStringList salida = Consulta(r.archivo);
        // Rangos gives exactly one element for a failure. The assertion also keeps the index below
        // within bounds.
        ASSERT_EQ(salida.size(), 1) << r.archivo;
        EXPECT_TRUE(salida[0].startsWith(QStringLiteral("código 1: "))) << salida[0].toStdString();
        EXPECT_TRUE(salida[0].contains(QString::fromUtf8(r.mensaje))) << salida[0].toStdString();
    }
    EXPECT_EQ(servidor->Valor(cuenta).toInt(), filas);
}

TEST_P(Filtros, FechaDeAuditoria) {
    // From the start day at 00:00 to the end of the end day, by time of change.
    EXPECT_EQ(Auditoria("10/03/2024", "10/03/2024"), QStringList{"2|2024-03-10 15:30:00"});
    // Range 2 comes before range 1, so the rows follow the time of change and not the program's
    // usual order by COD_RANG. Range 3, changed at 00:00:00 on the 12th, is the first instant past
    // the end day and must stay out.
    EXPECT_EQ(Auditoria("10/03/2024", "11/03/2024"), (QStringList{"2|2024-03-10 15:30:00", "1|2024-03-11 08:00:00"}));
    EXPECT_EQ(Auditoria("11/03/2024", "12/03/2024"), (QStringList{"1|2024-03-11 08:00:00", "3|2024-03-12 00:00:00"}));
    // An empty period is a successful export with no rows. A failure would have returned one
    // element with its code, so the empty list tells the two apart.
    EXPECT_EQ(Auditoria("01/01/2020", "09/03/2024"), QStringList());
}

// The generator names each run after its engine, as in ConsultaGuardada/sqlite. Without a
// PostgreSQL cluster the pg runs appear as skipped, not failed.
INSTANTIATE_TEST_SUITE_P(Motores, Filtros, ::testing::Values("sqlite", "pg"),
                         [](const auto& i) { return i.param; });

} // namespace
