// The master form's show sequence: log-in answer, rights, companies, first
// query; and the change of company.
#include "Ugnnorma.h"
#include "Ugnnorma_p.h"
#include "ProgramLogin.h"
#include "ServerCalls.h"
#include "ScopeGuard.h"
#include "Dialogs.h"
#include "DlgDependInfo.h"
#include "Exceptions.h"
#include "Format.h"
#include "FormatSettings.h"
#include "IniFile.h"
#include "RntmComps.h"
#include "SClientDataSet.h"
#include "SDCOMConnection.h"
#include "SessionContext.h"
#include "SqlTexto.h"
#include "LibreriaSuite.h"
#include "TAdjButton.h"
#include "TDlgDigiflags.h"
#include "TZDatasetLog.h"
#include "TZNavegador.h"
#include "TZNotas.h"
#include "TZRDBQbe.h"
#include "TZrCmbCodigo.h"
#include "TZrDivPol.h"
#include "ZGlyphs.h"
#include "DBControls.h"

#include <QAction>
#include <QApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QMenu>
#include <algorithm>
#include <pwd.h>
#include <unistd.h>

using namespace forma_maestra;

namespace {

// The account entry of the process's real user id comes first; the USER variable counts only when
// that entry or its name is missing. Either text is cut to 255 characters.
QString UsuarioSistema() {
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name) return QString::fromLocal8Bit(pw->pw_name).left(255);
    return qEnvironmentVariable("USER").left(255);
}

QString DireccionLocal() {
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol) return a.toString();
    return info.addresses().isEmpty() ? QStringLiteral("127.0.0.1") : info.addresses().first().toString();
}

// Accepts ASCII digits only, where QChar::isDigit would also take the digits of other scripts; an
// empty text is refused. PrimeraConsulta relies on this before it writes the company code unquoted
// into SQL.
bool SoloDigitos(const QString& s) {
    if (s.isEmpty()) return false;
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

} // namespace

// ---------------------------------------------------------------- show sequence

void TfrmFormaMaestro::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window gets a show event each time it is shown again. The two flags keep the log-in to one
    // run: one covers a show that arrives while the sequence is still running, the other every
    // show after it.
    if (!m_secuenciaEjecutada && !m_enSecuencia) EjecutarSecuenciaInicio();
}

void TfrmFormaMaestro::EjecutarSecuenciaInicio() {
    if (m_secuenciaEjecutada || m_enSecuencia) return;
    m_enSecuencia = true;
    Ejecutar([this] { FormCreate(); });
    m_enSecuencia = false;
    // Set once Ejecutar returns, also when FormCreate stopped early at the access check, so
    // showing the form again does not log in a second time.
    m_secuenciaEjecutada = true;
}

void TfrmFormaMaestro::SetMainDataset(TClientDataSet* ds) {
    dtsFrm.SetDataSet(ds);
    ui->DBQbe1->SetDataset(ds);
    // A change the server refuses is shown under the form's title, not the
    // dataset's internal name.
    using THandler = void (*)(TClientDataSet*, EReconcileError&, TUpdateKind, TReconcileAction&);
    // Only the stock handler of SClientDataSet is replaced. target() gives a pointer just when the
    // stored callable is a plain function of exactly this type, so a screen that installed a
    // lambda or another function keeps its own handler.
    if (ds && ds->OnReconcileError && ds->OnReconcileError.target<THandler>() &&
        *ds->OnReconcileError.target<THandler>() == &SClientDataSet::HandleReconcileError)
        ds->OnReconcileError = [this](TClientDataSet*, EReconcileError& error, TUpdateKind kind, TReconcileAction& action) {
            const QString what = kind == ukInsert ? QStringLiteral("insertar")
                                 : kind == ukDelete ? QStringLiteral("borrar")
                                                    : QStringLiteral("modificar");
            TCursorNormal normal;
            Dialogs().Error(this, TituloForma(),
                            QStringLiteral("No se pudo %1 el registro: %2\n%3")
                                .arg(what, error.Message(), SClientDataSet::NotSavedMessage(kind == ukDelete, QString())));
            action = raSkip;
        };
}

// The title held by the notes button wins and the window title is the fallback. SetTituloForma
// writes both, so the two agree after it.
QString TfrmFormaMaestro::TituloForma() const {
    if (!ui->NotasZuldar->TituloForma.isEmpty()) return ui->NotasZuldar->TituloForma;
    return windowTitle();
}

void TfrmFormaMaestro::SetTituloForma(const QString& titulo) {
    ui->NotasZuldar->TituloForma = titulo;
    setWindowTitle(titulo);
}

