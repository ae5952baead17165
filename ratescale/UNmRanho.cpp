/*
 * Joins the rate scale screen to its data module: ranges are edited through QryNmRanho, their
 * lines through QryNmRanhoDet, and the form registers itself as the screen the module calls back.
 * The constructor binds connection, datasets and controls; FormCreate later runs the first query
 * of the lines. The form's queries of the shown lines take their key from the current range row
 * through ParametrosDetalle, so the range cursor must be in place before the lines reopen. A copy
 * with lines spans two buttons: one records the choice, the paste notes whether the source range
 * has lines.
 */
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
#include "ui_UNmRanho.h"
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScrollArea>

// Set by the first form constructed and cleared only by that same form, so a second one neither
// replaces it nor clears it.
TFrmNmRanho* FrmNmRanho = nullptr;

namespace {

const QString kTitulo = QStringLiteral("Escala de alojamiento hotel");

} // namespace

// A null dm falls back on the module's global data module. The form borrows it and does not delete
// it.
TFrmNmRanho::TFrmNmRanho(TDtmNmRanho* dm, QWidget* parent)
    : TfrmFormaMaestro(parent), ui(std::make_unique<Ui::TFrmNmRanho>()), m_dm(dm ? dm : DtmNmRanho) {
    // Must precede every use of m_dm. The destructor uses m_dm unchecked, which holds because it
    // does not run when the constructor throws.
    if (!m_dm) throw Exception(QStringLiteral("No existe el módulo de datos de la escala de alojamiento."));
    setObjectName(QStringLiteral("FrmNmRanho"));
    SetTituloForma(kTitulo);
    // The entry function makes the form before the dialog, so this is usually still null;
    // btnActTarifasClick then takes the global at the time of the click.
    m_actTari = FrmActTari;
    m_dm->SetConexion(DCOMCnction);
    m_dm->SetPantalla(this);
    // The main statement already has a WHERE.
    DBQbe1()->Tag = 1;
    DBQbe1()->ExcluirCampos = QStringList{QStringLiteral("CAS_CONT"), QStringLiteral("ADJ_GUID")};
    SetMainDataset(&m_dm->QryNmRanho);
    VigilarCambios(&m_dm->QryNmRanhoDet);
    for (const char* c : {"COD_RANG", "NOM_ALOJ", "VAL_INIC", "FEC_INIC", "FEC_FINA"})
        DBGFrm()->Columns().Add(QString::fromLatin1(c));
    // Needs the data module's fields to exist already: the grid columns take their titles from
    // QryNmRanhoDet.
    CrearVista();
    HabilitarFuncion(QStringLiteral("spbPreview"));
    HabilitarFuncion(QStringLiteral("PresentacionPreliminar1"));
    if (!FrmNmRanho) FrmNmRanho = this;
}

// Detaches the screen first and closes the lines last, while the controls bound to them still
// exist: members such as ui are destroyed only after this body ends.
TFrmNmRanho::~TFrmNmRanho() {
    if (FrmNmRanho == this) FrmNmRanho = nullptr;
    // The data module outlives the form: it must not keep pointers into it.
    if (m_dm->Pantalla() == this) m_dm->SetPantalla(nullptr);
    // The connection is dropped only if it is still the one this form gave; one set since then
    // stays.
    if (m_dm->Conexion() == DCOMCnction) m_dm->SetConexion(nullptr);
    m_dm->QryNmRanhoDet.Close();
    m_dm->QryNmRanhoDet2.Close();
}

