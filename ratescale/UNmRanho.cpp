#include "UNmRanho.h"
#include "DBControls.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "SClientDataSet.h"
#include "SDCOMConnection.h"
#include "ServerCalls.h"
#include "SessionContext.h"
#include "TZNavegador.h"
#include "TZNotas.h"
#include "TZRDBQbe.h"
#include "TZrCmbCodigo.h"
#include "TZrDivPol.h"
#include "TZrFecha.h"
#include "TZuldarDBgrid.h"
#include "UActTari.h"
#include "UInputSelect.h"
#include "ZReport.h"
#include <QGuiApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

TFrmNmRanho* FrmNmRanho = nullptr;

namespace {

const QString kTitulo = QStringLiteral("Escala de alojamiento hotel");

QLabel* Etiqueta(const QString& texto, QWidget* padre, QWidget* buddy) {
    auto* l = new QLabel(texto, padre);
    l->setBuddy(buddy);
    return l;
}

TDBEdit* Edit(const char* nombre, const char* campo, TDataSource* ds, QWidget* padre) {
    auto* e = new TDBEdit(padre);
    e->setObjectName(QString::fromLatin1(nombre));
    e->SetDataSource(ds);
    e->SetDataField(QString::fromLatin1(campo));
    return e;
}

} // namespace

TFrmNmRanho::TFrmNmRanho(TDtmNmRanho* dm, QWidget* parent)
    : TfrmFormaMaestro(parent), m_dm(dm ? dm : DtmNmRanho) {
    if (!m_dm) throw Exception(QStringLiteral("No existe el módulo de datos de la escala de alojamiento."));
    setObjectName(QStringLiteral("FrmNmRanho"));
    SetTituloForma(kTitulo);
    m_actTari = FrmActTari;
    m_dm->SetConexion(DCOMCnction);
    m_dm->SetPantalla(this);
    // The main statement already has a WHERE.
    DBQbe1()->Tag = 1;
    DBQbe1()->ExcluirCampos = QStringList{QStringLiteral("CAS_CONT"), QStringLiteral("ADJ_GUID")};
    SetMainDataset(&m_dm->QryNmRanho);
    for (const char* c : {"COD_RANG", "NOM_ALOJ", "VAL_INIC", "FEC_INIC", "FEC_FINA"})
        DBGFrm()->Columns().Add(QString::fromLatin1(c));
    CrearVista();
    HabilitarFuncion(QStringLiteral("spbPreview"));
    HabilitarFuncion(QStringLiteral("PresentacionPreliminar1"));
    if (!FrmNmRanho) FrmNmRanho = this;
}

TFrmNmRanho::~TFrmNmRanho() {
    if (FrmNmRanho == this) FrmNmRanho = nullptr;
    // The data module outlives the form: it must not keep pointers into it.
    if (m_dm->Pantalla() == this) m_dm->SetPantalla(nullptr);
    if (m_dm->Conexion() == DCOMCnction) m_dm->SetConexion(nullptr);
    m_dm->QryNmRanhoDet.Close();
    m_dm->QryNmRanhoDet2.Close();
}

