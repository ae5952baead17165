/*
 * Lets the user fill in conditions per column and reopens a client dataset with the resulting SQL.
 * The dialog builds one row per searchable field and has ConstruirCondicionQbe turn the rows into
 * text; Consultar shows it, remembers what was typed and hands the text to Kquery. The statement
 * is made of a base text, an optional company condition and that text, in this order. SetDataset
 * and Inicializar fix the base, and the last statement sent is kept so that it is not mistaken for
 * a new base.
 */
#include "TZRDBQbe.h"
#include "SClientDataSet.h"
#include "Dialogs.h"
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
const QString kTitulo = QStringLiteral("Query By Example");

// Audit columns, in upper or lower case; the dialog offers them only when Auditor is on.
bool EsAuditoria(const QString& name) {
    const QString n = name.toUpper();
    return n == QLatin1String("ACT_USUA") || n == QLatin1String("ACT_HORA") || n == QLatin1String("ACT_ESTA");
}

// Accepts ASCII digits only, where QChar::isDigit would also take those of other scripts.
// CondicionEmpresa relies on this, because it puts the value into the SQL without quotes.
bool SoloDigitos(const QString& s) {
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (c.unicode() < '0' || c.unicode() > '9') return false;
    return true;
}
} // namespace

// ---------------------------------------------------------------- dialog

