/*
 * Carries calls by name to an application server and turns refused answers into exceptions.
 * TAppServer offers the same call on variants, CBOR values, raw bytes or a reader, and each form
 * goes through SDCOMConnection::Send, which opens the connection if needed. Send uses the current
 * transport: a direct connection makes it on opening, while a bridged one has none until
 * Set_Appserver names the server. Closing drops the transport, so a bridged connection must be
 * told its server again after each opening.
 */
#include "SDCOMConnection.h"
#include "ServerCalls.h"
#include "RpcVariant.h"
#include "Exceptions.h"
#include <QCborArray>

namespace {

const QString kSetAppserver = QStringLiteral("Set_Appserver");

// The bridge's address rules for a protocol word.
std::unique_ptr<ITransport> BridgeTarget(const QString& protocolIn, const QString& server, const TTransportOptions& options)
{
    const QString protocol = protocolIn.trimmed().toUpper();
    if (protocol == QLatin1String("LOCAL"))
        return MakeLocalTransport(server);
    const bool hasScheme = server.contains(QLatin1String("://"));
    if (protocol == QLatin1String("HTTPS")) {
        TServerAddress a;
        QString reason;
        if (ParseServerAddress(server, a, reason)) {
            a.scheme = QStringLiteral("https");
            return MakeHttpTransport(a.ToString(), options);
        }
        return MakeHttpTransport(server, options);   // raises with the reason
    }
    if (protocol == QLatin1String("HTTP") && !hasScheme)
        return MakeHttpTransport(QStringLiteral("http://") + server.trimmed(), options);
    return MakeHttpTransport(server, options);
}

} // namespace

void RaiseRpcError(const TRpcError& error)
{
    const QString message = error.message.isEmpty()
                                ? QStringLiteral("El servidor de aplicaciones rechazó la llamada (%1)").arg(error.code)
                                : error.message;
    // These three codes become database errors; any other refusal, such as one for missing rights,
    // stays a plain Exception.
    if (error.code == QLatin1String("database") || error.code == QLatin1String("conflict")
        || error.code == QLatin1String("key"))
        throw EDatabaseError(message);
    throw Exception(message);
}

// --- TAppServer

QCborValue TAppServer::CallCbor(const QString& name, QCborArray& args)
{
    const TRpcResponse r = m_connection.Send(name, args);
    // Done before raising, so the caller also has the arguments a refusal sent back. A refusal
    // without arguments leaves the caller's own in place, while a success replaces them even with
    // an empty list.
    if (r.Ok() || !r.args.isEmpty())
        args = r.args;
    if (!r.Ok())
        RaiseRpcError(*r.error);
    return r.ResultValue();   // a packet comes as its bytes
}

QByteArray TAppServer::CallEncoded(const QString& name, QCborArray& args)
{
    TEncodedItemReader reader;
    CallInto(name, args, reader);
    return reader.Take();
}

void TAppServer::CallInto(const QString& name, QCborArray& args, IResultReader& reader)
{
    TRpcResponse r = m_connection.Send(name, args, true, &reader);
    if (r.Ok() || !r.args.isEmpty())
        args = r.args;
    if (!r.Ok())
        RaiseRpcError(*r.error);
    // A transport that did not stream leaves the result in the response, so it is read here and
    // the reader gets it either way.
    if (!r.resultRead)
        ReadResultInto(r, reader);
}

QVariant TAppServer::Call(const QString& name, QVariantList& args)
{
    QCborArray wire = VariantListToCbor(args);
    const TRpcResponse r = m_connection.Send(name, wire);
    if (r.Ok() || !r.args.isEmpty())
        args = CborToVariantList(r.args);
    if (!r.Ok())
        RaiseRpcError(*r.error);
    return CborToVariant(r.result);
}

QVariant TAppServer::Call(const QString& name)
{
    QVariantList none;
    return Call(name, none);
}

// --- SDCOMConnection

SDCOMConnection::SDCOMConnection(QObject* parent) : QObject(parent), m_appServer(*this) {}

SDCOMConnection::~SDCOMConnection() = default;

void SDCOMConnection::Reroute(QString& field, const QString& value)
{
    if (field == value)
        return;
    // Closing comes before the assignment, so the disconnect handlers still see the old value.
    if (m_connected)
        Close();
    field = value;
}

