// The desktop database file (the "MS Access" export): one table named after
// the screen's main table.
#include "ZColumnasExportar.h"
#include "ZFormatoExportacion.h"

namespace {

// Offers the SQLite export in the format list. Registering an instance at static initialisation
// makes it available, with no call elsewhere in this code. Ofrece filters the columns by user
// type, and Escribir hands the chosen ones to ExportarBaseDatos with the table name carried in the
// options.
class TFormatoBaseDatos : public IFormatoExportacion {
public:
    QString Codigo() const override { return QStringLiteral("sqlite"); }
    QString Descripcion() const override { return QStringLiteral("base de datos"); }
    bool ConSelector() const override { return true; }
    QString Filtro() const override { return QStringLiteral("Base de datos SQLite (*.sqlite *.db);;Todos los Archivos (*)"); }
    QString Titulo() const override { return QStringLiteral("MS Access"); }
    QString Icono() const override { return QStringLiteral("TZAccessExport"); }
    bool Ofrece(const TField& campo, const TPermisosExportacion& p) const override {
        return CampoOfrecido(campo, p.tipoUsuario, true);
    }
    TResultadoExportacion Escribir(TDataSet& ds, const QList<TField*>& campos, const QString& archivo,
                                   const TOpcionesExportacion& opciones, const QString& tabla) const override {
        // The options arrive const, so the name goes into a copy. A blank table name keeps the
        // caller's nombre; " NM_RANHO " is stored as "NM_RANHO".
        TOpcionesExportacion o = opciones;
        if (!tabla.trimmed().isEmpty()) o.nombre = tabla.trimmed();
        return ExportarBaseDatos(ds, campos, archivo, o);
    }
};

const TRegistroFormato<TFormatoBaseDatos> registro(20);

} // namespace