// The steps build on each other: the session values go into the login request, the login needs the
// open connection, and the rights must be set before the components and the first query use them.
// A refused access check ends the method, so no rights, companies or query follow. An exception
// from a step also skips the rest.
void TfrmFormaMaestro::FormCreate() {
    // 1. Title and flag list.
    QGuiApplication::setApplicationDisplayName(TituloForma());
    gLsDigiflags.clear();
    // 2. The client's address.
    gStIpCliente = DireccionLocal();
    // 3. Glyphs of the suite's buttons.
    CargarGlyphs();
    // 4. Session.
    const TTipoUsuario tipo = PrepararSesion();
    // Kept for ConectarServidor, which must tell the bridge the real server when the protocol is
    // not DCOM.
    const bool dcom = ConfigurarConexion();

    // 5. Error handler and the master's hooks on the main dataset.
    InstalarHooksMaestro();

    // 6. Connect.
    ConectarServidor(dcom);

    // 7. Login.
    QVariantList respuesta;
    const int resultado = IniciarSesionPrograma(respuesta);

    // 8. Program panel, structure list and record clipboard.
    ui->pnlPrograma->setText(gStNomProg);
    Lista.clear();
    gVaPortapapeles = {QVariant(), QVariant()};
    gBoRegistroCopiado = false;
    Bandera = true;

    // 9-10. Confirmation and access check.
    if (!AccesoPermitido(resultado, respuesta)) return;

    // 11. Engine, rights and the components' session.
    gStMotor = respuesta.value(program_login::Engine).toString();
    // The server's rights string replaces the entry argument in the same global. The position of
    // the type letter was therefore taken earlier, by PrepararSesion, and is still in tipo when
    // the new string is read.
    gStTipoUsua = respuesta.value(program_login::Rights).toString();
    // Must run before ConectarComponentes, which copies the gStPerm values set here into the
    // buttons. It raises on an unreadable rights string, and then the steps below do not run.
    AplicarDerechos(gStTipoUsua, tipo.posicion);
    ConectarComponentes();

    // 12. Companies, date format and the first query.
    if (respuesta.value(program_login::HasCompanies).toBool()) {
        AbrirConEmpresas(respuesta);
    } else {
        Dialogs().Error(this, TituloAplicacion(),
                        QStringLiteral("El Usuario \"") + gStCodUsua +
                            QStringLiteral("\" no tiene permisos para la(s) empresa(s) del sistema."));
    }

    // 13. Status-bar hints of the navigator.
    ui->ZNvgdrFrm->OnMouseEnter = [this](QWidget* w) { ObjectMouseEnter(w); };
    ui->ZNvgdrFrm->OnMouseLeave = [this](QWidget* w) { ObjectMouseLeave(w); };
}

// The user, the start condition and the user type of the session.
TTipoUsuario TfrmFormaMaestro::PrepararSesion() {
    gStUsuaWindows = UsuarioSistema();
    // Becomes true only when the start condition names a column of the main dataset.
    // PrimeraConsulta and cmbEmpresaChange choose their path by it.
    gBoCondicionCampo = false;
    if (!gStCondicion.trimmed().isEmpty() && MainDataset()) {
        QStringList columnas;
        for (TField* f : MainDataset()->Fields()) columnas << f->FieldName();
        // A dataset that is not open yet may have no field objects; the names then come from its
        // field definitions.
        if (columnas.isEmpty())
            for (const TFieldDef& d : MainDataset()->FieldDefs().Items()) columnas << d.Name;
        gBoCondicionCampo = CondicionNombraCampo(gStCondicion, columnas);
    }
    if (!gStCodUsua.isEmpty()) {
        ui->pnlUsuario->setText(gStCodUsua + QLatin1Char(':') + gStUsuaWindows);
        ui->NotasZuldar->CodUsuario = gStCodUsua;
    }
    // With "12C" the company is "12", the letter "C" and the position 2. A text without a type
    // letter raises here, before any connection is made.
    const TTipoUsuario tipo = DividirTipoUsua(gStTipoUsua);
    // Both start with the same company, but gStCodEmpr follows the company picker later while this
    // one stays. ColorearPaneles compares them to show that the user works in another company.
    gStCodEmprUsua = tipo.codEmpr;
    gStCodEmpr = tipo.codEmpr;
    gStTipUsua = QString(tipo.tipo);
    return tipo;
}

// The connection's server and bridge; true when the protocol is DCOM.
bool TfrmFormaMaestro::ConfigurarConexion() {
    DCOMCnction->SetComputerName(gStServidor);
    DCOMCnction->SetServerGUID(gStGuidServidor);
    DCOMCnction->SetServerName(gStProgIdServidor);
    DCOMCnction->SetObjectGUID(QString());
    DCOMCnction->SetObjectProgID(QString());
    DCOMCnction->SetToken(QString());
    // Blanks around the protocol and its letter case do not matter; any other text, an empty one
    // included, selects the bridge.
    const bool dcom = gStProtocolo.trimmed().compare(QLatin1String("DCOM"), Qt::CaseInsensitive) == 0;
    if (!dcom) {
        // Through the bridge the values set above are replaced: the computer name is emptied and
        // the identifiers become the bridge's. The real server's name travels later, in the
        // Set_Appserver call.
        DCOMCnction->SetComputerName(QString());
        DCOMCnction->SetServerGUID(gStGuidPuente);
        DCOMCnction->SetServerName(gStProgIdPuente);
        DCOMCnction->SetObjectGUID(gStGuidPuente);
        DCOMCnction->SetObjectProgID(gStProgIdPuente);
        DCOMCnction->SetToken(gStTokenPuente);
    }
    // Needed on both paths, and set before ConectarServidor opens the connection.
    DCOMCnction->SetSessionToken(gStSesion);
    return dcom;
}

void TfrmFormaMaestro::InstalarHooksMaestro() {
    m_appExceptionInstalada = true;
    // m_hooksDe remembers the dataset already hooked. Without that test a second call would save
    // the master's own lambdas as if they were the screen's handlers, and the real ones would be
    // lost.
    if (TDataSet* ds = MainDataset(); ds && !m_hooksDe) {
        m_hooksDe = ds;
        m_afterOpen = ds->AfterOpen;
        m_beforeDelete = ds->BeforeDelete;
        m_beforeEdit = ds->BeforeEdit;
        m_beforeInsert = ds->BeforeInsert;
        ds->AfterOpen = [this](TDataSet* d) { AfterOpenMaestro(d); };
        ds->BeforeDelete = [this](TDataSet* d) { BeforeDeleteMaestro(d); };
        ds->BeforeEdit = [this](TDataSet* d) { BeforeEditMaestro(d); };
        ds->BeforeInsert = [this](TDataSet* d) { BeforeInsertMaestro(d); };
    }
}

