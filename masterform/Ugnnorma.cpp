#include "Ugnnorma.h"
#include "Ugnnorma_p.h"
#include "UserAction.h"
#include "ScopeGuard.h"
#include "Dialogs.h"
#include "DlgDependInfo.h"
#include "Exceptions.h"
#include "Format.h"
#include "FormatSettings.h"
#include "IniFile.h"
#include "Paths.h"
#include "RntmComps.h"
#include "SClientDataSet.h"
#include "SDCOMConnection.h"
#include "SessionContext.h"
#include "SqlTexto.h"
#include "SuiteLibrary.h"
#include "TAdjButton.h"
#include "TDlgDigiflags.h"
#include "TZDatasetLog.h"
#include "TZNavegador.h"
#include "TZNotas.h"
#include "TZRDBQbe.h"
#include "TZrCmbCodigo.h"
#include "TZrDivPol.h"
#include "TZuldarDBgrid.h"
#include "UGnAcerc.h"
#include "Variants.h"
#include "ZColores.h"
#include "ZGlyphs.h"
#include "ZOpError.h"
#include "ZOpParams.h"
#include "DBControls.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QHostInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QStatusTipEvent>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <new>
#include <pwd.h>
#include <unistd.h>

QVariantList gVaPortapapeles{QVariant(), QVariant()};
bool gBoRegistroCopiado = false;
bool gBoColoresCambiados = false;

