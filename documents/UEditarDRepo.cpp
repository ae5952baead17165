/*
 * Maintains the dynamic reports of one program, the GN_DREPO rows whose FORDREP parameter is the
 * program name, through two modal dialogs. Each dialog's public entry method runs Preparar to open
 * the rows, shows the dialog through the replaceable executor and closes the dataset afterwards.
 * In the edit dialog, renames and redesigns are posted locally and pass through one BeforePost
 * check; they reach the server when the accept button applies them. The delete dialog removes the
 * selected rows directly and reports through Eliminado whether anything went. In both, the grid
 * follows the dataset through DtsDRepo, so the widgets must let go of that source before it is
 * destroyed.
 */
#include "UEditarDRepo.h"

#include "DBControls.h"
#include "DBGrid.h"
#include "Dialogs.h"
#include "UDReport.h"
#include "ZComun.h"
#include "ZDocumentos.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A function-local static is built on first use, so the executor can be set at any moment of
// start-up. It begins empty.
std::function<int(QDialog&)>& Ejecutor() {
    static std::function<int(QDialog&)> e;
    return e;
}


// Builds the grid both dialogs share; the parent owns it, and each caller sets its own selection
// mode. It is read-only, so a name is changed through the edit box and never in a cell.
TDBGrid* Grilla(QWidget* parent, TDataSource* ds) {
    auto* g = new TDBGrid(parent);
    g->setObjectName(QStringLiteral("DBGrdDRepo"));
    g->SetDataSource(ds);
    g->SetReadOnly(true);
    // The rows come from the server without labels: the column names itself.
    g->Columns().Add(QStringLiteral("NOM_DREP")).Title = QStringLiteral("Nombre Reporte");
    g->setColumnWidth(0, 320);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    return g;
}

}  // namespace

// Passing an empty function brings back the normal modal exec.
void SetEjecutorDialogosDocumentos(std::function<int(QDialog&)> ejecutor) {
    Ejecutor() = std::move(ejecutor);
}

// Returns the dialog's result code, either from the installed executor or from exec when none is
// set.
int EjecutarDialogoDocumento(QDialog& dialog) {
    return Ejecutor() ? Ejecutor()(dialog) : dialog.exec();
}

// ---------------------------------------------------------------- edit

TFrmEditarDRepo::TFrmEditarDRepo(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FrmEditarDRepo"));
    QrDRepo = std::make_unique<SClientDataSet>();
    QrDRepo->SetName(QStringLiteral("QrDRepo"));
    QrDRepo->SetSMainTable(QStringLiteral("GN_DREPO"));
    // Posted changes stay in the change log, which lets BitBtnAceptarClick count them, ask once
    // and send them together, and BitBtnCancelarClick drop them.
    QrDRepo->SetAutoApply(false);
    // Every post of this dataset passes this check, whether it comes from leaving the name box,
    // from a redesign or from the accept button.
    QrDRepo->BeforePost = [this](TDataSet* ds) { QrDRepoBeforePost(ds); };
    QrDRepo->AfterScroll = [this](TDataSet* ds) { QrDRepoAfterScroll(ds); };
    CdsGnEmpre = std::make_unique<SClientDataSet>();
    CdsGnEmpre->SetName(QStringLiteral("CdsGnEmpre"));
    DtsDRepo.SetDataSet(QrDRepo.get());
    frxRptDesign.SetName(QStringLiteral("frxRptDesign"));

    auto* top = new QVBoxLayout(this);
    top->addWidget(EncabezadoDocumento(this, QStringLiteral("Editar"), QStringLiteral("Reportes Dinámicos")));
    top->addWidget(new QLabel(QStringLiteral("Seleccione el Reporte a Editar :"), this));
    DBGrdDRepo = Grilla(this, &DtsDRepo);
    DBGrdDRepo->setSelectionMode(QAbstractItemView::SingleSelection);
    top->addWidget(DBGrdDRepo, 1);
    top->addWidget(new QLabel(QStringLiteral("Nuevo Nombre Reporte"), this));
    DBEdtNomDrep = new TDBEdit(this);
    DBEdtNomDrep->setObjectName(QStringLiteral("DBEdtNomDrep"));
    DBEdtNomDrep->SetDataSource(&DtsDRepo);
    DBEdtNomDrep->SetDataField(QStringLiteral("NOM_DREP"));
    top->addWidget(DBEdtNomDrep);
    auto* b = new QHBoxLayout;
    BitBtnDiseno = BotonDocumento(this, "BitBtnDiseno", QStringLiteral("&Diseño"));
    BitBtnAceptar = BotonDocumento(this, "BitBtnAceptar", QStringLiteral("&Aceptar"));
    BitBtnCancelar = BotonDocumento(this, "BitBtnCancelar", QStringLiteral("&Cancelar"));
    b->addWidget(BitBtnDiseno);
    b->addStretch();
    b->addWidget(BitBtnAceptar);
    b->addWidget(BitBtnCancelar);
    top->addLayout(b);
    // The design button stays hidden until Preparar has found out which provider can open the
    // rows.
    BitBtnDiseno->setVisible(false);
    BitBtnDiseno->setEnabled(false);

    AlPulsar(this, BitBtnDiseno, [this] { BitBtnDisenoClick(); });
    AlPulsar(this, BitBtnAceptar, [this] { BitBtnAceptarClick(); });
    AlPulsar(this, BitBtnCancelar, [this] { BitBtnCancelarClick(); });
    DBEdtNomDrep->installEventFilter(this);
    // Leaving the box or pressing Enter posts the typed name, so it is already in the change log
    // when the user goes on to another control.
    connect(DBEdtNomDrep, &QLineEdit::editingFinished, this,
            [this] { ZEjecutar(this, nullptr, [this] { DBEdtNomDrepExit(); }); });
    resize(420, 420);
}

