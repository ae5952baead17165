/*
 * Gives the tool tests a logged-in connection to a server and a direct way into the database
 * behind it. The constructor chooses SQLite or PostgreSQL, reaches the server in process or over
 * HTTP, and then opens a session, logs the program in and assigns the company, in that order.
 * Ejecutar and Valor go around the server through a Qt SQL connection of their own, so tests can
 * prepare and check data independently. The other helpers turn .xlsx and PDF files into text and
 * replace an external program with a script that records its arguments.
 */
#include "ServidorHerramientas.h"
#include "SDCOMConnection.h"
#include "ServerRequests.h"
#include "ServidorPrueba.h"
#include "TestSupport.h"
#include "Transport.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>
#include <stdexcept>

// Used both to start the server and to log in, so the two sides agree.
const QString TServidorHerramientas::kClave = QStringLiteral("clave-prueba");

namespace {

// Numbers the Qt SQL connections (herramientas_1, herramientas_2...), whose names are shared by
// the whole process.
int g_numero = 0;

std::runtime_error Falla(const QString& s) { return std::runtime_error(s.toStdString()); }

} // namespace

void AplicacionPruebas() {
    // The static initialiser does the set-up once per process, however many tests call this. The
    // folder is static too, so ZULDAR_HOME stays valid until the program ends.
    static const bool lista = [] {
        TestApp();
        static QTemporaryDir home;
        qputenv("ZULDAR_HOME", home.path().toUtf8());
        return true;
    }();
    (void)lista;
}

// Any engine name other than "pg" means SQLite; PostgreSQL goes over HTTP whatever porHttp says.
// Failures throw, with one exception: without a PostgreSQL cluster the reason is kept in m_motivo
// and the object is left without a session.
TServidorHerramientas::TServidorHerramientas(const QString& motor, const QString& usuario, int empresa, bool porHttp) {
    AplicacionPruebas();
    m_pg = motor == QLatin1String("pg");
    m_nombreConexion = QStringLiteral("herramientas_%1").arg(++g_numero);
    m_conexion = std::make_unique<SDCOMConnection>();
    if (!m_pg) {
        m_archivo = m_dir.filePath(QStringLiteral("zuldar.db"));
        if (porHttp) {
            Arrancar(QStringLiteral("sqlite:") + m_archivo);
        } else {
            const QString archivo = m_archivo;
            // Static because the registered function outlives this object. A later fixture
            // replaces the handler, and the function then hands out the newest one.
            static std::shared_ptr<IRpcHandler> servidor;
            static QString actual;
            servidor = CrearServidorPrueba(archivo, kClave);
            actual = archivo;
            RegisterLocalServer([](const QString&) { return servidor; });
            m_conexion->SetObjectGUID(QStringLiteral("{7B26D18C-7997-4934-8A98-2918F93AFC9F}"));
            m_conexion->SetConnected(true);
            QVariantList a{QStringLiteral("LOCAL"), archivo};
            m_conexion->AppServer().Call(QStringLiteral("Set_Appserver"), a);
        }
    } else {
        if (TTestPostgres::ClusterUri().isEmpty()) {
            m_motivo = QStringLiteral("ZULDAR_TEST_PG no está definido");
            return;
        }
        m_base = std::make_unique<TTestPostgres>(QStringLiteral("zuldar_h"));
        if (!m_base->Created()) throw Falla(QStringLiteral("psql: no se pudo crear la base ") + m_base->Name());
        Arrancar(m_base->Uri());
    }
    // The token must be on the connection before ProgramLogin, and the login must succeed before
    // the company is assigned.
    const QString token = NuevaSesion(usuario);
    m_conexion->SetSessionToken(token);
    QVariantList args = server_requests::ProgramLoginArgs<QVariantList>(
        token, usuario,
        {.company = empresa, .userType = QStringLiteral("C"), .protocol = m_servidor ? QStringLiteral("DCOM") : QStringLiteral("LOCAL"),
         .clientAddress = QStringLiteral("127.0.0.1")});
    // Zero is success. The call writes back into args, which is where the refusal's message is
    // read from.
    const int r = m_conexion->AppServer().Call(QStringLiteral("ProgramLogin"), args).toInt();
    if (r != 0) throw Falla(QStringLiteral("ProgramLogin %1: %2").arg(r).arg(args.value(call_args::Message).toString()));
    QVariantList e = AssignCompanyArgs<QVariantList>(empresa);
    m_conexion->AppServer().Call(QStringLiteral("AsignaEmpresa"), e);
}

// zuldar-server on the database, over HTTP on a free port of this machine.
void TServidorHerramientas::Arrancar(const QString& baseDatos) {
    m_servidor = std::make_unique<TTestServer>(kClave, baseDatos);
    if (!m_servidor->Listening()) throw Falla(QStringLiteral("zuldar-server: ") + m_servidor->Output());
    m_direccion = m_servidor->Address();
    m_conexion->SetComputerName(QStringLiteral("http://") + m_direccion);
    m_conexion->SetConnected(true);
}

// Opens another session for the user without touching the token already set on the connection.
QString TServidorHerramientas::NuevaSesion(const QString& usuario) {
    QVariantList login = LoginArgs<QVariantList>(usuario, kClave);
    const QString token = m_conexion->AppServer().Call(QStringLiteral("IniciarSesion"), login).toString();
    if (token.isEmpty()) throw Falla(QStringLiteral("sin sesión"));
    return token;
}