void SDCOMConnection::SetComputerName(const QString& v) { Reroute(m_computerName, v); }
void SDCOMConnection::SetServerGUID(const QString& v) { Reroute(m_serverGUID, v); }
void SDCOMConnection::SetServerName(const QString& v) { Reroute(m_serverName, v); }
void SDCOMConnection::SetObjectGUID(const QString& v) { Reroute(m_objectGUID, v); }
void SDCOMConnection::SetObjectProgID(const QString& v) { Reroute(m_objectProgID, v); }

void SDCOMConnection::SetTransportOptions(const TTransportOptions& o)
{
    // The options are used only when a transport is made, so an open connection has to be made
    // anew to take them up.
    if (m_connected)
        Close();
    m_options = o;
}

bool SDCOMConnection::UsesBridge() const
{
    return !m_objectGUID.trimmed().isEmpty() || !m_objectProgID.trimmed().isEmpty();
}

QString SDCOMConnection::Describe() const
{
    return m_transport ? m_transport->Describe() : QString();
}

void SDCOMConnection::SetConnected(bool on)
{
    if (on == m_connected)
        return;
    if (on) {
        // Runs before the route is chosen, so the handler can still set the computer name or the
        // object identity.
        if (BeforeConnect)
            BeforeConnect(this);
        if (!UsesBridge()) {
            const QString host = m_computerName.trimmed().isEmpty() ? QStringLiteral("localhost") : m_computerName;
            // If this throws, the connection stays closed and neither AfterConnect nor the signal
            // follows.
            m_transport = MakeHttpTransport(host, m_options);
        }
        // Set before AfterConnect, so a handler that makes a call, such as Set_Appserver, does not
        // open the connection a second time.
        m_connected = true;
        if (AfterConnect)
            AfterConnect(this);
    } else {
        // The transport still exists here, so the handler can make a last call.
        if (BeforeDisconnect)
            BeforeDisconnect(this);
        // A new bridge object knows no server until it is told again.
        m_transport.reset();
        m_connected = false;
        if (AfterDisconnect)
            AfterDisconnect(this);
    }
    emit ConnectedChanged(m_connected);
}

TAppServer& SDCOMConnection::AppServer()
{
    if (!m_connected)
        Open();
    return m_appServer;
}

TRpcResponse SDCOMConnection::SetAppserver(const QCborArray& args)
{
    if (args.size() < set_appserver::Size || !args.at(set_appserver::Protocol).isString() ||
        !args.at(set_appserver::Server).isString())
        throw Exception(QStringLiteral("Set_Appserver necesita el protocolo y la dirección del servidor"));
    // A target that cannot be made throws before the assignment, so the earlier one stays in use.
    m_transport = BridgeTarget(args.at(set_appserver::Protocol).toString(), args.at(set_appserver::Server).toString(), m_options);
    TRpcResponse r;
    // Answers as a server would: result 0 and the arguments unchanged.
    r.result = 0;
    r.args = args;
    return r;
}

TRpcResponse SDCOMConnection::Send(const QString& name, const QCborArray& args, bool acceptEncoded, IResultReader* reader)
{
    if (!m_connected)
        Open();
    // Method names of the server object are not case-sensitive.
    if (UsesBridge() && name.compare(kSetAppserver, Qt::CaseInsensitive) == 0)
        return SetAppserver(args);
    if (!m_transport)
        throw Exception(QStringLiteral("El servidor puente no sabe a qué servidor de aplicaciones conectarse: "
                                       "falta la llamada a Set_Appserver"));
    TRpcRequest request;
    request.call = name;
    request.session = m_sessionToken;
    request.args = args;
    request.acceptEncodedResult = acceptEncoded;
    request.resultReader = reader;
    return m_transport->Call(request);
}

int SDCOMConnection::ExecRemoteFunction(const QString& name, const QVariant& params, QVariant& result, QString& message)
{
    QVariantList args = ArgsAt<QVariantList>(call_args::Size, {{call_args::Request, params}, {call_args::Message, QString()}});
    const QVariant answer = AppServer().Call(name, args);
    // The answer may hold fewer arguments than were sent; an out value without a place in it keeps
    // what the caller had.
    if (args.size() > call_args::Answer)
        result = args.at(call_args::Answer);
    if (args.size() > call_args::Message)
        message = args.at(call_args::Message).toString();
    return answer.toInt();
}