// Members are destroyed before the QWidget base deletes its child widgets. Without this detaching,
// the edit box and the grid would still point to a data source that no longer exists.
TFrmEditarDRepo::~TFrmEditarDRepo() {
    DBEdtNomDrep->SetDataSource(nullptr);
    DBGrdDRepo->SetDataSource(nullptr);
}

// Can be called again on the same form: it closes the dataset and rebinds everything to the new
// arguments. The connection is kept as a plain pointer and used again on each edit post for the
// server time, so it must outlive the editing.
void TFrmEditarDRepo::Preparar(SDCOMConnection* conexion, TDataSet* datos, qint16 codEmpr, const QString& programa,
                               const QString& codUsuario, const QString& titulo) {
    NomPrograma = programa;
    Titulo = titulo;
    CodUsuario = codUsuario;
    CodEmpresa = codEmpr;
    Conexion = conexion;
    QrDRepo->Close();
    QrDRepo->SetRemoteServer(conexion);
    QrDRepo->SetCommandText(SqlReportesDinamicos());
    QrDRepo->ParamByName(QStringLiteral("FORDREP")).SetValue(programa);
    try {
        // The dedicated provider is tried first, and only when it opens is redesign offered. Any
        // Exception leads to the general provider, whose own failure goes on to the caller.
        QrDRepo->SetProviderName(QStringLiteral("DtsPDRepo"));
        QrDRepo->Open();
        BitBtnDiseno->setVisible(true);
    } catch (const Exception&) {
        // Without the dedicated provider names can still be changed.
        QrDRepo->Close();
        QrDRepo->SetProviderName(QStringLiteral("DtsPTemporal"));
        QrDRepo->Open();
        BitBtnDiseno->setVisible(false);
    }
    // Called by hand so that the design button is right for the first row, and disabled when the
    // program has no reports.
    QrDRepoAfterScroll(QrDRepo.get());
    AbrirEmpresaReporte(*CdsGnEmpre, conexion, codEmpr);
    // The report object gets the company row and the caller's data here, before BitBtnDisenoClick
    // can load a layout into it.
    PrepararReporteDinamico(frxRptDesign, CdsGnEmpre.get(), datos, codUsuario, programa, titulo);
    setWindowTitle(QStringLiteral("Zuldar - ") + titulo);
}

// The dialog's result is not needed here: accepting has already applied the changes, and closing
// the dataset ends the session in every other case.
void TFrmEditarDRepo::EditarReporteDinamico(SDCOMConnection* conexion, TDataSet* datos, qint16 codEmpr,
                                            const QString& programa, const QString& codUsuario,
                                            const QString& titulo) {
    Preparar(conexion, datos, codEmpr, programa, codUsuario, titulo);
    EjecutarDialogoDocumento(*this);
    QrDRepo->Close();
}

// Design needs a stored layout. A closed or empty dataset, a missing REP_PLAN column or a null
// value all disable the button.
void TFrmEditarDRepo::QrDRepoAfterScroll(TDataSet* ds) {
    const TField* f = ds->Active() ? ds->FindField(QStringLiteral("REP_PLAN")) : nullptr;
    BitBtnDiseno->setEnabled(f && !ds->IsEmpty() && !f->IsNull());
}

