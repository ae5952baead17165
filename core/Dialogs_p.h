#pragma once
// Between the dialogs service and the ui library that installs the Qt one.
#include "Dialogs.h"

ZULDAR_CORE_EXPORT void SetDefaultDialogs(IDialogs* service);