void TFrmNmRanho::CrearVista() {
    QWidget* vista = ScBFrm()->widget();
    auto* todo = new QVBoxLayout(vista);
    todo->setContentsMargins(6, 6, 6, 6);
    todo->setSpacing(6);

    GrbRango = new QGroupBox(QStringLiteral("Rango"), vista);
    GrbRango->setObjectName(QStringLiteral("GrbRango"));
    auto* r = new QGridLayout(GrbRango);
    r->setHorizontalSpacing(6);
    DBEdtCodRang = Edit("DBEdtCodRang", "COD_RANG", &dtsFrm, GrbRango);
    DBEdtCodRang->setMaximumWidth(90);
    DBEdtNomAloj = Edit("DBEdtNomAloj", "NOM_ALOJ", &dtsFrm, GrbRango);
    DBEdtValInic = Edit("DBEdtValInic", "VAL_INIC", &dtsFrm, GrbRango);
    DBEdtValInic->setMaximumWidth(160);
    DBEdtFecInic = Edit("DBEdtFecInic", "FEC_INIC", &dtsFrm, GrbRango);
    DBEdtFecInic->setMaximumWidth(130);
    DBEdtFecFina = Edit("DBEdtFecFina", "FEC_FINA", &dtsFrm, GrbRango);
    DBEdtFecFina->setMaximumWidth(130);
    ZrFecha1 = new TZrFecha(GrbRango);
    ZrFecha1->setObjectName(QStringLiteral("ZrFecha1"));
    ZrFecha1->SetDataSource(&dtsFrm);
    ZrFecha1->SetDatField(QStringLiteral("FEC_INIC"));
    ZrFecha2 = new TZrFecha(GrbRango);
    ZrFecha2->setObjectName(QStringLiteral("ZrFecha2"));
    ZrFecha2->SetDataSource(&dtsFrm);
    ZrFecha2->SetDatField(QStringLiteral("FEC_FINA"));
    ZNotas1 = new TZNotas(GrbRango);
    ZNotas1->setObjectName(QStringLiteral("ZNotas1"));
    ZNotas1->TituloForma = kTitulo;
    ZNotas1->SetDataset(&m_dm->QryNmRanho);
    ZNotas1->Campo = QStringLiteral("COD_RANG");
    ZNotas1->setToolTip(QStringLiteral("Notas del rango"));

    r->addWidget(Etiqueta(QStringLiteral("Código Rango"), GrbRango, DBEdtCodRang), 0, 0);
    r->addWidget(DBEdtCodRang, 0, 1);
    r->addWidget(ZNotas1, 0, 5, Qt::AlignRight);
    r->addWidget(Etiqueta(QStringLiteral("Nombre Rango"), GrbRango, DBEdtNomAloj), 1, 0);
    r->addWidget(DBEdtNomAloj, 1, 1, 1, 5);
    r->addWidget(Etiqueta(QStringLiteral("Valor Inicial"), GrbRango, DBEdtValInic), 2, 0);
    r->addWidget(DBEdtValInic, 2, 1, 1, 2);
    auto* fechas = new QHBoxLayout;
    fechas->setSpacing(4);
    fechas->addWidget(DBEdtFecInic);
    fechas->addWidget(ZrFecha1);
    fechas->addSpacing(16);
    fechas->addWidget(Etiqueta(QStringLiteral("Fecha Final"), GrbRango, DBEdtFecFina));
    fechas->addWidget(DBEdtFecFina);
    fechas->addWidget(ZrFecha2);
    fechas->addStretch(1);
    r->addWidget(Etiqueta(QStringLiteral("Fecha Inicial"), GrbRango, DBEdtFecInic), 3, 0);
    r->addLayout(fechas, 3, 1, 1, 5);
    r->setColumnStretch(4, 1);
    todo->addWidget(GrbRango);

    GrbDetalle = new QGroupBox(QStringLiteral("Detalle"), vista);
    GrbDetalle->setObjectName(QStringLiteral("GrbDetalle"));
    auto* d = new QVBoxLayout(GrbDetalle);
    auto* barra = new QHBoxLayout;
    barra->setSpacing(4);
    ZRDBQeRanhoDet = new TZRDBQbe(GrbDetalle);
    ZRDBQeRanhoDet->setObjectName(QStringLiteral("ZRDBQeRanhoDet"));
    ZRDBQeRanhoDet->setToolTip(QStringLiteral("Query By Example"));
    ZRDBQeRanhoDet->Tag = 1;
    ZRDBQeRanhoDet->SetPermiteFiltro(false);
    ZRDBQeRanhoDet->ExcluirCampos = QStringList{QStringLiteral("ACT_USUA"), QStringLiteral("ACT_HORA"),
                                                QStringLiteral("ACT_ESTA"), QStringLiteral("COD_EMPR"),
                                                QStringLiteral("COD_RANG"), QStringLiteral("SEC_RANG")};
    ZRDBQeRanhoDet->SetDataset(&m_dm->QryNmRanhoDet);
    ZRDBQeRanhoDet->Inicializar(false);
    ZRDBQeRanhoDet->OnSetupParametros = [this](TZRDBQbe* q) { ZRDBQeRanhoDetSetupParametros(q); };
    ZRDBQeRanhoDet->OnError = [this](const Exception& e) { Ejecutar([&e] { throw e; }); };
    ZNavegador1 = new TZNavegador(GrbDetalle);
    ZNavegador1->setObjectName(QStringLiteral("ZNavegador1"));
    ZNavegador1->setFixedHeight(28);
    ZNavegador1->SetDataSource(&m_dm->DtsNmRanhoDet);
    ZNavegador1->OnError = [this](const Exception& e) { Ejecutar([&e] { throw e; }); };
    lblNumReg = new QLabel(QStringLiteral("Registros Detalle: 0"), GrbDetalle);
    lblNumReg->setObjectName(QStringLiteral("lblNumReg"));
    btnActTarifas = new QPushButton(QStringLiteral("Actualizar Tarifas"), GrbDetalle);
    btnActTarifas->setObjectName(QStringLiteral("btnActTarifas"));
    btnActTarifas->setEnabled(false);
    connect(btnActTarifas, &QPushButton::clicked, this, [this] { Ejecutar([this] { btnActTarifasClick(); }); });
    ZrDivPol1 = new TZrDivPol(GrbDetalle);
    ZrDivPol1->setObjectName(QStringLiteral("ZrDivPol1"));
    ZrDivPol1->Campos = QStringList{QStringLiteral("COD_PAIS"), QStringLiteral("COD_DPTO"), QStringLiteral("COD_MPIO"),
                                    QStringLiteral("COD_LOCA")};
    ZrDivPol1->SetDataSource(&m_dm->DtsNmRanhoDet);
    ZrDivPol1->OnError = [this](const Exception& e) { Ejecutar([&e] { throw e; }); };
    ZrDivPol1->hide();
    barra->addWidget(ZRDBQeRanhoDet);
    barra->addWidget(ZNavegador1);
    barra->addWidget(ZrDivPol1);
    barra->addStretch(1);
    barra->addWidget(lblNumReg);
    barra->addSpacing(12);
    barra->addWidget(btnActTarifas);
    d->addLayout(barra);

    ZuldarDBgrid1 = new TZuldarDBgrid(GrbDetalle);
    ZuldarDBgrid1->setObjectName(QStringLiteral("ZuldarDBgrid1"));
    ZuldarDBgrid1->SetDataSource(&m_dm->DtsNmRanhoDet);
    // Each column as wide as its title, the place names as 16 characters:
    // the 30 of the field would push the rates out of sight.
    const struct { const char* campo; int letras; } columnas[] = {
        {"TIP_CIUD", 0}, {"COD_PAIS", 0}, {"DtfNmbPais", 12}, {"COD_DPTO", 0}, {"DtfNmbDpto", 16},
        {"COD_MPIO", 0}, {"DtfNmbMpio", 16}, {"VAL_ALOJ", 14}};
    const QFontMetrics titulo(ZuldarDBgrid1->horizontalHeader()->font());
    const QFontMetrics celda(ZuldarDBgrid1->font());
    for (const auto& c : columnas) {
        TColumn& col = ZuldarDBgrid1->Columns().Add(QString::fromLatin1(c.campo));
        const QString texto = m_dm->QryNmRanhoDet.FieldByName(col.FieldName)->DisplayLabel();
        col.Width = qMax(titulo.horizontalAdvance(texto) + 24, celda.averageCharWidth() * c.letras + 12);
    }
    ZuldarDBgrid1->Columns()[0].PickList =
        QStringList{QStringLiteral("P - Principal"), QStringLiteral("T - Turistica"), QStringLiteral("R - Resto Ciudades y Mpios")};
    ZuldarDBgrid1->FijarColoresDiseno(clWhite, clInfoBk, clHighlight);
    ZuldarDBgrid1->OnColEnter = [this](TDBGrid*) { Ejecutar([this] { ZuldarDBgrid1ColEnter(); }); };
    ZuldarDBgrid1->OnError = [this](TDBGrid*, const Exception& e) { Ejecutar([&e] { throw e; }); };
    d->addWidget(ZuldarDBgrid1, 1);
    todo->addWidget(GrbDetalle, 1);
}