// Throwing here stops the post, so an invalid row does not enter the change log. A name of blanks
// counts as empty, although the trimming is only for the test and the name is stored as typed.
void TFrmEditarDRepo::QrDRepoBeforePost(TDataSet* ds) {
    const TField* nombre = ds->FieldByName(QStringLiteral("NOM_DREP"));
    if (nombre->IsNull() || nombre->AsString().trimmed().isEmpty())
        throw Exception(QStringLiteral("Nuevo Nombre del Reporte Inválido."));
    VerificarLongitud(nombre->AsString(), 50, QStringLiteral("El nombre del reporte"));
    const TField* plan = ds->FieldByName(QStringLiteral("REP_PLAN"));
    // A layout of exactly the maximum size passes. The message turns bytes into whole megabytes,
    // so a limit of 8388608 bytes would read as 8 MB.
    if (!plan->IsNull() && plan->AsBytes().size() > kMaxPlantillaReporte)
        throw Exception(QStringLiteral("El diseño del reporte supera el tamaño máximo permitido (%1 MB).")
                            .arg(kMaxPlantillaReporte / (1024 * 1024)));
    // Only changes to existing rows are stamped. The time comes from the server, so the
    // workstation's clock does not matter.
    if (ds->State() == dsEdit) {
        ds->FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("M"));
        ds->FieldByName(QStringLiteral("ACT_HORA"))->SetAsDateTime(FechaServidorDocumentos(Conexion));
        ds->FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(CodUsuario);
    }
}

void TFrmEditarDRepo::DBEdtNomDrepExit() {
    if (QrDRepo->State() == dsEdit || QrDRepo->State() == dsInsert) {
        // Moves the text still held by the bound control into the record; posting without it could
        // miss what was just typed.
        QrDRepo->UpdateRecord();
        QrDRepo->Post();
    }
}

// Loads the stored layout, lets the user change it and posts the new bytes to the change log.
// Leaving the designer with a false result changes nothing.
void TFrmEditarDRepo::BitBtnDisenoClick() {
    if (!QrDRepo->Active() || QrDRepo->IsEmpty()) return;
    const TField* plan = QrDRepo->FieldByName(QStringLiteral("REP_PLAN"));
    if (plan->IsNull()) return;
    frxRptDesign.LoadFromBytes(plan->AsBytes());
    if (!frxRptDesign.Design(this)) return;
    const QByteArray nuevo = frxRptDesign.SaveToBytes();
    // A name being typed may already have the row in edit state, and then the layout joins that
    // same edit.
    if (QrDRepo->State() == dsBrowse) QrDRepo->Edit();
    QrDRepo->FieldByName(QStringLiteral("REP_PLAN"))->SetAsBytes(nuevo);
    QrDRepo->Post();
}

void TFrmEditarDRepo::BitBtnAceptarClick() {
    // A pending edit must be posted before the count below, or a rename not yet posted would look
    // like no change at all.
    if (QrDRepo->State() == dsEdit || QrDRepo->State() == dsInsert) {
        QrDRepo->UpdateRecord();
        QrDRepo->Post();
    }
    // With nothing to send the dialog closes as rejected, without asking.
    if (QrDRepo->ChangeCount() == 0) {
        done(QDialog::Rejected);
        return;
    }
    if (!Dialogs().YesNo(this, Titulo,
                         QStringLiteral("Está Seguro que Desea Cambiar la Información del Reporte Dinámico?.\n"
                                        "Los cambios realizados al diseño serán irreversibles y solo podrán "
                                        "modificarse mediante la opción de Edición.")))
        return;
    try {
        // The -1 sets no limit on errors, so all rows are tried and the result is the number
        // refused. One refusal throws, and the handler below prefixes the text: "Error durante la
        // edición de reportes dinámicos: el servidor rechazó algunos cambios." The dialog then
        // stays open.
        if (QrDRepo->ApplyUpdates(-1) > 0)
            throw Exception(QStringLiteral("el servidor rechazó algunos cambios."));
    } catch (const EAbort&) {
        // EAbort passes through unchanged, so it gets no error text. Its handler must come before
        // the general one.
        throw;
    } catch (const Exception& e) {
        throw Exception(QStringLiteral("Error durante la edición de reportes dinámicos: ") + e.Message());
    }
    done(QDialog::Accepted);
}

