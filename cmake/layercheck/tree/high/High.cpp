/*
 * Defines High as one more than the lower layer's Low.
 */
#include "High.h"
#include "Comun.h"

int High() { return Low() + 1; }
