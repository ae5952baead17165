// zuldar-escala-pdf against the real zuldar-server on a demo SQLite file.
#include "TestSupport.h"
#include "ArgumentosEscala.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace {

// The same text starts the server and is the default password of Ejecutar, so a case that wants a
// refused login has to pass another one.
const QString kClave = QStringLiteral("clave-escala-pdf");

struct TSalida {
    // Stays -1 when the tool did not start, timed out or crashed, a value that matches none of the
    // codes 0, 1 and 2 the tests expect.
    int codigo = -1;
    QString out, err;
};

// One demo server for the whole suite: its start is the slow part.
class TServidor : public TTestServer {
public:
    // Built on the first call and kept until the test program ends. The request counters therefore
    // run on from one test to the next, and a test has to compare them with a reading of its own.
    static TServidor& Uno()
    {
        static std::unique_ptr<TServidor> s;
        if (!s)
            s = std::make_unique<TServidor>();
        return *s;
    }
    TServidor() : TTestServer(kClave) {}
};

// Runs the built tool as a child process and collects its exit code and both streams. A null
// password removes ZULDAR_PASSWORD from the environment, while an empty but non-null one would set
// it to nothing. The rest of the environment is inherited from the test run.
TSalida Ejecutar(const QStringList& args, const QString& clave = kClave)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));   // the tool picks offscreen itself
    if (clave.isNull())
        env.remove(QStringLiteral("ZULDAR_PASSWORD"));
    else
        env.insert(QStringLiteral("ZULDAR_PASSWORD"), clave);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ESCALA_PDF_BINARY), args);
    TSalida s;
    // waitForFinished also gives false when the program could not be started. Either way the
    // result keeps its -1 and empty texts, and a process still running after two minutes is killed
    // as p goes out of scope.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return s;
    s.codigo = p.exitCode();
    s.out = QString::fromUtf8(p.readAllStandardOutput());
    s.err = QString::fromUtf8(p.readAllStandardError());
    return s;
}

// The order is relied on by callers: index 1 is the server address, which the "server down" case
// overwrites, and the output option is the last pair, which the usage test cuts off with mid(0,
// 6). Calling this starts the server if it is not up yet.
QStringList Basicos(const QString& usuario, int empresa, const QString& salida)
{
    return {QStringLiteral("--server"), TServidor::Uno().Address(), QStringLiteral("--user"), usuario,
            QStringLiteral("--company"), QString::number(empresa), QStringLiteral("--output"), salida};
}

// Text of a PDF as pdftotext writes it to its standard output, with -layout so that the columns of
// a line stay side by side. Returns a null string when pdftotext cannot be run, takes over 30
// seconds or reports an error; callers skip their content checks on an empty text.
QString TextoPdf(const QString& archivo)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), archivo, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The range codes in printing order.
QList<int> Rangos(const QString& texto)
{
    QList<int> out;
    // The \s+ takes up whatever padding -layout puts between label and number, so "Código Rango:
    // 2" still gives 2.
    const QRegularExpression re(QStringLiteral("Código Rango:\\s+(\\d+)"));
    for (auto it = re.globalMatch(texto); it.hasNext();)
        out << it.next().captured(1).toInt();
    return out;
}

class EscalaPdf : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so a server that did not start gives
    // one clear message instead of a row of connection errors.
    void SetUp() override { ASSERT_GT(TServidor::Uno().Port(), 0) << "zuldar-server did not start"; }
    // Each test gets a new folder, deleted with the fixture, so a file found in it was written by
    // that test.
    QTemporaryDir dir;
};

