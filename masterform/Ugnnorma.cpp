/*
 * Builds and runs a frameless master screen: toolbar, menus, a grid and a record panel stacked
 * over it, fed by the data source dtsFrm. The constructor creates the remote datasets, then
 * controls, menus and connections, and last registers its parameter menu in gRntmComps, which the
 * master forms of the process share and count. An event filter on the application brings in Tab
 * keys and modal dialogs. On closing, the user is asked about pending changes and FormClose tells
 * the server; the destructor leaves the registry and gives datasets their handlers back before the
 * controls and sources go.
 */
#include "Ugnnorma.h"
#include "ServerCalls.h"
#include "Ugnnorma_p.h"
#include "Dialogs.h"
#include "IniFile.h"
#include "RntmComps.h"
#include "SClientDataSet.h"
#include "SDCOMConnection.h"
#include "SessionContext.h"
#include "TAdjButton.h"
#include "TDlgDigiflags.h"
#include "TZDatasetLog.h"
#include "TZNavegador.h"
#include "TZRDBQbe.h"
#include "TZrCmbCodigo.h"
#include "TZrDivPol.h"
#include "TZuldarDBgrid.h"
#include "ZGlyphs.h"
#include "DBControls.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QScrollArea>
#include <QStatusTipEvent>
#include <algorithm>

using namespace forma_maestra;

namespace {
// The registry is shared by every master form of the process.
int g_formasConRegistro = 0;
} // namespace

QVariantList gVaPortapapeles{QVariant(), QVariant()};
bool gBoRegistroCopiado = false;
bool gBoColoresCambiados = false;

// ---------------------------------------------------------------- creation

