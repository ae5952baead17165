/*
 * Runs the master form in tests against an in-process server, with requests recorded and answers
 * open to change. The fixture's Abrir fills the session globals, resets the dataset, builds a form
 * over it and runs its start sequence, whose requests then reach the one shared TServidorPrueba.
 * The application, the server and the database file are created on first use and last for the
 * whole process, so rows written by one test remain for the next. The hook and the recorded calls
 * are cleared before each test.
 */
#pragma once
// The master form over the rate scale table, against the real application
// server in process on a seeded SQLite file: what the form tests share.
#include "TestSupport.h"
#include "Ugnnorma.h"
#include "BuildSettings.h"
#include "Dialogs.h"
#include "FormatSettings.h"
#include "IniFile.h"
#include "Paths.h"
#include "SClientDataSet.h"
#include "SDCOMConnection.h"
#include "SessionContext.h"
#include "TZNavegador.h"
#include "TZRDBQbe.h"
#include "TZrCmbCodigo.h"
#include "TZuldarDBgrid.h"
#include "Transport.h"
#include "TZSpeedButton.h"
#include "TZrFecha.h"
#include "TZNotas.h"
#include "TAdjButton.h"
#include "ServidorPrueba.h"
#include "ZOpParams.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLibrary>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>

// Used both to create the test server and to log in, so the two must agree.
inline const QString kClave = QStringLiteral("clave-prueba");

inline QString Q(const char* s) { return QString::fromUtf8(s); }

inline QApplication& App() {
    static QApplication* app = [] {
        // Qt picks its platform plugin when the application object is built, so the variables are
        // set before TestApp() is called. A platform already chosen in the environment is
        // respected.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("ZULDAR_SUITE_DIR", ZOPERROR_DIR);
        // Static, so that the folder outlives this lambda and is removed at process end.
        static QTemporaryDir home;
        qputenv("ZULDAR_HOME", home.path().toUtf8());
        return &TestApp();
    }();
    return *app;
}

// The real server, with the answers a test wants to change.
class TServidorPrueba : public IRpcHandler {
public:
    explicit TServidorPrueba(const QString& archivo) : real(CrearServidorPrueba(archivo, kClave)) {}
    TRpcResponse Handle(const TRpcRequest& request, const TRpcContext& context) override {
        // Recorded before the call runs, so a request that throws is listed too. For a fetch this
        // list holds "AS_GetRecords" while secuencia holds its first argument, such as
        // "DtsPNmRanho".
        llamadas << request.call;
        // Fetches named by their provider, to follow the order of a sequence.
        secuencia << (request.call == QLatin1String("AS_GetRecords") && !request.args.isEmpty()
                          ? request.args.at(0).toString() : request.call);
        TRpcResponse r = real->Handle(request, context);
        // The hook runs after the real server, so it can change the answer but not undo what the
        // request already did to the database.
        if (alterar) alterar(request, r);
        return r;
    }
    // Logs in through the real server directly, so this request is neither recorded nor altered.
    // The session is kept per user and reused by later tests. A failed log-in marks the test as
    // failed but still returns, and stores, whatever result came back.
    QString Sesion(const QString& usuario) {
        if (!sesiones.contains(usuario)) {
            TRpcRequest q;
            q.call = QStringLiteral("IniciarSesion");
            q.args = {usuario, kClave};
            const TRpcResponse r = real->Handle(q, TRpcContext{QStringLiteral("local")});
            EXPECT_TRUE(r.Ok()) << (r.error ? r.error->message.toStdString() : std::string());
            sesiones.insert(usuario, r.result.toString());
        }
        return sesiones.value(usuario);
    }
    std::shared_ptr<IRpcHandler> real;
    std::function<void(const TRpcRequest&, TRpcResponse&)> alterar;
    QStringList llamadas, secuencia;
    QMap<QString, QString> sesiones;
};

inline const QString& ArchivoBase() {
    // Declared before the path because filePath() needs it, and static so that the file stays
    // available until the process ends.
    static QTemporaryDir dir;
    static const QString archivo = dir.filePath(QStringLiteral("prueba.db"));
    return archivo;
}

inline TServidorPrueba& Servidor() {
    static std::shared_ptr<TServidorPrueba> s = [] {
        auto p = std::make_shared<TServidorPrueba>(ArchivoBase());
        // The server name is ignored and the same object is handed out each time, so llamadas and
        // alterar cover every connection made this way. The lambda shares ownership of it.
        RegisterLocalServer([p](const QString&) -> std::shared_ptr<IRpcHandler> { return p; });
        return p;
    }();
    return *s;
}

