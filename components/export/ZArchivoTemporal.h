#pragma once
// The temporary file every writer fills: beside the target (so the final
// rename never crosses file systems), removed unless Confirmar moved it
// into place.
#include <QString>

class TArchivoTemporal {
public:
    // Raises a Spanish error when the target's folder is missing or not
    // writable, or the target is a folder.
    explicit TArchivoTemporal(const QString& destino);
    ~TArchivoTemporal();
    TArchivoTemporal(const TArchivoTemporal&) = delete;
    TArchivoTemporal& operator=(const TArchivoTemporal&) = delete;

    const QString& Ruta() const { return m_ruta; }
    // Gives the file the permissions of a newly created one and renames it
    // over the target in one step.
    void Confirmar();

private:
    QString m_destino, m_ruta;
    bool m_confirmado = false;
};

// Calls the progress function of an export; false when the user stopped.
#include "ZExportar.h"
inline bool Avisar(const TOpcionesExportacion& o, qint64 hechas, qint64 total) {
    return !o.OnAvance || o.OnAvance(hechas, total);
}
