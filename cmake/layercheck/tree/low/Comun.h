/*
 * Declares ComunLow, under a file name the high folder shares.
 */
#pragma once
int ComunLow();
