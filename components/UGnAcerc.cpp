/*
 * Builds a modal box of captioned, read-only values with a single accept button. The constructor
 * creates the labels empty, and PGn_Acercade fills them, so it is meant to run before the box is
 * shown. The labels belong to the dialog through their Qt parent.
 */
#include "UGnAcerc.h"
#include "ZGlyphs.h"
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The object name lets the label be found with findChild, and mouse selection lets the user copy
// the value.
QLabel* Value(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}
} // namespace

TFrmGnAcerc::TFrmGnAcerc(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FrmGnAcerc"));
    setWindowTitle(QStringLiteral("Acerca de Zuldar"));
    setModal(true);
    auto* box = new QVBoxLayout(this);
    auto* head = new QLabel(QStringLiteral("Zuldar"), this);
    // Scales the inherited font instead of fixing a size: a 10-point font gives an 18-point
    // heading.
    QFont f = head->font(); f.setPointSizeF(f.pointSizeF() * 1.8); f.setBold(true); head->setFont(f);
    box->addWidget(head);
    lblTitulo = Value(this, "lblTitulo");
    QFont t = lblTitulo->font(); t.setBold(true); lblTitulo->setFont(t);
    box->addWidget(lblTitulo);
    // Created without a parent; addLayout below hands it over to the dialog's main layout.
    auto* form = new QFormLayout;
    lblPrograma = Value(this, "lblPrograma");
    lblAcercaDe1 = Value(this, "lblAcercaDe1");
    lblAcercaDe2 = Value(this, "lblAcercaDe2");
    lblFechaServidor = Value(this, "lblFechaServidor");
    lblVersionServidor = Value(this, "lblVersionServidor");
    form->addRow(QStringLiteral("Programa:"), lblPrograma);
    form->addRow(QStringLiteral("Versión:"), lblAcercaDe1);
    form->addRow(QStringLiteral("Fecha:"), lblAcercaDe2);
    form->addRow(QStringLiteral("Fecha del servidor:"), lblFechaServidor);
    form->addRow(QStringLiteral("Versión del servidor:"), lblVersionServidor);
    box->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Aceptar"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnAceptar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    box->addWidget(buttons);
}

// acercaDe2 comes before acercaDe1 in the parameters. Both are strings, so swapped arguments still
// compile and would show the date in the version row.
void TFrmGnAcerc::PGn_Acercade(const QString& titulo, const QString& programa, const QString& acercaDe2,
                               const QString& acercaDe1, const QString& fechaServidor, const QString& versionServidor) {
    lblTitulo->setText(titulo);
    lblPrograma->setText(programa);
    lblAcercaDe2->setText(acercaDe2);
    lblAcercaDe1->setText(acercaDe1);
    lblFechaServidor->setText(fechaServidor);
    lblVersionServidor->setText(versionServidor);
}
