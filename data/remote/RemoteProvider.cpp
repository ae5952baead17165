#include "RemoteProvider.h"
#include "SDCOMConnection.h"
#include "DataPacket.h"
#include "RpcVariant.h"
#include "Exceptions.h"

SDCOMConnection& TRemoteProvider::CheckedConnection() const
{
    if (!m_connection)
        throw EDatabaseError(QStringLiteral("El conjunto de datos del proveedor \"%1\" no tiene servidor remoto").arg(m_providerName));
    if (m_providerName.trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("No se indicó el nombre del proveedor"));
    return *m_connection;
}

QCborMap TRemoteProvider::ParamsMap(const QString& commandText, const TParams& params)
{
    QStringList named;
    if (!commandText.trimmed().isEmpty()) {
        TParams scratch;
        named = scratch.ParseSQL(commandText, false);
    }
    QCborMap map;
    for (int i = 0; i < params.Count(); ++i) {
        const TParam& p = params[i];
        if (!commandText.trimmed().isEmpty() && !named.contains(p.Name(), Qt::CaseInsensitive))
            continue;
        map.insert(p.Name(), p.DataType() == ftUnknown ? VariantToCbor(p.Value()) : ValueToCbor(p.Value(), p.DataType()));
    }
    return map;
}

QCborMap TRemoteProvider::Fetch(const QString& commandText, const TParams& params)
{
    SDCOMConnection& c = CheckedConnection();
    QCborArray args{m_providerName, commandText, ParamsMap(commandText, params)};
    const QCborValue packet = c.AppServer().CallCbor(QStringLiteral("AS_GetRecords"), args);
    if (!packet.isMap())
        throw EDatabaseError(QStringLiteral("El proveedor \"%1\" no devolvió datos").arg(m_providerName));
    return packet.toMap();
}

QByteArray TRemoteProvider::FetchBytes(const QString& commandText, const TParams& params)
{
    SDCOMConnection& c = CheckedConnection();
    QCborArray args{m_providerName, commandText, ParamsMap(commandText, params)};
    const QByteArray packet = c.AppServer().CallEncoded(QStringLiteral("AS_GetRecords"), args);
    // A map, definite or not (major type 5).
    if (packet.isEmpty() || (uchar(packet.at(0)) >> 5) != 5)
        throw EDatabaseError(QStringLiteral("El proveedor \"%1\" no devolvió datos").arg(m_providerName));
    return packet;
}

QCborMap TRemoteProvider::Apply(const QString& commandText, const QCborArray& delta, int maxErrors)
{
    SDCOMConnection& c = CheckedConnection();
    QCborArray args{m_providerName, commandText, delta, maxErrors};
    const QCborValue result = c.AppServer().CallCbor(QStringLiteral("AS_ApplyUpdates"), args);
    if (!result.isMap())
        throw EDatabaseError(QStringLiteral("El proveedor \"%1\" no informó el resultado de la actualización").arg(m_providerName));
    return result.toMap();
}