void TfrmFormaMaestro::ConectarServidor(bool dcom) {
    DCOMCnction->SetConnected(true);
    // The bridge learns which protocol and server to use only after the connection is open, and
    // this must happen before ProgramLogin is called over it.
    if (!dcom) {
        QVariantList a = ArgsAt<QVariantList>(set_appserver::Size, {{set_appserver::Protocol, gStProtocolo},
                                                                    {set_appserver::Server, gStServidor}});
        DCOMCnction->AppServer().Call(QStringLiteral("Set_Appserver"), a);
    }
}

// ProgramLogin, retried once with a session the menu handed over; the answer
// goes to respuesta and the result (0, or 2 when not confirmed) is returned.
int TfrmFormaMaestro::IniciarSesionPrograma(QVariantList& respuesta) {
    namespace pl = program_login;
    // The company goes as a number, and toInt gives 0 for an empty or non-numeric code. The
    // request is kept apart from the call arguments so that a retry can start from it unchanged.
    const QVariantList solicitud = ArgsAt<QVariantList>(
        pl::RequestSize, {{pl::ReqSession, gStSesion}, {pl::ReqUser, gStCodUsua}, {pl::ReqSecondUser, gStParUsua},
                          {pl::ReqUserType, gStTipUsua}, {pl::ReqCompany, gStCodEmpr.toInt()}, {pl::ReqProgram, gStNomProg},
                          {pl::ReqClientAddress, gStIpCliente}, {pl::ReqProtocol, gStProtocolo}});
    QVariantList args = ArgsAt<QVariantList>(call_args::Size, {{call_args::Request, solicitud}, {call_args::Message, QString()}});
    int resultado = DCOMCnction->AppServer().Call(QStringLiteral("ProgramLogin"), args).toInt();
    if (resultado == 2) {
        // Not confirmed: the menu may have handed this start over with
        // another session; the server must confirm that one too.
        const QString entregada = SesionEntregada();
        // A second try makes sense only with a session that differs from the one just refused;
        // otherwise the result stays 2 and AccesoPermitido stops the form.
        if (!entregada.isEmpty() && entregada != gStSesion) {
            gStSesion = entregada;
            // The connection carries the session too, so its token must change together with the
            // request before the second call.
            DCOMCnction->SetSessionToken(gStSesion);
            QVariantList otra = solicitud;
            otra[pl::ReqSession] = gStSesion;
            // Built afresh, because the answer and the message come back in this same list and the
            // first call may have changed it.
            args = ArgsAt<QVariantList>(call_args::Size, {{call_args::Request, otra}, {call_args::Message, QString()}});
            resultado = DCOMCnction->AppServer().Call(QStringLiteral("ProgramLogin"), args).toInt();
        }
    }
    // Read after the optional retry, so the answer and the message are those of the last call
    // made.
    respuesta = args.value(call_args::Answer).toList();
    const QString mensaje = args.value(call_args::Message).toString();
    // Result 2 is not raised: it goes back to the caller, so that the form can close with its own
    // message. Any result other than 0 and 2 ends the sequence with the server's text.
    if (resultado != 0 && resultado != 2) throw Exception(QStringLiteral("Error al iniciar sesión: ") + mensaje);
    return resultado;
}

// False when the form stops: not confirmed, no user or access blocked.
bool TfrmFormaMaestro::AccesoPermitido(int resultado, const QVariantList& respuesta) {
    // 9. Neither the session given nor one handed over by the menu was confirmed.
    if (resultado == 2) {
        // Tested before the user and the block mark, since an unconfirmed session makes the rest
        // of the answer meaningless for this form.
        Detener(QStringLiteral("El programa debe iniciarse desde el menú de Zuldar."));
        return false;
    }

    // 10. Access check.
    if (gStCodUsua.isEmpty()) {
        Detener(QStringLiteral("No Existe Usuario de Conexión a Zuldar!!"));
        return false;
    }
    if (respuesta.value(program_login::Blocked).toBool()) {
        QString texto = respuesta.value(program_login::BlockMessage).toString().trimmed();
        // A block without a message, or with blanks only, still has to tell the user something.
        if (texto.isEmpty()) texto = QStringLiteral("Verifique Permisos de Usuarios y Empresas. Bloqueado Acceso!");
        Detener(texto);
        return false;
    }
    return true;
}

// The order matters: the company list must be filled before PrimeraConsulta reads its selection,
// and the date format must reach the QBE buttons before they build a query. The grid's column menu
// comes after the query because its entries are the grid's visible columns.
void TfrmFormaMaestro::AbrirConEmpresas(const QVariantList& respuesta) {
    LlenarEmpresas(respuesta.value(program_login::CompanyCodes).toString(), respuesta.value(program_login::CompanyNames).toString());
    gBoColoresCambiados = false;
    FijarFormatoFecha(respuesta.value(program_login::DateFormat).toString());
    PrimeraConsulta();

    m_cursorAyuda = ZuldarCursor(QStringLiteral("AYUDA"));
    if (MainDataset()) {
        // The log component gets its dataset and user before it is enabled, and only after the
        // first query has run.
        ZDtstLgFrm->SetDataset(MainDataset());
        ZDtstLgFrm->Usuario = gStCodUsua;
        ZDtstLgFrm->SetEnabled(true);
    }
    ui->NotasZuldar->ActualizarGlyph();
    for (QAction* a : findChildren<QAction*>()) {
        const QString bmp = a->property("zuldarBitmap").toString();
        if (!bmp.isEmpty()) a->setIcon(ZuldarGlyph(bmp));
    }
    ConstruirMenusFinales();
    ConstruirEstructuraUpdate();
    ConstruirColumnasGrilla();
    CrearFiltroFecha();
    gStSvrVersion = respuesta.value(program_login::ServerVersion).toString();
    gStSvrDate = respuesta.value(program_login::ServerVersionDate).toString();
    // An answer shorter than AnswerSize leaves the mark false. It must be set before
    // CaptionEstado, which picks the panel colour by it.
    gBoMarcaBaseDatos = respuesta.size() >= program_login::AnswerSize && respuesta.value(program_login::DatabaseMark).toBool();
    CaptionEstado(respuesta);
}

