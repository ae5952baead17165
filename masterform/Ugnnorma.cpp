#include "Ugnnorma.h"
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

// A suite library: first in ZULDAR_LIB_DIR, else in the suite's folders.
QString RutaLibreriaSuite(const QString& nombre) {
    const QString dir = qEnvironmentVariable("ZULDAR_LIB_DIR");
    if (!dir.isEmpty()) {
        for (const QString& f : {nombre + QStringLiteral(".so"), QStringLiteral("lib") + nombre + QStringLiteral(".so")}) {
            const QFileInfo fi(QDir(dir).filePath(f));
            if (fi.isFile()) return fi.absoluteFilePath();
        }
    }
    return SuiteLibraryPath(nombre);
}


// ---------------------------------------------------------------- creation

TfrmFormaMaestro::TfrmFormaMaestro(QWidget* parent) : QWidget(parent) {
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

TZSpeedButton* TfrmFormaMaestro::Boton(const QString& name, const QString& hint, const QString& glyph) {
    auto* b = new TZSpeedButton(PnlMenu);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setStatusTip(hint);
    b->SetGlyph(glyph);
    b->OnMouseEnter = [this](QWidget* w) { ObjectMouseEnter(w); };
    b->OnMouseLeave = [this](QWidget* w) { ObjectMouseLeave(w); };
    PnlMenu->layout()->addWidget(b);
    return b;
}

QAction* TfrmFormaMaestro::Item(QMenu* menu, const QString& name, const QString& caption, const QString& bitmap) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    a->setProperty("zuldarBitmap", bitmap);
    return a;
}