void TFrmNmRanho::CrearVista() {
    ui->setupUi(ScBFrm()->widget());

    for (TDBEdit* e : {ui->DBEdtCodRang, ui->DBEdtNomAloj, ui->DBEdtValInic, ui->DBEdtFecInic, ui->DBEdtFecFina})
        e->SetDataSource(&dtsFrm);
    ui->DBEdtCodRang->SetDataField(QStringLiteral("COD_RANG"));
    ui->DBEdtNomAloj->SetDataField(QStringLiteral("NOM_ALOJ"));
    ui->DBEdtValInic->SetDataField(QStringLiteral("VAL_INIC"));
    ui->DBEdtFecInic->SetDataField(QStringLiteral("FEC_INIC"));
    ui->DBEdtFecFina->SetDataField(QStringLiteral("FEC_FINA"));
    ui->ZrFecha1->SetDataSource(&dtsFrm);
    ui->ZrFecha1->SetDatField(QStringLiteral("FEC_INIC"));
    ui->ZrFecha2->SetDataSource(&dtsFrm);
    ui->ZrFecha2->SetDatField(QStringLiteral("FEC_FINA"));
    ui->ZNotas1->TituloForma = kTitulo;
    ui->ZNotas1->SetDataset(&m_dm->QryNmRanho);
    ui->ZNotas1->Campo = QStringLiteral("COD_RANG");

    TZRDBQbe* qbe = ui->ZRDBQeRanhoDet;
    // Conditions are appended to a statement that already has its WHERE, which is why those passed
    // to Kquery begin with AND.
    qbe->Tag = 1;
    qbe->SetPermiteFiltro(false);
    // The audit columns are left out of the search, and so are the three key columns, whose values
    // ParametrosDetalle supplies from the session's company and the current range.
    qbe->ExcluirCampos = QStringList{QStringLiteral("ACT_USUA"), QStringLiteral("ACT_HORA"), QStringLiteral("ACT_ESTA"),
                                     QStringLiteral("COD_EMPR"), QStringLiteral("COD_RANG"), QStringLiteral("SEC_RANG")};
    qbe->SetDataset(&m_dm->QryNmRanhoDet);
    qbe->Inicializar(false);
    qbe->OnSetupParametros = [this](TZRDBQbe* q) { ZRDBQeRanhoDetSetupParametros(q); };
    // Rethrowing inside Ejecutar sends a control's error down the same path as an error raised by
    // the form's own handlers.
    qbe->OnError = [this](const Exception& e) { Ejecutar([&e] { throw e; }); };
    ui->ZNavegador1->SetDataSource(&m_dm->DtsNmRanhoDet);
    ui->ZNavegador1->ConfirmDelete = true;
    // A new line is typed at once, from its first cell.
    ui->ZNavegador1->OnClick = [this](TZNavegador*, TNavigateBtn b) {
        if (b != nbInsert) return;
        ui->ZuldarDBgrid1->SetSelectedIndex(0);
        ui->ZuldarDBgrid1->setFocus(Qt::OtherFocusReason);
    };
    ui->ZNavegador1->OnError = [this](const Exception& e) { Ejecutar([&e] { throw e; }); };
    connect(ui->btnActTarifas, &QPushButton::clicked, this, [this] { Ejecutar([this] { btnActTarifasClick(); }); });
    ui->ZrDivPol1->Campos = QStringList{QStringLiteral("COD_PAIS"), QStringLiteral("COD_DPTO"),
                                        QStringLiteral("COD_MPIO"), QStringLiteral("COD_LOCA")};
    ui->ZrDivPol1->SetDataSource(&m_dm->DtsNmRanhoDet);
    ui->ZrDivPol1->OnError = [this](const Exception& e) { Ejecutar([&e] { throw e; }); };

    TZuldarDBgrid* grilla = ui->ZuldarDBgrid1;
    grilla->SetDataSource(&m_dm->DtsNmRanhoDet);
    // Each column as wide as its title, the place names as 16 characters:
    // the 30 of the field would push the rates out of sight.
    const struct { const char* campo; int letras; } columnas[] = {
        {"TIP_CIUD", 0}, {"COD_PAIS", 0}, {"DtfNmbPais", 12}, {"COD_DPTO", 0}, {"DtfNmbDpto", 16},
        {"COD_MPIO", 0}, {"DtfNmbMpio", 16}, {"VAL_ALOJ", 14}};
    const QFontMetrics titulo(grilla->horizontalHeader()->font());
    const QFontMetrics celda(grilla->font());
    for (const auto& c : columnas) {
        TColumn& col = grilla->Columns().Add(QString::fromLatin1(c.campo));
        const QString texto = m_dm->QryNmRanhoDet.FieldByName(col.FieldName)->DisplayLabel();
        // The wider of title and content wins. With a title of 80 pixels and characters of 7, 16
        // letters give max(104, 124) = 124; with 0 letters the content counts as 12 and the title
        // decides, 104.
        col.Width = qMax(titulo.horizontalAdvance(texto) + 24, celda.averageCharWidth() * c.letras + 12);
    }
    // Index 0 is TIP_CIUD, the first entry of columnas; reordering that table means changing this
    // index and those in ZuldarDBgrid1ColEnter.
    grilla->Columns()[0].PickList =
        QStringList{QStringLiteral("P - Principal"), QStringLiteral("T - Turistica"), QStringLiteral("R - Resto Ciudades y Mpios")};
    grilla->FijarColoresDiseno(clWhite, clInfoBk, clHighlight);
    grilla->OnColEnter = [this](TDBGrid*) { Ejecutar([this] { ZuldarDBgrid1ColEnter(); }); };
    grilla->OnError = [this](TDBGrid*, const Exception& e) { Ejecutar([&e] { throw e; }); };
}

// ---------------------------------------------------------------- show sequence