// ---------------------------------------------------------------- show sequence

void TFrmNmRanho::FormCreate() {
    SetMainDataset(&m_dm->QryNmRanho);
    gStNomProg = QStringLiteral("ZNmRanho");
    ZNotas1->Programa = gStNomProg;
    m_copiaDetallePendiente = false;
    TfrmFormaMaestro::FormCreate();
    if (TerminacionSolicitada()) return;
    // The lines open empty until a range is chosen; when the start condition
    // already brought a range, they are that range's (an empty list there
    // would let a range with lines be deleted).
    ZRDBQeRanhoDet->Inicializar(gBoAuditor);
    TDataSet& m = m_dm->QryNmRanho;
    ZRDBQeRanhoDet->Kquery(m.Active() && !m.IsEmpty() ? QStringLiteral(" ") : QStringLiteral(" AND 1=0"));
    // The report's preview windows: the system menu only, the application's title.
    m_dm->frxRNmRanho().OnPreview = [](QWidget* w) {
        w->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        w->setWindowTitle(QGuiApplication::applicationDisplayName());
    };
}

void TFrmNmRanho::cmbEmpresaChange() {
    QString codigo = cmbEmpresa()->SelectedCode();
    m_dm->AbrirEmpresa(qint16(codigo.toShort()));
    TfrmFormaMaestro::cmbEmpresaChange();
}

