// The objects of the users module library: the general library data module
// and the users form (shown at once, so the show sequence runs inside the
// entry call).
#include "ModuleObjects.h"
#include "UGnLibre.h"
#include "UGnUsuar.h"
#include "Ugnnorma.h"

namespace {

TModuleFactory FabricaGnUsuar() {
    TModuleFactory f;
    f.library = [] {
        auto* libre = new TDtmGnLibre;
        libre->setObjectName(QStringLiteral("DtmGnLibre"));
        return static_cast<QObject*>(libre);
    };
    f.form = [] { return static_cast<QWidget*>(new TFrmGnUsuar); };
    f.masterForm = [] { return static_cast<QWidget*>(new TfrmFormaMaestro); };
    return f;
}

}  // namespace

ZULDAR_MODULE_FACTORY(FabricaGnUsuar);
