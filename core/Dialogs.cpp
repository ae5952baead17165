/*
 * Answers Dialogs() with the first service found: the one set, the default, or a silent fallback;
 * neither pointer is owned.
 */
#include "Dialogs_p.h"

namespace {
IDialogs* g_current = nullptr;
IDialogs* g_default = nullptr;
} // namespace

void SetDefaultDialogs(IDialogs* service) { g_default = service; }

IDialogs& Dialogs() {
    if (g_current) return *g_current;
    if (g_default) return *g_default;
    static TSilentDialogs silent;
    return silent;
}

void SetDialogs(IDialogs* service) { g_current = service; }
