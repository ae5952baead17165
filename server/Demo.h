#pragma once
// The demo set: three companies with logos, the places of Colombia, the
// rate scale program, users of the three types and some ranges with lines.
#include "Database.h"

void LoadDemoData(TDatabase& database, const QString& password, bool cheapHash);