void TfrmFormaMaestro::CrearControles() {
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    MMnFrm = new QMenuBar(this);
    MMnFrm->setObjectName(QStringLiteral("MMnFrm"));
    MMnFrm->setNativeMenuBar(false);
    raiz->setMenuBar(MMnFrm);

    PnlMenu = new QFrame(this);
    PnlMenu->setObjectName(QStringLiteral("PnlMenu"));
    PnlMenu->setFrameShape(QFrame::StyledPanel);
    auto* barra = new QHBoxLayout(PnlMenu);
    barra->setContentsMargins(2, 2, 2, 2);
    barra->setSpacing(1);
    SpeedButton1 = Boton(QStringLiteral("SpeedButton1"), QStringLiteral("Forma / Tabla"), QStringLiteral("lista"));
    spbImprimir = Boton(QStringLiteral("spbImprimir"), QStringLiteral("Imprimir Reporte"), QStringLiteral("printer"));
    spbPreview = Boton(QStringLiteral("spbPreview"), QStringLiteral("Presentación Preliminar"), QStringLiteral("presentacion"));
    SpBAyuda = Boton(QStringLiteral("SpBAyuda"), QStringLiteral("Combinación con Word"), QStringLiteral("word"));
    SpdBttnCorreo = Boton(QStringLiteral("SpdBttnCorreo"), QStringLiteral("Correo Electrónico"), QStringLiteral("correo"));
    SpeedButton2 = Boton(QStringLiteral("SpeedButton2"), QStringLiteral("Copiar Registro"), QStringLiteral("copiar"));
    SpeedButton4 = Boton(QStringLiteral("SpeedButton4"), QStringLiteral("Pegar Registro"), QStringLiteral("pegar"));
    SpdBttnGraph = Boton(QStringLiteral("SpdBttnGraph"), QStringLiteral("Cubo / Gráficas"), QStringLiteral("graficas"));
    SpdBttnReportes = Boton(QStringLiteral("SpdBttnReportes"), QStringLiteral("Reportes Dinámicos"), QStringLiteral("reportes"));
    SpExportaExcel = Boton(QStringLiteral("SpExportaExcel"), QStringLiteral("Exportar Excel"), QStringLiteral("excel"));
    spAccessExport = Boton(QStringLiteral("spAccessExport"), QStringLiteral("Exportar MS Access"), QStringLiteral("TZAccessExport"));
    SpFiltroFecha = Boton(QStringLiteral("SpFiltroFecha"), QStringLiteral("Seleccionar X Fecha Auditoria"), QStringLiteral("Fecha"));

    DBQbe1 = new TZRDBQbe(PnlMenu);
    DBQbe1->setObjectName(QStringLiteral("DBQbe1"));
    DBQbe1->setToolTip(QStringLiteral("Query By Example"));
    DBQbe1->setStatusTip(DBQbe1->toolTip());
    DBQbe1->SetPermiteFiltro(true);
    DBQbe1->OnMouseEnter = [this](QWidget* w) { ObjectMouseEnter(w); };
    DBQbe1->OnMouseLeave = [this](QWidget* w) { ObjectMouseLeave(w); };
    barra->addWidget(DBQbe1);

    PnlFiltQbe = new QFrame(PnlMenu);
    PnlFiltQbe->setObjectName(QStringLiteral("PnlFiltQbe"));
    auto* filtro = new QHBoxLayout(PnlFiltQbe);
    filtro->setContentsMargins(0, 0, 0, 0);
    TBtnFiltro = new QToolButton(PnlFiltQbe);
    TBtnFiltro->setObjectName(QStringLiteral("TBtnFiltro"));
    TBtnFiltro->setToolTip(QStringLiteral("Ejecutar Filtros"));
    TBtnFiltro->setStatusTip(TBtnFiltro->toolTip());
    TBtnFiltro->setIcon(QIcon(ZuldarGlyphPixmap(QStringLiteral("EJECFILTRO"), 16)));
    TBtnFiltro->setAutoRaise(true);
    PpFiltro = new QMenu(this);
    PpFiltro->setObjectName(QStringLiteral("PpFiltro"));
    TBtnFiltro->setMenu(PpFiltro);
    TBtnFiltro->setPopupMode(QToolButton::MenuButtonPopup);
    filtro->addWidget(TBtnFiltro);
    barra->addWidget(PnlFiltQbe);

    PnlFecFilt = new QFrame(PnlMenu);
    PnlFecFilt->setObjectName(QStringLiteral("PnlFecFilt"));
    PnlFecFilt->setFixedSize(210, 25);
    PnlFecFilt->setFrameShape(QFrame::Panel);
    PnlFecFilt->setFrameShadow(QFrame::Sunken);
    // Shown over the top of the grid: opaque, like a panel.
    PnlFecFilt->setAutoFillBackground(true);
    PnlFecFilt->hide();
    barra->addWidget(PnlFecFilt);

    cmbEmpresa = new TZrCmbCodigo(PnlMenu);
    cmbEmpresa->setObjectName(QStringLiteral("cmbEmpresa"));
    cmbEmpresa->setMinimumWidth(180);
    barra->addWidget(cmbEmpresa);

    ZNvgdrFrm = new TZNavegador(PnlMenu);
    ZNvgdrFrm->setObjectName(QStringLiteral("ZNvgdrFrm"));
    ZNvgdrFrm->setFixedHeight(28);
    ZNvgdrFrm->SetDataSource(&dtsFrm);
    barra->addWidget(ZNvgdrFrm);

    NotasZuldar = new TZNotas(PnlMenu);
    NotasZuldar->setObjectName(QStringLiteral("NotasZuldar"));
    NotasZuldar->SetGlyph(QStringLiteral("NOTAS"));
    NotasZuldar->OnMouseEnter = [this](QWidget* w) { ObjectMouseEnter(w); };
    NotasZuldar->OnMouseLeave = [this](QWidget* w) { ObjectMouseLeave(w); };
    barra->addWidget(NotasZuldar);
    barra->addStretch(1);

    ImgZuldar = new QLabel(PnlMenu);
    ImgZuldar->setObjectName(QStringLiteral("ImgZuldar"));
    ImgZuldar->setToolTip(QStringLiteral("Acerca de Zuldar"));
    ImgZuldar->setStatusTip(ImgZuldar->toolTip());
    ImgZuldar->setPixmap(ZuldarGlyphPixmap(QStringLiteral("ayuda"), 24));
    ImgZuldar->setCursor(Qt::PointingHandCursor);
    barra->addWidget(ImgZuldar);
    raiz->addWidget(PnlMenu);

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* area = new QGridLayout(Panel2);
    area->setContentsMargins(0, 0, 0, 0);
    DBGFrm = new TZuldarDBgrid(Panel2);
    DBGFrm->setObjectName(QStringLiteral("DBGFrm"));
    DBGFrm->SetDataSource(&dtsFrm);
    area->addWidget(DBGFrm, 0, 0);
    ScBFrm = new QScrollArea(Panel2);
    ScBFrm->setObjectName(QStringLiteral("ScBFrm"));
    ScBFrm->setWidgetResizable(true);
    auto* vista = new QWidget;
    vista->setObjectName(QStringLiteral("ScBFrmContenido"));
    ScBFrm->setWidget(vista);
    area->addWidget(ScBFrm, 0, 0);
    ScBFrm->raise();
    raiz->addWidget(Panel2, 1);

    pnlAuditor = new QFrame(this);
    pnlAuditor->setObjectName(QStringLiteral("pnlAuditor"));
    auto* audit = new QHBoxLayout(pnlAuditor);
    audit->setContentsMargins(4, 1, 4, 1);
    audit->addWidget(new QLabel(QStringLiteral("Usuario:"), pnlAuditor));
    DBEUsuario = new TDBEdit(pnlAuditor);
    DBEUsuario->setObjectName(QStringLiteral("DBEUsuario"));
    DBEUsuario->SetDataSource(&dtsFrm);
    DBEUsuario->SetDataField(QStringLiteral("ACT_USUA"));
    DBEUsuario->setReadOnly(true);
    audit->addWidget(DBEUsuario);
    audit->addWidget(new QLabel(QStringLiteral("Fecha:"), pnlAuditor));
    DBEFecha = new TDBEdit(pnlAuditor);
    DBEFecha->setObjectName(QStringLiteral("DBEFecha"));
    DBEFecha->SetDataSource(&dtsFrm);
    DBEFecha->SetDataField(QStringLiteral("ACT_HORA"));
    DBEFecha->setReadOnly(true);
    audit->addWidget(DBEFecha);
    dbrgAuditor = new QFrame(pnlAuditor);
    dbrgAuditor->setObjectName(QStringLiteral("dbrgAuditor"));
    auto* estados = new QHBoxLayout(dbrgAuditor);
    estados->setContentsMargins(0, 0, 0, 0);
    for (const QString& t : {QStringLiteral("Adicionó"), QStringLiteral("Modificó"), QStringLiteral("Temporal")}) {
        auto* r = new QRadioButton(t, dbrgAuditor);
        r->setAttribute(Qt::WA_TransparentForMouseEvents);
        r->setFocusPolicy(Qt::NoFocus);
        r->setAutoExclusive(false);
        estados->addWidget(r);
    }
    audit->addWidget(dbrgAuditor);
    audit->addStretch(1);
    raiz->addWidget(pnlAuditor);

    PnlStatus = new QFrame(this);
    PnlStatus->setObjectName(QStringLiteral("PnlStatus"));
    PnlStatus->setFrameShape(QFrame::StyledPanel);
    auto* estado = new QHBoxLayout(PnlStatus);
    estado->setContentsMargins(2, 1, 2, 1);
    auto panel = [&](QLabel*& l, const char* name, int ancho) {
        l = new QLabel(PnlStatus);
        l->setObjectName(QString::fromLatin1(name));
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        l->setAutoFillBackground(true);
        if (ancho > 0) l->setMinimumWidth(ancho);
        estado->addWidget(l, ancho > 0 ? 0 : 1);
    };
    panel(Panel4, "Panel4", 60);
    panel(PD, "PD", 0);
    m_captionPD = PD->text();
    pnlEmpresa = new QFrame(PnlStatus);
    pnlEmpresa->setObjectName(QStringLiteral("pnlEmpresa"));
    pnlEmpresa->setFrameShape(QFrame::Panel);
    pnlEmpresa->setFrameShadow(QFrame::Sunken);
    pnlEmpresa->setAutoFillBackground(true);
    pnlEmpresa->setMinimumWidth(90);
    auto* emp = new QHBoxLayout(pnlEmpresa);
    emp->setContentsMargins(2, 0, 2, 0);
    dbtEmpresa = new TDBText(pnlEmpresa);
    dbtEmpresa->setObjectName(QStringLiteral("dbtEmpresa"));
    dbtEmpresa->SetDataSource(&dtsGnEmpre);
    dbtEmpresa->SetDataField(QStringLiteral("INI_EMPR"));
    emp->addWidget(dbtEmpresa);
    estado->addWidget(pnlEmpresa);
    panel(pnlUsuario, "pnlUsuario", 120);
    panel(pnlPrograma, "pnlPrograma", 90);
    panel(pnlMotor, "pnlMotor", 24);
    raiz->addWidget(PnlStatus);
}

