/*
 * Carries remote calls to the application server over HTTP or HTTPS and turns transport failures
 * into messages for the user. MakeHttpTransport parses the address, refuses plain http to other
 * machines unless it is allowed, and builds the client. A call is encoded once, posted to /rpc,
 * perhaps sent a second time with the same id, and then decoded or turned into an exception. When
 * certificates are checked, OpenSSL runs a callback that records what failed, and the message code
 * reads that record after the send. One mutex covers the client and the record for the whole call.
 */
#include "Transport.h"
#include "Rpc.h"
#include "Exceptions.h"
#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <arpa/inet.h>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <mutex>
#include <time.h>

namespace {

bool IsIpv4Loopback(const QString& host)
{
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& p : parts) {
        bool ok = false;
        const int n = p.toInt(&ok);
        // The first-character test is needed because toInt accepts a sign, so "+127" would
        // otherwise pass as a number.
        if (!ok || p.isEmpty() || n < 0 || n > 255 || !p.at(0).isDigit())
            return false;
    }
    return parts.at(0).toInt() == 127;
}

// Allows the colon because bare IPv6 addresses come through here too. Characters such as '@', '?',
// '#' and spaces are refused, so they cannot end up in the URL built from the host.
bool ValidHostName(const QString& host)
{
    for (const QChar c : host) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('.')
              || c == QLatin1Char('_') || c == QLatin1Char(':')))
            return false;
    }
    return !host.isEmpty();
}

// What the last check of the server's certificate found, for the message.
struct TCertCheck {
    // Reset before each send and set by CheckChain. The subject, names and dates below are
    // refreshed just when a check fails, so they mean something only while this is not X509_V_OK.
    long error = X509_V_OK;
    int depth = 0;             // 0: the server's own certificate, else an authority
    QString subject;           // common name of the certificate at fault
    QStringList names;         // host names and addresses the server's certificate is for
    QDateTime notBefore, notAfter;
    QString host;              // the name the client asked for
    QString caFile;            // the configured authorities, empty for the system's
};

// Gives an invalid QDateTime for a missing or unreadable time, which Day prints as an unknown
// date. The null test matters because ASN1_TIME_to_tm takes null to mean the current time.
QDateTime AsnTime(const ASN1_TIME* t)
{
    struct tm parts {};
    if (!t || ASN1_TIME_to_tm(t, &parts) != 1)
        return {};
    // struct tm counts years from 1900 and months from 0, so tm_year 125 with tm_mon 0 is January
    // 2025.
    return QDateTime(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                     QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
}

QString CommonName(X509* cert)
{
    char buf[256] = {};
    // A negative result means the certificate has no common name. The copy is cut to fit the
    // buffer and stays zero-terminated.
    if (!cert || X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, buf, sizeof buf) < 0)
        return {};
    return QString::fromUtf8(buf);
}

// Collects the DNS names and IP addresses of the subject alternative name extension, and falls
// back to the common name when that yields nothing. The list serves the mismatch message; the
// matching itself is done by OpenSSL.
QStringList CertNames(X509* cert)
{
    QStringList names;
    if (!cert)
        return names;
    // The returned list is a decoded copy that belongs to this function, hence the
    // GENERAL_NAMES_free below. It is null when the extension is absent, which the loop condition
    // allows for.
    auto* gens = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; gens && i < sk_GENERAL_NAME_num(gens); ++i) {
        const GENERAL_NAME* g = sk_GENERAL_NAME_value(gens, i);
        if (g->type == GEN_DNS) {
            const ASN1_STRING* s = g->d.dNSName;
            names << QString::fromUtf8(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
        } else if (g->type == GEN_IPADD) {
            const ASN1_OCTET_STRING* s = g->d.iPAddress;
            char text[INET6_ADDRSTRLEN] = {};
            // Addresses are stored as raw bytes: 4 for IPv4, 16 for IPv6. Another length gives
            // family 0 and the entry is skipped.
            const int family = ASN1_STRING_length(s) == 4 ? AF_INET : ASN1_STRING_length(s) == 16 ? AF_INET6 : 0;
            if (family && inet_ntop(family, ASN1_STRING_get0_data(s), text, sizeof text))
                names << QString::fromLatin1(text);
        }
    }
    if (gens)
        GENERAL_NAMES_free(gens);
    if (names.isEmpty() && !CommonName(cert).isEmpty())
        names << CommonName(cert);
    return names;
}

