/*
 * Declares Low, the function High and Top build on.
 */
#pragma once
int Low();