// Shows the text, then sets the flag and emits the signal before the close. The close is queued,
// so it runs from the event loop after the show sequence has returned and not in the middle of it.
void TfrmFormaMaestro::Detener(const QString& texto) {
    Dialogs().Error(this, TituloForma(), QStringLiteral("Zuldar\n") + texto);
    m_terminar = true;
    emit terminacionSolicitada();
    // The module's window is this program's application: it closes.
    QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
}

void TfrmFormaMaestro::CargarGlyphs() {
    // By class name: a screen may bring pickers of the suite this form does not know.
    static const struct { const char* clase; const char* glyph; } glyphs[] = {
        {"TZPField", "ZPFIELD"}, {"TZrFecha", "Fecha"}, {"TZPQuery", "ZPQUERY"}, {"TZrDivPol", "ZrDivPol"},
        {"TZrHora", "ZrHora"},   {"TZNivel", "ZNivel"}};
    for (TZSpeedButton* b : findChildren<TZSpeedButton*>()) {
        QString glyph;
        // inherits() also matches derived classes. The form's own notes and QBE buttons are left
        // with an empty glyph here, so the test below skips them and they get neither picture nor
        // mouse hooks from this loop.
        if (b->inherits("TZNotas")) {
            if (b != ui->NotasZuldar) glyph = QStringLiteral("NOTAS");
        } else if (b->inherits("TZRDBQbe")) {
            if (b != ui->DBQbe1) glyph = QStringLiteral("QBE");
        } else {
            for (const auto& g : glyphs)
                if (b->inherits(g.clase)) glyph = QString::fromLatin1(g.glyph);
        }
        if (glyph.isEmpty()) continue;
        b->SetGlyph(glyph);
        b->OnMouseEnter = [this](QWidget* w) { ObjectMouseEnter(w); };
        b->OnMouseLeave = [this](QWidget* w) { ObjectMouseLeave(w); };
    }
}

// Only hides buttons and never shows one, so a button the screen had hidden stays hidden whatever
// the rights say.
void TfrmFormaMaestro::AplicarDerechosNavegador(TZNavegador* nav, const TDerechosUsuario& d, bool principal) {
    if (d.consultar == N)
        for (TNavigateBtn b : {nbFirst, nbPrior, nbNext, nbLast}) nav->SetButtonVisible(b, false);
    if (d.modificar == N) nav->SetButtonVisible(nbEdit, false);
    if (d.insertar == N) nav->SetButtonVisible(nbInsert, false);
    if (d.borrar == N) nav->SetButtonVisible(nbDelete, false);
    // Post and Cancel must stay while one way of changing data is left: with modify and delete "N"
    // but insert "S", a new row still has to be saved or cancelled. With all three denied the
    // dataset itself is made read-only, so controls outside the navigator cannot edit it either.
    if (d.modificar == N && d.insertar == N && d.borrar == N) {
        nav->SetButtonVisible(nbPost, false);
        nav->SetButtonVisible(nbCancel, false);
        TDataSet* ds = principal ? MainDataset() : (nav->DataSource() ? nav->DataSource()->DataSet() : nullptr);
        if (ds) ds->SetReadOnly(true);
    }
}

void TfrmFormaMaestro::AplicarDerechos(const QString& tipoUsua, int posicion) {
    TDerechosUsuario d;
    const bool valido = DerechosDeTipoUsua(tipoUsua, posicion, d);
    if (!valido) {
        // A rights string that cannot be read grants nothing.
        d = TDerechosUsuario{};
        d.modificar = d.insertar = d.borrar = d.consultar = d.imprimir = N;
        d.actRegistro = d.actGeneral = d.borRegistro = d.borGeneral = N;
    }
    // Kept even when the string was unreadable, so later checks see the denied rights and not the
    // previous ones.
    m_derechos = d;
    m_derechosAplicados = true;
    // The flag is only raised here and never cleared, so an auditor mark set elsewhere survives a
    // rights string without one.
    if (d.auditor) gBoAuditor = true;

    AplicarDerechosNavegador(ui->ZNvgdrFrm, d, true);
    if (d.consultar == N) {
        ui->DBQbe1->setEnabled(false);
        ui->QBE1->setEnabled(false);
    }
    if (d.modificar == N) {
        // Without this, typing in a bound control would start an edit by itself, although the Edit
        // button is hidden.
        dtsFrm.SetAutoEdit(false);
        Habilitar(ui->SpbCortar, false);
    }
    // Pasting inserts a row: not offered without the insert right.
    if (d.insertar == N) {
        Habilitar(ui->SpeedButton4, false);
        Habilitar(ui->SpbPegar, false);
    }
    if (d.imprimir == N) {
        for (QObject* o : {static_cast<QObject*>(ui->spbImprimir), static_cast<QObject*>(ui->spbPreview),
                           static_cast<QObject*>(ui->SpdBttnGraph), static_cast<QObject*>(ui->SpdBttnReportes),
                           static_cast<QObject*>(ui->SpExportaExcel), static_cast<QObject*>(ui->spAccessExport),
                           static_cast<QObject*>(ui->Texto1), static_cast<QObject*>(ui->MnuIExportXML),
                           static_cast<QObject*>(ui->Imprimir1), static_cast<QObject*>(ui->PresentacionPreliminar1)})
            Habilitar(o, false);
        for (QAction* a : ui->ExportarOtros) Habilitar(a, false);
    }
    // The detail navigators inside the scroll box follow the same letters; with false, each one
    // locks the dataset of its own data source and not the main one.
    for (TZNavegador* nav : ui->ScBFrm->findChildren<TZNavegador*>()) AplicarDerechosNavegador(nav, d, false);

    ui->LogRegistro2->setVisible(d.actRegistro == S);
    ui->LogGeneral2->setVisible(d.actGeneral == S);
    ui->LogRegistro1->setVisible(d.borRegistro == S);
    ui->LogGeneral1->setVisible(d.borGeneral == S);
    // The submenu disappears only when both of its entries are denied; one "S" is enough to keep
    // it.
    ui->ActualizacionenGrupo1->menuAction()->setVisible(d.actRegistro == S || d.actGeneral == S);
    ui->BorradoenGrupo1->menuAction()->setVisible(d.borRegistro == S || d.borGeneral == S);

    gStPermModificar = d.modificar;
    gStPermInsertar = d.insertar;
    gStPermBorrar = d.borrar;
    gStPermConsultar = d.consultar;
    gStPermImprimir = d.imprimir;
    // Taken after the rights have hidden their buttons, so the saved set holds what this user may
    // see.
    m_botonesVisibles = int(ui->ZNvgdrFrm->VisibleButtons());
    // Raised last on purpose of order: by now every right is "N" and the buttons are already
    // locked, so the form stays restricted after the error is shown.
    if (!valido) throw Exception(QStringLiteral("Tipo de Usuario Invalido"));
}

