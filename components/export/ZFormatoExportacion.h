#pragma once
// One export format: its name on the command line, the columns it takes,
// how the screen asks for its file and how it is written. Each format is one
// file that registers itself; the screen's exports and zuldar-exportar's
// --format list and help read the registry.
#include "ZExportar.h"
#include <QList>
#include <QString>
#include <memory>

// Who exports: the user type as the caller knows it ("A" is the auditor for
// the field chooser) and the session's auditor flag.
struct TPermisosExportacion {
    QString tipoUsuario;
    bool auditor = false;
};

class IFormatoExportacion {
public:
    virtual ~IFormatoExportacion() = default;
    // The --format value, lower case.
    virtual QString Codigo() const = 0;
    // What the help says after the code ("Excel"); empty: the code alone.
    virtual QString Descripcion() const { return {}; }
    // The screen: true when the field chooser offers the columns; false when
    // every column the user may export goes to a file asked with Filtro.
    virtual bool ConSelector() const { return false; }
    // The file dialog's filter. A chooser format without one writes a new
    // file of the export folder and opens it, as the workbook does.
    virtual QString Filtro() const { return {}; }
    // Added to a file name without one.
    virtual QString Extension() const { return Codigo(); }
    // The chooser's title after "Exportar " and its picture.
    virtual QString Titulo() const { return Codigo(); }
    virtual QString Icono() const { return {}; }

    virtual bool Ofrece(const TField& campo, const TPermisosExportacion& permisos) const = 0;
    // tabla: the main table of the exported dataset, empty when unknown.
    virtual TResultadoExportacion Escribir(TDataSet& ds, const QList<TField*>& campos, const QString& archivo,
                                           const TOpcionesExportacion& opciones, const QString& tabla) const = 0;
};

// Formats by position (the help's order). Of two formats with one code (any
// case) the lower position keeps it, the other is dropped; on a tie the first.
void RegistrarFormatoExportacion(std::unique_ptr<IFormatoExportacion> formato, int orden);
QList<const IFormatoExportacion*> FormatosExportacion();
// Null for an unknown code; any case.
const IFormatoExportacion* FormatoExportacion(const QString& codigo);
// As FormatoExportacion; an unknown code raises Exception.
const IFormatoExportacion& FormatoRequerido(const QString& codigo);

// A file-scope object of this type registers its format at start-up.
template <class T>
struct TRegistroFormato {
    explicit TRegistroFormato(int orden) { RegistrarFormatoExportacion(std::make_unique<T>(), orden); }
};