TfrmFormaMaestro::TfrmFormaMaestro(QWidget* parent) : QWidget(parent), ui(std::make_unique<TFormaMaestroUi>()) {
    setObjectName(QStringLiteral("frmFormaMaestro"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(866, 554);
    // Controls named here stay disabled whatever Habilitar is asked, until HabilitarFuncion takes
    // the name out. The texts must match the object names exactly, as both methods look them up by
    // name.
    m_pendientes = {
        QStringLiteral("spbImprimir"), QStringLiteral("spbPreview"), QStringLiteral("SpBAyuda"),
        QStringLiteral("SpdBttnCorreo"), QStringLiteral("SpdBttnGraph"), QStringLiteral("SpdBttnReportes"),
        QStringLiteral("SpExportaExcel"), QStringLiteral("spAccessExport"), QStringLiteral("SpFiltroFecha"),
        QStringLiteral("TBtnFiltro"), QStringLiteral("Imprimir1"), QStringLiteral("PresentacionPreliminar1"),
        QStringLiteral("ConfigurarImpresora1"), QStringLiteral("GenerarReportes1"), QStringLiteral("LogRegistro1"),
        QStringLiteral("LogGeneral1"), QStringLiteral("LogRegistro2"), QStringLiteral("LogGeneral2"),
        QStringLiteral("Texto1"), QStringLiteral("MnuIExportXML"), QStringLiteral("MnuIExportExcel"),
        QStringLiteral("MnuIExportAccess"), QStringLiteral("MnuICorreo"), QStringLiteral("MnuIReportes"),
        QStringLiteral("MnuIGraficas"), QStringLiteral("MnuIWord"), QStringLiteral("MnuISumatoria"),
        QStringLiteral("Ayuda1")};

    DCOMCnction = new SDCOMConnection(this);
    DCOMCnction->setObjectName(QStringLiteral("DCOMCnction"));
    CdsGnEmpre = std::make_unique<SClientDataSet>();
    CdsGnEmpre->SetName(QStringLiteral("CdsGnEmpre"));
    CdsGnEmpre->SetProviderName(QStringLiteral("DtsGnEmpre"));
    CdsGnEmpre->SetRemoteServer(DCOMCnction);
    CdsGnEmpre->Params().CreateParam(ftSmallint, QStringLiteral("PSM_COD_EMPR"));
    CdsTemporal = std::make_unique<SClientDataSet>();
    CdsTemporal->SetName(QStringLiteral("CdsTemporal"));
    CdsTemporal->SetProviderName(QStringLiteral("DtsPTemporal"));
    CdsTemporal->SetRemoteServer(DCOMCnction);
    dtsGnEmpre.SetDataSet(CdsGnEmpre.get());
    dtsFrm.SetName(QStringLiteral("dtsFrm"));

    ZDtstLgFrm = new TZDatasetLog(this);
    ZDtstLgFrm->setObjectName(QStringLiteral("ZDtstLgFrm"));
    ZDtstLgFrm->CloseTime = 60000;

    CrearControles();
    CrearMenus();
    ConectarAcciones();
    ConectarHerramientas();
    // Keyboard preview, the about image and modal windows over the host's
    // frame are all seen through the application's events.
    qApp->installEventFilter(this);
    // Runs last because it inserts its menu in ui->MMnFrm in front of ui->N1, which must both
    // exist by then.
    Ejecutar([this] { GnNormaFormCreate(); });
}

TfrmFormaMaestro::~TfrmFormaMaestro() {
    // Goes first: eventFilter reads ui and window(), and the deletions below send events through
    // the application.
    qApp->removeEventFilter(this);
    FormDestroy();
    // The dataset log chained itself in front of the master's hooks: it
    // lets go of the dataset first.
    delete ZDtstLgFrm;
    ZDtstLgFrm = nullptr;
    // The datasets usually belong to a data module that outlives the form:
    // they must not keep handlers that point into it.
    if (m_hooksDe) {
        m_hooksDe->AfterOpen = m_afterOpen;
        m_hooksDe->BeforeDelete = m_beforeDelete;
        m_hooksDe->BeforeEdit = m_beforeEdit;
        m_hooksDe->BeforeInsert = m_beforeInsert;
        m_hooksDe = nullptr;
    }
    for (const TPostHook& h : m_postHooks) h.ds->BeforePost = h.beforePost;
    m_postHooks.clear();
    // Controls bound to the form's data sources go before the sources do,
    // and the sources' handlers, which show in those controls, before both.
    dtsFrm.OnStateChange = nullptr;
    dtsFrm.OnDataChange = nullptr;
    // Only direct children are taken, since each deletes its own descendants; a recursive list
    // would hold pointers already freed. The list is a copy, so the deletions do not disturb the
    // loop.
    const QList<QWidget*> hijos = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : hijos) delete w;
    dtsFrm.SetDataSet(nullptr);
    dtsGnEmpre.SetDataSet(nullptr);
}

// menu owns the action. The object name is more than a label: Habilitar and HabilitarFuncion know
// the entry by it, and so does the registry when the form is destroyed.
QAction* TfrmFormaMaestro::Item(QMenu* menu, const QString& name, const QString& caption, const QString& bitmap) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    a->setProperty("zuldarBitmap", bitmap);
    return a;
}

