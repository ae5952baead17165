// Exports of the report manager library (see ZOpHerramientas.h).
#include "ZOpHerramientas.h"
#include "zopmanrepo_export.h"
#include "FrmManRepo.h"
#include "TablaDatos.h"

namespace {
// What the last caller offered; the manager has no arguments of its own.
TContextoReportes g_contexto;
uintptr_t g_ventana = 0;
}

extern "C" {

ZOPMANREPO_EXPORT void ZOpManRepoContexto(uintptr_t ventana, void* conexion, void* dataset, const char16_t* programa,
                                          const char16_t* usuario, int32_t empresa) {
    g_ventana = ventana;
    g_contexto.conexion = static_cast<SDCOMConnection*>(conexion);
    g_contexto.datos = static_cast<TDataSet*>(dataset);
    g_contexto.programa = TextoDe(programa);
    g_contexto.usuario = TextoDe(usuario);
    g_contexto.empresa = empresa;
}

ZOPMANREPO_EXPORT void MostrarPantalla(void) {
    QWidget* padre = VentanaDe(g_ventana);
    EjecutarHerramienta(padre, [&] {
        TFrmManRepo frm(g_contexto, padre);
        frm.Cargar();
        frm.exec();
    });
    // The form's connection and rows are only lent for one call.
    g_contexto = TContextoReportes();
    g_ventana = 0;
}

} // extern "C"