void TFrmNmRanho::ZRDBQeRanhoDetSetupParametros(TZRDBQbe* sender) {
    TClientDataSet* ds = sender ? sender->Dataset() : &m_dm->QryNmRanhoDet;
    ParametrosDetalle(*ds);
}

void TFrmNmRanho::ParametrosDetalle(TDataSet& ds) {
    TDataSet& m = m_dm->QryNmRanho;
    const bool hay = m.Active() && !m.IsEmpty();
    ds.ParamByName(QStringLiteral("P_COD_EMPR")).SetAsSmallInt(gSmCodEmpr);
    ds.ParamByName(QStringLiteral("P_COD_RANG")).SetValue(hay ? m.FieldByName(QStringLiteral("COD_RANG"))->Value() : QVariant());
    ds.ParamByName(QStringLiteral("P_SEC_RANG")).SetValue(hay ? m.FieldByName(QStringLiteral("SEC_RANG"))->Value() : QVariant());
}

void TFrmNmRanho::ZuldarDBgrid1ColEnter() {
    const int col = ZuldarDBgrid1->SelectedIndex();
    // Country, department and municipality codes.
    if (col == 1 || col == 3 || col == 5) ZrDivPol1->Click();
}

QString TFrmNmRanho::CodiUsua() const { return gStCodUsua; }
QString TFrmNmRanho::NomProg() const { return gStNomProg; }
bool TFrmNmRanho::UsuaAudi() const { return gBoAuditor; }

// ---------------------------------------------------------------- copy and paste

int TFrmNmRanho::InputOptionSelect(const QString& caption, const QStringList& options, int defaultIndex,
                                   const QString& subtitle) {
    return ::InputOptionSelect(this, caption, options, defaultIndex, subtitle);
}

