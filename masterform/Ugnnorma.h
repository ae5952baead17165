#pragma once
// The standard master form of the suite: every maintenance screen derives
// from it and binds its main dataset to it.
//
// Life of a form: the constructor builds the controls and runs
// GnNormaFormCreate; the first show (or EjecutarSecuenciaInicio, for the
// module) runs the show sequence FormCreate once; closing runs FormClose and
// the destructor FormDestroy. Before the show sequence a screen gives the
// form its main dataset (SetMainDataset), sets gStNomProg and the QBE
// button's Tag (1 when the main statement has a WHERE).
//
// Errors of the form's handlers go to AppException, which hands them to the
// suite's error library; a cancel (EAbort) is never shown.
#include "DataSource.h"
#include "SentenciasGrupo.h"
#include "UgnnormaReglas.h"
#include <QCursor>
#include <QHash>
#include "LibreriaSuite.h"
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <QVector>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>

class QAction;
class QDialog;
class QFrame;
class QKeyEvent;
class QLabel;
class QMenu;
class QMenuBar;
class QScrollArea;
class QToolButton;
class SClientDataSet;
class SDCOMConnection;
class TClientDataSet;
class TFrmExcelex;
class TDBEdit;
class TDBText;
class TFrmCrearWord;
class TZDatasetLog;
class TZNavegador;
class TZNotas;
class TZRDBQbe;
class TZSpeedButton;
class TZrCmbCodigo;
class TZuldarDBgrid;
struct TFormaMaestroUi;

// The record clipboard of the module: one value per column of the copied
// row plus an empty one at the end (two empty values before any copy).
extern QVariantList gVaPortapapeles;
// Set by a copy, cleared by the show sequence.
extern bool gBoRegistroCopiado;
// Set by every grid colour action, cleared by the show sequence.
extern bool gBoColoresCambiados;

class TfrmFormaMaestro : public QWidget {
    Q_OBJECT
public:
    explicit TfrmFormaMaestro(QWidget* parent = nullptr);
    ~TfrmFormaMaestro() override;

    // Runs the show sequence once (the first show does the same).
    void EjecutarSecuenciaInicio();
    bool SecuenciaEjecutada() const { return m_secuenciaEjecutada; }
    // The sequence stopped and asked the application to end (no user, user
    // blocked, start not handed over by the menu).
    bool TerminacionSolicitada() const { return m_terminar; }

    // The notes button's title, else the window title.
    QString TituloForma() const;
    void SetTituloForma(const QString& titulo);
    TDataSet* MainDataset() const { return dtsFrm.DataSet(); }
    // Binds the main dataset to dtsFrm and the QBE button.
    void SetMainDataset(TClientDataSet* ds);

    // --- components (the controls are in Ugnnorma.ui, each widget's
    // objectName its name there; tests find them by that name)
    TDataSource dtsFrm;
    TDataSource dtsGnEmpre;          // the selected company, for dbtEmpresa
    SDCOMConnection* DCOMCnction;
    std::unique_ptr<SClientDataSet> CdsGnEmpre;
    std::unique_ptr<SClientDataSet> CdsTemporal;
    TZDatasetLog* ZDtstLgFrm;

    // --- form state
    QString gStSqlBase;              // main statement after the last company change
    QString gStSqlExcel;             // a screen's own export statement
    QStringList gLsDigiflags;        // flag variables of the program
    QVector<TCampoUpdate> Lista;     // column structure for group update
    bool Bandera = false;            // tool menus still to be filled
    bool gBoCondicionCampo = false;  // the session condition names a main column
    bool gBoMarcaBaseDatos = false;  // login answer element 15
    bool gBoCargaDigiflags = false;