namespace {

const QString S = QStringLiteral("S");
const QString N = QStringLiteral("N");

// The registry is shared by every master form of the process.
int g_formasConRegistro = 0;

QString TituloAplicacion() { return QGuiApplication::applicationDisplayName(); }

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

bool SoloDigitos(const QString& s) {
    if (s.isEmpty()) return false;
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// Restores the normal cursor when a handler ends, whatever happened.
struct TCursorNormal {
    ~TCursorNormal() {
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    }
};

const char16_t* U16(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

} // namespace

// ---------------------------------------------------------------- creation

TfrmFormaMaestro::TfrmFormaMaestro(QWidget* parent) : QWidget(parent), ui(std::make_unique<TFormaMaestroUi>()) {
    setObjectName(QStringLiteral("frmFormaMaestro"));
    setWindowFlag(Qt::FramelessWindowHint, true);
    resize(866, 554);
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
    Ejecutar([this] { GnNormaFormCreate(); });
}

TfrmFormaMaestro::~TfrmFormaMaestro() {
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
    // Controls bound to the form's data sources go before the sources do.
    const QList<QWidget*> hijos = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : hijos) delete w;
    dtsFrm.SetDataSet(nullptr);
    dtsGnEmpre.SetDataSet(nullptr);
}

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
    ui->PnlFecFilt->hide();
    ui->ZNvgdrFrm->SetDataSource(&dtsFrm);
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

void TfrmFormaMaestro::CrearMenus() {
    auto menu = [this](QMenu*& m, const char* name, const QString& caption, QMenu* padre = nullptr) {
        m = padre ? padre->addMenu(caption) : ui->MMnFrm->addMenu(caption);
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
    };
    menu(ui->Archivo1, "Archivo1", QStringLiteral("&Archivo"));
    ui->Imprimir1 = Item(ui->Archivo1, QStringLiteral("Imprimir1"), QStringLiteral("&Imprimir"), QStringLiteral("printer"));
    ui->PresentacionPreliminar1 = Item(ui->Archivo1, QStringLiteral("PresentacionPreliminar1"),
                                   QStringLiteral("&Presentación Preliminar"), QStringLiteral("presentacion"));
    ui->ConfigurarImpresora1 = Item(ui->Archivo1, QStringLiteral("ConfigurarImpresora1"), QStringLiteral("&Configurar Impresora"),
                                QStringLiteral("confprint"));
    ui->Archivo1->addSeparator();
    ui->GenerarReportes1 = Item(ui->Archivo1, QStringLiteral("GenerarReportes1"), QStringLiteral("Generar Reportes"));

    menu(ui->Edicion1, "Edicion1", QStringLiteral("&Edición"));
    ui->spCopiar = Item(ui->Edicion1, QStringLiteral("spCopiar"), QStringLiteral("&Copiar Registro"), QStringLiteral("copiar"));
    ui->SpbPegar = Item(ui->Edicion1, QStringLiteral("SpbPegar"), QStringLiteral("&Pegar Registro"), QStringLiteral("pegar"));
    ui->SpbCortar = Item(ui->Edicion1, QStringLiteral("SpbCortar"), QStringLiteral("Cortar Registro"), QStringLiteral("cortar"));
    ui->SpbCortar->setVisible(false);
    ui->Edicion1->addSeparator();
    ui->QBE1 = Item(ui->Edicion1, QStringLiteral("QBE1"), QStringLiteral("QBE"), QStringLiteral("qbe"));
    ui->Tabla1 = Item(ui->Edicion1, QStringLiteral("Tabla1"), QStringLiteral("Tabla"), QStringLiteral("lista"));
    ui->Edicion1->addSeparator();
    menu(ui->BorradoenGrupo1, "BorradoenGrupo1", QStringLiteral("Borrado en Grupo"), ui->Edicion1);
    ui->LogRegistro1 = Item(ui->BorradoenGrupo1, QStringLiteral("LogRegistro1"), QStringLiteral("Log Registro"));
    ui->LogGeneral1 = Item(ui->BorradoenGrupo1, QStringLiteral("LogGeneral1"), QStringLiteral("Log General"));
    menu(ui->ActualizacionenGrupo1, "ActualizacionenGrupo1", QStringLiteral("Actualizacion en Grupo"), ui->Edicion1);
    ui->LogRegistro2 = Item(ui->ActualizacionenGrupo1, QStringLiteral("LogRegistro2"), QStringLiteral("Log Registro"));
    ui->LogGeneral2 = Item(ui->ActualizacionenGrupo1, QStringLiteral("LogGeneral2"), QStringLiteral("Log General"));

    menu(ui->Exportar1, "Exportar1", QStringLiteral("E&xportar"));
    ui->Texto1 = Item(ui->Exportar1, QStringLiteral("Texto1"), QStringLiteral("Texto"));
    ui->MnuIExportXML = Item(ui->Exportar1, QStringLiteral("MnuIExportXML"), QStringLiteral("XML"));

    menu(ui->Correo1, "Correo1", QStringLiteral("&Herramientas"));

    menu(ui->N1, "N1", QStringLiteral("?"));
    ui->Ayuda1 = Item(ui->N1, QStringLiteral("Ayuda1"), QStringLiteral("Ayuda"), QStringLiteral("ayuda"));
    ui->Ayuda1->setShortcut(QKeySequence(QStringLiteral("Ctrl+F1")));
    ui->N2 = ui->N1->addSeparator();
    ui->N2->setObjectName(QStringLiteral("N2"));
    ui->zzz1 = Item(ui->N1, QStringLiteral("zzz1"), QStringLiteral("Calculadora"));
    ui->AcercadeZuldar1 = Item(ui->N1, QStringLiteral("AcercadeZuldar1"), QStringLiteral("Acerca de Zuldar"));

    ui->InfoBde = ui->MMnFrm->addAction(QString());
    ui->InfoBde->setObjectName(QStringLiteral("InfoBde"));

    ui->PpMGrilla = new QMenu(this);
    ui->PpMGrilla->setObjectName(QStringLiteral("PpMGrilla"));
    ui->ColorFoco1 = Item(ui->PpMGrilla, QStringLiteral("ColorFoco1"), QStringLiteral("Color Foco"));
    ui->DesactivarColores1 = Item(ui->PpMGrilla, QStringLiteral("DesactivarColores1"), QStringLiteral("Desactivar Colores"));
    ui->ColoresDefault1 = Item(ui->PpMGrilla, QStringLiteral("ColoresDefault1"), QStringLiteral("Colores Default"));
    ui->ColorFilaA1 = Item(ui->PpMGrilla, QStringLiteral("ColorFilaA1"), QStringLiteral("Color Fila A"));
    ui->ColorFilaB1 = Item(ui->PpMGrilla, QStringLiteral("ColorFilaB1"), QStringLiteral("Color Fila B"));

    // Items whose feature comes later start disabled.
    for (QObject* o : {static_cast<QObject*>(ui->spbImprimir), static_cast<QObject*>(ui->spbPreview),
                       static_cast<QObject*>(ui->SpBAyuda), static_cast<QObject*>(ui->SpdBttnCorreo),
                       static_cast<QObject*>(ui->SpdBttnGraph), static_cast<QObject*>(ui->SpdBttnReportes),
                       static_cast<QObject*>(ui->SpExportaExcel), static_cast<QObject*>(ui->spAccessExport),
                       static_cast<QObject*>(ui->SpFiltroFecha), static_cast<QObject*>(ui->TBtnFiltro),
                       static_cast<QObject*>(ui->Imprimir1), static_cast<QObject*>(ui->PresentacionPreliminar1),
                       static_cast<QObject*>(ui->ConfigurarImpresora1), static_cast<QObject*>(ui->GenerarReportes1),
                       static_cast<QObject*>(ui->LogRegistro1), static_cast<QObject*>(ui->LogGeneral1),
                       static_cast<QObject*>(ui->LogRegistro2), static_cast<QObject*>(ui->LogGeneral2),
                       static_cast<QObject*>(ui->Texto1), static_cast<QObject*>(ui->MnuIExportXML),
                       static_cast<QObject*>(ui->Ayuda1)})
        Habilitar(o, true);
    ConectarExportacion();
}

void TfrmFormaMaestro::ConectarAcciones() {
    auto clic = [this](QAbstractButton* b, void (TfrmFormaMaestro::*h)()) {
        connect(b, &QAbstractButton::clicked, this, [this, h] { Ejecutar([this, h] { (this->*h)(); }); });
    };
    auto item = [this](QAction* a, void (TfrmFormaMaestro::*h)()) {
        connect(a, &QAction::triggered, this, [this, h] { Ejecutar([this, h] { (this->*h)(); }); });
    };
    ConectarDocumentos();
    clic(ui->SpeedButton1, &TfrmFormaMaestro::SpeedButton1Click);
    clic(ui->SpeedButton2, &TfrmFormaMaestro::SpeedButton2Click);
    clic(ui->SpeedButton4, &TfrmFormaMaestro::SpeedButton4Click);
    clic(ui->spbImprimir, &TfrmFormaMaestro::spbImprimirClick);
    clic(ui->spbPreview, &TfrmFormaMaestro::spbPreviewClick);
    item(ui->Imprimir1, &TfrmFormaMaestro::spbImprimirClick);
    item(ui->PresentacionPreliminar1, &TfrmFormaMaestro::spbPreviewClick);
    item(ui->spCopiar, &TfrmFormaMaestro::spCopiarClick);
    item(ui->SpbPegar, &TfrmFormaMaestro::SpbPegarClick);
    item(ui->SpbCortar, &TfrmFormaMaestro::SpbCortarClick);
    item(ui->QBE1, &TfrmFormaMaestro::QBE1Click);
    item(ui->Tabla1, &TfrmFormaMaestro::Tabla1Click);
    item(ui->zzz1, &TfrmFormaMaestro::zzz1Click);
    item(ui->AcercadeZuldar1, &TfrmFormaMaestro::AcercadeZuldar1Click);
    item(ui->ColorFoco1, &TfrmFormaMaestro::ColorFoco1Click);
    item(ui->DesactivarColores1, &TfrmFormaMaestro::DesactivarColores1Click);
    item(ui->ColoresDefault1, &TfrmFormaMaestro::ColoresDefault1Click);
    item(ui->ColorFilaA1, &TfrmFormaMaestro::ColorFilaA1Click);
    item(ui->ColorFilaB1, &TfrmFormaMaestro::ColorFilaB1Click);

    auto error = [this](const Exception& e) { Informar(&e); };
    ui->DBQbe1->OnClick = [this](TZRDBQbe*) { DBQbe1Click(); };
    ui->DBQbe1->OnError = error;
    ui->ZNvgdrFrm->OnError = error;
    ui->NotasZuldar->OnError = error;
    ZDtstLgFrm->OnError = error;
    ui->cmbEmpresa->OnChange = [this](TZrCmbCodigo*) { Ejecutar([this] { cmbEmpresaChange(); }); };

    dtsFrm.OnDataChange = [this](TDataSource* s, TField* f) { dtsFrmDataChange(s, f); };
    ui->DBGFrm->OnKeyPress = [this](TDBGrid*, QChar& key) { DBGFrmKeyPress(key); };
    ui->DBGFrm->OnKeyDown = [this](TDBGrid*, int& key, Qt::KeyboardModifiers mods) {
        bool descartar = false;
        Ejecutar([&] { descartar = DBGFrmKeyDown(key, mods); });
        if (descartar) key = 0;
    };
    ui->DBGFrm->OnError = [this](TDBGrid*, const Exception& e) { Informar(&e); };
    ui->DBGFrm->OnDblClick = [this](TDBGrid*) { Ejecutar([this] { DBGFrmDblClick(); }); };
    ui->DBGFrm->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->DBGFrm, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { ui->PpMGrilla->popup(ui->DBGFrm->viewport()->mapToGlobal(p)); });
    ConectarConsultas();
}