void TfrmFormaMaestro::CrearControles() {
    ui->setupUi(this);
    ui->MMnFrm = new QMenuBar(this);
    ui->MMnFrm->setObjectName(QStringLiteral("MMnFrm"));
    // Keeps the menu bar inside the form on platforms that would move it to the top of the screen.
    ui->MMnFrm->setNativeMenuBar(false);
    ui->raiz->setMenuBar(ui->MMnFrm);

    const struct { TZSpeedButton* boton; const char* glyph; } botones[] = {
        {ui->SpeedButton1, "lista"}, {ui->spbImprimir, "printer"}, {ui->spbPreview, "presentacion"},
        {ui->SpBAyuda, "word"}, {ui->SpdBttnCorreo, "correo"}, {ui->SpeedButton2, "copiar"},
        {ui->SpeedButton4, "pegar"}, {ui->SpdBttnGraph, "graficas"}, {ui->SpdBttnReportes, "reportes"},
        {ui->SpExportaExcel, "excel"}, {ui->spAccessExport, "TZAccessExport"}, {ui->SpFiltroFecha, "Fecha"},
    };
    for (const auto& b : botones) {
        b.boton->SetGlyph(QString::fromLatin1(b.glyph));
        SeguirRaton(b.boton);
    }
    ui->DBQbe1->SetPermiteFiltro(true);
    SeguirRaton(ui->DBQbe1);
    ui->TBtnFiltro->setIcon(QIcon(ZuldarGlyphPixmap(QStringLiteral("EJECFILTRO"), 16)));
    ui->PpFiltro = new QMenu(this);
    ui->PpFiltro->setObjectName(QStringLiteral("PpFiltro"));
    ui->TBtnFiltro->setMenu(ui->PpFiltro);
    // Shown over the top of the grid: opaque, like a panel.
    ui->PnlFecFilt->setAutoFillBackground(true);
    ui->PnlFecFilt->hide();
    ui->ZNvgdrFrm->SetDataSource(&dtsFrm);
    // In the table view a new row is typed at once, from its first cell.
    ui->ZNvgdrFrm->OnClick = [this](TZNavegador*, TNavigateBtn b) {
        if (b != nbInsert || !ui->ScBFrm->isHidden()) return;
        ui->DBGFrm->SetSelectedIndex(0);
        ui->DBGFrm->setFocus(Qt::OtherFocusReason);
    };
    ui->NotasZuldar->SetGlyph(QStringLiteral("NOTAS"));
    SeguirRaton(ui->NotasZuldar);
    ui->ImgZuldar->setPixmap(ZuldarGlyphPixmap(QStringLiteral("ayuda"), 24));

    ui->DBGFrm->SetDataSource(&dtsFrm);
    ui->ScBFrm->raise();

    ui->DBEUsuario->SetDataSource(&dtsFrm);
    ui->DBEUsuario->SetDataField(QStringLiteral("ACT_USUA"));
    ui->DBEFecha->SetDataSource(&dtsFrm);
    ui->DBEFecha->SetDataField(QStringLiteral("ACT_HORA"));
    // The audit state shows, the user does not choose it.
    for (QRadioButton* r : ui->dbrgAuditor->findChildren<QRadioButton*>())
        r->setAttribute(Qt::WA_TransparentForMouseEvents);
    dtsFrm.OnStateChange = [this](TDataSource*) { MostrarAuditoria(); };

    // Kept as the resting text of the label: ObjectMouseLeave and an empty hint in MostrarAyuda
    // return to it.
    m_captionPD = ui->PD->text();
    ui->dbtEmpresa->SetDataSource(&dtsGnEmpre);
    ui->dbtEmpresa->SetDataField(QStringLiteral("INI_EMPR"));
}

TZRDBQbe* TfrmFormaMaestro::DBQbe1() const { return ui->DBQbe1; }
TZuldarDBgrid* TfrmFormaMaestro::DBGFrm() const { return ui->DBGFrm; }
QScrollArea* TfrmFormaMaestro::ScBFrm() const { return ui->ScBFrm; }
TZrCmbCodigo* TfrmFormaMaestro::cmbEmpresa() const { return ui->cmbEmpresa; }

void TfrmFormaMaestro::SeguirRaton(TZSpeedButton* boton) {
    boton->OnMouseEnter = [this](QWidget* w) { ObjectMouseEnter(w); };
    boton->OnMouseLeave = [this](QWidget* w) { ObjectMouseLeave(w); };
}

void TfrmFormaMaestro::GnNormaFormCreate() {
    // The first form creates the registry and each later one adds to the count, so that
    // FormDestroy can delete it with the last. Creation and count must stay paired with the code
    // there.
    if (!gRntmComps) gRntmComps = new TRntmComps;
    ++g_formasConRegistro;
    ui->MnuParametros = new QMenu(QStringLiteral("&Parámetros"), this);
    ui->MnuParametros->setObjectName(QStringLiteral("MnuParametros"));
    ui->MnuParametros->menuAction()->setObjectName(QStringLiteral("MnuParametros"));
    ui->MMnFrm->insertMenu(ui->N1->menuAction(), ui->MnuParametros);
    ui->MnuIGnDigif = Item(ui->MnuParametros, QStringLiteral("MnuIGnDigif"), QStringLiteral("Digi&Flags"));
    ui->MnuParametrosDependInfo = Item(ui->MnuParametros, QStringLiteral("MnuParametrosDependInfo"),
                                   QStringLiteral("Librerías Vinculadas"));
    ui->MnuIGnDigif->setEnabled(false);   // until the program's flags are read
    connect(ui->MnuIGnDigif, &QAction::triggered, this, [this] { Ejecutar([this] { MnuIGnDigifClick(); }); });
    connect(ui->MnuParametrosDependInfo, &QAction::triggered, this,
            [this] { Ejecutar([this] { MnuParametrosDependInfoClick(); }); });
    gRntmComps->Add(ui->MnuParametros, QStringLiteral("MnuParametros"));
    gRntmComps->Add(ui->MnuIGnDigif);
    gRntmComps->Add(ui->MnuParametrosDependInfo);
}