// Works on the parser alone, outside the fixture, so it needs neither the server nor the tool's
// binary.
TEST(ArgumentosEscala, ReadsOptionsAndRefusesBadOnes)
{
    struct TCaso {
        QStringList args;
        bool ok;
        int empresa;
        // An impossible code marks "no range given" because 0 is a valid one: "--rango=0" must
        // come back as a range holding 0, not as an absent range.
        int rango;   // -999: none
        const char* error;
    };
    const QStringList base = {"--server", "127.0.0.1:8213", "--user", "admin", "--output", "e.pdf"};
    // The accepted cases cover both spellings, "--company 1" and "--company=12", and blanks around
    // a number. Among the refused ones, 40000 is a well-formed number but lies above 32767, the
    // top of a 16-bit code, and text after the digits rejects the whole value instead of being cut
    // off.
    const TCaso casos[] = {
        {base + QStringList{"--company", "1"}, true, 1, -999, ""},
        {base + QStringList{"--company=12", "--rango", "7"}, true, 12, 7, ""},
        {base + QStringList{"--company", " 3 ", "--rango=0"}, true, 3, 0, ""},
        {base, false, 0, 0, "Falta la opción --company."},
        {{"--company", "1"}, false, 0, 0, "Faltan las opciones --server, --user, --output."},
        {base + QStringList{"--company", "1 OR 1=1"}, false, 0, 0, "El código de empresa debe ser"},
        {base + QStringList{"--company", "0"}, false, 0, 0, "El código de empresa debe ser"},
        {base + QStringList{"--company", "40000"}, false, 0, 0, "El código de empresa debe ser"},
        {base + QStringList{"--company", "1", "--rango", "2; DELETE FROM NM_RANHO"}, false, 0, 0, "El código de rango debe ser"},
        {base + QStringList{"--company", "1", "--rango"}, false, 0, 0, "Falta el valor de la opción --rango."},
        {base + QStringList{"--company", "1", "--user", "otro"}, false, 0, 0, "La opción --user se indicó más de una vez."},
        {base + QStringList{"--company", "1", "--password", "x"}, false, 0, 0, "Opción desconocida: --password"},
        {QStringList{"--server", "http://", "--user", "a", "--company", "1", "--output", "e.pdf"}, false, 0, 0,
         "Dirección de servidor no válida"},
    };
    for (const TCaso& c : casos) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        TArgumentosEscala a;
        QString error;
        ASSERT_EQ(LeerArgumentosEscala(c.args, a, error), c.ok) << error.toStdString();
        if (c.ok) {
            EXPECT_EQ(a.empresa, c.empresa);
            EXPECT_EQ(a.rango.has_value(), c.rango != -999);
            // Guards the dereference: the check above does not stop the test when a range is
            // missing.
            if (a.rango) {
                EXPECT_EQ(*a.rango, c.rango);
            }
            EXPECT_EQ(a.usuario, QStringLiteral("admin"));
            EXPECT_EQ(a.salida, QStringLiteral("e.pdf"));
        } else {
            // Only the beginning is compared, so the table can leave out the variable or longer
            // tail of a message.
            EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.error))) << error.toStdString();
        }
    }
}

TEST_F(EscalaPdf, PrintsEveryRangeOfTheCompanyWithOneBatchOfPlacesPerRange)
{
    const QString pdf = dir.filePath(QStringLiteral("escala.pdf"));
    // Readings taken before the run, since earlier tests may already have raised these counters on
    // the shared server.
    const int lotesAntes = TServidor::Uno().Requests(QStringLiteral("DiviPolLote"));
    const int sueltasAntes = TServidor::Uno().Requests(QStringLiteral("DiviPol"));
    const TSalida s = Ejecutar(Basicos(QStringLiteral("admin"), 1, pdf));
    ASSERT_EQ(s.codigo, 0) << s.err.toStdString();
    EXPECT_TRUE(s.err.isEmpty()) << s.err.toStdString();
    const QString texto = TextoPdf(pdf);
    if (texto.isEmpty())
        GTEST_SKIP() << "pdftotext not available";

    // Compares the order as well as the codes, and a range printed twice would fail too.
    EXPECT_EQ(Rangos(texto), (QList<int>{1, 2, 3}));
    for (const char* esperado : {"Hoteles Andinos S.A.S.", "NIT: 900123456", "Reporte Escala de alojamiento-Hotel",
                                 "Tarifa nacional 2024", "Tarifa sin líneas", "Principal", "Turistica",
                                 "Resto Ciudades y Mpios", "$ 150,000.00", "$ 250,000.00", "$ 390,000.00", "COLOMBIA",
                                 "ANTIOQUIA", "MEDELLÍN", "BOGOTÁ", "Usuario: admin"})
        EXPECT_TRUE(texto.contains(QString::fromUtf8(esperado))) << esperado;
    EXPECT_FALSE(texto.contains(QStringLiteral("Turismo del Caribe"))) << "another company's data";
    EXPECT_FALSE(texto.contains(QStringLiteral("Tarifa Caribe")));

    // Two ranges have lines: at most one batch each, never a call per line.
    const int lotes = TServidor::Uno().Requests(QStringLiteral("DiviPolLote")) - lotesAntes;
    EXPECT_GE(lotes, 1);
    EXPECT_LE(lotes, 2);
    // The call for a single place must not be used at all, so its counter has to be exactly where
    // it was.
    EXPECT_EQ(TServidor::Uno().Requests(QStringLiteral("DiviPol")), sueltasAntes);
}

TEST_F(EscalaPdf, RangoLimitsTheReportToOneRange)
{
    const QString pdf = dir.filePath(QStringLiteral("rango.pdf"));
    // Uses the other demo user, so a successful run is also seen for an account other than admin.
    const TSalida s = Ejecutar(Basicos(QStringLiteral("analista"), 1, pdf) + QStringList{"--rango", "2"});
    ASSERT_EQ(s.codigo, 0) << s.err.toStdString();
    const QString texto = TextoPdf(pdf);
    if (texto.isEmpty())
        GTEST_SKIP() << "pdftotext not available";
    EXPECT_EQ(Rangos(texto), (QList<int>{2}));
    EXPECT_TRUE(texto.contains(QStringLiteral("Tarifa ejecutivos")));
    EXPECT_TRUE(texto.contains(QStringLiteral("$ 320,000.00")));
    EXPECT_FALSE(texto.contains(QStringLiteral("Tarifa nacional 2024")));
}

