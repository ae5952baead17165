#pragma once
// Error library of the suite: ZOpError (ZOpError.so next to the modules).
//
// The master form loads it once, looks up PGnMostrarError by name and hands
// it every error its application handler receives:
//
//   int32_t PGnMostrarError(uintptr_t ventana, const char16_t* titulo,
//                           char16_t tipo, const char16_t* texto,
//                           const char16_t* detalle);
//
//   ventana  native handle (QWidget::winId()) of the form; the box is shown
//            over it when it belongs to this process, 0 for none.
//   titulo   caption of the box (the form title); empty gives "Zuldar".
//   tipo     kind letter: 'R' out of resources, 'D' database error,
//            'C' conversion error, 'X' any other error, 'G' no error object.
//            Any other letter is shown as 'X'.
//   texto    the error message; may be empty (always for 'G').
//   detalle  extra text offered as copyable detail (class name, server
//            message...); may be empty.
//   All texts are zero-terminated UTF-16; a null pointer reads as empty.
//   Result: 0 when the error was shown, 1 when there is no graphical
//   application to show it (the error is then written to standard error).
//
// The box goes through the dialogs service (core/Dialogs.h), so programs and
// tests that install a service see it. Platform C calling convention.
#include "zoperror_export.h"
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*TPGnMostrarError)(uintptr_t ventana, const char16_t* titulo, char16_t tipo,
                                    const char16_t* texto, const char16_t* detalle);

ZOPERROR_EXPORT int32_t PGnMostrarError(uintptr_t ventana, const char16_t* titulo, char16_t tipo,
                                        const char16_t* texto, const char16_t* detalle);

#ifdef __cplusplus
}
#endif
