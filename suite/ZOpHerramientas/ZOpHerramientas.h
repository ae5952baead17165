#pragma once
// The exports of the suite's tool libraries, as the master form looks them
// up by name and calls them:
//
//   ZOpManRepo.so   MostrarPantalla()
//                   ZOpManRepoContexto(...)   optional, called just before
//   ZOprGrafica.so  FGenerarGrafica, FEditarGraficaDinamica,
//                   FEliminarGraficaDinamica, FAbrirGraficaDinamica
//                   ZOprGraficaContexto(auditor)  optional, called before
//                   the first two: audit columns for an auditor only
//   ZOpCorreo.so    FGenerarCorreo
//                   ZOpCorreoContexto(...)    optional, called just before
//
// Arguments:
//   ventana   native handle (QWidget::winId()) of the application's window;
//             the tool's windows open over it when it belongs to this
//             process, 0 for none.
//   conexion  the form's server connection (SDCOMConnection*), connected;
//             the tool runs its statements through it and never closes it.
//   dataset   the form's main dataset (TDataSet*), open; the tool reads its
//             rows and leaves its cursor where it was.
//   texts     zero-terminated UTF-16; a null pointer reads as empty.
// The tools show their own windows and errors; nothing is returned and no
// C++ error crosses these functions. Platform C calling convention, called
// on the thread that owns the windows. Each library marks them with the
// macro of its generated export header (ZOPRGRAFICA_EXPORT...); it exports
// nothing else.
//
// ZOpCorreoContexto gives the next FGenerarCorreo the form's main dataset
// and whether the user is an auditor: the attachment then carries the
// grid's labels and leaves out hidden columns, and the audit columns for
// any other user.
//
// MostrarPantalla takes no arguments: the report manager learns the session
// from ZOpManRepoContexto when the caller offers it; without it, it shows
// only the report templates of the client folder.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*TMostrarPantalla)(void);
typedef void (*TZOpManRepoContexto)(uintptr_t ventana, void* conexion, void* dataset, const char16_t* programa,
                                    const char16_t* usuario, int32_t empresa);

typedef void (*TZOprGraficaContexto)(int32_t auditor);
typedef void (*TFGenerarGrafica)(uintptr_t ventana, void* conexion, void* dataset, const char16_t* programa,
                                 const char16_t* usuario);
typedef void (*TFEditarGraficaDinamica)(uintptr_t ventana, void* conexion, const char16_t* programa);
typedef void (*TFEliminarGraficaDinamica)(uintptr_t ventana, void* conexion, const char16_t* programa);
typedef void (*TFAbrirGraficaDinamica)(uintptr_t ventana, void* conexion, int16_t numero, const char16_t* programa,
                                       void* dataset);

typedef void (*TZOpCorreoContexto)(void* dataset, int32_t auditor);
typedef void (*TFGenerarCorreo)(uintptr_t ventana, void* conexion, const char16_t* programa, const char16_t* usuario,
                                const char16_t* parUsua, const char16_t* sentencia);

#ifdef __cplusplus
}
#endif
