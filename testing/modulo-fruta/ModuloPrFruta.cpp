// The objects of the fruit module library: the general library data
// module, the fruits' data module and their screen.
#include "DPrFruta.h"
#include "ModuleObjects.h"
#include "UGnLibre.h"
#include "UPrFruta.h"
#include "Ugnnorma.h"

namespace {

TModuleFactory FabricaPrFruta() {
    TModuleFactory f;
    f.library = [] {
        auto* libre = new TDtmGnLibre;
        libre->setObjectName(QStringLiteral("DtmGnLibre"));
        return static_cast<QObject*>(libre);
    };
    f.dataModule = [] { return static_cast<QObject*>(new TDtmPrFruta); };
    f.form = [] { return static_cast<QWidget*>(new TFrmPrFruta(DtmPrFruta)); };
    f.masterForm = [] { return static_cast<QWidget*>(new TfrmFormaMaestro); };
    return f;
}

}  // namespace

ZULDAR_MODULE_FACTORY(FabricaPrFruta);