    // --- lifecycle handlers (show sequence: UgnnormaSecuencia.cpp; error
    // handler: UgnnormaErrores.cpp; events and views: Ugnnorma.cpp)
    // Runs from the constructor (so only this class's version).
    void GnNormaFormCreate();
    virtual void FormCreate();
    virtual void cmbEmpresaChange();
    // The application error handler: hands the error to the suite's error
    // library with its kind letter (null error: "G"). EAbort is ignored; an
    // out-of-memory error is raised again. Raises Exception when the library
    // cannot be loaded.
    void AppException(QObject* sender, const std::exception* error);
    void ApplicationEventsModalBegin();
    void ApplicationEventsModalEnd();
    void FormClose();
    void FormDestroy();
    // Tab and Shift+Tab outside grids; true when the key was consumed.
    bool FormKeyPress(QKeyEvent* event);
    void SpeedButton1Click();
    void Tabla1Click();
    void DBGFrmDblClick();
    void ObjectMouseEnter(QWidget* control);
    void ObjectMouseLeave(QWidget* control);
    void MostrarAyuda(const QString& hint);
    void SetupColumnaGrilla(const QString& caption);
    void CambiarAltura(int height);
    void CambiarTamano(int height, int width);
    int ExecRemoteFunction(const QString& name, const QVariant& params, QVariant& result, QString& message);
    void DBQbe1Click();
    void QBE1Click();

    // --- saved queries, audit date filter, group delete and update (UgnnormaConsultas.cpp)
    QString gStRutaConsultas;        // folder of this form's saved queries
    void TBtnFiltroClick();
    void PpFiltroPopup();
    void MyPopupHandler(QAction* entry);
    void SpFiltroFechaClick();
    void SpFecFiltrClick();
    // True when the key is taken (false: dropped).
    bool EdtFecFiltKeyPress(QChar key);
    void EdtFecFiltExit(QWidget* box);
    void LogRegistro1Click();
    void LogGeneral1Click();
    void LogRegistro2Click();
    void LogGeneral2Click();
    // Sends one group statement with the values of its parameters (audit
    // ones from `propios`, the rest from the main dataset); gives the
    // server's result and message. The server writes the general log row.
    int EjecutarSentenciaGrupo(const QString& sentencia, QChar tipo, const QVariantMap& propios, TDateTime fecha,
                               QString& mensaje);

    // --- record hooks (UgnnormaRegistro.cpp)
    void AfterOpenMaestro(TDataSet* ds);
    void BeforeDeleteMaestro(TDataSet* ds);
    void BeforeEditMaestro(TDataSet* ds);
    void BeforeInsertMaestro(TDataSet* ds);
    void BeforePostMaestro(TDataSet* ds);
    void dtsFrmDataChange(TDataSource* sender, TField* field);
    // The audit strip: the stored stamps of the current row; "Sin guardar"
    // while the row is being edited or inserted.
    void MostrarAuditoria();
    // Grid keys: key press may change the typed character; key down returns
    // true when the key is discarded.
    void DBGFrmKeyPress(QChar& key);
    bool DBGFrmKeyDown(int key, Qt::KeyboardModifiers modifiers);
    virtual void SpeedButton2Click();
    virtual void SpeedButton4Click();
    void spCopiarClick();
    void SpbPegarClick();
    void SpbCortarClick();
    // Registers a dataset whose posts stamp ACT_HORA with the server's time.
    void RegistrarPostHook(TDataSet* ds);
    // A dataset of the screen besides the main one (a detail grid's) whose
    // unsaved changes closing the form asks about.
    void VigilarCambios(TDataSet* ds);
    // The watched datasets (the main one first) with a row being edited or
    // inserted, or changes not on the server.
    QList<TDataSet*> DatasetsConCambios() const;
    // Before closing: true when nothing is pending, or the user chose to
    // discard it ("Existen cambios sin guardar…"); then it is cancelled.
    bool DescartarCambiosPendientes();

    // --- menus and small services (UgnnormaMenus.cpp)
    void AcercadeZuldar1Click();
    void ImgZuldarClick();
    void zzz1Click();
    void MnuIGnDigifClick();
    void MnuParametrosDependInfoClick();
    void ColorFoco1Click();
    void DesactivarColores1Click();
    void ColoresDefault1Click();
    void ColorFilaA1Click();
    void ColorFilaB1Click();
    void GuardarColoresGrilla();