// The rate scale master, as its data module holds it.
class TDatosPrueba {
public:
    SClientDataSet Qry;
    // Counts attempts, including those that rechazarBorrado then stops.
    int propiosBorrados = 0;
    bool rechazarBorrado = false;
    TDatosPrueba() {
        Qry.SetName(QStringLiteral("QryNmRanho"));
        Qry.SetProviderName(QStringLiteral("DtsPNmRanho"));
        Qry.SetSMainTable(QStringLiteral("NM_RANHO"));
        // Sets the SQL before the fields are added in the order of its column list; the two lists
        // must be kept in step.
        Reiniciar();
        Qry.AddField(QStringLiteral("ACT_USUA"), ftString, 8);
        Qry.AddField(QStringLiteral("ACT_HORA"), ftDateTime);
        Qry.AddField(QStringLiteral("ACT_ESTA"), ftString, 1);
        Qry.AddField(QStringLiteral("CAS_CONT"), ftInteger)->SetVisible(false);
        Qry.AddField(QStringLiteral("ADJ_GUID"), ftString, 36)->SetVisible(false);
        Qry.AddField(QStringLiteral("COD_EMPR"), ftSmallint);
        Qry.AddField(QStringLiteral("COD_RANG"), ftSmallint);
        Qry.AddField(QStringLiteral("SEC_RANG"), ftInteger);
        Qry.AddField(QStringLiteral("NOM_ALOJ"), ftString, 60)->SetTag(1);
        Qry.AddField(QStringLiteral("VAL_INIC"), ftFloat);
        Qry.AddField(QStringLiteral("FEC_INIC"), ftDateTime);
        Qry.AddField(QStringLiteral("FEC_FINA"), ftDateTime);
        // Reads the session globals when a record is added, so Sesion must have run by then.
        // SEC_RANG is set to 1 to match the WHERE of the statement; a new row with another value
        // would vanish on the next fetch.
        Qry.OnNewRecord = [](TDataSet* ds) {
            ds->FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(gSmCodEmpr);
            ds->FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(gStCodUsua);
            ds->FieldByName(QStringLiteral("ACT_HORA"))->SetAsDateTime(Now());
            ds->FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("A"));
            ds->FieldByName(QStringLiteral("SEC_RANG"))->SetAsInteger(1);
        };
        Qry.BeforeDelete = [this](TDataSet*) {
            ++propiosBorrados;
            // Abort() raises a silent exception, which stops the delete without an error message.
            if (rechazarBorrado) Abort();
        };
    }
    // As the data module stands when the module is loaded.
    void Reiniciar() {
        // The dataset is closed before its statement is replaced. The whole text is assigned anew,
        // so no condition from an earlier test remains.
        if (Qry.Active()) Qry.Close();
        Qry.SetReadOnly(false);
        Qry.SQL() = QStringList{QStringLiteral("SELECT ACT_USUA, ACT_HORA, ACT_ESTA, CAS_CONT, ADJ_GUID, COD_EMPR, "),
                                QStringLiteral("       COD_RANG, SEC_RANG, NOM_ALOJ, VAL_INIC, FEC_INIC, FEC_FINA  "),
                                QStringLiteral(" FROM NM_RANHO"), QStringLiteral(" WHERE SEC_RANG = 1")};
        propiosBorrados = 0;
        rechazarBorrado = false;
    }
};

class TFrmPrueba : public TfrmFormaMaestro {
public:
    // The form keeps a reference to the dataset and does not own it, so the dataset must outlive
    // the form.
    explicit TFrmPrueba(SClientDataSet& qry, QString rutaErrores = QString())
        : m_qry(qry), m_rutaErrores(std::move(rutaErrores)) {
        setObjectName(QStringLiteral("FrmPrueba"));
        SetTituloForma(QStringLiteral("Escala de alojamiento hotel"));
        qry.SetRemoteServer(DCOMCnction);
        HabilitarFuncion(QStringLiteral("spbPreview"));   // this screen prints
    }
    // The base FormCreate runs last, so that it finds the dataset, the program name and the tag
    // already in place.
    void FormCreate() override {
        SetMainDataset(&m_qry);
        gStNomProg = QStringLiteral("ZNmRanho");
        DBQbe1()->Tag = 1;
        TfrmFormaMaestro::FormCreate();
    }
    QString RutaLibreriaErrores() const override {
        // A null path means the base class's own; an empty but non-null string counts as an
        // override and is returned as it is.
        return m_rutaErrores.isNull() ? TfrmFormaMaestro::RutaLibreriaErrores() : m_rutaErrores;
    }
    QAction* Accion(const char* name) { return findChild<QAction*>(QString::fromLatin1(name)); }
private:
    SClientDataSet& m_qry;
    QString m_rutaErrores;
};

