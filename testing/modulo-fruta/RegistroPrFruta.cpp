// Built into the programs that serve the fruit module (its server and the
// screens' test server): registers it before the catalog is read.
void RegistrarServidorPrFruta();

namespace {
const bool registrado = (RegistrarServidorPrFruta(), true);
}