void TFrmNmRanho::FormCreate() {
    SetMainDataset(&m_dm->QryNmRanho);
    // Set before the base FormCreate, so whatever that runs already sees this program's name, the
    // same one the notes control gets.
    gStNomProg = QStringLiteral("ZNmRanho");
    ui->ZNotas1->Programa = gStNomProg;
    m_copiaDetallePendiente = false;
    TfrmFormaMaestro::FormCreate();
    // The base sequence can end with a request to terminate; the lines are then never queried.
    if (TerminacionSolicitada()) return;
    // The lines open empty until a range is chosen; when the start condition
    // already brought a range, they are that range's (an empty list there
    // would let a range with lines be deleted).
    ui->ZRDBQeRanhoDet->Inicializar(gBoAuditor);
    TDataSet& m = m_dm->QryNmRanho;
    // A blank condition adds nothing, leaving the parameters to select the current range's lines.
    // With no range, 1=0 matches no row, yet the dataset still opens with its structure.
    ui->ZRDBQeRanhoDet->Kquery(m.Active() && !m.IsEmpty() ? QStringLiteral(" ") : QStringLiteral(" AND 1=0"));
    // The report's preview windows: the system menu only, the application's title.
    m_dm->frxRNmRanho().OnPreview = [](QWidget* w) {
        // The given flags replace the whole set, so the minimize and maximize buttons go. Changing
        // flags hides a visible window, so this has to happen before the preview is shown.
        w->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        w->setWindowTitle(QGuiApplication::applicationDisplayName());
    };
}

void TFrmNmRanho::cmbEmpresaChange() {
    QString codigo = cmbEmpresa()->SelectedCode();
    // The company record opens before the base handler reacts to the change. Text that is not a
    // number within 16 bits, an empty code included, converts to 0.
    m_dm->AbrirEmpresa(qint16(codigo.toShort()));
    TfrmFormaMaestro::cmbEmpresaChange();
}

void TFrmNmRanho::ZRDBQeRanhoDetSetupParametros(TZRDBQbe* sender) {
    // Fills the dataset of the calling QBE; without a sender it is the shown lines.
    TClientDataSet* ds = sender ? sender->Dataset() : &m_dm->QryNmRanhoDet;
    ParametrosDetalle(*ds);
}

void TFrmNmRanho::ParametrosDetalle(TDataSet& ds) {
    TDataSet& m = m_dm->QryNmRanho;
    // With no current range, the range and line parameters get an empty value instead of keeping
    // those of the previous query. The company comes from the session, not from the row.
    const bool hay = m.Active() && !m.IsEmpty();
    ds.ParamByName(QStringLiteral("P_COD_EMPR")).SetAsSmallInt(gSmCodEmpr);
    ds.ParamByName(QStringLiteral("P_COD_RANG")).SetValue(hay ? m.FieldByName(QStringLiteral("COD_RANG"))->Value() : QVariant());
    ds.ParamByName(QStringLiteral("P_SEC_RANG")).SetValue(hay ? m.FieldByName(QStringLiteral("SEC_RANG"))->Value() : QVariant());
}

void TFrmNmRanho::ZuldarDBgrid1ColEnter() {
    // Positions follow columnas in CrearVista: 0 is the city type, 1, 3 and 5 are the codes, and
    // 2, 4 and 6 the place names, which do not trigger the selector.
    const int col = ui->ZuldarDBgrid1->SelectedIndex();
    // Country, department and municipality codes.
    if (col == 1 || col == 3 || col == 5) ui->ZrDivPol1->Click();
}

QString TFrmNmRanho::CodiUsua() const { return gStCodUsua; }
QString TFrmNmRanho::NomProg() const { return gStNomProg; }
bool TFrmNmRanho::UsuaAudi() const { return gBoAuditor; }

// ---------------------------------------------------------------- copy and paste

int TFrmNmRanho::InputOptionSelect(const QString& caption, const QStringList& options, int defaultIndex,
                                   const QString& subtitle) {
    // The leading :: is required: inside the class the member hides the free function, and this
    // call with five arguments would not compile.
    return ::InputOptionSelect(this, caption, options, defaultIndex, subtitle);
}

void TFrmNmRanho::SpeedButton2Click() {
    TfrmFormaMaestro::SpeedButton2Click();
    const int opcion = InputOptionSelect(QStringLiteral("Copiar registro"),
                                         {QStringLiteral("Copia estándar"), QStringLiteral("Copia con detalle")}, 0,
                                         QString());
    // Cancelling gives -1, which leaves the recorded choice as it was.
    if (opcion == 0 || opcion == 1) {
        m_copiaConDetalle = opcion == 1;
        TfrmFormaMaestro::SpeedButton2Click();
    }
}

