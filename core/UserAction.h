#pragma once
// What a menu item, a button or a tool runs for the user, and how what it
// throws reaches the user: one policy for every screen and tool.
#include "zuldar_core_export.h"
#include <exception>
#include <functional>

// Runs `action`. A silent cancel (EAbort) ends it quietly. Any other failure
// goes to `report` while it is being handled, so report may pass it on with
// `throw;`: the error, or nullptr for one that is not a std::exception.
ZULDAR_CORE_EXPORT void RunUserAction(const std::function<void()>& action,
                                      const std::function<void(const std::exception* error)>& report);
