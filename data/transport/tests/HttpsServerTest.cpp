// The clients over HTTPS against the real zuldar-server: one server per
// certificate of a throw-away authority that make-test-pki.sh makes with
// openssl when the suite starts (good, through an intermediate, expired,
// wrong host, self-signed).
#include "FrmLogin.h"
#include "MenuSession.h"
#include "SDCOMConnection.h"
#include "Transport.h"
#include "Dialogs.h"
#include "ScriptedDialogs.h"
#include "Exceptions.h"
#include "ServerCalls.h"
#include "ServerProcess.h"
#include "TestSupport.h"
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdlib>
#include <map>
#include <memory>

namespace {

// Given to the servers through ZULDAR_DEMO_PASSWORD and typed by the clients at log-in, so both
// sides must take it from here.
const QString kClave = QStringLiteral("clave-https");
// Each name is at once the stem of a .pem and a .key file in the temporary directory, the name of
// the server's database and the key in both maps. A new entry therefore needs the script to make
// its two files.
const char* const kServidores[] = {"bueno", "cadena", "vencido", "otro-host", "autofirmado"};

// The authority's files and one demo server per certificate, for the whole suite.
class TPki {
public:
    // The first call runs the constructor, which makes the certificates and starts the servers;
    // later calls return the same object. It is never deleted, so the handler registered with
    // atexit can still use it.
    static TPki& Una()
    {
        static TPki* p = new TPki;   // the servers stop at exit
        return *p;
    }

    QString Archivo(const QString& nombre) const { return m_dir.filePath(nombre); }
    // at() throws for a name whose server never reported a port. SetUp checks the error text
    // first, so test bodies run only when the map is full.
    int Puerto(const char* certificado) const { return m_puertos.at(certificado); }
    QString Direccion(const char* certificado) const
    {
        return QStringLiteral("https://127.0.0.1:%1").arg(Puerto(certificado));
    }
    // A constructor cannot return a failure, so the reason is left here; empty means that the
    // servers in kServidores are listening.
    QString error;

private:
    TPki()
    {
        // The script has to finish before any server starts, since the servers are given its files
        // on their command lines. It writes into the directory passed as its argument.
        QProcess pki;
        pki.start(QStringLiteral("bash"), {QStringLiteral(MAKE_TEST_PKI), m_dir.path()});
        if (!pki.waitForFinished(30000) || pki.exitCode() != 0) {
            error = QStringLiteral("make-test-pki.sh: ") + QString::fromUtf8(pki.readAllStandardError());
            return;
        }
        QProcessEnvironment env = ServerEnvironment();
        env.insert(QStringLiteral("ZULDAR_DEMO_PASSWORD"), kClave);
        // Started together: each makes its demo database.
        for (const char* c : kServidores) {
            auto* p = new TServerProcess;
            // Standard error joins standard output in one stream, so neither is left out when the
            // output is read.
            p->Process().setProcessChannelMode(QProcess::MergedChannels);
            const QString nombre = QString::fromLatin1(c);
            // Port 0 lets the system pick a free port for each server, so they collide neither
            // with one another nor with other programs. The port chosen comes back from
            // WaitListening.
            p->Start({QStringLiteral("--db"), QStringLiteral("sqlite:") + m_dir.filePath(nombre + QStringLiteral(".db")),
                      QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--demo"),
                      QStringLiteral("--cert"), Archivo(nombre + QStringLiteral(".pem")), QStringLiteral("--key"),
                      Archivo(nombre + QStringLiteral(".key"))},
                     env);
            m_procesos[c] = p;
        }
        // Waiting in a second loop lets the servers prepare their databases side by side, so the
        // total wait is near that of the slowest and not the sum.
        for (const char* c : kServidores) {
            // A result of 0 counts as not started: nothing is stored, and the lookup that follows
            // turns the gap into the error text with that server's output.
            if (const int puerto = m_procesos[c]->WaitListening())
                m_puertos[c] = puerto;
            if (!m_puertos.count(c)) {
                error = QStringLiteral("zuldar-server (%1) did not start: %2").arg(QString::fromLatin1(c),
                                                                                   m_procesos[c]->Output());
                return;
            }
        }
        // Servers are stopped before the directory goes, because their databases live in it. The
        // lambda captures nothing, as atexit takes a plain function pointer, and so reaches the
        // object through Una().
        std::atexit([] {
            for (auto& [c, p] : Una().m_procesos) p->Stop();
            Una().m_dir.remove();
        });
    }