void TFrmNmRanho::SpeedButton2Click() {
    TfrmFormaMaestro::SpeedButton2Click();
    const int opcion = InputOptionSelect(QStringLiteral("Copiar registro"),
                                         {QStringLiteral("Copia estándar"), QStringLiteral("Copia con detalle")}, 0,
                                         QString());
    if (opcion == 0 || opcion == 1) {
        m_copiaConDetalle = opcion == 1;
        TfrmFormaMaestro::SpeedButton2Click();
    }
}

void TFrmNmRanho::SpeedButton4Click() {
    TfrmFormaMaestro::SpeedButton4Click();
    TDataSet& m = m_dm->QryNmRanho;
    if (m.State() != dsInsert) return;
    TDataSet& origen = m_dm->QryNmRanhoDet2;
    origen.Close();
    origen.ParamByName(QStringLiteral("P_COD_EMPR")).SetAsSmallInt(gSmCodEmpr);
    origen.ParamByName(QStringLiteral("P_COD_RANG")).SetValue(m.FieldByName(QStringLiteral("COD_RANG"))->Value());
    origen.ParamByName(QStringLiteral("P_SEC_RANG")).SetAsInteger(1);
    origen.Open();
    if (origen.RecordCount() > 0) m_copiaDetallePendiente = true;
}

// ---------------------------------------------------------------- lines

void TFrmNmRanho::MostrarRegistrosDetalle(int count) {
    lblNumReg->setText(QStringLiteral("Registros Detalle: ") + QString::number(count));
}

void TFrmNmRanho::HabilitarActTarifas(bool on) { btnActTarifas->setEnabled(on); }

void TFrmNmRanho::ConsultarDetalle(const QString& condicion) { ZRDBQeRanhoDet->Kquery(condicion); }

void TFrmNmRanho::btnActTarifasClick() {
    TFrmActTari* dlg = m_actTari ? m_actTari : FrmActTari;
    if (!dlg) throw Exception(QStringLiteral("No existe el diálogo de actualización de tarifas."));
    dlg->Reiniciar();
    if (dlg->Ejecutar(this) != QDialog::Accepted) return;
    const int tipo = dlg->TipoCambio();
    const double valor = double(dlg->Valor());

    TDataSet& m = m_dm->QryNmRanho;
    const QVariant rango = m.FieldByName(QStringLiteral("COD_RANG"))->Value();
    const QVariant sec = m.FieldByName(QStringLiteral("SEC_RANG"))->Value();
    const QVariantList solicitud{m_dm->QryNmRanhoDet.SQL().Text(), tipo, valor, rango, sec, int(gSmCodEmpr)};
    QVariantList args{QVariant(solicitud), QVariant(), QString()};
    const int resultado = DCOMCnction->AppServer().Call(QStringLiteral("ActualiarRegistros"), args).toInt();
    if (resultado != 0)
        throw Exception(QStringLiteral("Se ha presentado el siguiente error al actualizar el registro [") +
                        args.value(call_args::Message).toString() + QStringLiteral("]"));
    Dialogs().Information(this, TituloForma(), QStringLiteral("Registros actualizados con éxito."));
    m.Close();
    m.Open();
    // Back on the range just updated, so its new rates are the ones shown.
    if (rango.isValid() && !m.IsEmpty()) m.Locate(QStringLiteral("COD_RANG"), rango);
    m_dm->QryNmRanhoDet.Close();
    ParametrosDetalle(m_dm->QryNmRanhoDet);
    m_dm->QryNmRanhoDet.Open();
}

// ---------------------------------------------------------------- report

void TFrmNmRanho::spbPreviewClick() {
    m_dm->PrepararReporte();
    TZReport& reporte = m_dm->frxRNmRanho();
    if (OnPresentarReporte) OnPresentarReporte(reporte);
    else reporte.ShowPreview(this);
}
