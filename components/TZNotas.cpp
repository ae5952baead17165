/*
 * Keeps one free-text note per record on the server, and shows on its button whether the current
 * record has one. A click runs Mostrar, which loads the note into a TFrmZNotas, passes changed
 * text to GuardarNota and then refreshes the glyph. Reading, checking and saving all go through
 * Consultar, whose key is worked out afresh from the dataset's current row each time. The dataset
 * must therefore stay on the same record while the editor is open.
 */
#include "TZNotas.h"
#include "DataSet.h"
#include "Format.h"
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// GuardarNota writes through this result, so every column it sets must stay in the list. The order
// makes the lowest RMT_NOTA the row that is read and edited.
const QString kSql = QStringLiteral(
    "SELECT COD_EMPR, COD_PROG, CLA_REGI, RMT_NOTA, TXT_NOTA, ACT_USUA, ACT_HORA, ACT_ESTA FROM GN_NOTAS "
    "WHERE COD_EMPR = :P_COD_EMPR AND COD_PROG = :P_COD_PROG AND CLA_REGI = :P_CLA_REGI ORDER BY RMT_NOTA");
const QString kTabla = QStringLiteral("GN_NOTAS");
} // namespace

// The dialog stores nothing itself: Save and Cancel only set the result, and Mostrar reads
// memNotas afterwards.
TFrmZNotas::TFrmZNotas(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmZNotas"));
    resize(520, 360);
    auto* box = new QVBoxLayout(this);
    memNotas = new QPlainTextEdit(this);
    memNotas->setObjectName(QStringLiteral("memNotas"));
    box->addWidget(memNotas);
    lblAuditoria = new QLabel(this);
    lblAuditoria->setObjectName(QStringLiteral("lblAuditoria"));
    box->addWidget(lblAuditoria);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("&Guardar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Cancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(buttons);
}

TZNotas::TZNotas(QWidget* parent) : TZSpeedButton(parent) {
    SetGlyph(QStringLiteral("NOTAS"));
    setToolTip(QStringLiteral("Notas"));
    connect(this, &QToolButton::clicked, this, [this] { Mostrar(); });
}

void TZNotas::ActualizarHint(const QString& tituloAplicacion) { setToolTip(QStringLiteral("Notas ") + tituloAplicacion); }

// The name becomes part of CLA_REGI, so renaming the window, or changing NombreForma, leaves
// earlier notes under the old key.
QString TZNotas::Formulario() const {
    if (!NombreForma.isEmpty()) return NombreForma;
    const QString w = window() ? window()->objectName() : QString();
    return w.isEmpty() ? QStringLiteral("*") : w;
}

// A non-null COD_EMPR in the open dataset wins over the Empresa property.
qint16 TZNotas::EmpresaActual() const {
    if (m_dataset && m_dataset->Active())
        if (TField* f = m_dataset->FindField(QStringLiteral("COD_EMPR")); f && !f->IsNull()) return qint16(f->AsInteger());
    return Empresa;
}

// One null key column voids the whole key, and so does an empty Campo. With Campo "A; B" and
// values 12 and " X7 " the result is "12|X7".
QString TZNotas::ValorLlave() const {
    if (!m_dataset) return QStringLiteral("*");
    if (!m_dataset->Active() || m_dataset->IsEmpty() || m_dataset->State() == dsInsert) return QString();
    QStringList parts;
    for (const QString& name : Campo.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        TField* f = m_dataset->FieldByName(name.trimmed());
        if (f->IsNull()) return QString();
        parts << f->AsString().trimmed();
    }
    return parts.join(QLatin1Char('|'));
}

// With no Programa, a form named "FrmClientes" gives "FrmClien"; the longer form name is still
// kept in CLA_REGI.
QString TZNotas::CodigoPrograma() const {
    const QString p = Programa.trimmed();
    return (p.isEmpty() ? Formulario() : p).left(8);
}

// Gives for example "FrmClientes:12|X7", or "FrmClientes:*" without a dataset. Lookup and storage
// both use this same cut to 100 characters, so they match.
QString TZNotas::ClaveRegistro() const {
    const QString key = ValorLlave();
    return key.isEmpty() ? QString() : (Formulario() + QLatin1Char(':') + key).left(100);
}

// Null means the record has no key yet and no query was run; an empty dataset means it has a key
// but no note. Callers must test the pointer first.
std::unique_ptr<TClientDataSet> TZNotas::Consultar() const {
    const QString clave = ClaveRegistro();
    if (clave.isEmpty()) return nullptr;
    return m_servidor.Abrir(kSql, {{QStringLiteral("P_COD_EMPR"), int(EmpresaActual())},
                                   {QStringLiteral("P_COD_PROG"), CodigoPrograma()},
                                   {QStringLiteral("P_CLA_REGI"), clave}}, kTabla);
}

bool TZNotas::ExistenNotas() {
    if (!m_servidor.Asignado()) return false;
    auto ds = Consultar();
    return ds && !ds->IsEmpty();
}

QString TZNotas::LeerNota() {
    auto ds = Consultar();
    return ds && !ds->IsEmpty() ? ds->FieldByName(QStringLiteral("TXT_NOTA"))->AsString() : QString();
}

// Adds, changes or removes the note depending on whether a row exists and whether the text is
// blank. Text of only spaces counts as blank, but other text is stored untrimmed.
void TZNotas::GuardarNota(const QString& texto) {
    auto ds = Consultar();
    if (!ds) throw Exception(QStringLiteral("El registro actual no tiene llave; guárdelo antes de escribir notas."));
    const bool vacia = texto.trimmed().isEmpty();
    if (ds->IsEmpty()) {
        if (vacia) return;
        ds->Append();
        ds->FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(EmpresaActual());
        ds->FieldByName(QStringLiteral("COD_PROG"))->SetAsString(CodigoPrograma());
        ds->FieldByName(QStringLiteral("CLA_REGI"))->SetAsString(ClaveRegistro());
        ds->FieldByName(QStringLiteral("RMT_NOTA"))->SetAsInteger(1);
        ds->FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("A"));
    } else if (vacia) {
        while (!ds->IsEmpty()) ds->Delete();
        // The removal path applies its own changes and returns, because no row is left for the
        // audit fields below.
        TZServidorDatos::Aplicar(*ds);
        return;
    } else {
        // The key columns stay as they were; only the state, text and audit fields change.
        ds->Edit();
        ds->FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("M"));
    }
    ds->FieldByName(QStringLiteral("TXT_NOTA"))->SetAsString(texto);
    ds->FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(ZUsuarioAuditoria(CodUsuario));
    ds->FieldByName(QStringLiteral("ACT_HORA"))->SetAsDateTime(Now());
    // The row edit has to be finished before the changes are applied.
    ds->Post();
    TZServidorDatos::Aplicar(*ds);
}