void TfrmFormaMaestro::ConectarComponentes() {
    const QString titulo = TituloAplicacion();
    for (TZNotas* n : findChildren<TZNotas*>()) {
        n->SetServidor(DCOMCnction);
        n->CodUsuario = gStCodUsua;
        // A notes button with a form name of its own keeps it; the others take this form's object
        // name.
        if (n->NombreForma.isEmpty()) n->NombreForma = objectName();
    }
    ui->NotasZuldar->ActualizarHint(titulo);
    ui->NotasZuldar->setStatusTip(ui->NotasZuldar->toolTip());
    // Either right is enough for adding, while inserting and deleting each follow their own
    // letter.
    const bool puedeAgregar = gStPermModificar == S || gStPermInsertar == S;
    for (TAdjButton* a : findChildren<TAdjButton*>()) {
        a->SetRemoteServer(DCOMCnction);
        a->CodUsuario = gStCodUsua;
        a->TipoUsuario = gStTipUsua;
        a->PuedeAgregar = puedeAgregar;
        a->PuedeInsertar = gStPermInsertar == S;
        a->PuedeBorrar = gStPermBorrar == S;
        // A first value only: cmbEmpresaChange assigns the company again once the picker is
        // filled, and at each later change.
        a->Empresa = gSmCodEmpr;
    }
    for (TZrDivPol* p : findChildren<TZrDivPol*>()) p->SetServidor(DCOMCnction);
    ZDtstLgFrm->SetServidor(DCOMCnction);
}

// The two lists are matched by position, so "1, 2" with "Norte, Sur" pairs 1 with Norte and 2 with
// Sur. A name must not hold a comma, or the names after it would move by one.
void TfrmFormaMaestro::LlenarEmpresas(const QString& codigos, const QString& nombres) {
    QStringList cods = codigos.split(QLatin1Char(','));
    QStringList noms = nombres.split(QLatin1Char(','));
    for (QString& c : cods) c = c.trimmed();
    for (QString& n : noms) n = n.trimmed();
    ui->cmbEmpresa->Asignar(noms, cods);
    // When the user's company is not in the list, the first entry is chosen; an empty list leaves
    // nothing selected, and the numeric code below becomes 0.
    if (!ui->cmbEmpresa->SelectCode(gStCodEmpr) && ui->cmbEmpresa->count() > 0) ui->cmbEmpresa->SetItemIndex(0);
    gSmCodEmpr = qint16(ui->cmbEmpresa->SelectedCode().toShort());
}

void TfrmFormaMaestro::FijarFormatoFecha(const QString& formato) {
    TDateTime fecha = 0;
    // The text is read while the old date format is still in force; once the format has changed it
    // could be misread or refused. 0 stands for "not a date", and then the text is left as it is.
    if (!TryStrToDateTime(gStAcercaDe2.trimmed(), fecha)) fecha = 0;
    // A blank format from the server keeps the one in use, which is then the one handed to the
    // buttons.
    if (!formato.trimmed().isEmpty()) FormatSettings().ShortDateFormat = formato.trimmed();
    gStDateFormat = FormatSettings().ShortDateFormat;
    // Every QBE button of every form and data module of the process.
    QList<QObject*> raices;
    for (QWidget* w : QApplication::topLevelWidgets()) raices << w;
    if (!raices.contains(window())) raices << window();
    // Data modules are not widgets, so they are looked for among the children of the application
    // object.
    for (QObject* o : qApp->children()) raices << o;
    for (QObject* r : raices) {
        // findChildren does not return the object it is called on, so a root that is itself a QBE
        // button is tested separately.
        if (auto* q = qobject_cast<TZRDBQbe*>(r)) q->SetFormatoFecha(gStDateFormat);
        for (TZRDBQbe* q : r->findChildren<TZRDBQbe*>()) q->SetFormatoFecha(gStDateFormat);
    }
    if (fecha.Value() != 0) gStAcercaDe2 = DateTimeToStr(fecha);
}

