#include "MenuSession.h"
#include "ServerCalls.h"
#include "ScopeGuard.h"
#include "Exceptions.h"
#include <QCborMap>

namespace {
bool HasScheme(const QString& address) { return address.contains(QLatin1String("://")); }
} // namespace

TMenuSession::~TMenuSession() { LogOut(); }

QStringList TMenuSession::ProtocolWords() {
    return {QStringLiteral("HTTP"), QStringLiteral("HTTPS"), QStringLiteral("DCOM"), QStringLiteral("LOCAL")};
}

std::unique_ptr<ITransport> TMenuSession::MakeTransport(const QString& protocol, const QString& server) {
    const QString word = protocol.trimmed().toUpper();
    if (word == QLatin1String("LOCAL")) return MakeLocalTransport(server);
    if (word == QLatin1String("HTTP") && !HasScheme(server)) return MakeHttpTransport(QStringLiteral("http://") + server);
    if (word == QLatin1String("HTTPS") && !HasScheme(server)) return MakeHttpTransport(QStringLiteral("https://") + server);
    return MakeHttpTransport(server);
}

TRpcResponse TMenuSession::Call(const QString& name, QCborArray args) {
    if (!m_transport) throw Exception(QStringLiteral("No hay una sesión abierta con el servidor."));
    TRpcRequest request;
    request.call = name;
    // Empty during IniciarSesion, because LogIn has logged out before and the token does not exist
    // yet.
    request.session = m_token;
    request.args = std::move(args);
    TRpcResponse response = m_transport->Call(request);
    if (!response.Ok()) {
        QString message = response.error->message.trimmed();
        // Callers show this text to the user, so a blank server message is replaced by one naming
        // the call.
        if (message.isEmpty()) message = QStringLiteral("El servidor rechazó la llamada %1.").arg(name);
        throw Exception(message);
    }
    return response;
}

void TMenuSession::LogIn(const QString& protocol, const QString& server, const QString& user, const QString& password) {
    const QString word = protocol.trimmed().toUpper();
    const QString address = server.trimmed();
    const QString name = user.trimmed();
    if (word.isEmpty()) throw Exception(QStringLiteral("Seleccione el protocolo de conexión."));
    if (address.isEmpty())
        throw Exception(word == QLatin1String("LOCAL") ? QStringLiteral("Digite el archivo de la base de datos local.")
                                                       : QStringLiteral("Digite la dirección del servidor."));
    if (name.isEmpty()) throw Exception(QStringLiteral("Digite el usuario."));
    if (password.isEmpty()) throw Exception(QStringLiteral("Digite la contraseña."));

    LogOut();
    m_transport = MakeTransport(word, address);
    TRpcResponse response;
    {
        auto olvidar = OnFailure([this] { m_transport.reset(); });
        response = Call(QStringLiteral("IniciarSesion"), LoginArgs<QCborArray>(name, password));
    }
    const QString token = response.result.toString();
    if (token.isEmpty()) {
        m_transport.reset();
        throw Exception(QStringLiteral("El servidor no entregó una sesión válida."));
    }
    m_token = token;
    m_protocol = word;
    m_server = address;
    m_user = name;
}

QVector<TProgramEntry> TMenuSession::Programs() {
    const TRpcResponse response = Call(QStringLiteral("ProgramasUsuario"), {});
    QVector<TProgramEntry> programs;
    const QCborArray list = response.result.toArray();
    // A result that is not an array gives no programs, and an element that is not a map gives an
    // empty code and is skipped. An empty library name passes here and is refused by
    // TModuleHost::Load.
    for (const QCborValue& v : list) {
        const QCborMap m = v.toMap();
        TProgramEntry p;
        p.programa = m.value(QStringLiteral("programa")).toString().trimmed();
        p.nombre = m.value(QStringLiteral("nombre")).toString().trimmed();
        p.biblioteca = m.value(QStringLiteral("biblioteca")).toString().trimmed();
        p.tipoUsua = m.value(QStringLiteral("tipoUsua")).toString().trimmed();
        if (p.programa.isEmpty()) continue;
        if (p.nombre.isEmpty()) p.nombre = p.programa;
        programs.push_back(p);
    }
    return programs;
}

void TMenuSession::LogOut() {
    // Must come before the resets, as Call needs both transport and token. A second LogOut finds
    // neither and does nothing.
    if (m_transport && !m_token.isEmpty()) {
        try {
            Call(QStringLiteral("CerrarSesion"), {});
        } catch (...) {
            // The session expires on the server anyway.
        }
    }
    m_transport.reset();
    m_token.clear();
}
