/*
 * Builds client datasets over a server connection or a direct provider and sends their edits back:
 * Abrir fills and opens what Crear leaves closed, and Aplicar takes a dataset once it has edits to
 * send.
 */
#include "ZServidorDatos.h"
#include "SClientDataSet.h"

std::unique_ptr<TClientDataSet> TZServidorDatos::Crear(const QString& sql, const QString& tablaPrincipal) const {
    std::unique_ptr<TClientDataSet> ds;
    // The connection wins when both it and a provider are set.
    if (m_conexion) {
        auto remote = std::make_unique<SClientDataSet>();
        remote->SetRemoteServer(m_conexion);
        remote->SetSMainTable(tablaPrincipal);
        // Our writes are sent together by Aplicar, not one round trip per post.
        remote->SetAutoApply(false);
        ds = std::move(remote);
    } else if (m_proveedor) {
        ds = std::make_unique<TClientDataSet>();
        ds->SetProvider(m_proveedor);
    } else {
        throw Exception(QStringLiteral("No hay conexión con el servidor de aplicaciones."));
    }
    ds->SetProviderName(m_nombreProveedor);
    ds->SetCommandText(sql);
    // Creates the parameters from the statement's own text, which is why Abrir can find them by
    // name afterwards.
    ds->Params().ParseSQL(sql, true);
    return ds;
}

std::unique_ptr<TClientDataSet> TZServidorDatos::Abrir(const QString& sql, const QVariantMap& params,
                                                       const QString& tablaPrincipal) const {
    std::unique_ptr<TClientDataSet> ds = Crear(sql, tablaPrincipal);
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) ds->ParamByName(it.key()).SetValue(it.value());
    ds->Open();
    return ds;
}

void TZServidorDatos::Aplicar(TClientDataSet& ds) {
    // A row still being edited is posted first, so that its change is counted below.
    if (ds.State() == dsEdit || ds.State() == dsInsert) ds.Post();
    if (ds.ChangeCount() > 0) ds.ApplyUpdates(-1);
}