void TFrmEditarDRepo::BitBtnCancelarClick() {
    // The unposted edit goes first, so the question below depends only on posted changes.
    if (QrDRepo->State() == dsEdit || QrDRepo->State() == dsInsert) QrDRepo->Cancel();
    if (QrDRepo->ChangeCount() > 0 &&
        Dialogs().YesNo(this, Titulo,
                        QStringLiteral("Ésto realizará la cancelación de todos las actualizaciones realizadas e "
                                       "incluso las modificaciones realizadas a los diseños se perderán.\n"
                                       "Desea continuar?.")))
        QrDRepo->CancelUpdates();
    done(QDialog::Rejected);
}

// ---------------------------------------------------------------- delete

TFrmEliminarDRepo::TFrmEliminarDRepo(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FrmEliminarDRepo"));
    // Unlike the edit dialog, this one does not turn automatic apply off and never calls
    // ApplyUpdates, so deletions depend on the dataset's default behaviour.
    QrDRepo = std::make_unique<SClientDataSet>();
    QrDRepo->SetName(QStringLiteral("QrDRepo"));
    QrDRepo->SetSMainTable(QStringLiteral("GN_DREPO"));
    DtsDRepo.SetDataSet(QrDRepo.get());
    auto* top = new QVBoxLayout(this);
    top->addWidget(EncabezadoDocumento(this, QStringLiteral("Eliminación de "), QStringLiteral("Reportes Dinámicos")));
    top->addWidget(new QLabel(QStringLiteral("Seleccione los Reportes a Eliminar :"), this));
    DBGrdDRepo = Grilla(this, &DtsDRepo);
    DBGrdDRepo->setSelectionMode(QAbstractItemView::ExtendedSelection);
    top->addWidget(DBGrdDRepo, 1);
    BitBtn1 = BotonDocumento(this, "BitBtn1", QStringLiteral("&Aceptar"));
    BitBtn2 = BotonDocumento(this, "BitBtn2", QStringLiteral("&Cancelar"));
    top->addLayout(FilaBotones({BitBtn1, BitBtn2}));
    AlPulsar(this, BitBtn1, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    resize(420, 380);
}

// The grid is detached while the data source still exists, as in the edit dialog.
TFrmEliminarDRepo::~TFrmEliminarDRepo() { DBGrdDRepo->SetDataSource(nullptr); }

void TFrmEliminarDRepo::Preparar(SDCOMConnection* conexion, const QString& programa, const QString& titulo) {
    // Reset on each run, so a reused form does not report the deletions of an earlier one.
    Eliminado = false;
    NomPrograma = programa;
    Titulo = titulo;
    QrDRepo->Close();
    QrDRepo->SetRemoteServer(conexion);
    QrDRepo->SetProviderName(QStringLiteral("DtsPTemporal"));
    QrDRepo->SetCommandText(SqlReportesDinamicos());
    QrDRepo->ParamByName(QStringLiteral("FORDREP")).SetValue(programa);
    QrDRepo->Open();
    // Only the rows the user picks count, not the current one.
    DBGrdDRepo->clearSelection();
    setWindowTitle(QStringLiteral("Zuldar - ") + titulo);
}

// Returns true if at least one row was deleted. The dialog's own result cannot tell, because
// accepting with nothing selected also ends as accepted.
bool TFrmEliminarDRepo::EliminarReporteDinamico(SDCOMConnection* conexion, const QString& programa,
                                                const QString& titulo) {
    Preparar(conexion, programa, titulo);
    EjecutarDialogoDocumento(*this);
    QrDRepo->Close();
    return Eliminado;
}

// Works in two passes, because deleting shifts the display rows. With rows 1 and 3 chosen,
// removing row 1 turns the old row 3 into row 2, so all positions become bookmarks before the
// first deletion.
void TFrmEliminarDRepo::BitBtn1Click() {
    QList<int> filas;
    if (QItemSelectionModel* sel = DBGrdDRepo->selectionModel())
        for (const QModelIndex& i : sel->selectedRows()) filas << i.row();
    if (!filas.isEmpty() &&
        Dialogs().YesNo(this, Titulo, QStringLiteral("Esta Seguro Desea Eliminar los Reportes Dinámicos Seleccionados?"))) {
        QVector<TBookmark> marcas;
        for (int r : filas) {
            QrDRepo->GotoDisplayRow(r);
            marcas << QrDRepo->GetBookmark();
        }
        for (const TBookmark& m : marcas)
            if (QrDRepo->BookmarkValid(m)) {
                QrDRepo->GotoBookmark(m);
                QrDRepo->Delete();
                Eliminado = true;
            }
    }
    done(QDialog::Accepted);
}