void TfrmFormaMaestro::CrearMenus() {
    auto menu = [this](QMenu*& m, const char* name, const QString& caption, QMenu* padre = nullptr) {
        m = padre ? padre->addMenu(caption) : MMnFrm->addMenu(caption);
        m->setObjectName(QString::fromLatin1(name));
        m->menuAction()->setObjectName(QString::fromLatin1(name));
    };
    menu(Archivo1, "Archivo1", QStringLiteral("&Archivo"));
    Imprimir1 = Item(Archivo1, QStringLiteral("Imprimir1"), QStringLiteral("&Imprimir"), QStringLiteral("printer"));
    PresentacionPreliminar1 = Item(Archivo1, QStringLiteral("PresentacionPreliminar1"),
                                   QStringLiteral("&Presentación Preliminar"), QStringLiteral("presentacion"));
    ConfigurarImpresora1 = Item(Archivo1, QStringLiteral("ConfigurarImpresora1"), QStringLiteral("&Configurar Impresora"),
                                QStringLiteral("confprint"));
    Archivo1->addSeparator();
    GenerarReportes1 = Item(Archivo1, QStringLiteral("GenerarReportes1"), QStringLiteral("Generar Reportes"));

    menu(Edicion1, "Edicion1", QStringLiteral("&Edición"));
    spCopiar = Item(Edicion1, QStringLiteral("spCopiar"), QStringLiteral("&Copiar Registro"), QStringLiteral("copiar"));
    SpbPegar = Item(Edicion1, QStringLiteral("SpbPegar"), QStringLiteral("&Pegar Registro"), QStringLiteral("pegar"));
    SpbCortar = Item(Edicion1, QStringLiteral("SpbCortar"), QStringLiteral("Cortar Registro"), QStringLiteral("cortar"));
    SpbCortar->setVisible(false);
    Edicion1->addSeparator();
    QBE1 = Item(Edicion1, QStringLiteral("QBE1"), QStringLiteral("QBE"), QStringLiteral("qbe"));
    Tabla1 = Item(Edicion1, QStringLiteral("Tabla1"), QStringLiteral("Tabla"), QStringLiteral("lista"));
    Edicion1->addSeparator();
    menu(BorradoenGrupo1, "BorradoenGrupo1", QStringLiteral("Borrado en Grupo"), Edicion1);
    LogRegistro1 = Item(BorradoenGrupo1, QStringLiteral("LogRegistro1"), QStringLiteral("Log Registro"));
    LogGeneral1 = Item(BorradoenGrupo1, QStringLiteral("LogGeneral1"), QStringLiteral("Log General"));
    menu(ActualizacionenGrupo1, "ActualizacionenGrupo1", QStringLiteral("Actualizacion en Grupo"), Edicion1);
    LogRegistro2 = Item(ActualizacionenGrupo1, QStringLiteral("LogRegistro2"), QStringLiteral("Log Registro"));
    LogGeneral2 = Item(ActualizacionenGrupo1, QStringLiteral("LogGeneral2"), QStringLiteral("Log General"));

    menu(Exportar1, "Exportar1", QStringLiteral("E&xportar"));
    Texto1 = Item(Exportar1, QStringLiteral("Texto1"), QStringLiteral("Texto"));
    MnuIExportXML = Item(Exportar1, QStringLiteral("MnuIExportXML"), QStringLiteral("XML"));

    menu(Correo1, "Correo1", QStringLiteral("&Herramientas"));

    menu(N1, "N1", QStringLiteral("?"));
    Ayuda1 = Item(N1, QStringLiteral("Ayuda1"), QStringLiteral("Ayuda"), QStringLiteral("ayuda"));
    Ayuda1->setShortcut(QKeySequence(QStringLiteral("Ctrl+F1")));
    N2 = N1->addSeparator();
    N2->setObjectName(QStringLiteral("N2"));
    zzz1 = Item(N1, QStringLiteral("zzz1"), QStringLiteral("Calculadora"));
    AcercadeZuldar1 = Item(N1, QStringLiteral("AcercadeZuldar1"), QStringLiteral("Acerca de Zuldar"));

    InfoBde = MMnFrm->addAction(QString());
    InfoBde->setObjectName(QStringLiteral("InfoBde"));

    PpMGrilla = new QMenu(this);
    PpMGrilla->setObjectName(QStringLiteral("PpMGrilla"));
    ColorFoco1 = Item(PpMGrilla, QStringLiteral("ColorFoco1"), QStringLiteral("Color Foco"));
    DesactivarColores1 = Item(PpMGrilla, QStringLiteral("DesactivarColores1"), QStringLiteral("Desactivar Colores"));
    ColoresDefault1 = Item(PpMGrilla, QStringLiteral("ColoresDefault1"), QStringLiteral("Colores Default"));
    ColorFilaA1 = Item(PpMGrilla, QStringLiteral("ColorFilaA1"), QStringLiteral("Color Fila A"));
    ColorFilaB1 = Item(PpMGrilla, QStringLiteral("ColorFilaB1"), QStringLiteral("Color Fila B"));

    // Items whose feature comes later start disabled.
    for (QObject* o : {static_cast<QObject*>(spbImprimir), static_cast<QObject*>(spbPreview),
                       static_cast<QObject*>(SpBAyuda), static_cast<QObject*>(SpdBttnCorreo),
                       static_cast<QObject*>(SpdBttnGraph), static_cast<QObject*>(SpdBttnReportes),
                       static_cast<QObject*>(SpExportaExcel), static_cast<QObject*>(spAccessExport),
                       static_cast<QObject*>(SpFiltroFecha), static_cast<QObject*>(TBtnFiltro),
                       static_cast<QObject*>(Imprimir1), static_cast<QObject*>(PresentacionPreliminar1),
                       static_cast<QObject*>(ConfigurarImpresora1), static_cast<QObject*>(GenerarReportes1),
                       static_cast<QObject*>(LogRegistro1), static_cast<QObject*>(LogGeneral1),
                       static_cast<QObject*>(LogRegistro2), static_cast<QObject*>(LogGeneral2),
                       static_cast<QObject*>(Texto1), static_cast<QObject*>(MnuIExportXML),
                       static_cast<QObject*>(Ayuda1)})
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
    clic(SpeedButton1, &TfrmFormaMaestro::SpeedButton1Click);
    clic(SpeedButton2, &TfrmFormaMaestro::SpeedButton2Click);
    clic(SpeedButton4, &TfrmFormaMaestro::SpeedButton4Click);
    clic(spbImprimir, &TfrmFormaMaestro::spbImprimirClick);
    clic(spbPreview, &TfrmFormaMaestro::spbPreviewClick);
    item(Imprimir1, &TfrmFormaMaestro::spbImprimirClick);
    item(PresentacionPreliminar1, &TfrmFormaMaestro::spbPreviewClick);
    item(spCopiar, &TfrmFormaMaestro::spCopiarClick);
    item(SpbPegar, &TfrmFormaMaestro::SpbPegarClick);
    item(SpbCortar, &TfrmFormaMaestro::SpbCortarClick);
    item(QBE1, &TfrmFormaMaestro::QBE1Click);
    item(Tabla1, &TfrmFormaMaestro::Tabla1Click);
    item(zzz1, &TfrmFormaMaestro::zzz1Click);
    item(AcercadeZuldar1, &TfrmFormaMaestro::AcercadeZuldar1Click);
    item(ColorFoco1, &TfrmFormaMaestro::ColorFoco1Click);
    item(DesactivarColores1, &TfrmFormaMaestro::DesactivarColores1Click);
    item(ColoresDefault1, &TfrmFormaMaestro::ColoresDefault1Click);
    item(ColorFilaA1, &TfrmFormaMaestro::ColorFilaA1Click);
    item(ColorFilaB1, &TfrmFormaMaestro::ColorFilaB1Click);

    auto error = [this](const Exception& e) { Informar(&e); };
    DBQbe1->OnClick = [this](TZRDBQbe*) { DBQbe1Click(); };
    DBQbe1->OnError = error;
    ZNvgdrFrm->OnError = error;
    NotasZuldar->OnError = error;
    ZDtstLgFrm->OnError = error;
    cmbEmpresa->OnChange = [this](TZrCmbCodigo*) { Ejecutar([this] { cmbEmpresaChange(); }); };

    dtsFrm.OnDataChange = [this](TDataSource* s, TField* f) { dtsFrmDataChange(s, f); };
    DBGFrm->OnKeyPress = [this](TDBGrid*, QChar& key) { DBGFrmKeyPress(key); };
    DBGFrm->OnKeyDown = [this](TDBGrid*, int& key, Qt::KeyboardModifiers mods) {
        bool descartar = false;
        Ejecutar([&] { descartar = DBGFrmKeyDown(key, mods); });
        if (descartar) key = 0;
    };
    DBGFrm->OnError = [this](TDBGrid*, const Exception& e) { Informar(&e); };
    DBGFrm->OnDblClick = [this](TDBGrid*) { Ejecutar([this] { DBGFrmDblClick(); }); };
    DBGFrm->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGFrm, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PpMGrilla->popup(DBGFrm->viewport()->mapToGlobal(p)); });
    ConectarConsultas();
}