// If the check fails, hay stays false and the plain glyph is shown.
void TZNotas::ActualizarGlyph() {
    bool hay = false;
    ZEjecutar(this, OnError, [&] { hay = ExistenNotas(); });
    SetGlyph(hay ? QStringLiteral("NOTASB") : QStringLiteral("NOTAS"));
}

void TZNotas::Mostrar() {
    ZEjecutar(this, OnError, [this] {
        if (!m_servidor.Asignado()) throw Exception(QStringLiteral("El botón de notas no tiene conexión con el servidor."));
        // Checked before the editor opens, so the user does not type a note that GuardarNota would
        // refuse.
        if (ValorLlave().isEmpty()) {
            throw Exception(QStringLiteral("El registro actual no tiene llave; guárdelo antes de escribir notas."));
        }
        TFrmZNotas dlg(window());
        dlg.setWindowTitle(TituloForma.isEmpty() ? QStringLiteral("Notas") : QStringLiteral("Notas - ") + TituloForma);
        auto ds = Consultar();
        if (ds && !ds->IsEmpty()) {
            dlg.memNotas->setPlainText(ds->FieldByName(QStringLiteral("TXT_NOTA"))->AsString());
            dlg.lblAuditoria->setText(QStringLiteral("Modificado por %1 el %2")
                                          .arg(ds->FieldByName(QStringLiteral("ACT_USUA"))->AsString(),
                                               DateTimeToStr(ds->FieldByName(QStringLiteral("ACT_HORA"))->AsDateTime())));
        }
        // Read back from the editor and not from the field, because the editor normalises line
        // ends; an untouched note then compares equal.
        const QString antes = dlg.memNotas->toPlainText();
        // A failed save shows the editor again with the text, so nothing typed is lost.
        for (;;) {
            const bool ok = OnEjecutarDialogo ? OnEjecutarDialogo(dlg) : dlg.exec() == QDialog::Accepted;
            // Leaves only the lambda, so the glyph is still refreshed below.
            if (!ok || dlg.memNotas->toPlainText() == antes) return;
            bool saved = false;
            // The inner ZEjecutar reports a failed save without ending the loop; saved is set only
            // once GuardarNota has returned.
            ZEjecutar(this, OnError, [&] { GuardarNota(dlg.memNotas->toPlainText()); saved = true; });
            if (saved) return;
        }
    });
    ActualizarGlyph();
}
