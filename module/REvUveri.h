#pragma once
// Exported interface of the module library REvUveri.odzl.
//
// The host loads the library (dlopen/QLibrary), calls one load function
// once, any number of resize calls, then ZOpUnLoadDll once, all on the
// thread that owns its windows. The getServer... functions may be called at
// any time, also before loading.
//
// Calling convention: the suite defines two, the toolchain's register
// convention (ZOpLoadDll, ZOpUnLoadDll, CambiarTamano, CambiarAltura,
// getServerGuidNet, getServerNameNet, getServerPublicT, PFormCreate) and
// standard call (the ...W functions). Neither exists on Linux x86-64: every
// export here takes the same arguments in the same order in the platform C
// convention.
//
// Text kinds: counted wide strings and native strings are both ZOpBStr
// (ZOpString.h); wide pointers are zero-terminated UTF-16 (const char16_t*).
// Window handles are native handles as Qt gives them (QWidget::winId()).
//
// Failures: C++ errors never cross these functions. A load function that
// fails returns 0 and CambiarTamanoW returns -1; ZOpUltimoError then gives
// the Spanish message.
#include "ZOpString.h"
#include "zuldar_module_export.h"
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 1: ignored; 2 protocol, 3 session text, 4 server, 5 user code, 6 second
// user text, 7 user type and rights, 8 conditions, 9 about texts "a;b".
// Returns the native handle of the module's main form.
ZULDAR_MODULE_EXPORT uintptr_t ZOpLoadDll(int32_t reservado, ZOpBStr protocolo, ZOpBStr sesion, ZOpBStr servidor,
                                          ZOpBStr codUsua, ZOpBStr parUsua, ZOpBStr tipoUsua, ZOpBStr condiciones,
                                          ZOpBStr acercaDe);
ZULDAR_MODULE_EXPORT uintptr_t ZOpLoadDllW(int32_t reservado, const char16_t* protocolo, const char16_t* sesion,
                                           const char16_t* servidor, const char16_t* codUsua, const char16_t* parUsua,
                                           const char16_t* tipoUsua, const char16_t* condiciones, const char16_t* acercaDe);
ZULDAR_MODULE_EXPORT void ZOpUnLoadDll(void);

// Limits the main form to height - 18 and width - 2 pixels.
ZULDAR_MODULE_EXPORT void CambiarTamano(int32_t alto, int32_t ancho);
// The same with decimal texts; -1 (and nothing changed) when one is not a
// decimal integer, 0 otherwise.
ZULDAR_MODULE_EXPORT int32_t CambiarTamanoW(ZOpBStr alto, ZOpBStr ancho);
ZULDAR_MODULE_EXPORT void CambiarAltura(int32_t alto);

// Bridge server identity: class GUID in braces, ProgID, public key token.
// The counted forms write a new string the caller frees (the old value of
// *salida is not freed); the W forms write a pointer to constant text of
// the module, valid while the library is loaded.
ZULDAR_MODULE_EXPORT void getServerGuidNet(ZOpBStr* salida);
ZULDAR_MODULE_EXPORT void getServerNameNet(ZOpBStr* salida);
ZULDAR_MODULE_EXPORT void getServerPublicT(ZOpBStr* salida);
ZULDAR_MODULE_EXPORT void getServerGuidNetW(const char16_t** salida);
ZULDAR_MODULE_EXPORT void getServerNameNetW(const char16_t** salida);
ZULDAR_MODULE_EXPORT void getServerPublicTW(const char16_t** salida);

// Makes `ventana` the application's owner window and creates the bare
// master form.
ZULDAR_MODULE_EXPORT void PFormCreate(uintptr_t ventana);

// Counted strings: a copy of `length` UTF-16 units of `text` (zeros when
// text is null); null when length is negative or memory runs out.
ZULDAR_MODULE_EXPORT ZOpBStr ZOpAllocString(const char16_t* text, int32_t length);
ZULDAR_MODULE_EXPORT void ZOpFreeString(ZOpBStr text);
ZULDAR_MODULE_EXPORT int32_t ZOpStringLength(const char16_t* text);   // UTF-16 units, 0 for null

// Message of the last load, unload, resize or PFormCreate call that failed;
// empty when the latest of those succeeded. Valid until the next such call.
ZULDAR_MODULE_EXPORT const char16_t* ZOpUltimoError(void);

typedef uintptr_t (*TZOpLoadDll)(int32_t, ZOpBStr, ZOpBStr, ZOpBStr, ZOpBStr, ZOpBStr, ZOpBStr, ZOpBStr, ZOpBStr);
typedef uintptr_t (*TZOpLoadDllW)(int32_t, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                                  const char16_t*, const char16_t*, const char16_t*, const char16_t*);
typedef void (*TZOpUnLoadDll)(void);
typedef void (*TCambiarTamano)(int32_t, int32_t);
typedef int32_t (*TCambiarTamanoW)(ZOpBStr, ZOpBStr);
typedef void (*TCambiarAltura)(int32_t);
typedef void (*TGetServerText)(ZOpBStr*);
typedef void (*TGetServerTextW)(const char16_t**);
typedef void (*TPFormCreate)(uintptr_t);
typedef const char16_t* (*TZOpUltimoError)(void);

#ifdef __cplusplus
}
#endif
