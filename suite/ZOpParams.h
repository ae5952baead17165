#pragma once
// Start hand-over library of the suite: ZOpParams (ZOpParams.so next to the
// modules), loaded by the host menu and by the module in the same process.
//
// What it holds: per program code, the start the host menu handed over — the
// session token of the menu's log-in and the user code — from just before the
// entry call of the module until the menu unloads the module. Nothing else,
// and nothing on disk: a start exists only inside the menu's process.
//
// How the two sides use it:
//   menu:   ZOpRegistrarInicio(program, token, user) before calling the
//           module's entry function with that token as session text;
//           ZOpRetirarInicio(program) after unloading the module.
//   module: when the server login (ProgramLogin) answers 2 — session not
//           confirmed — ZOpLeerInicio(program, ...):
//             no start            -> the program was not started from the
//                                    menu: the module shows its session
//                                    message and stops;
//             start, same session -> stop the same way;
//             start, other session-> log in once more with the handed-over
//                                    session; the server must confirm it.
//   The marker never replaces the server's confirmation: it only tells the
//   module which session the menu meant.
//
// Texts are zero-terminated UTF-16 (null reads as empty); program codes
// match trimmed and without regard to ASCII case. Platform C calling
// convention; the functions are meant for the user-interface thread but are
// safe to call from any thread.
#include "zopparams_export.h"
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Records (or replaces) the start of a program. 0 on success, -1 when the
// program code or the session is empty.
ZOPPARAMS_EXPORT int32_t ZOpRegistrarInicio(const char16_t* programa, const char16_t* sesion, const char16_t* usuario);

// 1 when a start of the program is recorded: *sesion and *usuario (each may
// be null when not wanted) then point at its texts, valid until the start is
// replaced or withdrawn. 0 when there is none (the pointers are left as they
// were).
ZOPPARAMS_EXPORT int32_t ZOpLeerInicio(const char16_t* programa, const char16_t** sesion, const char16_t** usuario);

// Withdraws the start of a program: 1 when there was one, 0 otherwise.
ZOPPARAMS_EXPORT int32_t ZOpRetirarInicio(const char16_t* programa);

typedef int32_t (*TZOpRegistrarInicio)(const char16_t*, const char16_t*, const char16_t*);
typedef int32_t (*TZOpLeerInicio)(const char16_t*, const char16_t**, const char16_t**);
typedef int32_t (*TZOpRetirarInicio)(const char16_t*);

#ifdef __cplusplus
}
#endif