// The chain check of the connection, as OpenSSL does it, keeping what failed.
int CheckChain(X509_STORE_CTX* ctx, void* arg)
{
    auto* check = static_cast<TCertCheck*>(arg);
    // Checks the host name or address as well as the chain, because SetUpCertificateCheck put the
    // expected one in the verify parameters. A wrong name therefore shows up here as a mismatch
    // error.
    const int ok = X509_verify_cert(ctx);
    check->error = ok == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx);
    if (ok != 1) {
        check->depth = X509_STORE_CTX_get_error_depth(ctx);
        X509* leaf = X509_STORE_CTX_get0_cert(ctx);
        // The certificate at fault may be an authority further up the chain. When OpenSSL names
        // none, the server's own certificate stands in, so the subject and dates still have a
        // source.
        X509* at = X509_STORE_CTX_get_current_cert(ctx);
        if (!at)
            at = leaf;
        check->subject = CommonName(at);
        check->notBefore = AsnTime(X509_get0_notBefore(at));
        check->notAfter = AsnTime(X509_get0_notAfter(at));
        // Taken from the server's certificate even when an authority failed, since the mismatch
        // message lists what the server's certificate covers.
        check->names = CertNames(leaf);
    }
    // The result goes back unchanged: recording the failure does not alter OpenSSL's decision to
    // accept or refuse the connection.
    return ok;
}

// Expects the address without brackets, as ParseServerAddress stores it: "::1" is a literal,
// "[::1]" is not.
bool IsIpLiteral(const QString& host)
{
    unsigned char buf[16];
    const QByteArray h = host.toLatin1();
    return inet_pton(AF_INET, h.constData(), buf) == 1 || inet_pton(AF_INET6, h.constData(), buf) == 1;
}

QString Day(const QDateTime& t)
{
    return t.isValid() ? t.toUTC().toString(QStringLiteral("dd/MM/yyyy HH:mm 'UTC'")) : QStringLiteral("(fecha desconocida)");
}

// Why the certificate was refused, in the user's words.
QString CertificateText(const TCertCheck& c)
{
    // Depth 0 is the server's own certificate; a higher depth is an authority, named when its
    // common name is known.
    const QString whose = c.depth == 0 || c.subject.isEmpty()
                              ? QStringLiteral("el certificado del servidor")
                              : QStringLiteral("el certificado de la autoridad «%1»").arg(c.subject);
    // The advice depends on where trust comes from: with a configured file the system's
    // authorities are not in use, so the text names that file instead of suggesting an
    // installation.
    const QString trust = c.caFile.isEmpty()
        ? QStringLiteral("instale la autoridad en este equipo (/usr/local/share/ca-certificates y "
                         "update-ca-certificates) o indique su archivo en ZULDAR_CA_FILE")
        : QStringLiteral("el archivo de autoridades configurado es %1").arg(c.caFile);
    switch (c.error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return QStringLiteral("%1 venció el %2; hay que renovarlo en el servidor (o corregir la fecha de este equipo)")
            .arg(whose, Day(c.notAfter));
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return QStringLiteral("%1 solo es válido desde el %2; revise la fecha de este equipo").arg(whose, Day(c.notBefore));
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return QStringLiteral("el certificado del servidor es para %1, no para %2; revise la dirección del servidor")
            .arg(c.names.isEmpty() ? QStringLiteral("otro nombre") : c.names.join(QStringLiteral(", ")), c.host);
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        return QStringLiteral("el certificado del servidor es autofirmado y no es de confianza; %1").arg(trust);
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return QStringLiteral("el certificado del servidor lo emitió una autoridad de certificación desconocida; %1")
            .arg(trust);
    case X509_V_ERR_CERT_REVOKED:
        return QStringLiteral("%1 fue revocado").arg(whose);
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_CERT_REJECTED:
        return QStringLiteral("%1 no es válido (firma incorrecta o rechazado)").arg(whose);
    default:
        return QStringLiteral("%1 no es de confianza (%2)")
            .arg(whose, QString::fromUtf8(X509_verify_cert_error_string(c.error)));
    }
}

