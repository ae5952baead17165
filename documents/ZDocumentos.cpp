#include "ZDocumentos.h"

#include "DataSet.h"
#include "Exceptions.h"
#include "SDCOMConnection.h"

#include <QLabel>
#include <QVBoxLayout>

TZListaCodigos::TZListaCodigos(QWidget* parent) : QListWidget(parent) {}

void TZListaCodigos::Agregar(const QString& texto, const QString& codigo) {
    auto* item = new QListWidgetItem(texto, this);
    item->setData(Qt::UserRole, codigo);
}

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

QStringList TZListaCodigos::Codigos() const {
    QStringList c;
    for (int i = 0; i < count(); ++i) c << Codigo(i);
    return c;
}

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

TDateTime FechaServidorDocumentos(SDCOMConnection* conexion) {
    if (!conexion) throw Exception(QStringLiteral("No hay conexión con el servidor de aplicaciones."));
    QVariantList args;
    const QVariant v = conexion->AppServer().Call(QStringLiteral("BuscarFechaServidor"), args);
    if (v.userType() == QMetaType::Double) return TDateTime(v.toDouble());
    const QDateTime dt = v.toDateTime();
    if (!dt.isValid()) throw EConvertError(QStringLiteral("El servidor no devolvió una fecha válida."));
    return TDateTime::FromQDateTime(dt);
}

QString TextoColumna(const TDataSet& ds, const QString& campo) {
    const TField* f = ds.FindField(campo);
    return f && !f->IsNull() ? f->AsString().trimmed() : QString();
}

void VerificarLongitud(const QString& valor, int tamano, const QString& descripcion) {
    if (valor.size() > tamano)
        throw Exception(QStringLiteral("%1 tiene %2 caracteres; el máximo permitido es %3.")
                            .arg(descripcion).arg(valor.size()).arg(tamano));
}
