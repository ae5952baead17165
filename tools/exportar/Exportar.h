#pragma once
// zuldar-exportar's run: log in, open the program's main statement as its
// screen does, export the columns the user may see.
#include "ArgumentosExportar.h"

class TDataSet;
class SDCOMConnection;
class SClientDataSet;

// A program the command line exports: its main dataset, prepared with its
// screen's columns, labels and formats, and its statement for a company.
class IProgramaExportable {
public:
    virtual ~IProgramaExportable() = default;
    virtual SClientDataSet& Principal() = 0;
    // Sets the dataset on the connection for the company and gives the
    // statement the screen keeps after choosing that company: the program's
    // own with the company condition, where the saved queries and the audit
    // filter splice theirs.
    virtual QString Preparar(SDCOMConnection& conexion, qint16 empresa) = 0;
    // Order of the export without a filter.
    virtual QString Orden() const = 0;
};
// The programs this build knows; null for an unknown code.
IProgramaExportable* CrearPrograma(const QString& codigo);

// Raises Exception with a Spanish message on any failure; the file is
// replaced only when complete.
void Exportar(const TArgumentosExportar& a, const QString& clave);