// Create: the run-time registry and the parameters menu.
void TfrmFormaMaestro::GnNormaFormCreate() {
    if (!gRntmComps) gRntmComps = new TRntmComps;
    ++g_formasConRegistro;
    MnuParametros = new QMenu(QStringLiteral("&Parámetros"), this);
    MnuParametros->setObjectName(QStringLiteral("MnuParametros"));
    MnuParametros->menuAction()->setObjectName(QStringLiteral("MnuParametros"));
    MMnFrm->insertMenu(N1->menuAction(), MnuParametros);
    MnuIGnDigif = Item(MnuParametros, QStringLiteral("MnuIGnDigif"), QStringLiteral("Digi&Flags"));
    MnuParametrosDependInfo = Item(MnuParametros, QStringLiteral("MnuParametrosDependInfo"),
                                   QStringLiteral("Librerías Vinculadas"));
    MnuIGnDigif->setEnabled(false);   // until the program's flags are read
    connect(MnuIGnDigif, &QAction::triggered, this, [this] { Ejecutar([this] { MnuIGnDigifClick(); }); });
    connect(MnuParametrosDependInfo, &QAction::triggered, this,
            [this] { Ejecutar([this] { MnuParametrosDependInfoClick(); }); });
    gRntmComps->Add(MnuParametros, QStringLiteral("MnuParametros"));
    gRntmComps->Add(MnuIGnDigif);
    gRntmComps->Add(MnuParametrosDependInfo);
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
    DBQbe1->SetDataset(ds);
}

