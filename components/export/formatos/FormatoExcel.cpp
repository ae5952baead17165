// The Excel workbook: the field chooser picks its columns.
#include "ZColumnasExportar.h"
#include "ZFormatoExportacion.h"

namespace {

// Offers the workbook export, registered at static initialisation. The columns the user may pick
// pass CampoOfrecido with a last argument of false, where the database format passes true.
class TFormatoExcel : public IFormatoExportacion {
public:
    QString Codigo() const override { return QStringLiteral("xlsx"); }
    QString Descripcion() const override { return QStringLiteral("Excel"); }
    bool ConSelector() const override { return true; }
    QString Titulo() const override { return QStringLiteral("Excel"); }
    QString Icono() const override { return QStringLiteral("excel"); }
    bool Ofrece(const TField& campo, const TPermisosExportacion& p) const override {
        return CampoOfrecido(campo, p.tipoUsuario, false);
    }
    TResultadoExportacion Escribir(TDataSet& ds, const QList<TField*>& campos, const QString& archivo,
                                   const TOpcionesExportacion& o, const QString&) const override {
        // The table name parameter is left unnamed because it is ignored here; a sheet name has to
        // arrive in o.nombre.
        return ExportarExcel(ds, campos, archivo, o);
    }
};

const TRegistroFormato<TFormatoExcel> registro(10);

} // namespace
