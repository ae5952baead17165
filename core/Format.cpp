// Filled by the formatting work.
#include "Format.h"
