#pragma once
// A named provider of the application server, reached over a connection:
// AS_GetRecords [provider, commandText, {param: value}] gives a packet;
// AS_ApplyUpdates [provider, commandText, delta, maxErrors] gives
// {"applied": n, "errors": [...]}.
#include "ClientDataSet.h"
#include <functional>

class SDCOMConnection;

class TRemoteProvider : public IDataProvider {
public:
    TRemoteProvider() = default;
    TRemoteProvider(SDCOMConnection* connection, QString providerName)
        : m_connection(connection), m_providerName(std::move(providerName)) {}

    SDCOMConnection* Connection() const { return m_connection; }
    void SetConnection(SDCOMConnection* c) { m_connection = c; }
    const QString& ProviderName() const { return m_providerName; }
    void SetProviderName(const QString& n) { m_providerName = n; }

    // Every fetch is one streamed call: the rows are read as the answer
    // arrives (FetchRows); the packet as a value (Fetch) is read from the
    // same bytes.
    QCborMap Fetch(const QString& commandText, const TParams& params) override;
    bool FetchRows(const QString& commandText, const TParams& params, TFieldDefs& defs, TRowStore& rows) override;
    QCborMap Apply(const QString& commandText, const QCborArray& delta, int maxErrors) override;

    // The parameters sent with a statement: those it names (all of them when
    // the statement is empty and the provider uses its own), by name.
    static QCborMap ParamsMap(const QString& commandText, const TParams& params);

private:
    SDCOMConnection& CheckedConnection() const;
    SDCOMConnection* m_connection = nullptr;
    QString m_providerName;
};
