#pragma once
#include "zuldar_core_export.h"
// Client files live under one root, ZULDAR_HOME (default $HOME/Zuldar).
// Windows paths of the suite ("c:\Zuldar\Version\textos.ini") map onto it;
// spellings that differ only in case name the same file.
#include <QString>

ZULDAR_CORE_EXPORT QString ZuldarHome();
// Maps "c:\Zuldar\X\Y" (any case, either slash) to "$ZULDAR_HOME/X/Y"; other
// paths only get their separators normalised. Each part of the result is
// matched case-insensitively against what exists on disk.
ZULDAR_CORE_EXPORT QString ClientPath(const QString& suitePath);
// The folder of the given client path, created if missing.
ZULDAR_CORE_EXPORT QString EnsureClientDir(const QString& suiteDir);
