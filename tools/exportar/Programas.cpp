// The programs zuldar-exportar knows: each opens its screen's own main
// dataset, so columns, labels and formats are the screen's.
#include "Exportar.h"
#include "DNmRanho.h"

namespace {

class TEscalaAlojamiento : public IProgramaExportable {
public:
    SClientDataSet& Principal() override { return m_dtm.QryNmRanho; }
    QString Preparar(SDCOMConnection& conexion, qint16 empresa) override {
        m_dtm.SetConexion(&conexion);
        m_dtm.AbrirEmpresa(empresa);
        QStringList s = TDtmNmRanho::SentenciaMaestro();
        s << QStringLiteral(" AND COD_EMPR = %1").arg(int(empresa));
        return SClientDataSet::JoinLines(s);
    }
    QString Orden() const override { return QStringLiteral(" ORDER BY COD_RANG"); }

private:
    TDtmNmRanho m_dtm;
};

} // namespace

IProgramaExportable* CrearPrograma(const QString& codigo) {
    if (codigo.compare(QLatin1String("ZNmRanho"), Qt::CaseInsensitive) == 0) return new TEscalaAlojamiento;
    return nullptr;
}
