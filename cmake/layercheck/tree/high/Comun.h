/*
 * Declares ComunHigh, under a file name the low folder also uses.
 */
#pragma once
int ComunHigh();