// Create: the run-time registry and the parameters menu.
void TfrmFormaMaestro::GnNormaFormCreate() {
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

// ---------------------------------------------------------------- show sequence

void TfrmFormaMaestro::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_secuenciaEjecutada && !m_enSecuencia) EjecutarSecuenciaInicio();
}

void TfrmFormaMaestro::EjecutarSecuenciaInicio() {
    if (m_secuenciaEjecutada || m_enSecuencia) return;
    m_enSecuencia = true;
    Ejecutar([this] { FormCreate(); });
    m_enSecuencia = false;
    m_secuenciaEjecutada = true;
}

void TfrmFormaMaestro::SetMainDataset(TClientDataSet* ds) {
    dtsFrm.SetDataSet(ds);
    ui->DBQbe1->SetDataset(ds);
}

QString TfrmFormaMaestro::TituloForma() const {
    if (!ui->NotasZuldar->TituloForma.isEmpty()) return ui->NotasZuldar->TituloForma;
    return windowTitle();
}

void TfrmFormaMaestro::SetTituloForma(const QString& titulo) {
    ui->NotasZuldar->TituloForma = titulo;
    setWindowTitle(titulo);
}

void TfrmFormaMaestro::FormCreate() {
    // 1. Title and flag list.
    QGuiApplication::setApplicationDisplayName(TituloForma());
    gLsDigiflags.clear();
    // 2. The client's address.
    gStIpCliente = DireccionLocal();
    // 3. Glyphs of the suite's buttons.
    CargarGlyphs();
    // 4. Session.
    gStUsuaWindows = UsuarioSistema();
    gBoCondicionCampo = false;
    if (!gStCondicion.trimmed().isEmpty() && MainDataset()) {
        QStringList columnas;
        for (TField* f : MainDataset()->Fields()) columnas << f->FieldName();
        if (columnas.isEmpty())
            for (const TFieldDef& d : MainDataset()->FieldDefs().Items()) columnas << d.Name;
        gBoCondicionCampo = CondicionNombraCampo(gStCondicion, columnas);
    }
    if (!gStCodUsua.isEmpty()) {
        ui->pnlUsuario->setText(gStCodUsua + QLatin1Char(':') + gStUsuaWindows);
        ui->NotasZuldar->CodUsuario = gStCodUsua;
    }
    const TTipoUsuario tipo = DividirTipoUsua(gStTipoUsua);
    gStCodEmprUsua = tipo.codEmpr;
    gStCodEmpr = tipo.codEmpr;
    gStTipUsua = QString(tipo.tipo);
    DCOMCnction->SetComputerName(gStServidor);
    DCOMCnction->SetServerGUID(gStGuidServidor);
    DCOMCnction->SetServerName(gStProgIdServidor);
    DCOMCnction->SetObjectGUID(QString());
    DCOMCnction->SetObjectProgID(QString());
    DCOMCnction->SetToken(QString());
    const bool dcom = gStProtocolo.trimmed().compare(QLatin1String("DCOM"), Qt::CaseInsensitive) == 0;
    if (!dcom) {
        DCOMCnction->SetComputerName(QString());
        DCOMCnction->SetServerGUID(gStGuidPuente);
        DCOMCnction->SetServerName(gStProgIdPuente);
        DCOMCnction->SetObjectGUID(gStGuidPuente);
        DCOMCnction->SetObjectProgID(gStProgIdPuente);
        DCOMCnction->SetToken(gStTokenPuente);
    }
    DCOMCnction->SetSessionToken(gStSesion);

    // 5. Error handler and the master's hooks on the main dataset.
    m_appExceptionInstalada = true;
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

    // 6. Connect.
    DCOMCnction->SetConnected(true);
    if (!dcom) {
        QVariantList a{gStProtocolo, gStServidor};
        DCOMCnction->AppServer().Call(QStringLiteral("Set_Appserver"), a);
    }

    // 7. Login.
    const QVariantList solicitud{gStSesion, gStCodUsua, gStParUsua, gStTipUsua, gStCodEmpr.toInt(),
                                 gStNomProg, gStIpCliente, gStProtocolo};
    QVariantList args{QVariant(solicitud), QVariant(), QString()};
    int resultado = DCOMCnction->AppServer().Call(QStringLiteral("ProgramLogin"), args).toInt();
    if (resultado == 2) {
        // Not confirmed: the menu may have handed this start over with
        // another session; the server must confirm that one too.
        const QString entregada = SesionEntregada();
        if (!entregada.isEmpty() && entregada != gStSesion) {
            gStSesion = entregada;
            DCOMCnction->SetSessionToken(gStSesion);
            QVariantList otra = solicitud;
            otra[0] = gStSesion;
            args = QVariantList{QVariant(otra), QVariant(), QString()};
            resultado = DCOMCnction->AppServer().Call(QStringLiteral("ProgramLogin"), args).toInt();
        }
    }
    const QVariantList respuesta = args.value(1).toList();
    const QString mensaje = args.value(2).toString();
    if (resultado != 0 && resultado != 2) throw Exception(QStringLiteral("Error al iniciar sesión: ") + mensaje);

    // 8. Program panel, structure list and record clipboard.
    ui->pnlPrograma->setText(gStNomProg);
    Lista.clear();
    gVaPortapapeles = {QVariant(), QVariant()};
    gBoRegistroCopiado = false;
    Bandera = true;

    // 9. Neither the session given nor one handed over by the menu was confirmed.
    if (resultado == 2) {
        Detener(QStringLiteral("El programa debe iniciarse desde el menú de Zuldar."));
        return;
    }

    // 10. Access check.
    if (gStCodUsua.isEmpty()) {
        Detener(QStringLiteral("No Existe Usuario de Conexión a Zuldar!!"));
        return;
    }
    if (respuesta.value(4).toBool()) {
        QString texto = respuesta.value(3).toString().trimmed();
        if (texto.isEmpty()) texto = QStringLiteral("Verifique Permisos de Usuarios y Empresas. Bloqueado Acceso!");
        Detener(texto);
        return;
    }

    // 11. Engine, rights and the components' session.
    gStMotor = respuesta.value(0).toString();
    gStTipoUsua = respuesta.value(11).toString();
    AplicarDerechos(gStTipoUsua, tipo.posicion);
    ConectarComponentes();

    // 12. Companies, date format and the first query.
    if (respuesta.value(6).toBool()) {
        LlenarEmpresas(respuesta.value(7).toString(), respuesta.value(8).toString());
        gBoColoresCambiados = false;
        FijarFormatoFecha(respuesta.value(13).toString());
        PrimeraConsulta();

        m_cursorAyuda = ZuldarCursor(QStringLiteral("AYUDA"));
        if (MainDataset()) {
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
        gStSvrVersion = respuesta.value(9).toString();
        gStSvrDate = respuesta.value(10).toString();
        gBoMarcaBaseDatos = respuesta.size() >= 16 && respuesta.value(15).toBool();
        CaptionEstado(respuesta);
    } else {
        Dialogs().Error(this, TituloAplicacion(),
                        QStringLiteral("El Usuario \"") + gStCodUsua +
                            QStringLiteral("\" no tiene permisos para la(s) empresa(s) del sistema."));
    }

    // 13. Status-bar hints of the navigator.
    ui->ZNvgdrFrm->OnMouseEnter = [this](QWidget* w) { ObjectMouseEnter(w); };
    ui->ZNvgdrFrm->OnMouseLeave = [this](QWidget* w) { ObjectMouseLeave(w); };
}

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

void TfrmFormaMaestro::AplicarDerechosNavegador(TZNavegador* nav, const TDerechosUsuario& d, bool principal) {
    if (d.consultar == N)
        for (TNavigateBtn b : {nbFirst, nbPrior, nbNext, nbLast}) nav->SetButtonVisible(b, false);
    if (d.modificar == N) nav->SetButtonVisible(nbEdit, false);
    if (d.insertar == N) nav->SetButtonVisible(nbInsert, false);
    if (d.borrar == N) nav->SetButtonVisible(nbDelete, false);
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
    m_derechos = d;
    m_derechosAplicados = true;
    if (d.auditor) gBoAuditor = true;

    AplicarDerechosNavegador(ui->ZNvgdrFrm, d, true);
    if (d.consultar == N) {
        ui->DBQbe1->setEnabled(false);
        ui->QBE1->setEnabled(false);
    }
    if (d.modificar == N) {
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
    }
    for (TZNavegador* nav : ui->ScBFrm->findChildren<TZNavegador*>()) AplicarDerechosNavegador(nav, d, false);

    ui->LogRegistro2->setVisible(d.actRegistro == S);
    ui->LogGeneral2->setVisible(d.actGeneral == S);
    ui->LogRegistro1->setVisible(d.borRegistro == S);
    ui->LogGeneral1->setVisible(d.borGeneral == S);
    ui->ActualizacionenGrupo1->menuAction()->setVisible(d.actRegistro == S || d.actGeneral == S);
    ui->BorradoenGrupo1->menuAction()->setVisible(d.borRegistro == S || d.borGeneral == S);

    gStPermModificar = d.modificar;
    gStPermInsertar = d.insertar;
    gStPermBorrar = d.borrar;
    gStPermConsultar = d.consultar;
    gStPermImprimir = d.imprimir;
    m_botonesVisibles = int(ui->ZNvgdrFrm->VisibleButtons());
    if (!valido) throw Exception(QStringLiteral("Tipo de Usuario Invalido"));
}

void TfrmFormaMaestro::ConectarComponentes() {
    const QString titulo = TituloAplicacion();
    for (TZNotas* n : findChildren<TZNotas*>()) {
        n->SetServidor(DCOMCnction);
        n->CodUsuario = gStCodUsua;
        if (n->NombreForma.isEmpty()) n->NombreForma = objectName();
    }
    ui->NotasZuldar->ActualizarHint(titulo);
    ui->NotasZuldar->setStatusTip(ui->NotasZuldar->toolTip());
    const bool puedeAgregar = gStPermModificar == S || gStPermInsertar == S;
    for (TAdjButton* a : findChildren<TAdjButton*>()) {
        a->SetRemoteServer(DCOMCnction);
        a->CodUsuario = gStCodUsua;
        a->TipoUsuario = gStTipUsua;
        a->PuedeAgregar = puedeAgregar;
        a->PuedeInsertar = gStPermInsertar == S;
        a->PuedeBorrar = gStPermBorrar == S;
        a->Empresa = gSmCodEmpr;
    }
    for (TZrDivPol* p : findChildren<TZrDivPol*>()) p->SetServidor(DCOMCnction);
    ZDtstLgFrm->SetServidor(DCOMCnction);
}

void TfrmFormaMaestro::LlenarEmpresas(const QString& codigos, const QString& nombres) {
    QStringList cods = codigos.split(QLatin1Char(','));
    QStringList noms = nombres.split(QLatin1Char(','));
    for (QString& c : cods) c = c.trimmed();
    for (QString& n : noms) n = n.trimmed();
    ui->cmbEmpresa->Asignar(noms, cods);
    if (!ui->cmbEmpresa->SelectCode(gStCodEmpr) && ui->cmbEmpresa->count() > 0) ui->cmbEmpresa->SetItemIndex(0);
    gSmCodEmpr = qint16(ui->cmbEmpresa->SelectedCode().toShort());
}

void TfrmFormaMaestro::FijarFormatoFecha(const QString& formato) {
    TDateTime fecha = 0;
    if (!TryStrToDateTime(gStAcercaDe2.trimmed(), fecha)) fecha = 0;
    if (!formato.trimmed().isEmpty()) FormatSettings().ShortDateFormat = formato.trimmed();
    gStDateFormat = FormatSettings().ShortDateFormat;
    // Every QBE button of every form and data module of the process.
    QList<QObject*> raices;
    for (QWidget* w : QApplication::topLevelWidgets()) raices << w;
    if (!raices.contains(window())) raices << window();
    for (QObject* o : qApp->children()) raices << o;
    for (QObject* r : raices) {
        if (auto* q = qobject_cast<TZRDBQbe*>(r)) q->SetFormatoFecha(gStDateFormat);
        for (TZRDBQbe* q : r->findChildren<TZRDBQbe*>()) q->SetFormatoFecha(gStDateFormat);
    }
    if (fecha.Value() != 0) gStAcercaDe2 = DateTimeToStr(fecha);
}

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
        ~TFinCondicion() { flag = false; }
    } fin{gBoCondicionCampo};
    auto* cds = dynamic_cast<TClientDataSet*>(ds);
    if (!cds) return;
    if (!SoloDigitos(gStCodEmpr)) throw Exception(QStringLiteral("El código de empresa \"%1\" no es válido.").arg(gStCodEmpr));
    const QString alias = AliasTablaPrincipal();
    const QString aliasPunto = alias.isEmpty() ? QString() : alias + QLatin1Char('.');
    QString sql = cds->CommandText() + (ui->DBQbe1->Tag == 0 ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) +
                  aliasPunto + QStringLiteral("COD_EMPR = ") + gStCodEmpr;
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
        while (sigue) {
            QString columna, valor;
            HallarVariyValor(cadena, sigue, columna, valor);
            if (columna.isEmpty()) continue;
            TField* f = ds->FieldByName(columna);
            if (IsStringType(f->DataType())) f->SetAsString(valor);
            else f->SetAsFloat(double(StrToFloat(valor)));
        }
    }
}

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
    if (findChild<QAction*>(QStringLiteral("MnuIExportExcel"))) return;
    QAction* excel = Item(ui->Exportar1, QStringLiteral("MnuIExportExcel"), QStringLiteral("&Exportar a Excel"),
                          QStringLiteral("excel"));
    QAction* access = Item(ui->Exportar1, QStringLiteral("MnuIExportAccess"), QStringLiteral("Exportar a MS Acces&s"),
                           QStringLiteral("TZAccessExport"));
    excel->setIcon(ZuldarGlyph(QStringLiteral("excel")));
    access->setIcon(ZuldarGlyph(QStringLiteral("TZAccessExport")));
    Habilitar(excel, m_habilitado.value(ui->SpExportaExcel->objectName(), true));
    Habilitar(access, m_habilitado.value(ui->spAccessExport->objectName(), true));
    ConectarMenusExportacion(excel, access);

    QAction* correo = Item(ui->Correo1, QStringLiteral("MnuICorreo"), QStringLiteral("&Correo"), QStringLiteral("correo"));
    correo->setIcon(ZuldarGlyph(QStringLiteral("correo")));
    Habilitar(correo, true);
    ui->Correo1->addSeparator();
    const bool imprimir = gStPermImprimir == S;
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
    ui->zzz1->setVisible(false);
    ui->N2->setVisible(false);
    ConectarMenusHerramientas();
}

