/*
 * Supplies the parts that document dialogs share: a list that pairs each visible text with a code,
 * a two-list field picker, small widget builders, and helpers for the server date, column text and
 * length checks. The picker is filled by Cargar from a dataset's fields; after that, arrows and
 * double clicks all end in Mover, which takes an entry out of one list and adds it to the other.
 * Failed checks are reported by throwing.
 */
#include "ZDocumentos.h"

#include "DataSet.h"
#include "Exceptions.h"
#include "SDCOMConnection.h"
#include "ZComun.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TZListaCodigos::TZListaCodigos(QWidget* parent) : QListWidget(parent) {}

// The code travels in the item's UserRole data, so entries with equal texts can still be told
// apart. Passing the list as parent appends the item.
void TZListaCodigos::Agregar(const QString& texto, const QString& codigo) {
    auto* item = new QListWidgetItem(texto, this);
    item->setData(Qt::UserRole, codigo);
}

// takeItem hands ownership to the caller, hence the delete. An index out of range yields null, and
// deleting that does nothing.
void TZListaCodigos::Eliminar(int index) { delete takeItem(index); }

QString TZListaCodigos::Texto(int index) const {
    const QListWidgetItem* i = item(index);
    return i ? i->text() : QString();
}

QString TZListaCodigos::Codigo(int index) const {
    const QListWidgetItem* i = item(index);
    return i ? i->data(Qt::UserRole).toString() : QString();
}

bool TZListaCodigos::Seleccionado(int index) const {
    const QListWidgetItem* i = item(index);
    return i && i->isSelected();
}

void TZListaCodigos::Seleccionar(int index, bool on) {
    if (QListWidgetItem* i = item(index)) i->setSelected(on);
}

QStringList TZListaCodigos::Textos() const {
    QStringList t;
    for (int i = 0; i < count(); ++i) t << Texto(i);
    return t;
}

// Same order as Textos(), so position i in both results is the same entry.
QStringList TZListaCodigos::Codigos() const {
    QStringList c;
    for (int i = 0; i < count(); ++i) c << Codigo(i);
    return c;
}

// The first line is bold and 1.3 times the normal size, so 10 points become 13; the second is just
// bold.
QWidget* EncabezadoDocumento(QWidget* parent, const QString& linea1, const QString& linea2) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("PnlEncabezado"));
    auto* l = new QVBoxLayout(panel);
    l->setContentsMargins(4, 4, 4, 4);
    auto* a = new QLabel(linea1, panel);
    QFont f = a->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    a->setFont(f);
    auto* b = new QLabel(linea2, panel);
    QFont g = b->font();
    g.setBold(true);
    b->setFont(g);
    l->addWidget(a);
    l->addWidget(b);
    return panel;
}

// Throws without a connection or when the reply is no valid date, so a caller never gets a made-up
// one.
TDateTime FechaServidorDocumentos(SDCOMConnection* conexion) {
    if (!conexion) throw Exception(QStringLiteral("No hay conexión con el servidor de aplicaciones."));
    QVariantList args;
    const QVariant v = conexion->AppServer().Call(QStringLiteral("BuscarFechaServidor"), args);
    // A double is taken as the TDateTime value itself. It must be tested first, because QVariant
    // cannot turn a double into a QDateTime.
    if (v.userType() == QMetaType::Double) return TDateTime(v.toDouble());
    const QDateTime dt = v.toDateTime();
    if (!dt.isValid()) throw EConvertError(QStringLiteral("El servidor no devolvió una fecha válida."));
    return TDateTime::FromQDateTime(dt);
}

// A missing column, a null and a blank value all give an empty string.
QString TextoColumna(const TDataSet& ds, const QString& campo) {
    const TField* f = ds.FindField(campo);
    return f && !f->IsNull() ? f->AsString().trimmed() : QString();
}

// The value is counted untrimmed and the limit itself is allowed: with tamano 40, 40 characters
// pass and 41 throw.
void VerificarLongitud(const QString& valor, int tamano, const QString& descripcion) {
    if (valor.size() > tamano)
        throw Exception(QStringLiteral("%1 tiene %2 caracteres; el máximo permitido es %3.")
                            .arg(descripcion).arg(valor.size()).arg(tamano));
}