QString TfrmFormaMaestro::TituloForma() const {
    if (!NotasZuldar->TituloForma.isEmpty()) return NotasZuldar->TituloForma;
    return windowTitle();
}

void TfrmFormaMaestro::SetTituloForma(const QString& titulo) {
    NotasZuldar->TituloForma = titulo;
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
        pnlUsuario->setText(gStCodUsua + QLatin1Char(':') + gStUsuaWindows);
        NotasZuldar->CodUsuario = gStCodUsua;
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
    pnlPrograma->setText(gStNomProg);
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
        NotasZuldar->ActualizarGlyph();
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
    ZNvgdrFrm->OnMouseEnter = [this](QWidget* w) { ObjectMouseEnter(w); };
    ZNvgdrFrm->OnMouseLeave = [this](QWidget* w) { ObjectMouseLeave(w); };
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
            if (b != NotasZuldar) glyph = QStringLiteral("NOTAS");
        } else if (b->inherits("TZRDBQbe")) {
            if (b != DBQbe1) glyph = QStringLiteral("QBE");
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

    AplicarDerechosNavegador(ZNvgdrFrm, d, true);
    if (d.consultar == N) {
        DBQbe1->setEnabled(false);
        QBE1->setEnabled(false);
    }
    if (d.modificar == N) {
        dtsFrm.SetAutoEdit(false);
        Habilitar(SpbCortar, false);
    }
    // Pasting inserts a row: not offered without the insert right.
    if (d.insertar == N) {
        Habilitar(SpeedButton4, false);
        Habilitar(SpbPegar, false);
    }
    if (d.imprimir == N) {
        for (QObject* o : {static_cast<QObject*>(spbImprimir), static_cast<QObject*>(spbPreview),
                           static_cast<QObject*>(SpdBttnGraph), static_cast<QObject*>(SpdBttnReportes),
                           static_cast<QObject*>(SpExportaExcel), static_cast<QObject*>(spAccessExport),
                           static_cast<QObject*>(Texto1), static_cast<QObject*>(MnuIExportXML),
                           static_cast<QObject*>(Imprimir1), static_cast<QObject*>(PresentacionPreliminar1)})
            Habilitar(o, false);
    }
    for (TZNavegador* nav : ScBFrm->findChildren<TZNavegador*>()) AplicarDerechosNavegador(nav, d, false);

    LogRegistro2->setVisible(d.actRegistro == S);
    LogGeneral2->setVisible(d.actGeneral == S);
    LogRegistro1->setVisible(d.borRegistro == S);
    LogGeneral1->setVisible(d.borGeneral == S);
    ActualizacionenGrupo1->menuAction()->setVisible(d.actRegistro == S || d.actGeneral == S);
    BorradoenGrupo1->menuAction()->setVisible(d.borRegistro == S || d.borGeneral == S);

    gStPermModificar = d.modificar;
    gStPermInsertar = d.insertar;
    gStPermBorrar = d.borrar;
    gStPermConsultar = d.consultar;
    gStPermImprimir = d.imprimir;
    m_botonesVisibles = int(ZNvgdrFrm->VisibleButtons());
    if (!valido) throw Exception(QStringLiteral("Tipo de Usuario Invalido"));
}