    // Its destructor would delete the directory, but the owning object is never destroyed; the
    // exit handler calls remove() instead.
    QTemporaryDir m_dir;
    std::map<std::string, TServerProcess*> m_procesos;   // never deleted: stopped at exit
    std::map<std::string, int> m_puertos;
};

// The environment a client sees: no configured authorities and a system
// store without the test authority, unless a case says otherwise.
class TEntorno {
public:
    // These variables belong to the whole process, so the object must exist before the client
    // connects and stay in scope until it has finished. An empty caFile unsets ZULDAR_CA_FILE.
    TEntorno(const QString& caFile, const QString& systemFile)
    {
        Poner("ZULDAR_CA_FILE", caFile);
        // OpenSSL's default store reads its file from here.
        Poner("SSL_CERT_FILE", systemFile.isEmpty() ? QStringLiteral("/nonexistent") : systemFile);
        // Pointing to a missing directory keeps the authorities installed on the machine out of
        // the test. Unsetting the variable would bring back OpenSSL's built-in path and make
        // results depend on the computer.
        Poner("SSL_CERT_DIR", QStringLiteral("/nonexistent"));
    }
    // A null string marks a variable that was not set before, so it is unset again and not left
    // behind as an empty one.
    ~TEntorno()
    {
        for (const auto& [k, v] : m_antes)
            v.isNull() ? qunsetenv(k.c_str()) : qputenv(k.c_str(), v.toUtf8());
    }

private:
    // The old value is saved before the change. Set each variable once per object: a second call
    // for the same name would save the test's own value as the one to restore.
    void Poner(const char* k, const QString& v)
    {
        m_antes[k] = qEnvironmentVariableIsSet(k) ? qEnvironmentVariable(k) : QString();
        v.isEmpty() ? qunsetenv(k) : qputenv(k, v.toUtf8());
    }
    std::map<std::string, QString> m_antes;
};

// Logs in as the demo administrator; the session token, or the failure's message.
QString IniciarSesion(const QString& direccion, const TTransportOptions& opciones = {})
{
    // The three outcomes stay apart in the returned text: "token:" for a log-in, "server error: "
    // for a refusal answered by the server, and the bare exception message when the call itself
    // fails. The certificate tests compare that last one whole.
    try {
        auto t = MakeHttpTransport(direccion, opciones);
        TRpcRequest r;
        r.call = QStringLiteral("IniciarSesion");
        r.args = LoginArgs<QCborArray>(QStringLiteral("admin"), kClave);
        const TRpcResponse res = t->Call(r);
        if (!res.Ok())
            return QStringLiteral("server error: ") + res.error->message;
        return QStringLiteral("token:") + res.result.toString();
    } catch (const Exception& e) {
        return e.Message();
    }
}

// The script makes the certificates anew on each run, so the expected expiry date is read from the
// file. For "notAfter=2024-07-01 12:00:00Z" the part after '=' is cut to 19 characters, which
// drops the Z, and the result is "01/07/2024 12:00 UTC".
QString Fecha(const QString& pem)
{
    QProcess p;
    p.start(QStringLiteral("openssl"), {QStringLiteral("x509"), QStringLiteral("-in"), pem, QStringLiteral("-noout"),
                                        QStringLiteral("-enddate"), QStringLiteral("-dateopt"), QStringLiteral("iso_8601")});
    p.waitForFinished(10000);
    // notAfter=2024-07-01 12:00:00Z
    const QString iso = QString::fromUtf8(p.readAllStandardOutput()).trimmed().section(QLatin1Char('='), 1);
    QDateTime t = QDateTime::fromString(iso.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // This marks the parsed time as UTC without moving the clock. The "UTC" in the result is
    // quoted text in the format, not derived from this setting.
    t.setTimeSpec(Qt::UTC);
    return t.toString(QStringLiteral("dd/MM/yyyy HH:mm 'UTC'"));
}

// Shared by the tests below. The first SetUp to run pays for making the certificates and starting
// the servers; a fatal assertion there skips the test body when the set-up failed.
class Https : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TPki::Una().error.isEmpty()) << TPki::Una().error.toStdString(); }
    static QString Ca() { return TPki::Una().Archivo(QStringLiteral("ca.pem")); }
    static QString Prefijo(const char* c)
    {
        return QStringLiteral("No se pudo conectar con el servidor de aplicaciones %1: ").arg(TPki::Una().Direccion(c));
    }
};

} // namespace