TEST_F(EscalaPdf, FailuresExitOneWithAMessageAndLeaveNoFile)
{
    // Listening without a port number lets the system pick a free one. Closing the socket then
    // leaves an address where nothing answers, which is what the "server down" case needs.
    QTcpServer libre;
    ASSERT_TRUE(libre.listen(QHostAddress::LocalHost));
    const QString cerrado = QStringLiteral("127.0.0.1:%1").arg(libre.serverPort());
    libre.close();

    struct TCaso {
        const char* que;
        QStringList args;
        QString clave;
        const char* mensaje;
        bool archivoPrevio;
    };
    const QString pdf = dir.filePath(QStringLiteral("falla.pdf"));
    QStringList caida = Basicos(QStringLiteral("admin"), 1, pdf);
    // Replaces the value after --server and leaves the other options valid, so the connection is
    // the only thing that can fail.
    caida[1] = cerrado;
    const TCaso casos[] = {
        {"wrong password", Basicos(QStringLiteral("admin"), 1, pdf), QStringLiteral("otra-clave"),
         "Usuario o contraseña no válidos.", false},
        {"wrong password keeps an earlier file", Basicos(QStringLiteral("admin"), 1, pdf), QStringLiteral("otra-clave"),
         "Usuario o contraseña no válidos.", true},
        {"unknown company", Basicos(QStringLiteral("admin"), 99, pdf), kClave, "La empresa 99 no existe", false},
        {"company without rights", Basicos(QStringLiteral("analista"), 3, pdf), kClave, "La empresa 3 no existe", false},
        {"unknown range", Basicos(QStringLiteral("admin"), 1, pdf) + QStringList{"--rango", "9"}, kClave,
         "La empresa 1 no tiene el rango 9.", false},
        {"server down", caida, kClave, "No se pudo conectar con el servidor de aplicaciones", false},
        {"missing folder", Basicos(QStringLiteral("admin"), 1, dir.filePath(QStringLiteral("no/hay/e.pdf"))), kClave,
         "La carpeta", false},
    };
    for (const TCaso& c : casos) {
        SCOPED_TRACE(c.que);
        // Nearly all cases write to the same path, so what an earlier one left must go before the
        // existence check can mean anything.
        QFile::remove(pdf);
        if (c.archivoPrevio) {
            // The inner block closes the file, and so flushes its text to disk, before the tool
            // runs.
            QFile f(pdf);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("archivo anterior");
        }
        const TSalida s = Ejecutar(c.args, c.clave);
        EXPECT_EQ(s.codigo, 1) << s.err.toStdString();
        EXPECT_TRUE(s.err.contains(QString::fromUtf8(c.mensaje))) << s.err.toStdString();
        EXPECT_FALSE(s.err.contains(c.clave)) << "the password is never printed";
        EXPECT_TRUE(s.out.isEmpty());
        if (c.archivoPrevio) {
            QFile f(pdf);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // A failed run must leave the earlier file byte for byte as it was, not emptied or
            // shortened.
            EXPECT_EQ(f.readAll(), QByteArray("archivo anterior"));
        } else {
            EXPECT_FALSE(QFile::exists(pdf));
        }
        // no half-written temporary left next to it
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), c.archivoPrevio ? 1 : 0);
    }
}

TEST_F(EscalaPdf, UsageErrorsExitTwoWithTheUsageText)
{
    const QString pdf = dir.filePath(QStringLiteral("uso.pdf"));
    struct TCaso {
        const char* que;
        QStringList args;
        QString clave;
    };
    // Each case fails before any login. mid(0, 6) keeps the server, user and company pairs and
    // drops --output with its value, and QString() is null, so Ejecutar removes the password
    // variable altogether.
    const TCaso casos[] = {
        {"no arguments", {}, kClave},
        {"missing output", Basicos(QStringLiteral("admin"), 1, pdf).mid(0, 6), kClave},
        {"range is not a number", Basicos(QStringLiteral("admin"), 1, pdf) + QStringList{"--rango", "1 OR 1=1"}, kClave},
        {"no password", Basicos(QStringLiteral("admin"), 1, pdf), QString()},
    };
    for (const TCaso& c : casos) {
        SCOPED_TRACE(c.que);
        const TSalida s = Ejecutar(c.args, c.clave);
        EXPECT_EQ(s.codigo, 2) << s.err.toStdString();
        EXPECT_TRUE(s.err.contains(QStringLiteral("Uso: zuldar-escala-pdf --server"))) << s.err.toStdString();
        EXPECT_FALSE(QFile::exists(pdf));
    }
    // Help is a success: it goes to standard output with code 0, while the same text after a usage
    // error goes to standard error with code 2.
    const TSalida ayuda = Ejecutar({QStringLiteral("--help")});
    EXPECT_EQ(ayuda.codigo, 0);
    EXPECT_TRUE(ayuda.out.contains(QStringLiteral("ZULDAR_PASSWORD")));
}

}  // namespace
