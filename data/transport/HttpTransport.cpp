#include "Transport.h"
#include "NetCommon.h"
#include "Exceptions.h"
#include <httplib.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <QFileInfo>
#include <QStringList>
#include <mutex>

namespace {

bool IsIpv4Loopback(const QString& host)
{
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& p : parts) {
        bool ok = false;
        const int n = p.toInt(&ok);
        if (!ok || p.isEmpty() || n < 0 || n > 255 || !p.at(0).isDigit())
            return false;
    }
    return parts.at(0).toInt() == 127;
}

bool ValidHostName(const QString& host)
{
    for (const QChar c : host) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('.')
              || c == QLatin1Char('_') || c == QLatin1Char(':')))
            return false;
    }
    return !host.isEmpty();
}

QString HttplibErrorText(httplib::Error error, long verifyResult)
{
    switch (error) {
    case httplib::Error::Connection:
        return QStringLiteral("no se pudo establecer la conexión");
    case httplib::Error::ConnectionTimeout:
        return QStringLiteral("se agotó el tiempo de espera de la conexión");
    case httplib::Error::BindIPAddress:
        return QStringLiteral("no se pudo usar la dirección local");
    case httplib::Error::Read:
        return QStringLiteral("no se recibió respuesta (conexión cerrada o tiempo de espera agotado)");
    case httplib::Error::Write:
        return QStringLiteral("no se pudo enviar la petición");
    case httplib::Error::SSLConnection:
        return QStringLiteral("falló la conexión segura (TLS)");
    case httplib::Error::SSLLoadingCerts:
        return QStringLiteral("no se pudieron cargar los certificados de confianza");
    case httplib::Error::SSLServerVerification: {
        QString text = QStringLiteral("el certificado del servidor no es de confianza");
        if (verifyResult != X509_V_OK)
            text += QStringLiteral(" (%1)").arg(QString::fromUtf8(X509_verify_cert_error_string(verifyResult)));
        return text;
    }
    case httplib::Error::Canceled:
        return QStringLiteral("la petición fue cancelada");
    default:
        return QStringLiteral("error de comunicación (%1)").arg(QString::fromStdString(httplib::to_string(error)));
    }
}

class HttpTransport final : public ITransport {
public:
    HttpTransport(const TServerAddress& address, const TTransportOptions& options)
        : m_address(address), m_describe(address.ToString())
    {
        const std::string url = m_describe.toStdString();
        m_client = std::make_unique<httplib::Client>(url);
        if (!m_client->is_valid())
            throw Fail(QStringLiteral("no se pudo preparar el cliente HTTP"));
        const auto secs = [](int ms) { return static_cast<time_t>(ms / 1000); };
        const auto usecs = [](int ms) { return static_cast<time_t>((ms % 1000) * 1000); };
        m_client->set_connection_timeout(secs(options.connectTimeoutMs), usecs(options.connectTimeoutMs));
        m_client->set_read_timeout(secs(options.readTimeoutMs), usecs(options.readTimeoutMs));
        m_client->set_write_timeout(secs(options.readTimeoutMs), usecs(options.readTimeoutMs));
        m_client->set_keep_alive(true);
        // Without it a request written in two parts waits on delayed ACKs (~40 ms a call).
        m_client->set_tcp_nodelay(true);
        m_client->set_follow_location(false);
        if (address.scheme == QLatin1String("https")) {
            m_client->enable_server_certificate_verification(options.verifyCertificate);
            if (!options.caCertFile.isEmpty()) {
                if (!QFileInfo(options.caCertFile).isReadable())
                    throw Fail(QStringLiteral("no se puede leer el archivo de autoridades de certificación %1")
                                   .arg(options.caCertFile));
                // The system's authorities are added on top when the
                // connection loads its certificates.
                X509_STORE* store = X509_STORE_new();
                if (!store || X509_STORE_load_file(store, QFile::encodeName(options.caCertFile).constData()) != 1) {
                    if (store)
                        X509_STORE_free(store);
                    throw Fail(QStringLiteral("el archivo de autoridades de certificación %1 no es válido")
                                   .arg(options.caCertFile));
                }
                m_client->set_ca_cert_store(store);   // the client owns it now
            }
        }
    }

    TRpcResponse Call(const TRpcRequest& request) override
    {
        if (request.resultReader)
            return CallStreamed(request);
        const std::string body = EncodeRequest(request).toStdString();
        std::lock_guard<std::mutex> lock(m_mutex);
        httplib::Headers headers{{"Accept", "application/cbor"}};
        httplib::Result res = m_client->Post("/rpc", headers, body, "application/cbor");
        if (!res)
            throw Failed(res.error());
        if (res->status != 200)
            throw Refused(res->status, res->body);
        return DecodeResponse(QByteArray::fromStdString(res->body), request.acceptEncodedResult);
    }