// ---------------------------------------------------------------- events

bool TfrmFormaMaestro::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::StatusTip:
        // Returning true ends the event here; otherwise the hint would go on up to the host
        // window.
        MostrarAyuda(static_cast<QStatusTipEvent*>(e)->tip());
        return true;
    case QEvent::WindowBlocked:
        ApplicationEventsModalBegin();
        break;
    case QEvent::WindowUnblocked:
        ApplicationEventsModalEnd();
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

bool TfrmFormaMaestro::eventFilter(QObject* watched, QEvent* e) {
    switch (e->type()) {
    case QEvent::KeyPress: {
        auto* w = qobject_cast<QWidget*>(watched);
        // The application's filter sees the keys of all windows, so the ones that are not for a
        // control inside this form are let through. True swallows the key.
        if (w && w != this && isAncestorOf(w) && FormKeyPress(static_cast<QKeyEvent*>(e))) return true;
        break;
    }
    case QEvent::MouseButtonRelease:
        if (watched == ui->ImgZuldar && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
            Ejecutar([this] { ImgZuldarClick(); });
        break;
    case QEvent::WindowBlocked:
        // Covers a form embedded in a host window, where the blocked window is the host. With
        // watched equal to this, event() handles it.
        if (watched == window() && watched != this) ApplicationEventsModalBegin();
        break;
    case QEvent::WindowUnblocked:
        if (watched == window() && watched != this) ApplicationEventsModalEnd();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, e);
}

bool TfrmFormaMaestro::FormKeyPress(QKeyEvent* e) {
    if (e->key() != Qt::Key_Tab && e->key() != Qt::Key_Backtab) return false;
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
    QWidget* foco = QApplication::focusWidget();
    if (!foco || !isAncestorOf(foco)) return false;
    // Focus may lie in a cell editor or the viewport, so the parents are tried up to the form:
    // inside an item view Tab keeps its own meaning of moving between cells.
    for (QWidget* w = foco; w && w != this; w = w->parentWidget())
        if (qobject_cast<QAbstractItemView*>(w)) return false;
    const bool atras = e->key() == Qt::Key_Backtab || (e->modifiers() & Qt::ShiftModifier);
    QWidget* w = foco;
    // The focus chain is a ring through the whole window, so Tab skips controls outside the form
    // and wraps round inside it. Coming back to foco means that there is no other candidate: the
    // focus stays, and the key is consumed all the same.
    do {
        w = atras ? w->previousInFocusChain() : w->nextInFocusChain();
    } while (w && w != foco &&
             !(isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)));
    if (w && w != foco) w->setFocus(atras ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    return true;
}

void TfrmFormaMaestro::ApplicationEventsModalBegin() {
    QList<QWidget*> objetivo;
    // Disabling a direct child reaches its descendants too. Windows owned by the form are left
    // out, or a dialog could be disabled by its own opening.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!w->isWindow()) objetivo << w;
    // Views of the modal windows themselves (a tool's dialog over the form) stay usable.
    for (QAbstractItemView* g : findChildren<QAbstractItemView*>())
        if (g->window() == window()) objetivo << g;
    // Only what this handler disabled is enabled again at the end.
    for (QWidget* w : objetivo) {
        // WA_ForceDisabled marks a widget that was disabled by an explicit call, so it is not
        // listed and stays off afterwards. A repeated call for the same dialog, possible because
        // both event() and eventFilter() lead here, therefore adds nothing to the list.
        if (w->testAttribute(Qt::WA_ForceDisabled) || m_modal.contains(w)) continue;
        w->setEnabled(false);
        m_modal << w;
    }
}

void TfrmFormaMaestro::ApplicationEventsModalEnd() {
    // The list is emptied before the widgets are enabled, so a second call finds nothing to do. A
    // QPointer turns null for a widget deleted while the dialog was open.
    const auto lista = m_modal;
    m_modal.clear();
    for (const QPointer<QWidget>& w : lista)
        if (w) w->setEnabled(true);
}

void TfrmFormaMaestro::closeEvent(QCloseEvent* event) {
    // A failure while asking or cancelling keeps the form open: nothing is
    // lost on the way out.
    bool cerrar = false;
    Ejecutar([&] { cerrar = DescartarCambiosPendientes(); });
    if (!cerrar) {
        event->ignore();
        return;
    }
    Ejecutar([this] { FormClose(); });
    event->accept();
}

void TfrmFormaMaestro::VigilarCambios(TDataSet* ds) {
    if (ds && !m_vigilados.contains(ds)) m_vigilados.append(ds);
}

QList<TDataSet*> TfrmFormaMaestro::DatasetsConCambios() const {
    QList<TDataSet*> todos;
    if (MainDataset()) todos << MainDataset();
    for (TDataSet* ds : m_vigilados)
        if (!todos.contains(ds)) todos << ds;
    QList<TDataSet*> conCambios;
    for (TDataSet* ds : todos) {
        if (!ds->Active()) continue;
        const bool editando = ds->State() == dsEdit || ds->State() == dsInsert;
        auto* cds = dynamic_cast<TClientDataSet*>(ds);
        // There are two kinds of pending change: a row in edit or insert that was really modified,
        // and changes already posted that still wait in a client dataset's log. An untouched new
        // row does not count.
        if ((editando && ds->Modified()) || (cds && cds->ChangeCount() > 0)) conCambios << ds;
    }
    return conCambios;
}

bool TfrmFormaMaestro::DescartarCambiosPendientes() {
    const QList<TDataSet*> conCambios = DatasetsConCambios();
    if (conCambios.isEmpty()) return true;
    if (!Dialogs().YesNo(this, TituloAplicacion(), QStringLiteral("Existen cambios sin guardar. ¿Desea descartarlos?")))
        return false;
    for (TDataSet* ds : conCambios) {
        // Cancel() drops the row being typed, then CancelUpdates() the posted changes in the log.
        // With two rows posted and a third in edit, both calls are needed to discard all three.
        ds->Cancel();
        if (auto* cds = dynamic_cast<TClientDataSet*>(ds)) cds->CancelUpdates();
    }
    return true;
}

void TfrmFormaMaestro::FormClose() {
    // Closing a second time must neither ask about the colours nor report the program's exit to
    // the server again.
    if (m_cerrado) return;
    m_cerrado = true;
    if (gBoColoresCambiados &&
        Dialogs().YesNo(this, TituloAplicacion(), QStringLiteral("Desea Guardar La Nueva Configuración de Colores de La Grilla")))
        GuardarColoresGrilla();
    // Without a connection nothing is reported, and a failing call is swallowed, so an error from
    // the server does not keep the form from closing.
    if (DCOMCnction->Connected()) {
        try {
            QVariantList args = ArgsAt<QVariantList>(program_exit::Size, {{program_exit::Program, gStNomProg}});
            DCOMCnction->AppServer().Call(QStringLiteral("ActualizarSalidas"), args);
        } catch (...) {
        }
    }
}

void TfrmFormaMaestro::FormDestroy() {
    if (m_destruido) return;
    // The destructor calls this method even if it has already run; the flag keeps the count from
    // going down twice for one form.
    m_destruido = true;
    Lista.clear();
    gLsDigiflags.clear();
    if (gRntmComps) {
        // Another form may have registered the same names since. An entry is removed only when it
        // is this form's own object, and the menus must still exist, because their names are read
        // here.
        for (QObject* propio : {static_cast<QObject*>(ui->MnuParametros), static_cast<QObject*>(ui->MnuIGnDigif),
                                static_cast<QObject*>(ui->MnuParametrosDependInfo)})
            if (propio && gRntmComps->ItemByName(propio->objectName()) == propio) gRntmComps->Remove(propio->objectName());
        if (--g_formasConRegistro <= 0) {
            delete gRntmComps;
            gRntmComps = nullptr;
            g_formasConRegistro = 0;
        }
    }
}

// ---------------------------------------------------------------- views and hints

void TfrmFormaMaestro::SpeedButton1Click() {
    ui->DBGFrm->setFocusPolicy(ui->DBGFrm->focusPolicy() == Qt::NoFocus ? Qt::StrongFocus : Qt::NoFocus);
    if (!ui->ScBFrm->isHidden()) {
        ui->ScBFrm->hide();
        ui->DBGFrm->setFocus();
    } else {
        ui->ScBFrm->show();
        ui->ScBFrm->raise();
        ui->ScBFrm->setFocus();
    }
}

// Switches the record panel without setting the focus or the grid's focus policy, both of which
// SpeedButton1Click changes.
void TfrmFormaMaestro::Tabla1Click() {
    ui->ScBFrm->setVisible(ui->ScBFrm->isHidden());
    if (!ui->ScBFrm->isHidden()) ui->ScBFrm->raise();
}

void TfrmFormaMaestro::DBGFrmDblClick() { SpeedButton1Click(); }

void TfrmFormaMaestro::DBQbe1Click() {
    if (Bandera) {
        // Cleared only once all three are filled: a failed read leaves it
        // for the next click.
        LlenarMenuReportes();
        LlenarMenuGraficas();
        LlenarMenuWord();
        Bandera = false;
    }
    ui->DBGFrm->setFocusPolicy(ui->DBGFrm->focusPolicy() == Qt::NoFocus ? Qt::StrongFocus : Qt::NoFocus);
    ui->ScBFrm->hide();
    ui->DBGFrm->setFocus();
    ui->DBGFrm->viewport()->update();
}

void TfrmFormaMaestro::QBE1Click() { ui->DBQbe1->click(); }

void TfrmFormaMaestro::ObjectMouseEnter(QWidget* control) {
    if (control && !control->toolTip().isEmpty()) ui->PD->setText(control->toolTip());
}

void TfrmFormaMaestro::ObjectMouseLeave(QWidget*) { ui->PD->setText(m_captionPD); }

// Qt sends an empty status tip when the pointer leaves an action, which brings the resting text
// back.
void TfrmFormaMaestro::MostrarAyuda(const QString& hint) { ui->PD->setText(hint.isEmpty() ? m_captionPD : hint); }

// Sets a limit, not a size: height 600 gives a maximum of 582. Below 18 the difference would be
// negative, which Qt does not accept as a size, so it stops at 0.
void TfrmFormaMaestro::CambiarAltura(int height) { setMaximumHeight(std::max(0, height - 18)); }

void TfrmFormaMaestro::CambiarTamano(int height, int width) {
    setMaximumHeight(std::max(0, height - 18));
    setMaximumWidth(std::max(0, width - 2));
}

int TfrmFormaMaestro::ExecRemoteFunction(const QString& name, const QVariant& params, QVariant& result,
                                         QString& message) {
    return DCOMCnction->ExecRemoteFunction(name, params, result, message);
}

// Applies the state last asked for while the function was held back, or enabled if none was. An
// item switched off in that time therefore stays off when its name is released.
void TfrmFormaMaestro::HabilitarFuncion(const QString& name) {
    m_pendientes.remove(name);
    if (auto* o = findChild<QObject*>(name)) Habilitar(o, m_habilitado.value(name, true));
}

void TfrmFormaMaestro::Habilitar(QObject* item, bool on) {
    if (!item) return;
    // The request is stored even when m_pendientes overrides it on the next line, since
    // HabilitarFuncion reads it later.
    m_habilitado.insert(item->objectName(), on);
    const bool efectivo = on && !m_pendientes.contains(item->objectName());
    if (auto* w = qobject_cast<QWidget*>(item)) w->setEnabled(efectivo);
    else if (auto* a = qobject_cast<QAction*>(item)) a->setEnabled(efectivo);
}