inline void Sesion(const QString& usuario, const QString& tipoUsua, const QString& protocolo = QStringLiteral("LOCAL"),
            const QString& servidor = ArchivoBase(), const QString& sesion = QString()) {
    // Comes first, since a reset after the assignments would undo them.
    ResetSessionContext();
    gStProtocolo = protocolo;
    gStServidor = servidor;
    gStCodUsua = usuario;
    // A null session logs the user in. An empty but non-null string is taken literally, which lets
    // a test run without a session.
    gStSesion = sesion.isNull() ? Servidor().Sesion(usuario) : sesion;
    gStTipoUsua = tipoUsua;
    gStAcercaDe1 = QStringLiteral("Zuldar");
    gStAcercaDe2 = QStringLiteral("22/12/2024 10:30:00");
    gStGuidServidor = QStringLiteral(ZULDAR_DCOM_SERVER_GUID);
    gStProgIdServidor = QStringLiteral(ZULDAR_DCOM_SERVER_PROGID);
    gStGuidPuente = QStringLiteral(ZULDAR_BRIDGE_SERVER_GUID);
    gStProgIdPuente = QStringLiteral(ZULDAR_BRIDGE_SERVER_PROGID);
    gStTokenPuente = QStringLiteral(ZULDAR_BRIDGE_PUBLIC_TOKEN);
}

// Changes the log-in answer (the array of element values) before the form sees it.
inline void AlterarLogin(std::function<void(QCborArray& respuesta, TRpcResponse& r)> f) {
    // Takes the place of any hook already set, as there is just one. Other calls and failed
    // log-ins pass through untouched.
    Servidor().alterar = [f](const TRpcRequest& q, TRpcResponse& r) {
        if (q.call != QLatin1String("ProgramLogin") || !r.Ok()) return;
        QCborArray respuesta = r.args.at(1).toArray();
        f(respuesta, r);
        // toArray() returned a copy, so the changed array has to be written back into the answer.
        r.args[1] = respuesta;
    };
}

// Opens the company's ranges, as a query by example does.
inline void Consultar(TFrmPrueba& f, const QString& condicion = QString()) { Child<TZRDBQbe>(f, "DBQbe1")->Kquery(condicion); }

class FormaTest : public ::testing::Test {
protected:
    void SetUp() override {
        // First, because widgets cannot be created without an application object.
        App();
        Servidor().alterar = nullptr;
        Servidor().llamadas.clear();
        Servidor().secuencia.clear();
        dialogs = std::make_unique<TScopedScriptedDialogs>();
        gStCondicion.clear();
    }
    void TearDown() override {
        // The form goes first, while the hook and the scripted dialogs can still serve whatever
        // its closing triggers.
        forma.reset();
        Servidor().alterar = nullptr;
        dialogs.reset();
    }
    TFrmPrueba& Abrir(const QString& usuario = QStringLiteral("admin"), const QString& tipoUsua = QStringLiteral("1DSSSSSSSSS")) {
        // Saved across Sesion, which resets the session globals, so a test can set gStCondicion
        // before calling Abrir.
        const QString condicion = gStCondicion;
        Sesion(usuario, tipoUsua);
        gStCondicion = condicion;
        // The old form is destroyed before the dataset it refers to is reset.
        forma.reset();
        datos.Reiniciar();
        forma = std::make_unique<TFrmPrueba>(datos.Qry);
        forma->EjecutarSecuenciaInicio();
        return *forma;
    }
    // One digit for each button in the order listed, 1 when visible: "111100000" means that just
    // the four movement buttons show.
    QString Botones() const {
        QString s;
        for (TNavigateBtn b : {nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel})
            s += Child<TZNavegador>(*forma, "ZNvgdrFrm")->ButtonVisible(b) ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    }
    QStringList Errores() const {
        QStringList t;
        for (const auto& c : dialogs->calls)
            if (c.kind == TDialogKind::Error) t << c.text;
        return t;
    }
    // Declared before forma, so it is destroyed after the form that refers to it.
    TDatosPrueba datos;
    std::unique_ptr<TFrmPrueba> forma;
    std::unique_ptr<TScopedScriptedDialogs> dialogs;
};