// Without a usable start condition the company change does the querying and the list is only
// opened if still closed. With one, the company change leaves the query alone and the statement is
// built here from the company code and the rebuilt condition.
void TfrmFormaMaestro::PrimeraConsulta() {
    ui->DBQbe1->SetAliasTabla(AliasTablaPrincipal());
    ui->DBQbe1->Inicializar(gBoAuditor);
    cmbEmpresaChange();
    TDataSet* ds = MainDataset();
    if (!ds) return;
    if (!gBoCondicionCampo) {
        if (!ds->Active()) ds->Open();
        if (gBoAuditor) AgregarColumnasAuditoria();
        return;
    }
    // The condition applies to this first query only, also when it fails:
    // later company changes must open the list again.
    struct TFinCondicion {
        bool& flag;
        // The destructor clears the flag on each way out of the method, early returns and
        // exceptions included.
        ~TFinCondicion() { flag = false; }
    } fin{gBoCondicionCampo};
    auto* cds = dynamic_cast<TClientDataSet*>(ds);
    if (!cds) return;
    // The code goes into the statement as plain text without quotes, so anything but digits must
    // stop here.
    if (!SoloDigitos(gStCodEmpr)) throw Exception(QStringLiteral("El código de empresa \"%1\" no es válido.").arg(gStCodEmpr));
    const QString alias = AliasTablaPrincipal();
    const QString aliasPunto = alias.isEmpty() ? QString() : alias + QLatin1Char('.');
    // Tag 0 on the QBE button means the statement has no WHERE yet. With alias "A", Tag 0 and
    // company 12 the added text is " WHERE A.COD_EMPR = 12"; with another Tag it starts with " AND
    // ".
    QString sql = cds->CommandText() + (ui->DBQbe1->Tag == 0 ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) +
                  aliasPunto + QStringLiteral("COD_EMPR = ") + gStCodEmpr;
    // Each rebuilt term starts with " AND ", so the result can follow the company test directly. A
    // term on an unknown column raises here, before the dataset is closed or its statement
    // changed.
    const QString condicion = ReconstruirCondicion(gStCondicion, aliasPunto, [cds](const QString& c) -> const TField* {
        if (TField* f = cds->FindField(c)) return f;
        return nullptr;
    });
    sql += QLatin1Char(' ') + condicion;
    cds->Close();
    cds->SetCommandText(sql);
    // The company change above left the statement without the company
    // condition: the saved queries and the audit filter splice into this one.
    if (dynamic_cast<SClientDataSet*>(ds)) gStSqlBase = sql;
    cds->Open();
    // No match means the record asked for does not exist yet, so a new row is started with the
    // values of the condition.
    if (cds->IsEmpty()) LlenarDesdeCondicion();
}

void TfrmFormaMaestro::LlenarDesdeCondicion() {
    TDataSet* ds = MainDataset();
    try {
        ds->Append();
    } catch (const EAbort&) {
        return;   // no insert right: the list stays empty
    }
    // Only an equality says what the new row holds; a row that cannot be
    // filled is not left half done.
    auto deshacer = OnFailure([ds] { if (ds->State() == dsInsert) ds->Cancel(); });
    {
        QString cadena = CondicionIgualdades(gStCondicion);
        bool sigue = !cadena.isEmpty();
        // The loop ends when HallarVariyValor clears sigue; it works on cadena in place, which is
        // why a copy of the terms is used. A pass that yields no column is skipped.
        while (sigue) {
            QString columna, valor;
            HallarVariyValor(cadena, sigue, columna, valor);
            if (columna.isEmpty()) continue;
            TField* f = ds->FieldByName(columna);
            // Text goes in as it is, and the other types through a number. A value that is not a
            // number raises, and the guard above then cancels the new row.
            if (IsStringType(f->DataType())) f->SetAsString(valor);
            else f->SetAsFloat(double(StrToFloat(valor)));
        }
    }
}

// A dataset of another class, or none, gives empty texts to the free function. The leading :: is
// needed here and in the wrappers below, because the member of the same name hides that function.
QString TfrmFormaMaestro::AliasTablaPrincipal() const {
    auto* s = dynamic_cast<SClientDataSet*>(MainDataset());
    auto* c = dynamic_cast<TClientDataSet*>(MainDataset());
    return ::AliasTablaPrincipal(c ? c->CommandText() : QString(), s ? s->SMainTable() : QString());
}

bool TfrmFormaMaestro::EsTablaUnica() const {
    auto* c = dynamic_cast<TClientDataSet*>(MainDataset());
    return ::EsTablaUnica(c ? c->CommandText() : QString());
}

void TfrmFormaMaestro::GenerarSqlBorrado(QStringList& pStSql) const {
    auto* s = dynamic_cast<SClientDataSet*>(MainDataset());
    ::GenerarSqlBorrado(s ? s->CommandText() : QString(), s != nullptr, pStSql);
}

void TfrmFormaMaestro::HallarVariyValor(QString& pCadena, bool& pBoCade, QString& pStVari, QString& pStValo) const {
    ::HallarVariyValor(pCadena, pBoCade, pStVari, pStValo);
}

// Works on the base statement and company left by the last cmbEmpresaChange or first query, so it
// must not be called before one of them has run.
void TfrmFormaMaestro::EmpalmarSqlBase(const QString& condicion, const QString& alias, QString& inicio,
                                       QString& condicionFinal) const {
    ::EmpalmarSqlBase(gStSqlBase, condicion, alias, gSmCodEmpr, inicio, condicionFinal);
}