void TfrmFormaMaestro::ConectarComponentes() {
    const QString titulo = TituloAplicacion();
    for (TZNotas* n : findChildren<TZNotas*>()) {
        n->SetServidor(DCOMCnction);
        n->CodUsuario = gStCodUsua;
        if (n->NombreForma.isEmpty()) n->NombreForma = objectName();
    }
    NotasZuldar->ActualizarHint(titulo);
    NotasZuldar->setStatusTip(NotasZuldar->toolTip());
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
    cmbEmpresa->Asignar(noms, cods);
    if (!cmbEmpresa->SelectCode(gStCodEmpr) && cmbEmpresa->count() > 0) cmbEmpresa->SetItemIndex(0);
    gSmCodEmpr = qint16(cmbEmpresa->SelectedCode().toShort());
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
    DBQbe1->SetAliasTabla(AliasTablaPrincipal());
    DBQbe1->Inicializar(gBoAuditor);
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
    QString sql = cds->CommandText() + (DBQbe1->Tag == 0 ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) +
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
    try {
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
    } catch (...) {
        if (ds->State() == dsInsert) ds->Cancel();
        throw;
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
        if (MainDataset()->FindField(nombre) && DBGFrm->Columns().Customized() && !DBGFrm->Columns().Find(nombre))
            DBGFrm->Columns().Add(nombre);
    }
}

void TfrmFormaMaestro::ConstruirMenusFinales() {
    if (findChild<QAction*>(QStringLiteral("MnuIExportExcel"))) return;
    QAction* excel = Item(Exportar1, QStringLiteral("MnuIExportExcel"), QStringLiteral("&Exportar a Excel"),
                          QStringLiteral("excel"));
    QAction* access = Item(Exportar1, QStringLiteral("MnuIExportAccess"), QStringLiteral("Exportar a MS Acces&s"),
                           QStringLiteral("TZAccessExport"));
    excel->setIcon(ZuldarGlyph(QStringLiteral("excel")));
    access->setIcon(ZuldarGlyph(QStringLiteral("TZAccessExport")));
    Habilitar(excel, m_habilitado.value(SpExportaExcel->objectName(), true));
    Habilitar(access, m_habilitado.value(spAccessExport->objectName(), true));
    ConectarMenusExportacion(excel, access);

    QAction* correo = Item(Correo1, QStringLiteral("MnuICorreo"), QStringLiteral("&Correo"), QStringLiteral("correo"));
    correo->setIcon(ZuldarGlyph(QStringLiteral("correo")));
    Habilitar(correo, true);
    Correo1->addSeparator();
    const bool imprimir = gStPermImprimir == S;
    auto submenu = [this](const char* name, const QString& caption, const QString& bitmap, bool on) {
        QMenu* m = Correo1->addMenu(ZuldarGlyph(bitmap), caption);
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
    Correo1->addSeparator();
    QAction* suma = Item(Correo1, QStringLiteral("MnuISumatoria"), QStringLiteral("&Sumatoria Columna"),
                         QStringLiteral("sumatoria"));
    suma->setIcon(ZuldarGlyph(QStringLiteral("sumatoria")));
    Habilitar(suma, true);
    QAction* calc = Item(Correo1, QStringLiteral("MnuICalculadora"), QStringLiteral("Calculadora"),
                         QStringLiteral("calculadora"));
    calc->setIcon(ZuldarGlyph(QStringLiteral("calculadora")));
    connect(calc, &QAction::triggered, this, [this] { Ejecutar([this] { zzz1Click(); }); });
    zzz1->setVisible(false);
    N2->setVisible(false);
    ConectarMenusHerramientas();
}

void TfrmFormaMaestro::ConstruirColumnasGrilla() {
    QStringList titulos = TitulosColumnas();
    std::sort(titulos.begin(), titulos.end(), [](const QString& a, const QString& b) {
        return QString::localeAwareCompare(a, b) < 0;
    });
    PpMGrilla->addSeparator();
    for (const QString& t : titulos) {
        QAction* a = PpMGrilla->addAction(t);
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
            DBGFrm->SetSelectedIndex(i);
            DBGFrm->setFocus();
            return;
        }
    }
}