// Each row picks a server, up to three sources of authorities and a host, then expects either a
// log-in or one exact message. Comparing the whole text also fixes the advice given to the user,
// not just the refusal.
TEST_F(Https, EachCertificateIsTrustedOrRefusedWithItsReason)
{
    TPki& pki = TPki::Una();
    const QString otraCa = pki.Archivo(QStringLiteral("otra-ca.pem"));
    // Only the first half of the message. The second depends on the configuration: with no
    // authorities file it tells how to install one, and with a file configured it names that file.
    const QString desconocida = QStringLiteral("el certificado del servidor lo emitió una autoridad de certificación "
                                               "desconocida; ");
    const QString instalar = QStringLiteral("instale la autoridad en este equipo (/usr/local/share/ca-certificates y "
                                            "update-ca-certificates) o indique su archivo en ZULDAR_CA_FILE");
    struct TCaso {
        const char* nombre;
        const char* servidor;
        QString caOption, caEnv, system;   // the option, ZULDAR_CA_FILE, the system's store
        QString host;                      // empty: 127.0.0.1
        QString esperado;                  // after the prefix; empty: logged in
    };
    // Values follow the field order of TCaso. In "the CA file replaces the system store" the right
    // authority is in the system store and another in ZULDAR_CA_FILE; the refusal expected there
    // shows that the two are not merged.
    const TCaso casos[] = {
        {"CA file option", "bueno", Ca(), {}, {}, {}, {}},
        {"ZULDAR_CA_FILE", "bueno", {}, Ca(), {}, {}, {}},
        {"system store", "bueno", {}, {}, Ca(), {}, {}},
        {"name instead of address", "bueno", Ca(), {}, {}, QStringLiteral("localhost"), {}},
        {"the server sends its intermediate authority", "cadena", {}, Ca(), {}, {}, {}},
        {"unknown authority", "bueno", {}, {}, {}, {}, desconocida + instalar},
        {"the CA file replaces the system store", "bueno", {}, otraCa, Ca(), {},
         desconocida + QStringLiteral("el archivo de autoridades configurado es ") + otraCa},
        {"expired", "vencido", Ca(), {}, {}, {},
         QStringLiteral("el certificado del servidor venció el %1; hay que renovarlo en el servidor (o corregir la "
                        "fecha de este equipo)")
             .arg(Fecha(pki.Archivo(QStringLiteral("vencido.pem"))))},
        {"wrong host", "otro-host", Ca(), {}, {}, {},
         QStringLiteral("el certificado del servidor es para otro-servidor.invalid, no para 127.0.0.1; revise la "
                        "dirección del servidor")},
        {"wrong host by name", "otro-host", Ca(), {}, {}, QStringLiteral("localhost"),
         QStringLiteral("el certificado del servidor es para otro-servidor.invalid, no para localhost; revise la "
                        "dirección del servidor")},
        {"self-signed", "autofirmado", {}, {}, {}, {},
         QStringLiteral("el certificado del servidor es autofirmado y no es de confianza; ") + instalar},
        {"self-signed with the authority configured", "autofirmado", Ca(), {}, {}, {},
         QStringLiteral("el certificado del servidor es autofirmado y no es de confianza; el archivo de autoridades "
                        "configurado es ") + Ca()},
    };
    for (const TCaso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Built anew for each row and destroyed at the end of the pass, so one row's variables do
        // not reach the next.
        TEntorno entorno(c.caEnv, c.system);
        TTransportOptions o;
        o.caCertFile = c.caOption;
        const QString host = c.host.isEmpty() ? QStringLiteral("127.0.0.1") : c.host;
        const QString direccion = QStringLiteral("https://%1:%2").arg(host).arg(pki.Puerto(c.servidor));
        const QString r = IniciarSesion(direccion, o);
        if (c.esperado.isEmpty()) {
            // "token:" is six characters long, so a size above 6 means that the token itself is
            // not empty.
            EXPECT_TRUE(r.startsWith(QStringLiteral("token:")) && r.size() > 6) << r.toStdString();
        } else {
            EXPECT_EQ(r, QStringLiteral("No se pudo conectar con el servidor de aplicaciones %1: ").arg(direccion) +
                             c.esperado);
        }
    }
}

