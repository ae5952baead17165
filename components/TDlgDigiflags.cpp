/*
 * Shows a program's flags as rows with a check box and writes back those the user changed. Cargar
 * reads the records into m_ds and fills the table, remembering each row's first value in m_leidos;
 * Guardar compares the boxes with those values and edits m_ds. The table rows, m_leidos and the
 * record number kept in each row must stay in step. Both constructors only choose the data source
 * and build the window; reading waits for exec or an explicit Cargar.
 */
#include "TDlgDigiflags.h"
#include "DataSet.h"
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// The stored code is trimmed and put in upper case to match the parameter, which Cargar prepares
// in the same way.
const QString kSql = QStringLiteral(
    "SELECT ACT_USUA, ACT_HORA, ACT_ESTA, COD_PROG, COD_VARI, NOM_VARI, VAL_VARI FROM GN_DDIGI "
    "WHERE UPPER(LTRIM(RTRIM(COD_PROG))) = :P_COD_PROG ORDER BY COD_VARI");
} // namespace

TDlgDigiflags::TDlgDigiflags(QWidget* form, SDCOMConnection* conexion, const QStringList& variables, const QString& programa)
    : QDialog(form), m_variables(variables), m_programa(programa) {
    m_servidor.SetConexion(conexion);
    Construir();
}

TDlgDigiflags::TDlgDigiflags(QWidget* form, IDataProvider* proveedor, const QStringList& variables, const QString& programa)
    : QDialog(form), m_variables(variables), m_programa(programa) {
    m_servidor.SetProveedor(proveedor);
    Construir();
}

TDlgDigiflags::~TDlgDigiflags() = default;

void TDlgDigiflags::Construir() {
    // The flags table has its own provider on the server.
    m_servidor.SetNombreProveedor(QStringLiteral("DtsPGnDdigi"));
    setObjectName(QStringLiteral("DlgDigiflags"));
    setWindowTitle(QStringLiteral("Digi Flags"));
    resize(520, 360);
    auto* box = new QVBoxLayout(this);
    tblFlags = new QTableWidget(0, 2, this);
    tblFlags->setObjectName(QStringLiteral("tblFlags"));
    tblFlags->setHorizontalHeaderLabels({QStringLiteral("Variable"), QStringLiteral("Descripción")});
    tblFlags->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    tblFlags->verticalHeader()->hide();
    tblFlags->setSelectionBehavior(QAbstractItemView::SelectRows);
    box->addWidget(tblFlags);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("&Guardar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Cancelar"));
    // A failed save keeps the window open with the user's ticks in place.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { if (Guardar()) accept(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(buttons);
}

// Rebuilds the table from the server, discarding ticks not yet saved.
bool TDlgDigiflags::Cargar() {
    bool ok = false;
    tblFlags->setRowCount(0);
    m_leidos.clear();
    ZEjecutar(this, OnError, [&] {
        QStringList wanted;
        for (const QString& v : m_variables) wanted << v.trimmed().toUpper();
        // Kept as a member because Guardar later edits these same records.
        m_ds = m_servidor.Abrir(kSql, {{QStringLiteral("P_COD_PROG"), m_programa.trimmed().toUpper()}}, QStringLiteral("GN_DDIGI"));
        for (m_ds->First(); !m_ds->Eof(); m_ds->Next()) {
            const QString var = m_ds->FieldByName(QStringLiteral("COD_VARI"))->AsString().trimmed();
            // Skipped records make row and record positions differ. If only the first and third
            // records are wanted, the third becomes row 1, which is why each row stores its RecNo
            // below.
            if (!wanted.contains(var.toUpper())) continue;
            // Blanks and case are ignored, so " s " is on. Anything else, an empty value included,
            // shows as off.
            const bool on = m_ds->FieldByName(QStringLiteral("VAL_VARI"))->AsString().trimmed().toUpper() == QLatin1String("S");
            const int row = tblFlags->rowCount();
            tblFlags->insertRow(row);
            auto* name = new QTableWidgetItem(var);
            // Leaving out ItemIsEditable keeps the text read-only while the box can still be
            // ticked.
            name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            name->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            name->setData(Qt::UserRole, m_ds->RecNo());
            tblFlags->setItem(row, 0, name);
            auto* label = new QTableWidgetItem(m_ds->FieldByName(QStringLiteral("NOM_VARI"))->AsString());
            label->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            tblFlags->setItem(row, 1, label);
            m_leidos << on;
        }
        // Reached only when nothing above threw.
        ok = true;
    });
    // A failed reload also clears this, so the next exec reads again.
    m_cargado = ok;
    return ok;
}

int TDlgDigiflags::exec() {
    if (!m_cargado && !Cargar()) return QDialog::Rejected;
    return QDialog::exec();
}

int TDlgDigiflags::Count() const { return tblFlags->rowCount(); }
// This and the two methods below use the item without a check: row must lie from 0 to Count() - 1.
QString TDlgDigiflags::Variable(int row) const { return tblFlags->item(row, 0)->text(); }
bool TDlgDigiflags::Valor(int row) const { return tblFlags->item(row, 0)->checkState() == Qt::Checked; }
void TDlgDigiflags::SetValor(int row, bool on) { tblFlags->item(row, 0)->setCheckState(on ? Qt::Checked : Qt::Unchecked); }

bool TDlgDigiflags::Guardar() {
    // With nothing read there is nothing to store, which counts as success.
    if (!m_ds) return true;
    bool ok = false;
    ZEjecutar(this, OnError, [&] {
        for (int row = 0; row < Count(); ++row) {
            // Untouched rows keep their stored value and audit columns. A value such as "X" shows
            // as off and is not rewritten as "N" unless the user changes the box.
            if (Valor(row) == m_leidos[row]) continue;
            m_ds->SetRecNo(tblFlags->item(row, 0)->data(Qt::UserRole).toInt());
            m_ds->Edit();
            m_ds->FieldByName(QStringLiteral("VAL_VARI"))->SetAsString(Valor(row) ? QStringLiteral("S") : QStringLiteral("N"));
            m_ds->FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(ZUsuarioAuditoria(CodUsuario));
            m_ds->FieldByName(QStringLiteral("ACT_HORA"))->SetAsDateTime(Now());
            m_ds->FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("M"));
            m_ds->Post();
        }
        // The edits go to the server in one call after the loop, not row by row.
        TZServidorDatos::Aplicar(*m_ds);
        // Only after the apply succeeded do the new values become the reference. After a failure
        // the changed rows still differ, so another save tries them again.
        for (int row = 0; row < Count(); ++row) m_leidos[row] = Valor(row);
        ok = true;
    });
    return ok;
}
