// Tests may include any layer.
#include "High.h"
