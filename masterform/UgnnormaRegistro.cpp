// The master form's record hooks: checks before the main dataset's edits,
// server time stamps, the record clipboard and the grid keys.
#include "Ugnnorma.h"
#include "Ugnnorma_p.h"
#include "Dialogs.h"
#include "DlgDependInfo.h"
#include "Exceptions.h"
#include "RntmComps.h"
#include "SClientDataSet.h"
#include "SDCOMConnection.h"
#include "SessionContext.h"
#include "TAdjButton.h"
#include "TZNavegador.h"
#include "DBControls.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextEdit>
#include <QToolButton>

using namespace forma_maestra;

// ---------------------------------------------------------------- record hooks

void TfrmFormaMaestro::ActualizarEdicion() {
    // Automatic editing follows the modify right, but an empty dataset switches it off whatever
    // the right, since there is no row to edit. The edit button is just disabled here; nothing in
    // this method enables it again.
    TDataSet* ds = MainDataset();
    if (!ds || !ds->Active()) return;
    dtsFrm.SetAutoEdit(gStPermModificar == S);
    if (ds->IsEmpty()) {
        dtsFrm.SetAutoEdit(false);
        if (QToolButton* b = ui->ZNvgdrFrm->Button(nbEdit)) b->setEnabled(false);
    }
}

// The form's state and row count are brought up to date before the chained handler runs, so that
// handler finds them current.
void TfrmFormaMaestro::AfterOpenMaestro(TDataSet* ds) {
    ActualizarEdicion();
    ui->Panel4->setText(QString::number(ds->RecordCount()));
    if (m_afterOpen) m_afterOpen(ds);
}

void TfrmFormaMaestro::dtsFrmDataChange(TDataSource*, TField* field) {
    ActualizarEdicion();
    MostrarAuditoria();
    // The count follows inserts and deletes too, not only the query.
    TDataSet* ds = MainDataset();
    // A null field means the change concerns the record or the whole dataset. A change to one
    // field cannot alter the count, so it is not read again while the user types.
    if (!field && ds && ds->Active()) ui->Panel4->setText(QString::number(ds->RecordCount()));
}

void TfrmFormaMaestro::MostrarAuditoria() {
    TDataSet* ds = MainDataset();
    // The stamps of a row being edited or inserted are not stored yet (a
    // save may still fail): they are not shown as if they were.
    const bool pendiente = ds && ds->Active() && (ds->State() == dsEdit || ds->State() == dsInsert);
    TDataSource* fuente = pendiente ? nullptr : &dtsFrm;
    for (TDBEdit* e : {ui->DBEUsuario, ui->DBEFecha}) {
        // The link is switched just when it changes, since this runs at each data change.
        // Detaching leaves the old text behind, hence the clear, which also lets the placeholder
        // show.
        if (e->DataSource() != fuente) {
            e->SetDataSource(fuente);
            if (!fuente) e->clear();
        }
        e->setPlaceholderText(pendiente ? QStringLiteral("Sin guardar") : QString());
    }
    QString estado;
    if (!pendiente && ds && ds->Active() && !ds->IsEmpty())
        if (TField* f = ds->FindField(QStringLiteral("ACT_ESTA"))) estado = f->AsString().trimmed();
    // Buttons and letters are paired by position, so the order of the radio buttons in the group
    // matters. The loop stops at the shorter of the two lists.
    const QList<QRadioButton*> r = ui->dbrgAuditor->findChildren<QRadioButton*>();
    const QStringList letras{QStringLiteral("A"), QStringLiteral("M"), QStringLiteral("T")};
    for (int i = 0; i < r.size() && i < letras.size(); ++i) r.at(i)->setChecked(estado == letras.at(i));
}

// The right is tested before the question, so a user without it is not asked. Abort leaves the
// hook, and the chained handler runs just for a confirmed deletion.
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

// Saves the dataset's present BeforePost and puts this form's in its place. A repeated
// registration is ignored, as it would save the form's own wrapper as if it were the earlier
// handler.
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
        // The stamp is set before the saved handler runs, so that handler sees it and may change
        // it. If the server's time cannot be read, the exception leaves before the handler is
        // called.
        if (TField* f = ds->FindField(QStringLiteral("ACT_HORA"))) f->SetAsDateTime(FechaServidor());
        if (h.beforePost) h.beforePost(ds);
        return;
    }
}

// The time comes from the server, so records saved from different machines share one clock. The
// answer may be a number, taken directly as a TDateTime, or something convertible to a date; the
// rest throws.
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
    // Values are stored by field position, without names, calculated fields included so that the
    // positions stay aligned. Pasting relies on the same field order.
    for (int i = 0; i < n; ++i) copia << ds->Fields()[i]->Value();
    copia << QVariant();
    gVaPortapapeles = copia;
}

void TfrmFormaMaestro::SpeedButton2Click() { CopiarRegistro(); }

void TfrmFormaMaestro::SpeedButton4Click() {
    TDataSet* ds = MainDataset();
    if (!ds || !ds->Active()) return;
    // A row being edited or inserted is dropped first, so its unsaved changes are lost and are not
    // posted by the insert that follows.
    if (ds->State() == dsEdit || ds->State() == dsInsert) ds->Cancel();
    // The insert passes through BeforeInsertMaestro, so without the right it stops here. The new
    // row is left unposted for the user to complete.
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
                // Asks the server once at most when the reading succeeds; the flag keeps the value
                // for another column of the same name.
                if (!horaLeida) {
                    hora = FechaServidor();
                    horaLeida = true;
                }
                f->SetAsDateTime(hora);
            } else if (nombre == QLatin1String("ACT_ESTA")) {
                // The copied row's own status and stamps are not carried over: the pasted row
                // counts as newly added by the current user.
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
    // Editing starts before the copy, so a refusal by BeforeEditMaestro leaves the clipboard as it
    // was. The copy must in turn come before the clearing.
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

// Applies to columns whose field has Tag 1 and changes the key in place. Just a to z are raised:
// "b" becomes "B", but "ñ" stays as typed.
void TfrmFormaMaestro::DBGFrmKeyPress(QChar& key) {
    const TField* f = ui->DBGFrm->SelectedField();
    if (!f || f->Tag() != 1) return;
    if (key >= QLatin1Char('a') && key <= QLatin1Char('z')) key = key.toUpper();
}

// Returns true when the key must be discarded. It matters for users without the insert right:
// going down from the last row, or tabbing out of its last column, would start a new one.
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
        // Whether this is the last row is found by trying to move: Next at the last row sets Eof,
        // otherwise Prior goes back. Controls are disabled meanwhile so the grid does not show the
        // round trip.
        TDisableControls quieto(ds);
        ds->Next();
        if (ds->Eof()) descartar = true;
        else ds->Prior();
    }
    return descartar;
}
