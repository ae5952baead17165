// Tab-separated text, UTF-8: every stored column the user may see.
#include "ZColumnasExportar.h"
#include "ZFormatoExportacion.h"

namespace {

// Offers the plain text export, registered at static initialisation. Columns are filtered on the
// auditor permission rather than the user type, and ConSelector keeps the base class's answer.
class TFormatoTexto : public IFormatoExportacion {
public:
    QString Codigo() const override { return QStringLiteral("txt"); }
    QString Descripcion() const override { return QStringLiteral("texto con tabuladores, UTF-8"); }
    QString Filtro() const override { return QStringLiteral("Texto (*.txt);;Todos los Archivos (*)"); }
    QString Titulo() const override { return QStringLiteral("Texto"); }
    bool Ofrece(const TField& campo, const TPermisosExportacion& p) const override {
        return CampoExportable(campo, p.auditor);
    }
    TResultadoExportacion Escribir(TDataSet& ds, const QList<TField*>& campos, const QString& archivo,
                                   const TOpcionesExportacion& o, const QString&) const override {
        // The caller's options pass through untouched and the table name is dropped, since
        // ExportarTexto receives just columns, path and options.
        return ExportarTexto(ds, campos, archivo, o);
    }
};

const TRegistroFormato<TFormatoTexto> registro(30);

} // namespace
