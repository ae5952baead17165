#pragma once
#include "zuldar_core_export.h"
#include <QString>

// The suite's version and its sources' date, the same in every program, the
// packages, the about box and the server's log-in answer.
ZULDAR_CORE_EXPORT QString ZuldarVersion();
ZULDAR_CORE_EXPORT QString ZuldarBuildDate();  // DD/MM/YYYY

// With "--version" among the arguments prints "PROGRAM VERSION (DATE)" on
// standard output and returns true; before any window or server is set up.
ZULDAR_CORE_EXPORT bool PrintVersionIfAsked(int argc, char** argv, const char* program);