// The server used has a good certificate, which leaves the authorities file as the reason for the
// failure. One file exists without holding a certificate and the other does not exist, and each
// has its own message.
TEST_F(Https, ABadCaFileIsRefusedBeforeConnecting)
{
    QTemporaryDir dir;
    const QString basura = dir.filePath(QStringLiteral("basura.pem"));
    QFile f(basura);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("esto no es un certificado\n");
    // Closing writes the buffered text to disk; the client opens the file by its path afterwards.
    f.close();
    const QString falta = dir.filePath(QStringLiteral("no-existe.pem"));
    const char* s = "bueno";
    TEntorno entorno({}, {});
    for (const auto& [archivo, razon] :
         {std::pair{basura, QStringLiteral("el archivo de autoridades de certificación %1 no tiene certificados "
                                           "válidos (PEM)").arg(basura)},
          std::pair{falta, QStringLiteral("no se puede leer el archivo de autoridades de certificación %1").arg(falta)}}) {
        TTransportOptions o;
        o.caCertFile = archivo;
        EXPECT_EQ(IniciarSesion(TPki::Una().Direccion(s), o), Prefijo(s) + razon);
    }
}

// The menu's log-in window shows the reason as it is.
TEST_F(Https, TheLogInWindowShowsTheCertificateReason)
{
    TestApp();
    // The authority goes in through the environment, as the test hands the window no transport
    // options.
    TEntorno entorno(Ca(), {});
    const struct {
        const char* servidor;
        QString razon;
    } casos[] = {
        {"otro-host", QStringLiteral("el certificado del servidor es para otro-servidor.invalid, no para 127.0.0.1; "
                                     "revise la dirección del servidor")},
        {"autofirmado", QStringLiteral("el certificado del servidor es autofirmado y no es de confianza; el archivo de "
                                       "autoridades configurado es ") + Ca()},
    };
    for (const auto& c : casos) {
        // A new recorder for each server, so the count of dialogs checked below starts from zero.
        TScopedScriptedDialogs dialogs;
        TMenuSession session;
        TFrmLogin login(session);
        // The controls are found by object name. findChild returns null for a name that no longer
        // matches, so renaming one in the form means changing it here too.
        login.findChild<QComboBox*>(QStringLiteral("cmbProtocolo"))->setCurrentText(QStringLiteral("HTTPS"));
        login.findChild<QLineEdit*>(QStringLiteral("edtServidor"))
            ->setText(QStringLiteral("127.0.0.1:%1").arg(TPki::Una().Puerto(c.servidor)));
        login.findChild<QLineEdit*>(QStringLiteral("edtUsuario"))->setText(QStringLiteral("admin"));
        login.findChild<QLineEdit*>(QStringLiteral("edtClave"))->setText(kClave);
        // The checks that follow need the attempt to be over when click() returns, as no event
        // loop is run in between.
        login.findChild<QPushButton*>(QStringLiteral("btnIngresar"))->click();
        EXPECT_FALSE(session.LoggedIn());
        // Fatal because the next line reads the first element. Exactly one dialog also means that
        // the failure is not reported twice.
        ASSERT_EQ(dialogs.calls.size(), 1);
        EXPECT_EQ(dialogs.calls[0].kind, TDialogKind::Error);
        EXPECT_EQ(dialogs.LastText(), Prefijo(c.servidor) + c.razon);
    }
    // And the good one logs in through the same window.
    TScopedScriptedDialogs dialogs;
    TMenuSession session;
    TFrmLogin login(session);
    // Fills in protocol, server and user; the password is put in its own field on the next line.
    login.SetValues(QStringLiteral("HTTPS"), QStringLiteral("127.0.0.1:%1").arg(TPki::Una().Puerto("bueno")),
                    QStringLiteral("admin"));
    login.findChild<QLineEdit*>(QStringLiteral("edtClave"))->setText(kClave);
    EXPECT_TRUE(login.TryLogIn()) << dialogs.LastText().toStdString();
    EXPECT_TRUE(session.LoggedIn());
}

// The module reaches the server through the bridge's Set_Appserver.
TEST_F(Https, TheModulesConnectionChecksTheCertificateToo)
{
    // The right authority is configured for both servers, so what sets the second apart is its
    // expired certificate.
    TEntorno entorno(Ca(), {});
    for (const char* s : {"bueno", "vencido"}) {
        SCOPED_TRACE(s);
        SDCOMConnection c;
        c.SetObjectProgID(QStringLiteral("Puente"));
        c.SetConnected(true);
        QVariantList a{QStringLiteral("HTTPS"), QStringLiteral("127.0.0.1:%1").arg(TPki::Una().Puerto(s))};
        // Outside the try on purpose: giving the address must not fail even for the expired
        // server, and the refusal is expected from the log-in call that follows.
        c.AppServer().Call(QStringLiteral("Set_Appserver"), a);
        QVariantList login = LoginArgs<QVariantList>(QStringLiteral("admin"), kClave);
        // Wrapped to compare the text; == on two char pointers would compare addresses.
        if (QLatin1String(s) == QLatin1String("bueno")) {
            EXPECT_FALSE(c.AppServer().Call(QStringLiteral("IniciarSesion"), login).toString().isEmpty());
            continue;
        }
        try {
            c.AppServer().Call(QStringLiteral("IniciarSesion"), login);
            ADD_FAILURE() << "an expired certificate must be refused";
        } catch (const Exception& e) {
            // Only the start is compared, since the expiry date comes next and changes with each
            // run.
            EXPECT_TRUE(e.Message().startsWith(Prefijo(s) + QStringLiteral("el certificado del servidor venció el ")))
                << e.what();
        }
    }
}

