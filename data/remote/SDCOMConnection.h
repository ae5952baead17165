#pragma once
// The one server connection of a form and its server object.
//
// Routing: a connection with its own identity (ObjectGUID or ObjectProgID
// set) talks to the local bridge object; otherwise it talks HTTP(S) straight
// to ComputerName ("host", "host:port" or a URL; the local machine when
// empty). The bridge answers Set_Appserver(protocol, server) itself and
// forwards every other call to the server it names: protocol "LOCAL" runs
// the in-process server on the SQLite file `server`; "HTTPS" forces https;
// "HTTP" means http unless the address says otherwise; any other word takes
// the address as given (https unless loopback).
#include "Transport.h"
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class SDCOMConnection;

// The server object: calls by method name with every argument by reference.
class TAppServer {
public:
    explicit TAppServer(SDCOMConnection& connection) : m_connection(connection) {}
    // The arguments come back as the server left them (out ones filled);
    // arrays travel as QVariantList. A refused call raises Exception with the
    // server's message (EDatabaseError for database failures).
    QVariant Call(const QString& name, QVariantList& args);
    QVariant Call(const QString& name);
    // The same on CBOR values, for callers that keep the wire types (packets).
    QCborValue CallCbor(const QString& name, QCborArray& args);
    // The same with the result as its CBOR bytes, as the server wrote them
    // (taken through CallInto).
    QByteArray CallEncoded(const QString& name, QCborArray& args);
    // The same with the result handed to a reader, as it arrives where the
    // transport streams (a large packet read into rows without keeping it).
    void CallInto(const QString& name, QCborArray& args, IResultReader& reader);
private:
    SDCOMConnection& m_connection;
};

class SDCOMConnection : public QObject {
    Q_OBJECT
public:
    explicit SDCOMConnection(QObject* parent = nullptr);
    ~SDCOMConnection() override;

    // Changing where the connection goes closes it first.
    const QString& ComputerName() const { return m_computerName; }
    void SetComputerName(const QString& v);
    const QString& ServerGUID() const { return m_serverGUID; }
    void SetServerGUID(const QString& v);
    const QString& ServerName() const { return m_serverName; }   // ProgID
    void SetServerName(const QString& v);
    const QString& ObjectGUID() const { return m_objectGUID; }
    void SetObjectGUID(const QString& v);
    const QString& ObjectProgID() const { return m_objectProgID; }
    void SetObjectProgID(const QString& v);
    const QString& Token() const { return m_token; }             // public key token text
    void SetToken(const QString& v) { m_token = v; }
    // Sent as "session" in every call.
    const QString& SessionToken() const { return m_sessionToken; }
    void SetSessionToken(const QString& v) { m_sessionToken = v; }

    const TTransportOptions& TransportOptions() const { return m_options; }
    void SetTransportOptions(const TTransportOptions& o);

    bool Connected() const { return m_connected; }
    void SetConnected(bool on);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }
    // True when calls go through the local bridge object.
    bool UsesBridge() const;
    // Where calls go: "https://host:8213", "local:/path/db.sqlite"; empty
    // before the bridge has been told.
    QString Describe() const;

    // Connects on first use, as the platform's server property does.
    TAppServer& AppServer();

    // Generic server call: name(params, out result, out message), giving the
    // server's integer result.
    int ExecRemoteFunction(const QString& name, const QVariant& params, QVariant& result, QString& message);

    std::function<void(SDCOMConnection*)> BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

signals:
    void ConnectedChanged(bool connected);

private:
    friend class TAppServer;
    TRpcResponse Send(const QString& name, const QCborArray& args, bool acceptEncoded = false, IResultReader* reader = nullptr);
    TRpcResponse SetAppserver(const QCborArray& args);
    void Reroute(QString& field, const QString& value);

    QString m_computerName, m_serverGUID, m_serverName, m_objectGUID, m_objectProgID, m_token, m_sessionToken;
    TTransportOptions m_options;
    bool m_connected = false;
    std::unique_ptr<ITransport> m_transport;   // direct, or the bridge's target once told
    TAppServer m_appServer;
};

// Raises the exception a refused call stands for.
[[noreturn]] void RaiseRpcError(const TRpcError& error);