QPushButton* BotonDocumento(QWidget* parent, const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

QToolButton* FlechaDocumento(QWidget* parent, const char* name, const QString& text, const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(hint);
    return b;
}

// The dialog owns the widgets, but the click handlers capture this object, so it must stay at the
// same address for as long as they can fire. Missing hints become empty tooltips.
TSelectorCampos::TSelectorCampos(QWidget* dialog, QBoxLayout* layout, std::function<bool(const QString&)> reservado,
                                 const QStringList& hints)
    : m_reservado(std::move(reservado)) {
    ZLCDisp = new TZListaCodigos(dialog);
    ZLCDisp->setObjectName(QStringLiteral("ZLCDisp"));
    ZLCDisp->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ZLCSele = new TZListaCodigos(dialog);
    ZLCSele->setObjectName(QStringLiteral("ZLCSele"));
    ZLCSele->setSelectionMode(QAbstractItemView::ExtendedSelection);
    SpeedButton1 = FlechaDocumento(dialog, "SpeedButton1", QStringLiteral(">"), hints.value(0));
    SpeedButton2 = FlechaDocumento(dialog, "SpeedButton2", QStringLiteral(">>"), hints.value(1));
    SpeedButton3 = FlechaDocumento(dialog, "SpeedButton3", QStringLiteral("<"), hints.value(2));
    SpeedButton4 = FlechaDocumento(dialog, "SpeedButton4", QStringLiteral("<<"), hints.value(3));
    auto* listas = new QHBoxLayout;
    auto* flechas = new QVBoxLayout;
    flechas->addStretch();
    for (QToolButton* b : {SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton4}) flechas->addWidget(b);
    flechas->addStretch();
    listas->addWidget(ZLCDisp, 1);
    listas->addLayout(flechas);
    listas->addWidget(ZLCSele, 1);
    layout->addLayout(listas, 1);
    QObject::connect(SpeedButton1, &QToolButton::clicked, dialog, [this] { SeleccionarMarcados(); });
    QObject::connect(SpeedButton2, &QToolButton::clicked, dialog, [this] { SeleccionarTodos(); });
    QObject::connect(SpeedButton3, &QToolButton::clicked, dialog, [this] { DisponerMarcados(); });
    QObject::connect(SpeedButton4, &QToolButton::clicked, dialog, [this] { DisponerTodos(); });
    QObject::connect(ZLCDisp, &QListWidget::itemDoubleClicked, dialog, [this] { SeleccionarMarcados(); });
    QObject::connect(ZLCSele, &QListWidget::itemDoubleClicked, dialog, [this] { DisponerMarcados(); });
}

// Starts both lists afresh, and a null dataset leaves them empty. Names are compared trimmed and
// in upper case, but the stored code is the field name as the dataset gives it. CAS_CONT is always
// skipped; the other four named columns appear just for an auditor.
void TSelectorCampos::Cargar(TDataSet* datos, bool auditor, bool soloVisibles) {
    ZLCDisp->clear();
    ZLCSele->clear();
    if (!datos) return;
    for (TField* f : datos->Fields()) {
        const QString n = f->FieldName().trimmed().toUpper();
        if (n == QLatin1String("CAS_CONT") || (soloVisibles && !f->Visible())) continue;
        if (!auditor && (n == QLatin1String("COD_EMPR") || n == QLatin1String("ACT_USUA") ||
                         n == QLatin1String("ACT_HORA") || n == QLatin1String("ACT_ESTA")))
            continue;
        ZLCDisp->Agregar(f->DisplayLabel(), f->FieldName());
    }
}

// Text and code are copied first because Eliminar destroys the item. An entry leaving the
// selection is dropped from both lists if m_reservado accepts its code.
void TSelectorCampos::Mover(TZListaCodigos* origen, int index, bool aSeleccion) {
    const QString texto = origen->Texto(index), codigo = origen->Codigo(index);
    origen->Eliminar(index);
    if (aSeleccion) ZLCSele->Agregar(texto, codigo);
    else if (!m_reservado || !m_reservado(codigo)) ZLCDisp->Agregar(texto, codigo);
}

void TSelectorCampos::Seleccionar(int index) { Mover(ZLCDisp, index, true); }
void TSelectorCampos::Disponer(int index) { Mover(ZLCSele, index, false); }

// After a move the next entry slides into position i, so i advances only past unmarked ones. With
// A and C marked in A, B, C: A goes at 0, B is passed at 0, C goes at 1.
void TSelectorCampos::SeleccionarMarcados() {
    for (int i = 0; i < ZLCDisp->Cantidad();)
        if (ZLCDisp->Seleccionado(i)) Seleccionar(i);
        else ++i;
}

void TSelectorCampos::SeleccionarTodos() {
    while (ZLCDisp->Cantidad() > 0) Seleccionar(0);
}

void TSelectorCampos::DisponerMarcados() {
    for (int i = 0; i < ZLCSele->Cantidad();)
        if (ZLCSele->Seleccionado(i)) Disponer(i);
        else ++i;
}

// Ends even with reserved codes, since Mover removes the entry from ZLCSele whether or not it is
// added back to ZLCDisp.
void TSelectorCampos::DisponerTodos() {
    while (ZLCSele->Cantidad() > 0) Disponer(0);
}

// Each click runs the action through ZEjecutar. The connection holds its own copy and ends with
// owner or the button, so whatever the action captures must last that long.
void AlPulsar(QWidget* owner, QAbstractButton* boton, std::function<void()> accion) {
    QObject::connect(boton, &QAbstractButton::clicked, owner,
                     [owner, accion = std::move(accion)] { ZEjecutar(owner, nullptr, accion); });
}

// The leading stretch pushes the buttons to the right. The row has no parent yet, so the caller
// must add it to a layout, which then owns it.
QBoxLayout* FilaBotones(const QList<QWidget*>& botones) {
    auto* fila = new QHBoxLayout;
    fila->addStretch();
    for (QWidget* b : botones) fila->addWidget(b);
    return fila;
}