// The command-line tools: the message on standard error, exit code 1.
TEST_F(Https, TheToolsOverHttps)
{
    QTemporaryDir dir;
    // Runs a tool with an environment of its own, where TEntorno would change this process's. It
    // starts from the system's variables so that things such as PATH remain, hides the machine's
    // authorities, and sets ZULDAR_CA_FILE only when one is given. Returns the exit code and
    // standard error.
    auto correr = [&](const char* programa, const QStringList& args, const QString& ca) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZULDAR_PASSWORD"), kClave);
        env.insert(QStringLiteral("SSL_CERT_FILE"), QStringLiteral("/nonexistent"));
        env.insert(QStringLiteral("SSL_CERT_DIR"), QStringLiteral("/nonexistent"));
        env.remove(QStringLiteral("ZULDAR_CA_FILE"));
        if (!ca.isEmpty())
            env.insert(QStringLiteral("ZULDAR_CA_FILE"), ca);
        // Without these two the tool has to work with no display and no platform chosen for it, as
        // on a plain server.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p.setProcessEnvironment(env);
        p.start(QString::fromUtf8(programa), args);
        p.waitForFinished(120000);
        return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardError())};
    };
    const QString pdf = dir.filePath(QStringLiteral("escala.pdf"));
    auto escala = [&](const char* s) {
        return QStringList{QStringLiteral("--server"), TPki::Una().Direccion(s), QStringLiteral("--user"),
                           QStringLiteral("admin"), QStringLiteral("--company"), QStringLiteral("1"),
                           QStringLiteral("--output"), pdf};
    };
    auto [codigo, err] = correr(ESCALA_PDF_BINARY, escala("bueno"), Ca());
    // Fatal, because the rest reads the file that this run should have written.
    ASSERT_EQ(codigo, 0) << err.toStdString();
    QProcess texto;
    // The final "-" sends the text to standard output, where the next check looks for a label of
    // the report; an empty or broken PDF would not have it.
    texto.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(texto.waitForFinished(30000));
    EXPECT_TRUE(QString::fromUtf8(texto.readAllStandardOutput()).contains(QStringLiteral("Código Rango:")));

    // The same path is used again, so the good run's file must go first or the check that the
    // refused run left nothing would find it.
    QFile::remove(pdf);
    std::tie(codigo, err) = correr(ESCALA_PDF_BINARY, escala("bueno"), {});
    EXPECT_EQ(codigo, 1);
    EXPECT_TRUE(err.contains(Prefijo("bueno") + QStringLiteral("el certificado del servidor lo emitió una autoridad "
                                                               "de certificación desconocida")))
        << err.toStdString();
    EXPECT_FALSE(QFile::exists(pdf));

    // Here the authority is the right one and the host is wrong, so a second tool is tested with a
    // different reason. The refused run must leave no output file either.
    const QString xlsx = dir.filePath(QStringLiteral("escala.xlsx"));
    std::tie(codigo, err) = correr(EXPORTAR_BINARY,
                                   {QStringLiteral("--server"), TPki::Una().Direccion("otro-host"),
                                    QStringLiteral("--user"), QStringLiteral("admin"), QStringLiteral("--company"),
                                    QStringLiteral("1"), QStringLiteral("--program"), QStringLiteral("ZNmRanho"),
                                    QStringLiteral("--format"), QStringLiteral("xlsx"), QStringLiteral("--output"), xlsx},
                                   Ca());
    EXPECT_EQ(codigo, 1);
    EXPECT_TRUE(err.contains(Prefijo("otro-host") + QStringLiteral("el certificado del servidor es para "
                                                                   "otro-servidor.invalid, no para 127.0.0.1")))
        << err.toStdString();
    EXPECT_FALSE(QFile::exists(xlsx));
}
