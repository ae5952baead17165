// Filled by the formatting work.
#include "Variants.h"