TFrmZQbe::TFrmZQbe(TZRDBQbe* qbe, QWidget* parent) : QDialog(parent), m_qbe(qbe) {
    setObjectName(QStringLiteral("FrmZQbe"));
    setWindowTitle(kTitulo);
    resize(620, 480);
    auto* box = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget(scroll);
    auto* grid = new QGridLayout(inner);
    grid->addWidget(new QLabel(QStringLiteral("<b>Campo</b>"), inner), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("<b>Condición</b>"), inner), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("<b>Valor</b>"), inner), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("<b>Hasta</b>"), inner), 0, 3);

    TClientDataSet* ds = qbe->Dataset();
    int row = 1;
    // Without a dataset there are no rows, and Consultar then reports that there is nothing to
    // query.
    if (ds) {
        for (TField* f : ds->Fields()) {
            // Fields of another kind, such as calculated ones, have no column behind them to
            // compare in SQL; blobs and graphics are left out too.
            if (f->FieldKind() != fkData || f->DataType() == ftBlob || f->DataType() == ftGraphic) continue;
            bool excluded = false;
            for (const QString& x : qbe->ExcluirCampos)
                if (x.trimmed().compare(f->FieldName(), Qt::CaseInsensitive) == 0) excluded = true;
            if (excluded || (!qbe->Auditor() && EsAuditoria(f->FieldName()))) continue;
            TLinea l;
            // Holds the qualified name, such as "C.NOM_CLIE", and Asignar looks rows up by it.
            l.condicion.columna = qbe->Columna(f->FieldName());
            l.condicion.etiqueta = f->DisplayLabel();
            l.condicion.tipo = f->DataType();
            l.operador = new QComboBox(inner);
            l.operador->addItems(QbeOperadores());
            l.operador->setObjectName(QStringLiteral("cmbOperador_") + f->FieldName());
            l.valor = new QLineEdit(inner);
            l.valor->setObjectName(QStringLiteral("edtValor_") + f->FieldName());
            l.valor2 = new QLineEdit(inner);
            l.valor2->setObjectName(QStringLiteral("edtHasta_") + f->FieldName());
            // Set by hand because the handler below is connected after the combo has taken its
            // first index, so it does not run for it.
            l.valor2->setEnabled(false);
            QLineEdit* v1 = l.valor;
            QLineEdit* v2 = l.valor2;
            // The combo index is read as a TQbeOperador, so QbeOperadores must list its texts in
            // the order of that enum. The pointers are captured by value because l is a local that
            // ends with this pass.
            connect(l.operador, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [v1, v2](int i) {
                v2->setEnabled(i == int(TQbeOperador::Entre));
                v1->setEnabled(i != int(TQbeOperador::EsNulo));
            });
            grid->addWidget(new QLabel(l.condicion.etiqueta, inner), row, 0);
            grid->addWidget(l.operador, row, 1);
            grid->addWidget(l.valor, row, 2);
            grid->addWidget(l.valor2, row, 3);
            m_lineas.push_back(l);
            ++row;
        }
    }
    grid->setRowStretch(row, 1);
    scroll->setWidget(inner);
    box->addWidget(scroll);

    // What the user typed last time comes back.
    for (const TQbeCondicion& c : qbe->UltimasCondiciones())
        Asignar(c.columna, c.operador, c.valor, c.valor2);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("&Aceptar"), QDialogButtonBox::AcceptRole);
    QPushButton* clear = buttons->addButton(QStringLiteral("&Limpiar"), QDialogButtonBox::ResetRole);
    QPushButton* cancel = buttons->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole);
    ok->setObjectName(QStringLiteral("btnAceptar"));
    clear->setObjectName(QStringLiteral("btnLimpiar"));
    cancel->setObjectName(QStringLiteral("btnCancelar"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, [this] { Aceptar(); });
    connect(clear, &QPushButton::clicked, this, [this] { Limpiar(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    box->addWidget(buttons);
}

// Returns false when no row has that column, for instance because the field is now excluded or the
// alias has changed; the constructor then simply drops that remembered condition.
bool TFrmZQbe::Asignar(const QString& columna, TQbeOperador op, const QString& valor, const QString& valor2) {
    for (TLinea& l : m_lineas) {
        if (l.condicion.columna.compare(columna, Qt::CaseInsensitive) != 0) continue;
        l.operador->setCurrentIndex(int(op));
        l.valor->setText(valor);
        l.valor2->setText(valor2);
        return true;
    }
    return false;
}

// Clears the form only: the conditions remembered by the button last until another query is
// accepted.
void TFrmZQbe::Limpiar() {
    for (TLinea& l : m_lineas) {
        l.operador->setCurrentIndex(0);
        l.valor->clear();
        l.valor2->clear();
    }
}

QVector<TQbeCondicion> TFrmZQbe::Condiciones() const {
    QVector<TQbeCondicion> r;
    for (const TLinea& l : m_lineas) {
        TQbeCondicion c = l.condicion;
        // currentIndex is -1 when nothing is selected; that counts as the first operator.
        c.operador = TQbeOperador(qMax(0, l.operador->currentIndex()));
        c.valor = l.valor->text();
        // Text left in a box that the operator does not use is dropped: a second value typed for
        // Entre does not survive a change to another operator.
        c.valor2 = c.operador == TQbeOperador::Entre ? l.valor2->text() : QString();
        if (c.operador == TQbeOperador::EsNulo) c.valor.clear();
        r.push_back(c);
    }
    return r;
}

bool TFrmZQbe::Aceptar() {
    QString sql, error;
    // On an error the dialog stays open with what was typed, and m_condicion keeps its previous
    // value.
    if (!ConstruirCondicionQbe(Condiciones(), m_qbe->FormatoFecha(), sql, error)) {
        Dialogs().Warning(this, kTitulo, error);
        return false;
    }
    m_condicion = sql;
    accept();
    return true;
}

// ---------------------------------------------------------------- button

TZRDBQbe::TZRDBQbe(QWidget* parent) : TZSpeedButton(parent) {
    SetGlyph(QStringLiteral("QBE"));
    setToolTip(QStringLiteral("Query By Example"));
    connect(this, &QToolButton::clicked, this, [this] { Clicked(); });
}

void TZRDBQbe::SetPermiteFiltro(bool on) {
    m_permiteFiltro = on;
    // The menu is built once, the first time the filter is allowed; later calls just attach or
    // detach it.
    if (on && !m_menu) {
        m_menu = new QMenu(this);
        m_menu->setObjectName(QStringLiteral("PpQbe"));
        QAction* q = m_menu->addAction(QStringLiteral("&Consultar..."));
        QAction* all = m_menu->addAction(QStringLiteral("&Quitar condiciones"));
        q->setObjectName(QStringLiteral("MnuQbeConsultar"));
        all->setObjectName(QStringLiteral("MnuQbeQuitar"));
        connect(q, &QAction::triggered, this, [this] { Clicked(); });
        connect(all, &QAction::triggered, this, [this] {
            // The empty text reopens the dataset with the base and the company condition alone.
            ZEjecutar(this, OnError, [this] { m_ultimas.clear(); Kquery(QString()); });
        });
    }
    if (m_menu) {
        setMenu(on ? m_menu : nullptr);
        setPopupMode(on ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
        setFixedSize(on ? ZGlyphSizeWithArrow() : QSize(28, 28));
    }
}

QSize TZRDBQbe::ZGlyphSizeWithArrow() { return QSize(40, 28); }

// Takes the current command text as the base, so the dataset should have its statement by now; if
// it is set later, Inicializar picks it up.
void TZRDBQbe::SetDataset(TClientDataSet* ds) {
    m_dataset = ds;
    m_base = ds ? ds->CommandText() : QString();
    m_ultimaSentencia.clear();
    m_ultimas.clear();
}

void TZRDBQbe::Inicializar(bool auditor) {
    m_auditor = auditor;
    // A text other than the last one sent by Kquery was set from outside and becomes the new base.
    // Kquery's own text must not: with "SELECT * FROM T WHERE A = 1" as base, the next query would
    // add a second WHERE.
    if (m_dataset && m_dataset->CommandText() != m_ultimaSentencia) m_base = m_dataset->CommandText();
    // The alias is worked out from the base, so this must follow the line above; an alias marked
    // as fixed is kept.
    if (auto* remote = dynamic_cast<SClientDataSet*>(m_dataset); remote && !m_aliasFijado)
        m_alias = AliasDeTabla(m_base, remote->SMainTable());
}

QString TZRDBQbe::Columna(const QString& fieldName) const {
    const QString n = m_mayusculas ? fieldName.toUpper() : fieldName;
    return m_alias.isEmpty() ? n : m_alias + QLatin1Char('.') + n;
}

QString TZRDBQbe::CondicionEmpresa() const {
    // An empty code or "0" means no company filter.
    if (m_empresa.isEmpty() || m_empresa == QLatin1String("0")) return QString();
    if (!SoloDigitos(m_empresa))
        throw Exception(QStringLiteral("El código de empresa '%1' no es válido.").arg(m_empresa));
    const QString col = m_alias.isEmpty() ? QStringLiteral("COD_EMPR") : m_alias + QStringLiteral(".COD_EMPR");
    // Tag 1 says that the base already has a WHERE. With alias C, company 5 and Tag 0 the result
    // is " WHERE C.COD_EMPR = 5"; with Tag 1 it starts with " AND ".
    return (Tag == 1 ? QStringLiteral(" AND ") : QStringLiteral(" WHERE ")) + col + QStringLiteral(" = ") + m_empresa;
}

QString TZRDBQbe::Conector() const {
    // The company condition, when there is one, has already opened the WHERE, so what follows it
    // must be joined with AND.
    return Tag == 1 || !CondicionEmpresa().isEmpty() ? QStringLiteral(" AND ") : QStringLiteral(" WHERE ");
}

// Plain concatenation: the base must end where a condition can follow, so without an ORDER BY, and
// text must bring its own connector.
QString TZRDBQbe::SentenciaPara(const QString& text) const { return m_base + CondicionEmpresa() + text; }

void TZRDBQbe::Kquery(const QString& text) {
    if (!m_dataset) throw Exception(QStringLiteral("El botón de consulta %1 no tiene un conjunto de datos asignado.").arg(objectName()));
    // Built before the dataset is touched, so an invalid company code throws while the current
    // rows are still open.
    const QString sql = SentenciaPara(text);
    // A row being edited is saved first (or stays, when that fails): a new
    // query never drops it unasked.
    if (m_dataset->Active()) m_dataset->CheckBrowseMode();
    m_dataset->Close();
    m_dataset->SetCommandText(sql);
    // Noted before Open, so that Inicializar recognises the statement even if opening fails.
    m_ultimaSentencia = sql;
    // The parameters must exist before OnSetupParametros gives them values, and they need their
    // values before Open.
    m_dataset->Params().ParseSQL(sql, true);
    if (OnSetupParametros) OnSetupParametros(this);
    m_dataset->Open();
}

bool TZRDBQbe::Consultar() {
    if (!m_dataset) throw Exception(QStringLiteral("El botón de consulta %1 no tiene un conjunto de datos asignado.").arg(objectName()));
    TFrmZQbe dlg(this, window());
    if (dlg.Lineas().isEmpty()) {
        Dialogs().Information(this, kTitulo, QStringLiteral("No hay campos disponibles para consultar."));
        return false;
    }
    const bool accepted = OnEjecutarDialogo ? OnEjecutarDialogo(dlg) : dlg.exec() == QDialog::Accepted;
    // A replacement for the modal show must return true and also leave the dialog accepted, as
    // Aceptar does.
    if (!accepted || dlg.result() != QDialog::Accepted) return false;
    // Replaced before the query runs, so if Kquery throws, the next dialog still offers what was
    // typed. Rows without a value are not kept, except for EsNulo, which needs none.
    m_ultimas.clear();
    for (const TQbeCondicion& c : dlg.Condiciones())
        if (c.operador == TQbeOperador::EsNulo || !c.valor.trimmed().isEmpty()) m_ultimas.push_back(c);
    const QString cond = dlg.Condicion();
    // Without conditions no connector is added, which would leave a WHERE with nothing after it;
    // the query then drops the earlier conditions.
    Kquery(cond.isEmpty() ? QString() : Conector() + cond);
    return true;
}

void TZRDBQbe::Clicked() {
    ZEjecutar(this, OnError, [this] { Consultar(); });
    // Runs in a ZEjecutar of its own, and also after a cancelled dialog, since the result of
    // Consultar is not looked at.
    if (OnClick) ZEjecutar(this, OnError, [this] { OnClick(this); });
}
