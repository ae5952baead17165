#pragma once
// The demo set: three companies with logos, the places of Colombia, the
// rate scale program, users of the three types, some ranges with lines and
// the payroll structure trees.
#include "Database_p.h"

void LoadDemoData(TDatabase& database, const QString& password, bool cheapHash);