    // --- exports (UgnnormaExport.cpp)
    std::unique_ptr<SClientDataSet> CdsTmpExpExcel;   // the export statement of gStSqlExcel
    void SpBExcelClick();
    void spAccessExportClick();
    void Texto1Click();
    void MnuIExportXMLClick();
    // Any registered format: the field chooser or the file dialog, as the
    // format says.
    void ExportarFormato(const QString& codigo);
    void ExpExcelOnCalcFields(TDataSet* ds);
    // --- tool libraries, graph submenu, help and column sum (UgnnormaHerramientas.cpp)
    // Loaded on first use by file name, kept loaded while the form lives.
    TLibreriaSuite gHZOpManRepo, gHZOprGrafica, gHZOpCorreo;
    void GenerarReportes1Click();
    void SpdBttnGraphClick();
    void EditarGraficaDinamicaClick();
    void Eliminar2Click();
    void GraficaGuardadaClick(const QString& caption);
    void SpdBttnCorreoClick();
    void Correo2Click();
    void LlenarMenuGraficas();
    void Ayuda1Click();
    void SumatoriaColumnaClick();

    // Printing belongs to each screen's report.
    virtual void spbImprimirClick();
    virtual void spbPreviewClick();

    // The statement helpers on the main dataset.
    QString AliasTablaPrincipal() const;
    bool EsTablaUnica() const;
    void GenerarSqlBorrado(QStringList& pStSql) const;
    void HallarVariyValor(QString& pCadena, bool& pBoCade, QString& pStVari, QString& pStValo) const;
    void EmpalmarSqlBase(const QString& condicion, const QString& alias, QString& inicio, QString& condicionFinal) const;

    // Shows the form's modal dialogs; tests replace it.
    std::function<int(QDialog&)> OnEjecutarDialogo;
    int EjecutarDialogo(QDialog& dlg);

    // Runs an action of the form: a cancel is silent, other failures go to
    // AppException (or, before it is installed, to the plain error box).
    void Ejecutar(const std::function<void()>& action);
    // Hands one error to AppException (or the plain box), as Ejecutar does.
    void Informar(const std::exception* error);

    // The server's date and time (BuscarFechaServidor).
    TDateTime FechaServidor();
    // The rights letters shown and enforced on this form.
    const TDerechosUsuario& Derechos() const { return m_derechos; }
    bool DerechosAplicados() const { return m_derechosAplicados; }

    // --- document menus: stored dynamic reports and Word merges (UgnnormaDocumentos.cpp)
    void LlenarMenuReportes();
    void LlenarMenuWord();
    void SpdBttnReportesClick();
    void EliminarReportesDinamicos1Click();
    void EditarReporteDinamicos1Click();
    void ClickReporteDinamico(QAction* entrada);
    void SpBAyudaClick();
    void EliminarCombinacionWord1Click();
    void EditarCombinacionWord1Click();
    void ClickCombinacionWord(QAction* entrada);
    void CombinarCombinacionWord(QAction* entrada);
    // The number of a stored document's entry: "&3 Nombre" gives 3.
    static int NumeroDeCaption(const QString& caption);

signals:
    void terminacionSolicitada();

protected:
    // The controls a screen works with.
    TZRDBQbe* DBQbe1() const;
    TZuldarDBgrid* DBGFrm() const;
    QScrollArea* ScBFrm() const;       // holds the screen's own controls
    TZrCmbCodigo* cmbEmpresa() const;

    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Items whose feature is not on this form yet stay disabled whatever the
    // rights say; a screen (or the feature) enables them with this.
    void HabilitarFuncion(const QString& objectName);
    bool FuncionPendiente(const QString& objectName) const { return m_pendientes.contains(objectName); }
    // Enables a control or menu item as far as its feature allows.
    void Habilitar(QObject* item, bool on);
    // Where the error library is (RutaLibreriaSuite).
    virtual QString RutaLibreriaErrores() const;
    // The same for a tool library ("ZOprGrafica"); empty when none is found.
    virtual QString RutaLibreriaHerramienta(const QString& nombre) const;
    // The session the menu handed over for this program (ZOpParams), or
    // empty when there is none.
    QString SesionEntregada();

private:
    void ConectarHerramientas();
    void ConectarMenusHerramientas();
    TLibreriaSuite& LibreriaHerramienta(const char* nombre);
    // Loads the library when needed (raising its message when it cannot be
    // loaded) and looks the export up; null when it is not exported.
    void* FuncionHerramienta(const char* libreria, const char* funcion);
    uintptr_t VentanaAplicacion() const;
    void ConectarDocumentos();
    void ConectarMenusDocumentos();
    QMenu* MenuDocumentos(const char* nombre) const;
    void EntradasFijasDocumentos(QMenu* menu, bool reportes);
    void LlenarMenuDocumentos(bool reportes);
    std::unique_ptr<TFrmCrearWord> CrearDialogoWord();
    bool PrepararCombinacionWord(TFrmCrearWord& dlg, QAction* entrada, QString& plantilla, QString& datos);

