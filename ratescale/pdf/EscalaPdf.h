#pragma once
// The rate scale of one company rendered from the server straight to a PDF
// file, with the screen's template and datasets, and no window.
#include "ArgumentosEscala.h"

#include <QString>

// Logs in, opens the program for the company, reads the company, its ranges
// (or the one asked for) and their lines, writes the PDF and logs out. The
// file is replaced only when the whole PDF was written. Fails with Exception
// and a Spanish message.
void GenerarEscalaPdf(const TArgumentosEscala& argumentos, const QString& clave);