void TFrmNmRanho::SpeedButton4Click() {
    TfrmFormaMaestro::SpeedButton4Click();
    TDataSet& m = m_dm->QryNmRanho;
    // Goes on only if the base paste left a new range being inserted; otherwise there is nothing
    // to copy lines into.
    if (m.State() != dsInsert) return;
    // A second dataset reads the source's lines, so the ones on screen are not disturbed. It stays
    // open on return.
    TDataSet& origen = m_dm->QryNmRanhoDet2;
    origen.Close();
    origen.ParamByName(QStringLiteral("P_COD_EMPR")).SetAsSmallInt(gSmCodEmpr);
    // Right after the paste the new row still carries the copied range's code, so it names the
    // source. Read later, it could be a code the user has typed over it.
    origen.ParamByName(QStringLiteral("P_COD_RANG")).SetValue(m.FieldByName(QStringLiteral("COD_RANG"))->Value());
    origen.ParamByName(QStringLiteral("P_SEC_RANG")).SetAsInteger(1);
    origen.Open();
    // Pasting range 7 with three lines gives a count of 3 and raises the flag, whichever kind of
    // copy was chosen; that choice is held apart in m_copiaConDetalle.
    if (origen.RecordCount() > 0) m_copiaDetallePendiente = true;
}

// ---------------------------------------------------------------- lines

void TFrmNmRanho::MostrarRegistrosDetalle(int count) {
    ui->lblNumReg->setText(QStringLiteral("Registros Detalle: ") + QString::number(count));
}

void TFrmNmRanho::HabilitarActTarifas(bool on) { ui->btnActTarifas->setEnabled(on); }

// Going through the QBE has the parameters refilled from the current range by its
// OnSetupParametros handler.
void TFrmNmRanho::ConsultarDetalle(const QString& condicion) { ui->ZRDBQeRanhoDet->Kquery(condicion); }

// The server does the update; the form only collects the change, sends it and rereads ranges and
// lines. Cancelling the dialog sends nothing.
void TFrmNmRanho::btnActTarifasClick() {
    TFrmActTari* dlg = m_actTari ? m_actTari : FrmActTari;
    if (!dlg) throw Exception(QStringLiteral("No existe el diálogo de actualización de tarifas."));
    dlg->Reiniciar();
    if (dlg->Ejecutar(this) != QDialog::Accepted) return;
    const int tipo = dlg->TipoCambio();
    const double valor = double(dlg->Valor());

    TDataSet& m = m_dm->QryNmRanho;
    // Range and line are kept as values because closing the dataset below loses the current row.
    const QVariant rango = m.FieldByName(QStringLiteral("COD_RANG"))->Value();
    const QVariant sec = m.FieldByName(QStringLiteral("SEC_RANG"))->Value();
    // The statement's text holds only parameter names, so range, line and company travel beside
    // it. The update_rates constants fix each value's position.
    const QVariantList solicitud = ArgsAt<QVariantList>(
        update_rates::Size, {{update_rates::DetailSql, m_dm->QryNmRanhoDet.SQL().Text()}, {update_rates::ChangeType, tipo},
                             {update_rates::Value, valor}, {update_rates::Range, rango}, {update_rates::Line, sec},
                             {update_rates::Company, int(gSmCodEmpr)}});
    // The message slot starts empty and is read back from args after the call, so args must stay a
    // modifiable variable.
    QVariantList args = ArgsAt<QVariantList>(call_args::Size, {{call_args::Request, solicitud}, {call_args::Message, QString()}});
    const int resultado = DCOMCnction->AppServer().Call(QStringLiteral("ActualiarRegistros"), args).toInt();
    // Zero means success. Any other result raises the server's message and skips the reload,
    // leaving the screen's rows as they were.
    if (resultado != 0)
        throw Exception(QStringLiteral("Se ha presentado el siguiente error al actualizar el registro [") +
                        args.value(call_args::Message).toString() + QStringLiteral("]"));
    Dialogs().Information(this, TituloForma(), QStringLiteral("Registros actualizados con éxito."));
    m.Close();
    m.Open();
    // Back on the range just updated, so its new rates are the ones shown.
    if (rango.isValid() && !m.IsEmpty()) m.Locate(QStringLiteral("COD_RANG"), rango);
    m_dm->QryNmRanhoDet.Close();
    // Must follow the Locate above: the parameters are read from the current range, and before it
    // they could name another range than the one updated.
    ParametrosDetalle(m_dm->QryNmRanhoDet);
    m_dm->QryNmRanhoDet.Open();
}

// ---------------------------------------------------------------- report

void TFrmNmRanho::spbPreviewClick() {
    // The pages are prepared before either way of presenting them; OnPresentarReporte, when set,
    // takes the place of the preview window.
    m_dm->PrepararReporte();
    TZReport& reporte = m_dm->frxRNmRanho();
    if (OnPresentarReporte) OnPresentarReporte(reporte);
    else reporte.ShowPreview(this);
}
