// The XML data packet of the chosen columns.
#include "ZColumnasExportar.h"
#include "ZFormatoExportacion.h"

namespace {

// Offers the XML export, registered at static initialisation. Columns pass their own XML filter,
// and the writing goes through an in-memory dataset.
class TFormatoXml : public IFormatoExportacion {
public:
    QString Codigo() const override { return QStringLiteral("xml"); }
    QString Filtro() const override { return QStringLiteral("Archivos XML (*.xml);;Todos los Archivos (*)"); }
    QString Titulo() const override { return QStringLiteral("XML"); }
    bool Ofrece(const TField& campo, const TPermisosExportacion& p) const override {
        return CampoExportableXml(campo, p.auditor);
    }
    TResultadoExportacion Escribir(TDataSet& ds, const QList<TField*>& campos, const QString& archivo,
                                   const TOpcionesExportacion& o, const QString&) const override {
        // ExportarXml takes a whole dataset and no column list, so the chosen columns are first
        // copied into a local dataset, which is freed on return.
        TClientDataSet copia;
        CopiarColumnas(ds, campos, copia);
        return ExportarXml(copia, archivo, o);
    }
};

const TRegistroFormato<TFormatoXml> registro(40);

} // namespace