// The check record matters only for SSLServerVerification; the other errors are described from the
// httplib code alone.
QString HttplibErrorText(httplib::Error error, const TCertCheck& check)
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
        return QStringLiteral("falló la conexión segura (TLS): el servidor no atiende HTTPS en esa dirección o "
                              "no aceptó la conexión");
    case httplib::Error::SSLLoadingCerts:
        return QStringLiteral("no se pudieron cargar los certificados de las autoridades de confianza");
    case httplib::Error::SSLServerVerification:
        if (check.error != X509_V_OK)
            return CertificateText(check);
        // The chain was good; the library's own name check said no.
        return QStringLiteral("el certificado del servidor no corresponde a %1").arg(check.host);
    case httplib::Error::Canceled:
        return QStringLiteral("la petición fue cancelada");
    default:
        return QStringLiteral("error de comunicación (%1)").arg(QString::fromStdString(httplib::to_string(error)));
    }
}

// The configured authorities: the option, else ZULDAR_CA_FILE; empty for the system's.
QString CaFile(const TTransportOptions& options)
{
    // Both sources are trimmed, so an option holding nothing but spaces counts as unset and the
    // environment variable is consulted.
    if (!options.caCertFile.trimmed().isEmpty())
        return options.caCertFile.trimmed();
    return qEnvironmentVariable("ZULDAR_CA_FILE").trimmed();
}

// Keeps one httplib client per server address and runs its calls one at a time. A streamed result
// goes to the request's reader while it arrives; other answers are decoded after the whole body is
// in.
class HttpTransport final : public ITransport {
public:
    // Prepares the client without connecting, so an unreachable server is noticed at the first
    // Call. Unusable certificate settings throw here. m_describe is set in the initializer list
    // because Fail needs it for the message.
    HttpTransport(const TServerAddress& address, const TTransportOptions& options)
        : m_address(address), m_describe(address.ToString()), m_readTimeoutMs(options.readTimeoutMs)
    {
        const std::string url = m_describe.toStdString();
        m_client = std::make_unique<httplib::Client>(url);
        if (!m_client->is_valid())
            throw Fail(QStringLiteral("no se pudo preparar el cliente HTTP"));
        // httplib takes seconds and microseconds apart: 2500 ms becomes 2 s and 500000 us.
        const auto secs = [](int ms) { return static_cast<time_t>(ms / 1000); };
        const auto usecs = [](int ms) { return static_cast<time_t>((ms % 1000) * 1000); };
        m_client->set_connection_timeout(secs(options.connectTimeoutMs), usecs(options.connectTimeoutMs));
        m_client->set_read_timeout(secs(options.readTimeoutMs), usecs(options.readTimeoutMs));
        m_client->set_write_timeout(secs(options.readTimeoutMs), usecs(options.readTimeoutMs));
        m_client->set_keep_alive(true);
        // Without it a request written in two parts waits on delayed ACKs (~40 ms a call).
        m_client->set_tcp_nodelay(true);
        // A redirect is not followed; it comes back with its 3xx status and Finish reports it as a
        // refusal.
        m_client->set_follow_location(false);
        if (address.scheme == QLatin1String("https")) {
            m_client->enable_server_certificate_verification(options.verifyCertificate);
            // With verification switched off the callback is not installed and no authorities file
            // is read, so a bad path in the options goes unnoticed.
            if (options.verifyCertificate)
                SetUpCertificateCheck(address.host, CaFile(options));
        }
    }

    // Every call carries an id; a request that fails before its answer
    // begins (the connection closed, reset or refused) goes once more with
    // the same id, so the server answers a write that did run from what it
    // kept instead of running it again.
    TRpcResponse Call(const TRpcRequest& original) override
    {
        TRpcRequest request = original;
        if (request.id.isEmpty())
            request.id = NewCallId();
        // Encoded once, outside the lock, so a second attempt sends the same bytes and the same
        // id.
        const std::string body = EncodeRequest(request).toStdString();
        // Held through both attempts and Finish, because m_client and m_check are shared by the
        // calls. Time spent waiting for the lock is not counted by the timer, which starts
        // afterwards.
        std::lock_guard<std::mutex> lock(m_mutex);
        QElapsedTimer timer;
        timer.start();
        for (int attempt = 0;; ++attempt) {
            TAttempt a = Send(request, body);
            // Once the headers have arrived nothing is resent, as the reader may already hold part
            // of the result. The elapsed test tells a dropped connection from a read that timed
            // out, since both can be reported as Read: with a 30000 ms timeout, a failure after
            // 200 ms is retried and one after 29500 ms is not. A timeout of 1000 ms or less rules
            // out a second attempt.
            if (a.res || a.answered || attempt > 0 || !Retryable(a.res.error())
                || timer.elapsed() + 1000 >= m_readTimeoutMs)
                return Finish(request, a);
        }
    }