void TfrmFormaMaestro::AgregarColumnasAuditoria() {
    for (const char* n : {"ACT_USUA", "ACT_HORA", "ACT_ESTA"}) {
        const QString nombre = QString::fromLatin1(n);
        // Default columns already show every visible field.
        if (MainDataset()->FindField(nombre) && ui->DBGFrm->Columns().Customized() && !ui->DBGFrm->Columns().Find(nombre))
            ui->DBGFrm->Columns().Add(nombre);
    }
}

void TfrmFormaMaestro::ConstruirMenusFinales() {
    // The first item's name serves as the mark that the menus exist; a second call would otherwise
    // add them all again.
    if (findChild<QAction*>(QStringLiteral("MnuIExportExcel"))) return;
    QAction* excel = Item(ui->Exportar1, QStringLiteral("MnuIExportExcel"), QStringLiteral("&Exportar a Excel"),
                          QStringLiteral("excel"));
    QAction* access = Item(ui->Exportar1, QStringLiteral("MnuIExportAccess"), QStringLiteral("Exportar a MS Acces&s"),
                           QStringLiteral("TZAccessExport"));
    excel->setIcon(ZuldarGlyph(QStringLiteral("excel")));
    access->setIcon(ZuldarGlyph(QStringLiteral("TZAccessExport")));
    // The item takes the state recorded under the name of the matching toolbar button, so both
    // obey the print right; with nothing recorded it is enabled. AplicarDerechos must therefore
    // have run before.
    Habilitar(excel, m_habilitado.value(ui->SpExportaExcel->objectName(), true));
    Habilitar(access, m_habilitado.value(ui->spAccessExport->objectName(), true));
    ConectarMenusExportacion(excel, access);

    QAction* correo = Item(ui->Correo1, QStringLiteral("MnuICorreo"), QStringLiteral("&Correo"), QStringLiteral("correo"));
    correo->setIcon(ZuldarGlyph(QStringLiteral("correo")));
    Habilitar(correo, true);
    ui->Correo1->addSeparator();
    const bool imprimir = gStPermImprimir == S;
    // Builds one submenu with three entries named after it: "MnuIWord" gives "MnuIWordInsertar",
    // "MnuIWordEliminar" and "MnuIWordEditar". The menu and its action share the name, so either
    // can be found by it.
    auto submenu = [this](const char* name, const QString& caption, const QString& bitmap, bool on) {
        QMenu* m = ui->Correo1->addMenu(ZuldarGlyph(bitmap), caption);
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
        Item(m, QString::fromLatin1(name) + QStringLiteral("Insertar"), QStringLiteral("&Insertar"));
        Item(m, QString::fromLatin1(name) + QStringLiteral("Eliminar"), QStringLiteral("&Eliminar"));
        Item(m, QString::fromLatin1(name) + QStringLiteral("Editar"), QStringLiteral("E&ditar"));
        Habilitar(m->menuAction(), on);
    };
    submenu("MnuIReportes", QStringLiteral("&Reportes"), QStringLiteral("reportes"), imprimir);
    submenu("MnuIGraficas", QStringLiteral("&Graficas"), QStringLiteral("graficas"), imprimir);
    submenu("MnuIWord", QStringLiteral("Combinacion con &Word"), QStringLiteral("word"), true);
    ConectarMenusDocumentos();
    ui->Correo1->addSeparator();
    QAction* suma = Item(ui->Correo1, QStringLiteral("MnuISumatoria"), QStringLiteral("&Sumatoria Columna"),
                         QStringLiteral("sumatoria"));
    suma->setIcon(ZuldarGlyph(QStringLiteral("sumatoria")));
    Habilitar(suma, true);
    QAction* calc = Item(ui->Correo1, QStringLiteral("MnuICalculadora"), QStringLiteral("Calculadora"),
                         QStringLiteral("calculadora"));
    calc->setIcon(ZuldarGlyph(QStringLiteral("calculadora")));
    connect(calc, &QAction::triggered, this, [this] { Ejecutar([this] { zzz1Click(); }); });
    // The new calculator item runs the same handler, so the designed item would only repeat it.
    ui->zzz1->setVisible(false);
    ui->N2->setVisible(false);
    ConectarMenusHerramientas();
}

void TfrmFormaMaestro::ConstruirColumnasGrilla() {
    QStringList titulos = TitulosColumnas();
    // Sorted by the rules of the user's language for reading only; the menu order says nothing
    // about the column's place in the grid, which is why the click looks the title up again.
    std::sort(titulos.begin(), titulos.end(), [](const QString& a, const QString& b) {
        return QString::localeAwareCompare(a, b) < 0;
    });
    ui->PpMGrilla->addSeparator();
    for (const QString& t : titulos) {
        QAction* a = ui->PpMGrilla->addAction(t);
        a->setProperty("zuldarColumna", true);
        connect(a, &QAction::triggered, this, [this, a] { Ejecutar([this, a] { SetupColumnaGrilla(a->text()); }); });
    }
}

// Finds the column by its title: the first "&" is taken out of the menu text and blanks at both
// ends are ignored. When two columns share a title the first is selected; when none matches,
// nothing happens.
void TfrmFormaMaestro::SetupColumnaGrilla(const QString& caption) {
    QString c = caption;
    const int amp = c.indexOf(QLatin1Char('&'));
    if (amp >= 0) c.remove(amp, 1);
    c = c.trimmed();
    const QStringList titulos = TitulosColumnas();
    for (int i = 0; i < titulos.size(); ++i) {
        if (titulos.at(i).trimmed() == c) {
            // The index is valid because TitulosColumnas lists the visible columns in grid order;
            // sorting that list here would select the wrong column.
            ui->DBGFrm->SetSelectedIndex(i);
            ui->DBGFrm->setFocus();
            return;
        }
    }
}