void TfrmFormaMaestro::ConstruirColumnasGrilla() {
    QStringList titulos = TitulosColumnas();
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

void TfrmFormaMaestro::SetupColumnaGrilla(const QString& caption) {
    QString c = caption;
    const int amp = c.indexOf(QLatin1Char('&'));
    if (amp >= 0) c.remove(amp, 1);
    c = c.trimmed();
    const QStringList titulos = TitulosColumnas();
    for (int i = 0; i < titulos.size(); ++i) {
        if (titulos.at(i).trimmed() == c) {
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
    const QString motor = answer.value(0).toString();
    const QString base = answer.value(1).toString();
    const QString servidor = answer.value(2).toString();
    ui->InfoBde->setText(CaptionInfoBde(motor, base, servidor, gStProtocolo));
    gStServidorBD = servidor;
    gStBaseDatos = base;
    const qint64 rgb = ColorMotor(motor, gBoMarcaBaseDatos);
    if (rgb >= 0) {
        QPalette p = ui->pnlMotor->palette();
        p.setColor(QPalette::Window, QColor(QRgb(rgb)));
        ui->pnlMotor->setPalette(p);
    }
}

// ---------------------------------------------------------------- company change

void TfrmFormaMaestro::cmbEmpresaChange() {
    QString codigo = ui->cmbEmpresa->SelectedCode();
    if (codigo.isEmpty()) codigo = QStringLiteral("0");
    ui->DBQbe1->SetEmpresa(codigo);
    CdsGnEmpre->Close();
    CdsGnEmpre->ParamByName(QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(qint16(codigo.toShort()));
    CdsGnEmpre->Open();

    if (codigo == QLatin1String("0")) {
        gSmCodEmpr = 0;
        if (ui->ZNvgdrFrm->Tag == 0 && ui->ZNvgdrFrm->ButtonVisible(nbInsert)) ui->ZNvgdrFrm->Tag = 1;
        ui->ZNvgdrFrm->SetButtonVisible(nbInsert, false);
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

    QVariantList args{QVariant(QVariantList{int(gSmCodEmpr)})};
    DCOMCnction->AppServer().Call(QStringLiteral("AsignaEmpresa"), args);

    for (TAdjButton* a : findChildren<TAdjButton*>()) a->Empresa = gSmCodEmpr;
    if (auto* s = dynamic_cast<SClientDataSet*>(MainDataset())) gStSqlBase = s->CommandText();
    RecargarDigiflags();
}

void TfrmFormaMaestro::ColorearPaneles() {
    const QPalette::ColorRole rol = gStCodEmpr != gStCodEmprUsua ? QPalette::ToolTipBase : QPalette::Button;
    const QColor color = QApplication::palette().color(rol);
    for (QWidget* w : {static_cast<QWidget*>(ui->Panel4), static_cast<QWidget*>(ui->PD), static_cast<QWidget*>(ui->pnlUsuario),
                       static_cast<QWidget*>(ui->pnlPrograma), static_cast<QWidget*>(ui->pnlEmpresa)}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, color);
        w->setPalette(p);
    }
}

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
    ui->MnuIGnDigif->setEnabled(!gLsDigiflags.isEmpty());
}

// ---------------------------------------------------------------- error handler

void TfrmFormaMaestro::Informar(const std::exception* e) {
    if (!m_appExceptionInstalada) {
        MostrarErrorPlano(TextoError(e));
        return;
    }
    try {
        AppException(this, e);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& otro) {
        // The handler itself failed (no error library): the plain box.
        MostrarErrorPlano(TextoError(&otro));
    }
}

void TfrmFormaMaestro::Ejecutar(const std::function<void()>& action) {
    RunUserAction(action, [this](const std::exception* e) {
        if (dynamic_cast<const std::bad_alloc*>(e)) throw;   // no memory left to report it
        Informar(e);
    });
}

QString TfrmFormaMaestro::RutaLibreriaErrores() const { return SuiteLibraryPath(QStringLiteral("ZOpError")); }

QString TfrmFormaMaestro::SesionEntregada() {
    if (!m_libParametros.Load(QStringLiteral("ZOpParams"))) return QString();
    auto leer = m_libParametros.Resolve<TZOpLeerInicio>("ZOpLeerInicio");
    const char16_t* sesion = nullptr;
    if (!leer || leer(U16(gStNomProg), &sesion, nullptr) != 1 || !sesion) return QString();
    return QString::fromUtf16(sesion);
}

void TfrmFormaMaestro::MostrarErrorPlano(const QString& texto) {
    TCursorNormal normal;
    Dialogs().Error(this, TituloAplicacion(), texto);
}

void TfrmFormaMaestro::AppException(QObject* sender, const std::exception* error) {
    Q_UNUSED(sender);
    TCursorNormal normal;
    if (error && dynamic_cast<const EAbort*>(error)) return;
    if (error && dynamic_cast<const std::bad_alloc*>(error)) throw std::bad_alloc();
    if (!m_mostrarError) {
        const QString ruta = RutaLibreriaErrores();
        if (!ruta.isEmpty() && m_libErrores.Load(ruta))
            m_mostrarError = m_libErrores.Resolve<void*>("PGnMostrarError");
    }
    if (!m_mostrarError)
        throw Exception(QStringLiteral("No se ha sido posible cargar la librería de Errores: ZOpError.dll."));
    const QChar letra = LetraTipoError(error);
    const QString titulo = TituloForma();
    const QString texto = TextoError(error);
    const QString detalle = DetalleError(error);
    auto mostrar = reinterpret_cast<TPGnMostrarError>(m_mostrarError);
    mostrar(static_cast<uintptr_t>(effectiveWinId()), U16(titulo), char16_t(letra.unicode()), U16(texto),
            detalle.isEmpty() ? nullptr : U16(detalle));
}

// ---------------------------------------------------------------- events

bool TfrmFormaMaestro::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::StatusTip:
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
        if (w && w != this && isAncestorOf(w) && FormKeyPress(static_cast<QKeyEvent*>(e))) return true;
        break;
    }
    case QEvent::MouseButtonRelease:
        if (watched == ui->ImgZuldar && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
            Ejecutar([this] { ImgZuldarClick(); });
        break;
    case QEvent::WindowBlocked:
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
    for (QWidget* w = foco; w && w != this; w = w->parentWidget())
        if (qobject_cast<QAbstractItemView*>(w)) return false;
    const bool atras = e->key() == Qt::Key_Backtab || (e->modifiers() & Qt::ShiftModifier);
    QWidget* w = foco;
    do {
        w = atras ? w->previousInFocusChain() : w->nextInFocusChain();
    } while (w && w != foco &&
             !(isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)));
    if (w && w != foco) w->setFocus(atras ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    return true;
}

void TfrmFormaMaestro::ApplicationEventsModalBegin() {
    QList<QWidget*> objetivo;
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!w->isWindow()) objetivo << w;
    // Views of the modal windows themselves (a tool's dialog over the form) stay usable.
    for (QAbstractItemView* g : findChildren<QAbstractItemView*>())
        if (g->window() == window()) objetivo << g;
    // Only what this handler disabled is enabled again at the end.
    for (QWidget* w : objetivo) {
        if (w->testAttribute(Qt::WA_ForceDisabled) || m_modal.contains(w)) continue;
        w->setEnabled(false);
        m_modal << w;
    }
}

void TfrmFormaMaestro::ApplicationEventsModalEnd() {
    const auto lista = m_modal;
    m_modal.clear();
    for (const QPointer<QWidget>& w : lista)
        if (w) w->setEnabled(true);
}

void TfrmFormaMaestro::closeEvent(QCloseEvent* event) {
    Ejecutar([this] { FormClose(); });
    event->accept();
}

void TfrmFormaMaestro::FormClose() {
    if (m_cerrado) return;
    m_cerrado = true;
    if (gBoColoresCambiados &&
        Dialogs().YesNo(this, TituloAplicacion(), QStringLiteral("Desea Guardar La Nueva Configuración de Colores de La Grilla")))
        GuardarColoresGrilla();
    if (DCOMCnction->Connected()) {
        try {
            QVariantList args{gStNomProg};
            DCOMCnction->AppServer().Call(QStringLiteral("ActualizarSalidas"), args);
        } catch (...) {
        }
    }
}

void TfrmFormaMaestro::FormDestroy() {
    if (m_destruido) return;
    m_destruido = true;
    Lista.clear();
    gLsDigiflags.clear();
    if (gRntmComps) {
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

void TfrmFormaMaestro::Tabla1Click() {
    ui->ScBFrm->setVisible(ui->ScBFrm->isHidden());
    if (!ui->ScBFrm->isHidden()) ui->ScBFrm->raise();
}

void TfrmFormaMaestro::DBGFrmDblClick() { SpeedButton1Click(); }

void TfrmFormaMaestro::DBQbe1Click() {
    if (Bandera) {
        Bandera = false;
        LlenarMenuGraficas();
        LlenarMenuReportes();
        LlenarMenuWord();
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

void TfrmFormaMaestro::MostrarAyuda(const QString& hint) { ui->PD->setText(hint.isEmpty() ? m_captionPD : hint); }

void TfrmFormaMaestro::CambiarAltura(int height) { setMaximumHeight(std::max(0, height - 18)); }

void TfrmFormaMaestro::CambiarTamano(int height, int width) {
    setMaximumHeight(std::max(0, height - 18));
    setMaximumWidth(std::max(0, width - 2));
}

int TfrmFormaMaestro::ExecRemoteFunction(const QString& name, const QVariant& params, QVariant& result,
                                         QString& message) {
    return DCOMCnction->ExecRemoteFunction(name, params, result, message);
}

void TfrmFormaMaestro::HabilitarFuncion(const QString& name) {
    m_pendientes.remove(name);
    if (auto* o = findChild<QObject*>(name)) Habilitar(o, m_habilitado.value(name, true));
}

void TfrmFormaMaestro::Habilitar(QObject* item, bool on) {
    if (!item) return;
    m_habilitado.insert(item->objectName(), on);
    const bool efectivo = on && !m_pendientes.contains(item->objectName());
    if (auto* w = qobject_cast<QWidget*>(item)) w->setEnabled(efectivo);
    else if (auto* a = qobject_cast<QAction*>(item)) a->setEnabled(efectivo);
}

// ---------------------------------------------------------------- record hooks

void TfrmFormaMaestro::ActualizarEdicion() {
    TDataSet* ds = MainDataset();
    if (!ds || !ds->Active()) return;
    dtsFrm.SetAutoEdit(gStPermModificar == S);
    if (ds->IsEmpty()) {
        dtsFrm.SetAutoEdit(false);
        if (QToolButton* b = ui->ZNvgdrFrm->Button(nbEdit)) b->setEnabled(false);
    }
}

void TfrmFormaMaestro::AfterOpenMaestro(TDataSet* ds) {
    ActualizarEdicion();
    ui->Panel4->setText(QString::number(ds->RecordCount()));
    if (m_afterOpen) m_afterOpen(ds);
}

void TfrmFormaMaestro::dtsFrmDataChange(TDataSource*, TField*) {
    ActualizarEdicion();
    TDataSet* ds = MainDataset();
    QString estado;
    if (ds && ds->Active() && !ds->IsEmpty())
        if (TField* f = ds->FindField(QStringLiteral("ACT_ESTA"))) estado = f->AsString().trimmed();
    const QList<QRadioButton*> r = ui->dbrgAuditor->findChildren<QRadioButton*>();
    const QStringList letras{QStringLiteral("A"), QStringLiteral("M"), QStringLiteral("T")};
    for (int i = 0; i < r.size() && i < letras.size(); ++i) r.at(i)->setChecked(estado == letras.at(i));
}

void TfrmFormaMaestro::BeforeDeleteMaestro(TDataSet* ds) {
    // A right not granted (also one never read) refuses.
    if (gStPermBorrar != S) Abort();
    if (!Dialogs().OkCancel(this, TituloAplicacion(), QStringLiteral("Eliminar Registro ?"))) Abort();
    if (m_beforeDelete) m_beforeDelete(ds);
}

void TfrmFormaMaestro::BeforeEditMaestro(TDataSet* ds) {
    if (gStPermModificar != S) Abort();
    if (m_beforeEdit) m_beforeEdit(ds);
}

void TfrmFormaMaestro::BeforeInsertMaestro(TDataSet* ds) {
    if (gStPermInsertar != S) Abort();
    if (m_beforeInsert) m_beforeInsert(ds);
}

void TfrmFormaMaestro::RegistrarPostHook(TDataSet* ds) {
    if (!ds) return;
    for (const TPostHook& h : m_postHooks)
        if (h.ds == ds) return;
    m_postHooks.append({ds, ds->BeforePost});
    ds->BeforePost = [this](TDataSet* d) { BeforePostMaestro(d); };
}

void TfrmFormaMaestro::BeforePostMaestro(TDataSet* ds) {
    for (const TPostHook& h : m_postHooks) {
        if (h.ds != ds) continue;
        if (TField* f = ds->FindField(QStringLiteral("ACT_HORA"))) f->SetAsDateTime(FechaServidor());
        if (h.beforePost) h.beforePost(ds);
        return;
    }
}

TDateTime TfrmFormaMaestro::FechaServidor() {
    QVariantList args;
    const QVariant v = DCOMCnction->AppServer().Call(QStringLiteral("BuscarFechaServidor"), args);
    if (v.userType() == QMetaType::Double) return TDateTime(v.toDouble());
    const QDateTime dt = v.toDateTime();
    if (!dt.isValid()) throw EConvertError(QStringLiteral("El servidor no devolvió una fecha válida."));
    return TDateTime::FromQDateTime(dt);
}

void TfrmFormaMaestro::CopiarRegistro() {
    TDataSet* ds = MainDataset();
    if (!ds || !ds->Active() || ds->IsEmpty()) return;
    gBoRegistroCopiado = true;
    const int n = ds->FieldCount();
    QVariantList copia;
    copia.reserve(n + 1);
    for (int i = 0; i < n; ++i) copia << ds->Fields()[i]->Value();
    copia << QVariant();
    gVaPortapapeles = copia;
}

void TfrmFormaMaestro::SpeedButton2Click() { CopiarRegistro(); }

void TfrmFormaMaestro::SpeedButton4Click() {
    TDataSet* ds = MainDataset();
    if (!ds || !ds->Active()) return;
    if (ds->State() == dsEdit || ds->State() == dsInsert) ds->Cancel();
    ds->Insert();
    bool horaLeida = false;
    TDateTime hora;
    for (int i = 0; i < ds->FieldCount(); ++i) {
        TField* f = ds->Fields()[i];
        try {
            if (f->FieldKind() != fkData) continue;
            const QString nombre = f->FieldName().toUpper();
            if (nombre == QLatin1String("ACT_USUA")) {
                f->SetAsString(gStCodUsua);
            } else if (nombre == QLatin1String("ACT_HORA")) {
                if (!horaLeida) {
                    hora = FechaServidor();
                    horaLeida = true;
                }
                f->SetAsDateTime(hora);
            } else if (nombre == QLatin1String("ACT_ESTA")) {
                f->SetAsString(QStringLiteral("A"));
            } else if (i < gVaPortapapeles.size()) {
                f->SetValue(gVaPortapapeles.at(i));
            }
        } catch (const std::exception&) {
            // A column that does not take the value keeps its new-row value.
        }
    }
}

void TfrmFormaMaestro::spCopiarClick() { SpeedButton2Click(); }

void TfrmFormaMaestro::SpbPegarClick() { SpeedButton4Click(); }

void TfrmFormaMaestro::SpbCortarClick() {
    TDataSet* ds = MainDataset();
    if (!ds || !ds->Active() || ds->IsEmpty()) return;
    ds->Edit();
    CopiarRegistro();
    for (int i = 0; i < ds->FieldCount(); ++i) {
        TField* f = ds->Fields()[i];
        if (f->FieldKind() != fkData || f->ReadOnly()) continue;
        try {
            f->Clear();
        } catch (const std::exception&) {
        }
    }
    QWidget* foco = QApplication::focusWidget();
    if (auto* e = qobject_cast<QLineEdit*>(foco)) e->cut();
    else if (auto* p = qobject_cast<QPlainTextEdit*>(foco)) p->cut();
    else if (auto* t = qobject_cast<QTextEdit*>(foco)) t->cut();
}

void TfrmFormaMaestro::DBGFrmKeyPress(QChar& key) {
    const TField* f = ui->DBGFrm->SelectedField();
    if (!f || f->Tag() != 1) return;
    if (key >= QLatin1Char('a') && key <= QLatin1Char('z')) key = key.toUpper();
}

bool TfrmFormaMaestro::DBGFrmKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    if (gStPermInsertar == S) return false;
    TDataSet* ds = MainDataset();
    if (!ds || !ds->Active()) return false;
    const bool abajo = key == Qt::Key_Down;
    const bool tabFinal = key == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier) &&
                          ui->DBGFrm->SelectedIndex() >= ui->DBGFrm->Model()->VisibleColumnCount() - 1;
    if (!abajo && !tabFinal) return false;
    bool descartar = false;
    {
        TDisableControls quieto(ds);
        ds->Next();
        if (ds->Eof()) descartar = true;
        else ds->Prior();
    }
    return descartar;
}

// ---------------------------------------------------------------- small services

int TfrmFormaMaestro::EjecutarDialogo(QDialog& dlg) {
    if (OnEjecutarDialogo) return OnEjecutarDialogo(dlg);
    return dlg.exec();
}

void TfrmFormaMaestro::AcercadeZuldar1Click() {
    TCursorNormal normal;
    TFrmGnAcerc acerca(this);
    acerca.PGn_Acercade(TituloForma(), gStNomProg, gStAcercaDe2, gStAcercaDe1, gStSvrDate, gStSvrVersion);
    EjecutarDialogo(acerca);
}

void TfrmFormaMaestro::ImgZuldarClick() { AcercadeZuldar1Click(); }

void TfrmFormaMaestro::zzz1Click() {
    static const char* calculadoras[] = {"gnome-calculator", "kcalc", "galculator", "mate-calc", "qalculate-gtk",
                                         "xcalc"};
    for (const char* c : calculadoras) {
        const QString exe = QStandardPaths::findExecutable(QString::fromLatin1(c));
        if (!exe.isEmpty() && QProcess::startDetached(exe, {})) return;
    }
    Dialogs().Information(this, TituloAplicacion(), QStringLiteral("No se encontró una calculadora instalada en el equipo."));
}

void TfrmFormaMaestro::MnuIGnDigifClick() {
    if (gLsDigiflags.isEmpty()) return;
    TDlgDigiflags dlg(this, DCOMCnction, gLsDigiflags, gStNomProg);
    dlg.CodUsuario = gStCodUsua;
    dlg.OnError = [this](const Exception& e) { Informar(&e); };
    if (dlg.Cargar()) EjecutarDialogo(dlg);
}

void TfrmFormaMaestro::MnuParametrosDependInfoClick() {
    TDlgDependInfo dlg(this);
    EjecutarDialogo(dlg);
}

void TfrmFormaMaestro::ColorGrilla(QChar letra) {
    TColor actual = letra == QLatin1Char('F') ? ui->DBGFrm->ColorFoco() : letra == QLatin1Char('A') ? ui->DBGFrm->ColorFilaA()
                                                                                                 : ui->DBGFrm->ColorFilaB();
    quint32 elegido = 0;
    if (!Dialogs().Color(this, TituloAplicacion(), ColorToRgb(actual), elegido)) return;
    ui->DBGFrm->EstablecerColores(false, letra, QVariant(qint32(RgbToColor(elegido))));
    gBoColoresCambiados = true;
}

void TfrmFormaMaestro::ColorFoco1Click() { ColorGrilla(QLatin1Char('F')); }
void TfrmFormaMaestro::ColorFilaA1Click() { ColorGrilla(QLatin1Char('A')); }
void TfrmFormaMaestro::ColorFilaB1Click() { ColorGrilla(QLatin1Char('B')); }

void TfrmFormaMaestro::DesactivarColores1Click() {
    ui->DBGFrm->EstablecerColores(true, QLatin1Char('G'), QVariant());
    gBoColoresCambiados = true;
}

void TfrmFormaMaestro::ColoresDefault1Click() {
    ui->DBGFrm->EstablecerColores(false, QLatin1Char('G'), QVariant());
    gBoColoresCambiados = true;
}

void TfrmFormaMaestro::GuardarColoresGrilla() {
    TIniFile ini(ClientPath(QStringLiteral("c:\\Zuldar\\Version\\textos.ini")));
    ui->DBGFrm->GuardarColores(ini);
}

void TfrmFormaMaestro::spbImprimirClick() {}

void TfrmFormaMaestro::spbPreviewClick() {}
