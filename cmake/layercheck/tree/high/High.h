/*
 * Declares High and passes Low.h on to its includers.
 */
#pragma once
#include "Low.h"
int High();
