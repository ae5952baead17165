// The objects of the rate scale module library, in the order the entry
// function makes them: the general library data module, the rate scale data
// module, its form (shown at once, so the show sequence runs inside the
// entry call) and the rate update dialog.
#include "DNmRanho.h"
#include "ModuleObjects.h"
#include "UActTari.h"
#include "UGnLibre.h"
#include "UNmRanho.h"
#include "Ugnnorma.h"

namespace {

TModuleFactory FabricaNmRanho() {
    TModuleFactory f;
    f.library = [] {
        auto* libre = new TDtmGnLibre;
        libre->setObjectName(QStringLiteral("DtmGnLibre"));
        return static_cast<QObject*>(libre);
    };
    f.dataModule = [] { return static_cast<QObject*>(new TDtmNmRanho); };
    f.form = [] { return static_cast<QWidget*>(new TFrmNmRanho(DtmNmRanho)); };
    // Parentless: the unload frees it before the form; it centres itself on
    // the form each time it is shown.
    f.dialog = [] { return static_cast<QObject*>(new TFrmActTari); };
    f.masterForm = [] { return static_cast<QWidget*>(new TfrmFormaMaestro); };
    return f;
}

}  // namespace

ZULDAR_MODULE_FACTORY(FabricaNmRanho);
