#pragma once
// Where the components read and write their own server tables: the form's
// connection through the provider "DtsPTemporal", or a provider given
// directly (in-process use and tests).
#include "ClientDataSet.h"
#include <memory>

class SDCOMConnection;

class TZServidorDatos {
public:
    void SetConexion(SDCOMConnection* c) { m_conexion = c; }
    SDCOMConnection* Conexion() const { return m_conexion; }
    void SetProveedor(IDataProvider* p) { m_proveedor = p; }
    IDataProvider* Proveedor() const { return m_proveedor; }
    bool Asignado() const { return m_conexion || m_proveedor; }

    // A closed dataset on the statement with its parameters created; changes
    // reach the server only through Aplicar. Without a server: Exception.
    std::unique_ptr<TClientDataSet> Crear(const QString& sql, const QString& tablaPrincipal = QString()) const;
    // The provider the datasets are bound to ("DtsPTemporal" unless set).
    const QString& NombreProveedor() const { return m_nombreProveedor; }
    void SetNombreProveedor(const QString& n) { m_nombreProveedor = n; }
    // Sends the pending changes; a refusal raises EDatabaseError.
    static void Aplicar(TClientDataSet& ds);
    // Opens a statement whose parameters are given by name.
    std::unique_ptr<TClientDataSet> Abrir(const QString& sql, const QVariantMap& params,
                                          const QString& tablaPrincipal = QString()) const;

private:
    SDCOMConnection* m_conexion = nullptr;
    IDataProvider* m_proveedor = nullptr;
    QString m_nombreProveedor = QStringLiteral("DtsPTemporal");
};