QStringList TfrmFormaMaestro::TitulosColumnas() const {
    QStringList t;
    for (int i = 0; i < DBGFrm->Model()->VisibleColumnCount(); ++i) t << DBGFrm->Model()->ColumnAt(i)->Caption();
    return t;
}

void TfrmFormaMaestro::CaptionEstado(const QVariantList& answer) {
    const QString motor = answer.value(0).toString();
    const QString base = answer.value(1).toString();
    const QString servidor = answer.value(2).toString();
    InfoBde->setText(CaptionInfoBde(motor, base, servidor, gStProtocolo));
    gStServidorBD = servidor;
    gStBaseDatos = base;
    const qint64 rgb = ColorMotor(motor, gBoMarcaBaseDatos);
    if (rgb >= 0) {
        QPalette p = pnlMotor->palette();
        p.setColor(QPalette::Window, QColor(QRgb(rgb)));
        pnlMotor->setPalette(p);
    }
}

// ---------------------------------------------------------------- company change

void TfrmFormaMaestro::cmbEmpresaChange() {
    QString codigo = cmbEmpresa->SelectedCode();
    if (codigo.isEmpty()) codigo = QStringLiteral("0");
    DBQbe1->SetEmpresa(codigo);
    CdsGnEmpre->Close();
    CdsGnEmpre->ParamByName(QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(qint16(codigo.toShort()));
    CdsGnEmpre->Open();

    if (codigo == QLatin1String("0")) {
        gSmCodEmpr = 0;
        if (ZNvgdrFrm->Tag == 0 && ZNvgdrFrm->ButtonVisible(nbInsert)) ZNvgdrFrm->Tag = 1;
        ZNvgdrFrm->SetButtonVisible(nbInsert, false);
        if (!gBoCondicionCampo) DBQbe1->Kquery(DBQbe1->Tag == 0 ? QStringLiteral(" WHERE 1=0") : QStringLiteral(" AND 1=0"));
    } else {
        gStCodEmpr = codigo;
        gSmCodEmpr = qint16(codigo.toShort());
        if (ZNvgdrFrm->Tag == 1) {
            ZNvgdrFrm->SetButtonVisible(nbInsert, true);
            ZNvgdrFrm->Tag = 0;
        }
        if (!gBoCondicionCampo) DBQbe1->Kquery(QStringLiteral(" AND 1=0"));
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
    for (QWidget* w : {static_cast<QWidget*>(Panel4), static_cast<QWidget*>(PD), static_cast<QWidget*>(pnlUsuario),
                       static_cast<QWidget*>(pnlPrograma), static_cast<QWidget*>(pnlEmpresa)}) {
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
    MnuIGnDigif->setEnabled(!gLsDigiflags.isEmpty());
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
    try {
        action();
    } catch (const EAbort&) {
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        Informar(&e);
    } catch (...) {
        Informar(nullptr);
    }
}

QString TfrmFormaMaestro::RutaLibreriaErrores() const { return RutaLibreriaSuite(QStringLiteral("ZOpError")); }

QString TfrmFormaMaestro::SesionEntregada() {
    if (!m_libParametros.isLoaded()) {
        const QString ruta = RutaLibreriaSuite(QStringLiteral("ZOpParams"));
        if (ruta.isEmpty()) return QString();
        m_libParametros.setFileName(ruta);
        if (!m_libParametros.load()) return QString();
    }
    auto leer = reinterpret_cast<TZOpLeerInicio>(m_libParametros.resolve("ZOpLeerInicio"));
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
        if (!ruta.isEmpty() && !m_libErrores.isLoaded()) {
            m_libErrores.setFileName(ruta);
            m_libErrores.load();
        }
        if (m_libErrores.isLoaded())
            m_mostrarError = reinterpret_cast<void*>(m_libErrores.resolve("PGnMostrarError"));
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
        if (watched == ImgZuldar && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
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
        for (QObject* propio : {static_cast<QObject*>(MnuParametros), static_cast<QObject*>(MnuIGnDigif),
                                static_cast<QObject*>(MnuParametrosDependInfo)})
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
    DBGFrm->setFocusPolicy(DBGFrm->focusPolicy() == Qt::NoFocus ? Qt::StrongFocus : Qt::NoFocus);
    if (!ScBFrm->isHidden()) {
        ScBFrm->hide();
        DBGFrm->setFocus();
    } else {
        ScBFrm->show();
        ScBFrm->raise();
        ScBFrm->setFocus();
    }
}

void TfrmFormaMaestro::Tabla1Click() {
    ScBFrm->setVisible(ScBFrm->isHidden());
    if (!ScBFrm->isHidden()) ScBFrm->raise();
}

void TfrmFormaMaestro::DBGFrmDblClick() { SpeedButton1Click(); }

void TfrmFormaMaestro::DBQbe1Click() {
    if (Bandera) {
        Bandera = false;
        LlenarMenuGraficas();
        LlenarMenuReportes();
        LlenarMenuWord();
    }
    DBGFrm->setFocusPolicy(DBGFrm->focusPolicy() == Qt::NoFocus ? Qt::StrongFocus : Qt::NoFocus);
    ScBFrm->hide();
    DBGFrm->setFocus();
    DBGFrm->viewport()->update();
}

void TfrmFormaMaestro::QBE1Click() { DBQbe1->click(); }

void TfrmFormaMaestro::ObjectMouseEnter(QWidget* control) {
    if (control && !control->toolTip().isEmpty()) PD->setText(control->toolTip());
}

void TfrmFormaMaestro::ObjectMouseLeave(QWidget*) { PD->setText(m_captionPD); }

void TfrmFormaMaestro::MostrarAyuda(const QString& hint) { PD->setText(hint.isEmpty() ? m_captionPD : hint); }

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
        if (QToolButton* b = ZNvgdrFrm->Button(nbEdit)) b->setEnabled(false);
    }
}

void TfrmFormaMaestro::AfterOpenMaestro(TDataSet* ds) {
    ActualizarEdicion();
    Panel4->setText(QString::number(ds->RecordCount()));
    if (m_afterOpen) m_afterOpen(ds);
}

void TfrmFormaMaestro::dtsFrmDataChange(TDataSource*, TField*) {
    ActualizarEdicion();
    TDataSet* ds = MainDataset();
    QString estado;
    if (ds && ds->Active() && !ds->IsEmpty())
        if (TField* f = ds->FindField(QStringLiteral("ACT_ESTA"))) estado = f->AsString().trimmed();
    const QList<QRadioButton*> r = dbrgAuditor->findChildren<QRadioButton*>();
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
    const TField* f = DBGFrm->SelectedField();
    if (!f || f->Tag() != 1) return;
    if (key >= QLatin1Char('a') && key <= QLatin1Char('z')) key = key.toUpper();
}

bool TfrmFormaMaestro::DBGFrmKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    if (gStPermInsertar == S) return false;
    TDataSet* ds = MainDataset();
    if (!ds || !ds->Active()) return false;
    const bool abajo = key == Qt::Key_Down;
    const bool tabFinal = key == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier) &&
                          DBGFrm->SelectedIndex() >= DBGFrm->Model()->VisibleColumnCount() - 1;
    if (!abajo && !tabFinal) return false;
    bool descartar = false;
    ds->DisableControls();
    try {
        ds->Next();
        if (ds->Eof()) descartar = true;
        else ds->Prior();
    } catch (...) {
        ds->EnableControls();
        throw;
    }
    ds->EnableControls();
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
    TColor actual = letra == QLatin1Char('F') ? DBGFrm->ColorFoco() : letra == QLatin1Char('A') ? DBGFrm->ColorFilaA()
                                                                                                 : DBGFrm->ColorFilaB();
    quint32 elegido = 0;
    if (!Dialogs().Color(this, TituloAplicacion(), ColorToRgb(actual), elegido)) return;
    DBGFrm->EstablecerColores(false, letra, QVariant(qint32(RgbToColor(elegido))));
    gBoColoresCambiados = true;
}

void TfrmFormaMaestro::ColorFoco1Click() { ColorGrilla(QLatin1Char('F')); }
void TfrmFormaMaestro::ColorFilaA1Click() { ColorGrilla(QLatin1Char('A')); }
void TfrmFormaMaestro::ColorFilaB1Click() { ColorGrilla(QLatin1Char('B')); }

void TfrmFormaMaestro::DesactivarColores1Click() {
    DBGFrm->EstablecerColores(true, QLatin1Char('G'), QVariant());
    gBoColoresCambiados = true;
}

void TfrmFormaMaestro::ColoresDefault1Click() {
    DBGFrm->EstablecerColores(false, QLatin1Char('G'), QVariant());
    gBoColoresCambiados = true;
}

void TfrmFormaMaestro::GuardarColoresGrilla() {
    TIniFile ini(ClientPath(QStringLiteral("c:\\Zuldar\\Version\\textos.ini")));
    DBGFrm->GuardarColores(ini);
}

void TfrmFormaMaestro::spbImprimirClick() {}

void TfrmFormaMaestro::spbPreviewClick() {}