    QString Describe() const override { return m_describe; }

private:
    // Outcome of one send. Call looks at res and answered to decide on a retry, and Finish turns
    // the rest into a response or an exception.
    struct TAttempt {
        httplib::Result res{nullptr, httplib::Error::Unknown};
        bool answered = false;   // the answer's status and headers arrived
        std::string refusal;     // the body of an answer other than 200
        // What the decoder or the reader threw while the body was arriving; Finish throws it
        // again.
        std::exception_ptr failure;
        // Set only when the request has a result reader, and it refers to that reader, which must
        // outlive the attempt.
        std::unique_ptr<TResponseStreamDecoder> decoder;
    };

    // Failures where the server got no request or sent no answer yet: the
    // connection refused, closed or reset (a kept-alive connection closed
    // while the request went out, an instance that stops).
    static bool Retryable(httplib::Error error)
    {
        return error == httplib::Error::Connection || error == httplib::Error::Read || error == httplib::Error::Write;
    }

    // One request on the wire. A streamed answer is decoded as it arrives,
    // its result straight into the request's reader.
    TAttempt Send(const TRpcRequest& request, const std::string& body)
    {
        TAttempt a;
        httplib::Request req;
        req.method = "POST";
        req.path = "/rpc";
        req.headers = {{"Accept", "application/cbor"}};
        req.body = body;
        req.set_header("Content-Type", "application/cbor");
        int status = 0;
        // Runs when the status and headers are in, before the body, so the content receiver below
        // already knows the status.
        req.response_handler = [&](const httplib::Response& r) {
            a.answered = true;
            status = r.status;
            return true;
        };
        // With a content receiver httplib hands over the body in pieces and does not fill
        // res->body, which is why the text of a refusal is gathered separately.
        if (request.resultReader) {
            a.decoder = std::make_unique<TResponseStreamDecoder>(*request.resultReader);
            req.content_receiver = [&](const char* data, size_t size, uint64_t, uint64_t) {
                if (status != 200) {
                    // Bounds what an error page can take up: a further piece is added only below
                    // 4096 bytes and is cut to 4096 itself, so at most 8191 are kept. The rest is
                    // read and dropped.
                    if (a.refusal.size() < 4096)
                        a.refusal.append(data, std::min<size_t>(size, 4096));
                    return true;
                }
                // The exception is held here instead of passing through httplib, so it reaches the
                // caller with its own type and message.
                try {
                    a.decoder->Feed(data, static_cast<qsizetype>(size));
                    return true;
                } catch (...) {
                    a.failure = std::current_exception();
                    return false;   // the connection is dropped
                }
            };
        }
        // Clears the finding of an earlier handshake; otherwise an old certificate error could be
        // reported for this send.
        m_check.error = X509_V_OK;
        a.res = m_client->send(req);
        return a;
    }

    TRpcResponse Finish(const TRpcRequest& request, TAttempt& a)
    {
        // Comes first: stopping the receiver also makes httplib report an error, and testing that
        // one first would hide the real cause.
        if (a.failure)
            std::rethrow_exception(a.failure);
        if (!a.res)
            throw Failed(a.res.error());
        // A status other than 200 is not decoded as a response. Its text is in refusal when the
        // answer was streamed and in res->body when it was not.
        if (a.res->status != 200)
            throw Refused(a.res->status, a.decoder ? a.refusal : a.res->body);
        if (a.decoder)
            return a.decoder->Finish();
        // When the request accepts an encoded result, the result stays as CBOR bytes instead of
        // being turned into a value.
        return DecodeResponse(QByteArray::fromStdString(a.res->body), request.acceptEncodedResult);
    }


