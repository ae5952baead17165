/*
 * Turns dataset requests into calls on the connection's AppServer: AS_GetRecords to read and
 * AS_ApplyUpdates to send changes. Each request first gets its connection from CheckedConnection,
 * then builds an argument array; the reading ones filter their parameters through ParamsMap. Fetch
 * returns the answer as one CBOR map, while FetchRows has it decoded straight into the caller's
 * field definitions and row store. An answer without usable data becomes an EDatabaseError naming
 * the provider.
 */
#include "RemoteProvider.h"
#include "ServerCalls.h"
#include "SDCOMConnection.h"
#include "DataPacket.h"
#include "RpcVariant.h"
#include "Exceptions.h"

// Fails before any call is made; a provider name of only spaces counts as missing.
SDCOMConnection& TRemoteProvider::CheckedConnection() const
{
    if (!m_connection)
        throw EDatabaseError(QStringLiteral("El conjunto de datos del proveedor \"%1\" no tiene servidor remoto").arg(m_providerName));
    if (m_providerName.trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("No se indicó el nombre del proveedor"));
    return *m_connection;
}

// With a command text, sends only the parameters it names: for "A = :P_X", P_X goes and P_Y stays
// out. A blank text sends them all. The scratch list lets ParseSQL run without touching params.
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

namespace {

QCborArray GetRecordsArgs(const QString& provider, const QString& commandText, const QCborMap& params)
{
    return ArgsAt<QCborArray>(provider_args::GetRecordsSize, {{provider_args::Provider, provider},
                                                             {provider_args::CommandText, commandText},
                                                             {provider_args::Params, params}});
}

} // namespace

QCborMap TRemoteProvider::Fetch(const QString& commandText, const TParams& params)
{
    // The same streamed call as the rows, its bytes kept and read as a value.
    SDCOMConnection& c = CheckedConnection();
    QCborArray args = GetRecordsArgs(m_providerName, commandText, ParamsMap(commandText, params));
    const QByteArray bytes = c.AppServer().CallEncoded(QStringLiteral("AS_GetRecords"), args);
    QCborParserError error;
    const QCborValue packet = QCborValue::fromCbor(bytes, &error);
    // Broken CBOR and a well-formed value that isn't a map, such as null, end in the same error.
    if (error.error != QCborError::NoError || !packet.isMap())
        throw EDatabaseError(QStringLiteral("El proveedor \"%1\" no devolvió datos").arg(m_providerName));
    return packet.toMap();
}

namespace {

// Adapts TCborPacketReader to the interface CallInto feeds. The reader is a member, so its state
// lasts from one Read to the next.
class TPacketResultReader final : public IResultReader {
public:
    TPacketResultReader(TFieldDefs& defs, TRowStore& rows) : m_reader(defs, rows) {}
    qsizetype Read(const char* data, qsizetype size, bool& done) override { return m_reader.Read(data, size, done); }
    bool Null() const { return m_reader.Null(); }
private:
    TCborPacketReader m_reader;
};

} // namespace

// Failure is reported by exception; a normal return is true. Null() is asked only after CallInto,
// once the answer has been read.
bool TRemoteProvider::FetchRows(const QString& commandText, const TParams& params, TFieldDefs& defs, TRowStore& rows)
{
    SDCOMConnection& c = CheckedConnection();
    QCborArray args = GetRecordsArgs(m_providerName, commandText, ParamsMap(commandText, params));
    TPacketResultReader reader(defs, rows);
    c.AppServer().CallInto(QStringLiteral("AS_GetRecords"), args, reader);
    if (reader.Null())
        throw EDatabaseError(QStringLiteral("El proveedor \"%1\" no devolvió datos").arg(m_providerName));
    return true;
}

// Returns the result map unexamined, so whatever it reports about the update is for the caller to
// check.
QCborMap TRemoteProvider::Apply(const QString& commandText, const QCborArray& delta, int maxErrors)
{
    SDCOMConnection& c = CheckedConnection();
    QCborArray args = ArgsAt<QCborArray>(provider_args::ApplyUpdatesSize,
                                         {{provider_args::Provider, m_providerName},
                                          {provider_args::CommandText, commandText},
                                          {provider_args::Delta, delta},
                                          {provider_args::MaxErrors, maxErrors}});
    const QCborValue result = c.AppServer().CallCbor(QStringLiteral("AS_ApplyUpdates"), args);
    if (!result.isMap())
        throw EDatabaseError(QStringLiteral("El proveedor \"%1\" no informó el resultado de la actualización").arg(m_providerName));
    return result.toMap();
}
