#pragma once
#include "Dialogs.h"
// Makes the Qt message boxes and file dialogs the default service. Programs
// with a user interface call it once at start.
void InstallQtDialogs();