QStringList TfrmFormaMaestro::TitulosColumnas() const {
    QStringList t;
    for (int i = 0; i < ui->DBGFrm->Model()->VisibleColumnCount(); ++i) t << ui->DBGFrm->Model()->ColumnAt(i)->Caption();
    return t;
}

void TfrmFormaMaestro::CaptionEstado(const QVariantList& answer) {
    const QString motor = answer.value(program_login::Engine).toString();
    const QString base = answer.value(program_login::Database).toString();
    const QString servidor = answer.value(program_login::Server).toString();
    ui->InfoBde->setText(CaptionInfoBde(motor, base, servidor, gStProtocolo));
    gStServidorBD = servidor;
    gStBaseDatos = base;
    const qint64 rgb = ColorMotor(motor, gBoMarcaBaseDatos);
    // A negative value means the designed colour stays. Otherwise only the background role of the
    // panel's palette changes.
    if (rgb >= 0) {
        QPalette p = ui->pnlMotor->palette();
        p.setColor(QPalette::Window, QColor(QRgb(rgb)));
        ui->pnlMotor->setPalette(p);
    }
}

// ---------------------------------------------------------------- company change

void TfrmFormaMaestro::cmbEmpresaChange() {
    QString codigo = ui->cmbEmpresa->SelectedCode();
    // "0" stands for no company, so an empty selection follows the same path as an explicit 0.
    if (codigo.isEmpty()) codigo = QStringLiteral("0");
    ui->DBQbe1->SetEmpresa(codigo);
    CdsGnEmpre->Close();
    CdsGnEmpre->ParamByName(QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(qint16(codigo.toShort()));
    CdsGnEmpre->Open();

    if (codigo == QLatin1String("0")) {
        gSmCodEmpr = 0;
        // Tag 1 records that this method hid a visible insert button. If the rights had already
        // hidden it, Tag stays 0 and choosing a company later does not bring it back; a second "0"
        // in a row leaves the mark in place.
        if (ui->ZNvgdrFrm->Tag == 0 && ui->ZNvgdrFrm->ButtonVisible(nbInsert)) ui->ZNvgdrFrm->Tag = 1;
        ui->ZNvgdrFrm->SetButtonVisible(nbInsert, false);
        // The condition is never true, so the list comes up without rows. It is left out while a
        // start condition is pending, since PrimeraConsulta then writes the statement itself.
        if (!gBoCondicionCampo) ui->DBQbe1->Kquery(ui->DBQbe1->Tag == 0 ? QStringLiteral(" WHERE 1=0") : QStringLiteral(" AND 1=0"));
    } else {
        gStCodEmpr = codigo;
        gSmCodEmpr = qint16(codigo.toShort());
        if (ui->ZNvgdrFrm->Tag == 1) {
            ui->ZNvgdrFrm->SetButtonVisible(nbInsert, true);
            ui->ZNvgdrFrm->Tag = 0;
        }
        if (!gBoCondicionCampo) ui->DBQbe1->Kquery(QStringLiteral(" AND 1=0"));
        ColorearPaneles();
    }

    QVariantList args = AssignCompanyArgs<QVariantList>(gSmCodEmpr);
    // The server is told of the change too, with 0 when no company is chosen.
    DCOMCnction->AppServer().Call(QStringLiteral("AsignaEmpresa"), args);

    for (TAdjButton* a : findChildren<TAdjButton*>()) a->Empresa = gSmCodEmpr;
    // Read after Kquery, so the base is the statement as this company change leaves it;
    // EmpalmarSqlBase splices later conditions into it.
    if (auto* s = dynamic_cast<SClientDataSet*>(MainDataset())) gStSqlBase = s->CommandText();
    RecargarDigiflags();
}

void TfrmFormaMaestro::ColorearPaneles() {
    // The tooltip colour marks work in a company other than the user's own; going back restores
    // the normal button colour.
    const QPalette::ColorRole rol = gStCodEmpr != gStCodEmprUsua ? QPalette::ToolTipBase : QPalette::Button;
    const QColor color = QApplication::palette().color(rol);
    for (QWidget* w : {static_cast<QWidget*>(ui->Panel4), static_cast<QWidget*>(ui->PD), static_cast<QWidget*>(ui->pnlUsuario),
                       static_cast<QWidget*>(ui->pnlPrograma), static_cast<QWidget*>(ui->pnlEmpresa)}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, color);
        w->setPalette(p);
    }
}

// Reloads the variable codes stored for this program. The program name is compared trimmed and in
// upper case on both sides, and the codes are kept in that form too, so lookups in the list must
// use upper case.
void TfrmFormaMaestro::RecargarDigiflags() {
    gLsDigiflags.clear();
    CdsTemporal->Close();
    CdsTemporal->SQL().Clear();
    CdsTemporal->SQL().Add(QStringLiteral(" SELECT COD_VARI FROM GN_DDIGI "));
    CdsTemporal->SQL().Add(QStringLiteral(" WHERE UPPER(LTRIM(RTRIM(COD_PROG))) = :P_COD_PROG "));
    CdsTemporal->ParamByName(QStringLiteral("P_COD_PROG")).SetAsString(gStNomProg.trimmed().toUpper());
    CdsTemporal->Open();
    for (CdsTemporal->First(); !CdsTemporal->Eof(); CdsTemporal->Next())
        gLsDigiflags << CdsTemporal->FieldByName(QStringLiteral("COD_VARI"))->AsString().trimmed().toUpper();
    CdsTemporal->Close();
    // With no codes for the program the menu entry has nothing to offer and is disabled; the next
    // company change tests it again.
    ui->MnuIGnDigif->setEnabled(!gLsDigiflags.isEmpty());
}