TServidorHerramientas::~TServidorHerramientas() {
    // The client goes while its server is still running.
    m_conexion.reset();
    // The handle sits in its own block because removeDatabase needs every QSqlDatabase copy gone;
    // otherwise Qt warns that the connection is still in use.
    if (QSqlDatabase::contains(m_nombreConexion)) {
        { QSqlDatabase db = QSqlDatabase::database(m_nombreConexion); db.close(); }
        QSqlDatabase::removeDatabase(m_nombreConexion);
    }
    // The server first: the database is dropped once nobody holds it.
    m_servidor.reset();
    m_base.reset();
}

// Opened on first use and then found again by name, so all direct queries of one object share a
// connection.
QSqlDatabase TServidorHerramientas::Base() {
    if (QSqlDatabase::contains(m_nombreConexion)) return QSqlDatabase::database(m_nombreConexion);
    QSqlDatabase db;
    if (m_pg) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_nombreConexion);
        const QUrl url(m_base->Uri());
        const QUrlQuery q(url);
        // A PostgreSQL URI may carry the host as a parameter, as with a socket directory, which
        // does not fit in the host part; the parameter wins.
        db.setHostName(q.hasQueryItem(QStringLiteral("host")) ? q.queryItemValue(QStringLiteral("host")) : url.host());
        db.setPort(url.port(5432));
        db.setUserName(url.userName());
        db.setPassword(url.password());
        db.setDatabaseName(m_base->Name());
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_nombreConexion);
        db.setDatabaseName(m_archivo);
    }
    if (!db.open()) throw Falla(db.lastError().text());
    return db;
}

void TServidorHerramientas::Ejecutar(const QString& sql, const QVariantList& valores) {
    QSqlQuery q(Base());
    // Without values unprepared: PostgreSQL prepares no schema change.
    if (valores.isEmpty()) {
        if (!q.exec(sql)) throw Falla(q.lastError().text() + QStringLiteral(" | ") + sql);
        return;
    }
    if (!q.prepare(sql)) throw Falla(q.lastError().text() + QStringLiteral(" | ") + sql);
    for (const QVariant& v : valores) q.addBindValue(v);
    if (!q.exec()) throw Falla(q.lastError().text() + QStringLiteral(" | ") + sql);
}

// First column of the first row, or an invalid QVariant when no row comes back. Values bind by
// position.
QVariant TServidorHerramientas::Valor(const QString& sql, const QVariantList& valores) {
    QSqlQuery q(Base());
    if (!q.prepare(sql)) throw Falla(q.lastError().text() + QStringLiteral(" | ") + sql);
    for (const QVariant& v : valores) q.addBindValue(v);
    if (!q.exec()) throw Falla(q.lastError().text() + QStringLiteral(" | ") + sql);
    return q.next() ? q.value(0) : QVariant();
}

QString XlsxComoCsv(const QString& archivo, QString* error) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty()) {
        if (error) *error = QStringLiteral("LibreOffice no está instalado");
        return QString();
    }
    // A profile of its own keeps the conversion apart from a LibreOffice already open for the same
    // user.
    QTemporaryDir salida, perfil;
    QProcess p;
    p.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + perfil.path(), QStringLiteral("--headless"),
                      QStringLiteral("--convert-to"), QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"),
                      QStringLiteral("--outdir"), salida.path(), archivo});
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        if (error) *error = QString::fromUtf8(p.readAllStandardError());
        return QString();
    }
    // The converter names its output after the input: adjunto.xlsx gives adjunto.csv. A zero exit
    // code does not prove the file was written, so opening it is checked as well.
    QFile f(QDir(salida.path()).filePath(QFileInfo(archivo).completeBaseName() + QStringLiteral(".csv")));
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("LibreOffice no escribió el CSV: ") + QString::fromUtf8(p.readAllStandardOutput());
        return QString();
    }
    return QString::fromUtf8(f.readAll());
}

// The "-" sends the text to standard output. If pdftotext is missing or fails, the result is
// simply empty.
QString TextoPdf(const QString& archivo) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {archivo, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

TProgramaFalso::TProgramaFalso(const QString& nombre, int salida) {
    m_registro = m_dir.filePath(QStringLiteral("argumentos.txt"));
    QFile f(m_dir.filePath(nombre));
    if (!f.open(QIODevice::WriteOnly)) throw Falla(QStringLiteral("no se pudo escribir ") + f.fileName());
    // The script writes one argument per line, so an argument with spaces stays whole, and ends
    // with the requested exit code.
    f.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\nexit %2\n").arg(m_registro).arg(salida).toUtf8());
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_path = qgetenv("PATH");
    // Placed first so the script wins over an installed program of the same name. The destructor
    // puts the old PATH back, so nested objects must be destroyed in reverse order.
    qputenv("PATH", m_dir.path().toUtf8() + ":" + m_path);
}

TProgramaFalso::~TProgramaFalso() { qputenv("PATH", m_path); }

// Waits up to 200 × 20 ms = 4 s for the record, since the program may run detached, and 50 ms more
// because the shell creates the file before filling it. Empty arguments are dropped. The record is
// removed, so the next call reports a new run.
QStringList TProgramaFalso::Argumentos() {
    QFile r(m_registro);
    for (int i = 0; i < 200 && !r.exists(); ++i) QThread::msleep(20);
    QThread::msleep(50);
    if (!r.open(QIODevice::ReadOnly)) return {};
    const QStringList out = QString::fromUtf8(r.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    r.close();
    r.remove();
    return out;
}