    // OpenSSL checks the chain and the host name (RFC 6125 rules, no partial
    // wildcards) and the connection keeps what failed for the message.
    void SetUpCertificateCheck(const QString& host, const QString& caFile)
    {
        m_check.host = host;
        m_check.caFile = caFile;
        if (!caFile.isEmpty()) {
            if (!QFileInfo(caFile).isReadable())
                throw Fail(QStringLiteral("no se puede leer el archivo de autoridades de certificación %1").arg(caFile));
            // Tries the file in a throwaway store, so one without a usable certificate fails at
            // construction with a message that names it, not later as a failed handshake.
            X509_STORE* probe = X509_STORE_new();
            // The object count guards against a load that reports success but leaves the store
            // empty. It is read before the store is freed.
            const bool loaded = probe && X509_STORE_load_file(probe, QFile::encodeName(caFile).constData()) == 1
                                && sk_X509_OBJECT_num(X509_STORE_get0_objects(probe)) > 0;
            if (probe)
                X509_STORE_free(probe);
            if (!loaded)
                throw Fail(QStringLiteral("el archivo de autoridades de certificación %1 no tiene certificados "
                                          "válidos (PEM)").arg(caFile));
            // Only these authorities then, not the system's.
            m_client->set_ca_cert_path(QFile::encodeName(caFile).toStdString());
        }
        SSL_CTX* ctx = m_client->ssl_context();
        if (!ctx)
            throw Fail(QStringLiteral("no se pudo preparar la conexión segura (TLS)"));
        // The parameters still belong to the context. Connections made from it inherit them, so
        // this has to be done before the first call.
        X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
        const QByteArray name = host.toUtf8();
        // An address must match an IP entry of the certificate and a name its DNS entries, so each
        // has its own setter. Setting the flags returns nothing; the comma operator lets the
        // second branch yield the result of set1_host.
        const bool set = IsIpLiteral(host)
            ? X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) == 1
            : (X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS),
               X509_VERIFY_PARAM_set1_host(param, name.constData(), static_cast<size_t>(name.size())) == 1);
        if (!set)
            throw Fail(QStringLiteral("no se pudo preparar la comprobación del nombre del servidor"));
        // Replaces OpenSSL's default check with CheckChain, which calls it and notes the outcome.
        // The context keeps the address of m_check, so the record must not move or go away before
        // the client.
        SSL_CTX_set_cert_verify_callback(ctx, CheckChain, &m_check);
    }

    // Reads m_check, so it belongs inside the call that made the attempt, while m_mutex is held.
    Exception Failed(httplib::Error err) const
    {
        return Fail(HttplibErrorText(err, m_check));
    }

    Exception Refused(int status, const std::string& body) const
    {
        // At most the first 300 bytes of the body reach the message, enough for a short reason
        // without showing a whole page.
        QString text = QString::fromUtf8(body.data(), static_cast<int>(qMin<size_t>(body.size(), 300))).trimmed();
        if (status == 413)
            text = QStringLiteral("la petición excede el tamaño máximo que acepta el servidor");
        return Exception(QStringLiteral("El servidor de aplicaciones %1 respondió HTTP %2%3")
                             .arg(m_describe).arg(status)
                             .arg(text.isEmpty() ? QString() : QStringLiteral(": ") + text));
    }

    // Builds the exception and leaves the throw to the caller, so it can be used wherever
    // m_describe is already set.
    Exception Fail(const QString& reason) const
    {
        return Exception(QStringLiteral("No se pudo conectar con el servidor de aplicaciones %1: %2").arg(m_describe, reason));
    }

    TServerAddress m_address;
    QString m_describe;
    qint64 m_readTimeoutMs;
    std::mutex m_mutex;
    TCertCheck m_check;   // written during a call's handshake, under m_mutex
    // Declared after m_check so that it is destroyed first: its TLS context points at that record.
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
        // For "[::1]:9000" the bracket closes at index 4, so the host is the three characters
        // "::1" and the port text is "9000". Anything but a colon after the bracket is refused.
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
    // Null means no port was written. A trailing colon, as in "srv:", leaves the text empty but
    // not null; toInt then fails, and the range and first-character tests are skipped.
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
    // Without a scheme the address decides: "localhost" gets http, "srv" gets https.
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
