// The objects this module library makes. Until the rate scale screen is
// wired in, the form is a plain window so a host has something to embed.
#include "ModuleObjects.h"
#include "SessionContext.h"
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QObject* NamedObject(const char* name) {
    auto* o = new QObject;
    o->setObjectName(QString::fromLatin1(name));
    return o;
}

QWidget* PlaceholderForm() {
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("FrmNmRanho"));
    form->setWindowTitle(QStringLiteral("Escala de alojamiento hotel"));
    form->resize(866, 554);
    auto* layout = new QVBoxLayout(form);
    auto* label = new QLabel(QStringLiteral("Escala de alojamiento hotel\nUsuario: %1").arg(gStCodUsua), form);
    label->setObjectName(QStringLiteral("lblTitulo"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    gStNomProg = QStringLiteral("ZNmRanho");
    return form;
}

} // namespace

TModuleFactory DefaultModuleFactory() {
    TModuleFactory f;
    f.library = [] { return NamedObject("DtmGnLibre"); };
    f.dataModule = [] { return NamedObject("DtmNmRanho"); };
    f.form = [] { return PlaceholderForm(); };
    f.dialog = [] {
        auto* d = new QDialog;
        d->setObjectName(QStringLiteral("FrmActTari"));
        return static_cast<QObject*>(d);
    };
    f.masterForm = [] {
        auto* m = new QWidget;
        m->setObjectName(QStringLiteral("frmFormaMaestro"));
        return m;
    };
    return f;
}
