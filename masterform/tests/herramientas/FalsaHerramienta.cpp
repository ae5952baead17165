// A stand-in for the suite's tool libraries: exports the functions the
// master form looks up and records how it was called. Built three times,
// once per library name; ZOpManRepo's copy lacks MostrarPantalla.
#include "ZOpHerramientas.h"
#include "falsa_herramienta_export.h"
#include <string>
#include <vector>

namespace {
// Each built copy has its own list, in call order. Nothing here empties it, so a reader sees every
// call since the library was loaded.
std::vector<std::string> g_llamadas;
int g_cargas = 0;
// Runs when the loader maps the library. Opening a copy that is already loaded does not raise the
// count. g_cargas starts from a constant, so it is ready before this runs.
__attribute__((constructor)) void Cargada() { ++g_cargas; }

// Keeps ASCII and turns every other UTF-16 unit into '?', so "ó" gives one '?' and a surrogate
// pair gives two. A null pointer gives an empty string.
std::string Texto(const char16_t* t) {
    std::string s;
    for (; t && *t; ++t) s += *t < 0x80 ? char(*t) : '?';
    return s;
}
// The address in decimal. The test's Ptr must format it the same way, because the two strings are
// compared.
std::string Puntero(const void* p) { return std::to_string(reinterpret_cast<uintptr_t>(p)); }
void Anotar(std::string s) { g_llamadas.push_back(std::move(s)); }
} // namespace

extern "C" {

FALSA_HERRAMIENTA_EXPORT const std::vector<std::string>* FalsaLlamadas() { return &g_llamadas; }
FALSA_HERRAMIENTA_EXPORT int FalsaCargas() { return g_cargas; }

#if defined(FALSA_MANREPO)
FALSA_HERRAMIENTA_EXPORT void ZOpManRepoContexto(uintptr_t, void*, void*, const char16_t*, const char16_t*, int32_t) {
    Anotar("ZOpManRepoContexto");
}
#elif defined(FALSA_GRAFICA)
FALSA_HERRAMIENTA_EXPORT void FGenerarGrafica(uintptr_t ventana, void* conexion, void* dataset, const char16_t* programa,
                                              const char16_t* usuario) {
    // The window handle differs from run to run, so only whether it is nonzero is recorded, as 1
    // or 0.
    Anotar("FGenerarGrafica|" + std::to_string(ventana != 0) + "|" + Puntero(conexion) + "|" + Puntero(dataset) + "|" +
           Texto(programa) + "|" + Texto(usuario));
}
FALSA_HERRAMIENTA_EXPORT void FEditarGraficaDinamica(uintptr_t, void* conexion, const char16_t* programa) {
    Anotar("FEditarGraficaDinamica|" + Puntero(conexion) + "|" + Texto(programa));
}
FALSA_HERRAMIENTA_EXPORT void FEliminarGraficaDinamica(uintptr_t, void* conexion, const char16_t* programa) {
    Anotar("FEliminarGraficaDinamica|" + Puntero(conexion) + "|" + Texto(programa));
}
FALSA_HERRAMIENTA_EXPORT void FAbrirGraficaDinamica(uintptr_t, void* conexion, int16_t numero, const char16_t* programa,
                                                    void* dataset) {
    Anotar("FAbrirGraficaDinamica|" + Puntero(conexion) + "|" + std::to_string(numero) + "|" + Texto(programa) + "|" +
           Puntero(dataset));
}
#elif defined(FALSA_CORREO)
FALSA_HERRAMIENTA_EXPORT void FGenerarCorreo(uintptr_t, void* conexion, const char16_t* programa, const char16_t* usuario,
                                             const char16_t* parUsua, const char16_t* sentencia) {
    Anotar("FGenerarCorreo|" + Puntero(conexion) + "|" + Texto(programa) + "|" + Texto(usuario) + "|" + Texto(parUsua) +
           "|" + Texto(sentencia));
}
#endif
}
