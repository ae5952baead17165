// Low through High, a header named by its path, a generated header and a
// system one: all allowed. A name two folders hold is not.
#include "Low.h"
  #  include "High.h"
#include "high/Comun.h"
#include "ui_Top.h"
#include <QString>
#include "Comun.h"

int Top() { return High() + Low(); }