    void CrearControles();
    void CrearMenus();
    void ConectarConsultas();
    void ConstruirEstructuraUpdate();
    void CrearFiltroFecha();
    void LlamarAfterScroll(TDataSet* ds);
    void SeguirRaton(TZSpeedButton* boton);   // hints on the status bar
    QAction* Item(QMenu* menu, const QString& name, const QString& caption, const QString& bitmap = QString());
    void ConectarAcciones();

    void CargarGlyphs();
    TTipoUsuario PrepararSesion();
    bool ConfigurarConexion();
    void InstalarHooksMaestro();
    void ConectarServidor(bool dcom);
    int IniciarSesionPrograma(QVariantList& respuesta);
    bool AccesoPermitido(int resultado, const QVariantList& respuesta);
    void AbrirConEmpresas(const QVariantList& respuesta);
    void AplicarDerechos(const QString& tipoUsua, int posicion);
    void AplicarDerechosNavegador(TZNavegador* nav, const TDerechosUsuario& d, bool principal);
    void ConectarComponentes();
    void LlenarEmpresas(const QString& codigos, const QString& nombres);
    void FijarFormatoFecha(const QString& formato);
    void PrimeraConsulta();
    void LlenarDesdeCondicion();
    void ConstruirMenusFinales();
    void ConstruirColumnasGrilla();
    void CaptionEstado(const QVariantList& answer);
    void ColorearPaneles();
    void RecargarDigiflags();
    void Detener(const QString& texto);
    void MostrarErrorPlano(const QString& texto);
    void CopiarRegistro();
    void AgregarColumnasAuditoria();
    void ColorGrilla(QChar letra);
    void ActualizarEdicion();
    QStringList TitulosColumnas() const;
    void ConectarExportacion();
    void ConectarMenusExportacion(QAction* excel, QAction* access);
    void VerificarSeleccionExportar() const;
    void PrepararSelector(TFrmExcelex& dlg, const std::function<bool(qint64, qint64)>& avance,
                          const std::function<void()>& finAvance);

    std::unique_ptr<TFormaMaestroUi> ui;
    bool m_secuenciaEjecutada = false;
    bool m_enSecuencia = false;
    bool m_appExceptionInstalada = false;
    bool m_terminar = false;
    bool m_cerrado = false;
    bool m_destruido = false;
    bool m_derechosAplicados = false;
    TDerechosUsuario m_derechos;
    int m_botonesVisibles = 0;
    QString m_captionPD;
    QSet<QString> m_pendientes;
    QHash<QString, bool> m_habilitado;

    // Saved handlers of the main dataset, called after the master's checks.
    TDataSet::TDataSetNotifyEvent m_afterOpen, m_beforeDelete, m_beforeEdit, m_beforeInsert;
    TDataSet* m_hooksDe = nullptr;
    struct TPostHook { TDataSet* ds; TDataSet::TDataSetNotifyEvent beforePost; };
    QVector<TPostHook> m_postHooks;
    QList<TDataSet*> m_vigilados;

    QList<QPointer<QWidget>> m_modal;   // disabled while a modal window is up
    TLibreriaSuite m_libErrores;
    TLibreriaSuite m_libParametros;   // the start hand-over
    void* m_mostrarError = nullptr;
    QCursor m_cursorAyuda;
};
