#pragma once
#include "Dialogs.h"
#include <QString>
class QWidget;
#include "zuldar_core_ui_export.h"
// Makes the Qt message boxes and file dialogs the default service. Programs
// with a user interface call it once at start.
ZULDAR_CORE_UI_EXPORT void InstallQtDialogs();

// Spanish for the toolkit's own texts and the report libraries' (designer,
// property editor), whatever the desktop's locale; InstallQtDialogs calls it.
ZULDAR_CORE_UI_EXPORT void InstallTranslations();

// The title a window manager shows for the window: its own and the
// application's display name.
ZULDAR_CORE_UI_EXPORT QString ShownWindowTitle(const QWidget& window);
