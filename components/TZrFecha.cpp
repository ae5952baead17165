/*
 * Ties a calendar button to one dataset field through a data link. The link's three events and
 * both setters end in Actualizar, so the button is enabled only while there is an active field
 * that can be modified. A click shows a calendar starting at FechaInicial, and an accepted date
 * goes to Escribir under ZEjecutar, which reports any exception.
 */
#include "TZrFecha.h"
#include "DataSource.h"
#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

TZrFecha::TZrFecha(QWidget* parent) : TZSpeedButton(parent), m_link(std::make_unique<TFieldDataLink>()) {
    SetGlyph(QStringLiteral("Fecha"));
    setToolTip(QStringLiteral("Seleccionar fecha"));
    m_link->OnActiveChange = [this] { Actualizar(); };
    m_link->OnEditingChange = [this] { Actualizar(); };
    m_link->OnDataChange = [this] { Actualizar(); };
    connect(this, &QToolButton::clicked, this, [this] { Clicked(); });
    Actualizar();
}

// Defined here because unique_ptr needs the complete TFieldDataLink to delete it, and the header
// only forward-declares that type.
TZrFecha::~TZrFecha() = default;

QString TZrFecha::DatField() const { return m_link->FieldName(); }
void TZrFecha::SetDatField(const QString& fieldName) { m_link->SetFieldName(fieldName); Actualizar(); }
TDataSource* TZrFecha::DataSource() const { return m_link->DataSource(); }
void TZrFecha::SetDataSource(TDataSource* ds) { m_link->SetDataSource(ds); Actualizar(); }
TField* TZrFecha::Field() const { return m_link->Active() ? m_link->Field() : nullptr; }

void TZrFecha::Actualizar() { setEnabled(Field() && m_link->CanModify()); }

QDate TZrFecha::FechaInicial() const {
    TField* f = Field();
    if (f && !f->IsNull()) {
        // A stored value that gives no valid QDate falls through to today, like a null field.
        const QDate d = f->AsDateTime().ToQDate();
        if (d.isValid()) return d;
    }
    return QDate::currentDate();
}

bool TZrFecha::Escribir(const QDate& date) {
    TField* f = Field();
    // Checked again at write time, since the field's state may have changed while the calendar was
    // open.
    if (!f || !date.isValid() || !m_link->CanModify()) return false;
    if (!m_link->Editing() && !m_link->Edit()) return false;
    f->SetAsDateTime(TDateTime::FromQDate(date));
    return true;
}

void TZrFecha::Clicked() {
    if (!Field()) return;
    QDialog dlg(window());
    dlg.setObjectName(QStringLiteral("DlgZrFecha"));
    dlg.setWindowTitle(QStringLiteral("Seleccionar fecha"));
    auto* box = new QVBoxLayout(&dlg);
    auto* cal = new QCalendarWidget(&dlg);
    cal->setObjectName(QStringLiteral("calFecha"));
    cal->setGridVisible(true);
    cal->setSelectedDate(FechaInicial());
    box->addWidget(cal);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Aceptar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Cancelar"));
    connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    // Double-clicking a day, or pressing Enter on it, accepts the dialog without the button.
    connect(cal, &QCalendarWidget::activated, &dlg, &QDialog::accept);
    box->addWidget(buttons);
    const bool ok = OnEjecutarDialogo ? OnEjecutarDialogo(*cal) : dlg.exec() == QDialog::Accepted;
    if (!ok) return;
    const QDate picked = cal->selectedDate();
    ZEjecutar(this, OnError, [this, picked] { Escribir(picked); });
}