    // The answer's body is decoded as it arrives, its result straight into
    // the request's reader.
    TRpcResponse CallStreamed(const TRpcRequest& request)
    {
        httplib::Request req;
        req.method = "POST";
        req.path = "/rpc";
        req.headers = {{"Accept", "application/cbor"}};
        req.body = EncodeRequest(request).toStdString();
        req.set_header("Content-Type", "application/cbor");
        TResponseStreamDecoder decoder(*request.resultReader);
        int status = 0;
        std::string refusal;
        std::exception_ptr failure;
        req.response_handler = [&](const httplib::Response& r) {
            status = r.status;
            return true;
        };
        req.content_receiver = [&](const char* data, size_t size, uint64_t, uint64_t) {
            if (status != 200) {
                if (refusal.size() < 4096)
                    refusal.append(data, std::min<size_t>(size, 4096));
                return true;
            }
            try {
                decoder.Feed(data, static_cast<qsizetype>(size));
                return true;
            } catch (...) {
                failure = std::current_exception();
                return false;   // the connection is dropped
            }
        };
        std::lock_guard<std::mutex> lock(m_mutex);
        httplib::Result res = m_client->send(req);
        if (failure)
            std::rethrow_exception(failure);
        if (!res)
            throw Failed(res.error());
        if (res->status != 200)
            throw Refused(res->status, refusal);
        return decoder.Finish();
    }

    QString Describe() const override { return m_describe; }

private:
    Exception Failed(httplib::Error err) const
    {
        const long verify = err == httplib::Error::SSLServerVerification ? m_client->get_openssl_verify_result() : X509_V_OK;
        return Fail(HttplibErrorText(err, verify));
    }

    Exception Refused(int status, const std::string& body) const
    {
        QString text = QString::fromUtf8(body.data(), static_cast<int>(qMin<size_t>(body.size(), 300))).trimmed();
        if (status == 413)
            text = QStringLiteral("la petición excede el tamaño máximo que acepta el servidor");
        return Exception(QStringLiteral("El servidor de aplicaciones %1 respondió HTTP %2%3")
                             .arg(m_describe).arg(status)
                             .arg(text.isEmpty() ? QString() : QStringLiteral(": ") + text));
    }

    Exception Fail(const QString& reason) const
    {
        return Exception(QStringLiteral("No se pudo conectar con el servidor de aplicaciones %1: %2").arg(m_describe, reason));
    }

    TServerAddress m_address;
    QString m_describe;
    std::mutex m_mutex;
    std::unique_ptr<httplib::Client> m_client;
};

} // namespace

QString TServerAddress::ToString() const
{
    const QString h = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1://%2:%3").arg(scheme, h).arg(port);
}

bool IsLoopbackHost(const QString& hostIn)
{
    QString host = hostIn.trimmed().toLower();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    if (host == QLatin1String("localhost") || host == QLatin1String("localhost."))
        return true;
    if (host == QLatin1String("::1") || host == QLatin1String("0:0:0:0:0:0:0:1"))
        return true;
    if (host.startsWith(QLatin1String("::ffff:")))
        return IsIpv4Loopback(host.mid(7));
    return IsIpv4Loopback(host);
}

bool ParseServerAddress(const QString& address, TServerAddress& out, QString& reason)
{
    QString rest = address.trimmed();
    if (rest.isEmpty()) {
        reason = QStringLiteral("no se indicó la dirección del servidor");
        return false;
    }
    QString scheme;
    const int sep = rest.indexOf(QLatin1String("://"));
    if (sep >= 0) {
        scheme = rest.left(sep).toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
            reason = QStringLiteral("el esquema \"%1\" no es http ni https").arg(rest.left(sep));
            return false;
        }
        rest = rest.mid(sep + 3);
    }
    // Any path is ignored: calls always go to /rpc.
    const int slash = rest.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        rest.truncate(slash);
    QString host;
    QString portText;
    if (rest.startsWith(QLatin1Char('['))) {
        const int close = rest.indexOf(QLatin1Char(']'));
        if (close < 0) {
            reason = QStringLiteral("dirección IPv6 sin cerrar en \"%1\"").arg(address);
            return false;
        }
        host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(QLatin1Char(':'))) {
                reason = QStringLiteral("dirección no válida: \"%1\"").arg(address);
                return false;
            }
            portText = after.mid(1);
        }
    } else if (rest.count(QLatin1Char(':')) > 1) {
        host = rest;   // bare IPv6, no port
    } else {
        const int colon = rest.indexOf(QLatin1Char(':'));
        host = colon >= 0 ? rest.left(colon) : rest;
        if (colon >= 0)
            portText = rest.mid(colon + 1);
    }
    if (!ValidHostName(host)) {
        reason = QStringLiteral("nombre de servidor no válido en \"%1\"").arg(address);
        return false;
    }
    int port = DefaultServerPort;
    if (!portText.isNull()) {
        bool ok = false;
        port = portText.toInt(&ok);
        if (!ok || port < 1 || port > 65535 || !portText.at(0).isDigit()) {
            reason = QStringLiteral("puerto no válido en \"%1\"").arg(address);
            return false;
        }
    }
    out.host = host;
    out.port = port;
    out.scheme = !scheme.isEmpty() ? scheme
                 : IsLoopbackHost(host) ? QStringLiteral("http") : QStringLiteral("https");
    return true;
}

std::unique_ptr<ITransport> MakeHttpTransport(const QString& address, const TTransportOptions& options)
{
    IgnoreSigPipe();
    TServerAddress parsed;
    QString reason;
    if (!ParseServerAddress(address, parsed, reason))
        throw Exception(QStringLiteral("No se pudo conectar con el servidor de aplicaciones %1: %2").arg(address.trimmed(), reason));
    if (parsed.scheme == QLatin1String("http") && !IsLoopbackHost(parsed.host) && !options.allowPlainHttp)
        throw Exception(QStringLiteral("No se pudo conectar con el servidor de aplicaciones %1: la conexión sin cifrar "
                                       "(http) solo se permite con el propio equipo; use https")
                            .arg(parsed.ToString()));
    return std::make_unique<HttpTransport>(parsed, options);
}
