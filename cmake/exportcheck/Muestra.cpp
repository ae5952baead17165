// Samples for the export check's own test: an entry point, an export too
// many and a hidden entry point.
#include "muestra_export.h"
#include <QString>

extern "C" {
MUESTRA_EXPORT int MuestraEntrada() { return 1; }
MUESTRA_EXPORT int MuestraSobrante() { return 2; }
int MuestraOculta() { return 3; }
// Its address needs a copy of QString's inline function, which goes out
// with it unless inline functions are hidden.
MUESTRA_EXPORT bool (QString::*MuestraMiembro)() const = &QString::isEmpty;
}
