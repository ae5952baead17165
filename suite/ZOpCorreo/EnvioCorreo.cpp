/*
 * Turns a message into mail, either by talking SMTP through libcurl or by starting the desktop's
 * xdg-email program. The settings come from an ini file that is read anew on each call of Leer(),
 * and an empty server name there means no SMTP. Address lists typed by the user are parsed in one
 * place, Contactos(), which feeds both the envelope and the visible headers, so a bad address
 * stops the sending before any connection. Failures leave as exceptions with Spanish texts, and a
 * cancelled sending leaves as EAbort.
 */
#include "EnvioCorreo.h"
#include "Exceptions.h"
#include "IniFile.h"
#include "Paths.h"
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>
#include <QVector>
#include <curl/curl.h>
#include <memory>

namespace {

// The reasons appended to this start in lower case and end with a period, so the two read as one
// sentence.
const QString kSinEnvio = QStringLiteral("No fue posible enviar el correo: ");

// Header texts never carry line breaks (no header injection).
QString UnaLinea(const QString& s) {
    QString t = s;
    // A whole run of breaks and tabs becomes one space: "a\r\n\tb" gives "a b".
    t.replace(QRegularExpression(QStringLiteral("[\\r\\n\\t]+")), QStringLiteral(" "));
    return t.trimmed();
}

// RFC 2047 encoded word for texts that are not plain ASCII.
QByteArray Encabezado(const QString& s) {
    const QString t = UnaLinea(s);
    bool ascii = true;
    // Control characters also count as not plain, so a text that holds one goes out encoded.
    for (QChar c : t) ascii = ascii && c.unicode() >= 0x20 && c.unicode() < 0x7f;
    if (ascii) return t.toLatin1();
    // Encoded words are at most 75 characters: cut the text in pieces of
    // whole characters.
    QByteArray out;
    QString pieza;
    auto cerrar = [&] {
        if (pieza.isEmpty()) return;
        // A line break followed by a space continues the same header on the next line; readers
        // drop that gap between two encoded words.
        if (!out.isEmpty()) out += "\r\n ";
        out += "=?UTF-8?B?" + pieza.toUtf8().toBase64() + "?=";
        pieza.clear();
    };
    for (QChar c : t) {
        // 45 bytes of UTF-8 become 60 characters of base64, and the 12 of "=?UTF-8?B?" and "?="
        // make 72, within the limit of 75. The size is measured in bytes because an accented
        // letter takes two.
        if ((pieza + c).toUtf8().size() > 45) cerrar();
        pieza += c;
    }
    // The last piece has not reached the limit, so the loop leaves it open.
    cerrar();
    return out;
}

// Owns everything libcurl needs for one sending. The destructor frees it on the normal path and
// when building the message throws halfway; null members are skipped, so it may be filled in
// steps.
struct TCurl {
    CURL* h = nullptr;
    curl_mime* mime = nullptr;
    curl_slist* encabezados = nullptr;
    curl_slist* destinos = nullptr;
    ~TCurl() {
        if (mime) curl_mime_free(mime);
        if (encabezados) curl_slist_free_all(encabezados);
        if (destinos) curl_slist_free_all(destinos);
        if (h) curl_easy_cleanup(h);
    }
};

void Global() {
    // The static runs the global start once per process, even with several threads arriving
    // together. Its result is kept, so after a failure each later call throws too.
    static const bool iniciado = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!iniciado) throw Exception(kSinEnvio + QStringLiteral("no se pudo iniciar la biblioteca de red."));
}

} // namespace

QString TAjustesCorreo::Archivo() { return ClientPath(QStringLiteral("c:\\Zuldar\\Version\\correo.ini")); }

// A file that is absent or names no server gives the default settings, for which HaySmtp() is
// false. The other values are checked only once a server is named.
TAjustesCorreo TAjustesCorreo::Leer() {
    TAjustesCorreo a;
    const QString archivo = Archivo();
    if (!QFileInfo(archivo).isFile()) return a;
    TIniFile ini(archivo);
    const QString s = QStringLiteral("SMTP");
    a.servidor = ini.ReadString(s, QStringLiteral("Servidor"), QString()).trimmed();
    if (a.servidor.isEmpty()) return a;
    const QString seguridad = ini.ReadString(s, QStringLiteral("Seguridad"), QStringLiteral("starttls")).trimmed().toLower();
    if (seguridad == QLatin1String("ninguna")) a.seguridad = Ninguna;
    else if (seguridad == QLatin1String("tls") || seguridad == QLatin1String("ssl")) a.seguridad = Tls;
    else if (seguridad == QLatin1String("starttls")) a.seguridad = StartTls;
    else throw Exception(QStringLiteral("La seguridad «%1» de %2 no es válida: use ninguna, starttls o tls.").arg(seguridad, archivo));
    const QString puerto = ini.ReadString(s, QStringLiteral("Puerto"), QString()).trimmed();
    bool ok = true;
    // An empty port follows the security chosen above, which is why that is read first: 465 for
    // tls, 587 for starttls, 25 for ninguna. A text such as "abc" leaves ok false, and "70000"
    // fails the range check.
    a.puerto = puerto.isEmpty() ? (a.seguridad == Tls ? 465 : a.seguridad == StartTls ? 587 : 25) : puerto.toInt(&ok);
    if (!ok || a.puerto <= 0 || a.puerto > 65535)
        throw Exception(QStringLiteral("El puerto «%1» de %2 no es válido.").arg(puerto, archivo));
    a.usuario = ini.ReadString(s, QStringLiteral("Usuario"), QString()).trimmed();
    a.clave = ini.ReadString(s, QStringLiteral("Clave"), QString());
    // The password is taken untrimmed, as spaces may belong to it. The environment is asked only
    // when the file gives none.
    if (a.clave.isEmpty()) a.clave = qEnvironmentVariable("ZULDAR_SMTP_CLAVE");
    a.remitente = ini.ReadString(s, QStringLiteral("Remitente"), QString()).trimmed();
    // A log-in name without '@' cannot serve as sender; the sender then stays empty and
    // EnviarSmtp() refuses to send.
    if (a.remitente.isEmpty() && a.usuario.contains(QLatin1Char('@'))) a.remitente = a.usuario;
    // At least one second, since libcurl reads a zero timeout as its own default or as no limit.
    a.espera = std::max(1, ini.ReadInteger(s, QStringLiteral("Espera"), 30));
    return a;
}

namespace {

struct TContacto {
    QString nombre, direccion;
};

QVector<TContacto> Contactos(const QString& lista, bool requerida) {
    static const QRegularExpression direccion(QStringLiteral("^[^@\\s<>\",;]+@[^@\\s<>\",;]+\\.[^@\\s<>\",;.]+$"));
    static const QRegularExpression conNombre(QStringLiteral("^([^<>]*)<([^<>]+)>$"));
    QVector<TContacto> out;
    for (const QString& parte : lista.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts)) {
        QString d = parte.trimmed();
        if (d.isEmpty()) continue;
        QString nombre;
        const auto m = conNombre.match(d);
        if (m.hasMatch()) {
            // Quotes are taken out here and put back by ContactoEncabezado(), so a name typed with
            // or without them gives the same header.
            nombre = UnaLinea(m.captured(1)).remove(QLatin1Char('"')).trimmed();
            d = m.captured(2).trimmed();
        }
        if (!direccion.match(d).hasMatch())
            throw Exception(QStringLiteral("«%1» no es una dirección de correo válida.").arg(UnaLinea(parte).left(80)));
        out.push_back({nombre, d});
    }
    if (requerida && out.isEmpty()) throw Exception(QStringLiteral("Escriba al menos un destinatario."));
    return out;
}

// "Nombre" <dir>, with the name encoded when it is not plain ASCII.
QByteArray ContactoEncabezado(const TContacto& c) {
    if (c.nombre.isEmpty()) return c.direccion.toUtf8();
    QByteArray nombre = Encabezado(c.nombre);
    // An encoded word loses its meaning inside quotes, so only plain names are quoted. Contactos()
    // already removed the quotes, which leaves the backslash as the character to escape.
    if (!nombre.startsWith("=?")) nombre = "\"" + QByteArray(nombre).replace("\\", "\\\\") + "\"";
    return nombre + " <" + c.direccion.toUtf8() + ">";
}

} // namespace

QStringList DireccionesCorreo(const QString& lista, bool requerida) {
    QStringList out;
    for (const TContacto& c : Contactos(lista, requerida)) out << c.direccion;
    return out;
}

QByteArray EncabezadoDirecciones(const QString& lista, bool requerida) {
    QByteArrayList out;
    for (const TContacto& c : Contactos(lista, requerida)) out << ContactoEncabezado(c);
    return out.join(", ");
}

namespace {

// Date, identity, addresses and subject of the message.
void AgregarEncabezados(TCurl& c, const TMensajeCorreo& m, const QString& remitente, const QByteArray& remitenteEncabezado,
                        const QStringList& cc) {
    // Appending returns the head of the list, which must be stored again. libcurl copies the text,
    // so the temporary lines may go at once.
    auto encabezado = [&](const QByteArray& linea) { c.encabezados = curl_slist_append(c.encabezados, linea.constData()); };
    // Mail dates use English day and month names whatever the language of the machine.
    const QLocale ingles(QLocale::English, QLocale::UnitedStates);
    const QDateTime ahora = QDateTime::currentDateTime();
    const int desfase = ahora.offsetFromUtc() / 60;
    // The sign is written apart and both parts are taken absolute: -300 minutes gives "-0500" and
    // 330 gives "+0530".
    const QString zona = QString::asprintf("%c%02d%02d", desfase < 0 ? '-' : '+', std::abs(desfase) / 60, std::abs(desfase) % 60);
    encabezado("Date: " + ingles.toString(ahora, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")).toLatin1() + zona.toLatin1());
    const QString dominio = remitente.mid(remitente.indexOf(QLatin1Char('@')) + 1);
    encabezado("Message-ID: <" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@" + dominio.toUtf8() + ">");
    encabezado("From: " + remitenteEncabezado);
    encabezado("To: " + EncabezadoDirecciones(m.para, true));
    if (!cc.isEmpty()) encabezado("Cc: " + EncabezadoDirecciones(m.cc, false));
    encabezado("Subject: " + Encabezado(m.asunto));
    encabezado("X-Mailer: Zuldar");
}

// The text, then each attachment as it is on disk.
void AgregarPartes(TCurl& c, const TMensajeCorreo& m) {
    c.mime = curl_mime_init(c.h);
    curl_mimepart* texto = curl_mime_addpart(c.mime);
    // Going through "\n" first keeps a text that already has "\r\n" from ending up with "\r\r\n".
    const QByteArray cuerpo = QString(m.texto).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toUtf8();
    curl_mime_data(texto, cuerpo.constData(), size_t(cuerpo.size()));
    curl_mime_type(texto, "text/plain; charset=UTF-8");
    curl_mime_encoder(texto, "quoted-printable");
    for (const QString& archivo : m.adjuntos) {
        const QFileInfo fi(archivo);
        if (!fi.isFile()) throw Exception(kSinEnvio + QStringLiteral("no se encuentra el adjunto %1.").arg(archivo));
        curl_mimepart* p = curl_mime_addpart(c.mime);
        // libcurl reads the content during the transfer, so the file must stay in place until
        // EnviarSmtp() returns.
        if (curl_mime_filedata(p, QFile::encodeName(fi.absoluteFilePath()).constData()) != CURLE_OK)
            throw Exception(kSinEnvio + QStringLiteral("no se puede leer el adjunto %1.").arg(archivo));
        const bool libro = fi.suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0;
        curl_mime_type(p, libro ? "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet" : "application/octet-stream");
        // Replaces the name libcurl took from the path, so that accented letters go out encoded.
        curl_mime_filename(p, Encabezado(fi.fileName()).constData());
        curl_mime_encoder(p, "base64");
    }
}

QString MotivoFallo(CURLcode r, const TAjustesCorreo& a, const char* error) {
    switch (r) {
    case CURLE_COULDNT_RESOLVE_HOST: return QStringLiteral("no se encontró el servidor %1.").arg(a.servidor);
    case CURLE_COULDNT_CONNECT: return QStringLiteral("el servidor %1 no acepta conexiones en el puerto %2.").arg(a.servidor).arg(a.puerto);
    case CURLE_LOGIN_DENIED: return QStringLiteral("el servidor rechazó el usuario o la clave.");
    case CURLE_OPERATION_TIMEDOUT: return QStringLiteral("el servidor %1 no respondió a tiempo.").arg(a.servidor);
    case CURLE_USE_SSL_FAILED: return QStringLiteral("el servidor no ofrece una conexión segura (STARTTLS).");
    // libcurl's detailed text is preferred; it can be empty, and then the general text for the
    // code is used.
    default: return QString::fromUtf8(*error ? error : curl_easy_strerror(r)) + QLatin1Char('.');
    }
}

} // namespace

// Checks addresses and sender before touching the network, then builds envelope, headers and body,
// and blocks until the server has answered. It uses no widgets, so it can run on a worker thread.
void EnviarSmtp(const TAjustesCorreo& a, const TMensajeCorreo& m, const std::atomic<bool>* cancelar) {
    const QStringList para = DireccionesCorreo(m.para, true);
    const QStringList cc = DireccionesCorreo(m.cc, false);
    if (a.remitente.isEmpty())
        throw Exception(kSinEnvio + QStringLiteral("falta el remitente (Remitente) en %1.").arg(TAjustesCorreo::Archivo()));
    const QString remitente = DireccionesCorreo(a.remitente, true).first();
    // Contactos() cuts at commas, so no name or address holds one, and the first piece is the
    // whole first sender.
    const QByteArray remitenteEncabezado = EncabezadoDirecciones(a.remitente, true).split(',').first();
    Global();
    // Declared before the message is built, so a throw from AgregarPartes() still frees the handle
    // and lists.
    TCurl c;
    c.h = curl_easy_init();
    if (!c.h) throw Exception(kSinEnvio + QStringLiteral("no se pudo iniciar la conexión."));
    char error[CURL_ERROR_SIZE] = {0};
    const QString esquema = a.seguridad == TAjustesCorreo::Tls ? QStringLiteral("smtps") : QStringLiteral("smtp");
    QString host = a.servidor;
    // An IPv6 address needs brackets, or its colons would mix with the one before the port: "::1"
    // becomes "[::1]".
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('['))) host = QLatin1Char('[') + host + QLatin1Char(']');
    const QByteArray url = QStringLiteral("%1://%2:%3").arg(esquema, host).arg(a.puerto).toUtf8();
    const QByteArray de = ("<" + remitente + ">").toUtf8();
    const QByteArray usuario = a.usuario.toUtf8(), clave = a.clave.toUtf8();
    curl_easy_setopt(c.h, CURLOPT_URL, url.constData());
    curl_easy_setopt(c.h, CURLOPT_ERRORBUFFER, error);
    // Keeps libcurl from using signals for its timeouts, which do not suit a program with several
    // threads.
    curl_easy_setopt(c.h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c.h, CURLOPT_CONNECTTIMEOUT, long(a.espera));
    // Limits the whole transfer: with the default of 30, 30 seconds to connect and 120 in all.
    curl_easy_setopt(c.h, CURLOPT_TIMEOUT, long(a.espera) * 4);
    // With starttls the connection begins plain and must be upgraded; a server that cannot do so
    // fails with CURLE_USE_SSL_FAILED. For tls the smtps scheme already encrypts from the start.
    curl_easy_setopt(c.h, CURLOPT_USE_SSL, long(a.seguridad == TAjustesCorreo::StartTls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
    curl_easy_setopt(c.h, CURLOPT_MAIL_FROM, de.constData());
    if (!a.usuario.isEmpty()) {
        curl_easy_setopt(c.h, CURLOPT_USERNAME, usuario.constData());
        curl_easy_setopt(c.h, CURLOPT_PASSWORD, clave.constData());
    }
    // These are the addresses the server delivers to; the To and Cc headers are only what the
    // reader sees.
    for (const QString& d : para + cc) c.destinos = curl_slist_append(c.destinos, ("<" + d + ">").toUtf8().constData());
    curl_easy_setopt(c.h, CURLOPT_MAIL_RCPT, c.destinos);

    AgregarEncabezados(c, m, remitente, remitenteEncabezado, cc);
    // libcurl keeps the pointer to this list, as it does for the recipients and the parts, so c
    // must outlive the perform call.
    curl_easy_setopt(c.h, CURLOPT_HTTPHEADER, c.encabezados);

    AgregarPartes(c, m);
    curl_easy_setopt(c.h, CURLOPT_MIMEPOST, c.mime);
    curl_easy_setopt(c.h, CURLOPT_UPLOAD, 1L);
    if (cancelar) {
        // Asked about once a second even while the server says nothing.
        curl_easy_setopt(c.h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c.h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancelar));
        curl_easy_setopt(c.h, CURLOPT_XFERINFOFUNCTION,
                         +[](void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
                             // A value other than zero makes libcurl stop with
                             // CURLE_ABORTED_BY_CALLBACK, which becomes EAbort below.
                             return static_cast<std::atomic<bool>*>(p)->load() ? 1 : 0;
                         });
    }

    const CURLcode r = curl_easy_perform(c.h);
    if (r == CURLE_ABORTED_BY_CALLBACK) throw EAbort(QStringLiteral("Envío del correo cancelado."));
    if (r != CURLE_OK) throw Exception(kSinEnvio + MotivoFallo(r, a, error));
}

void EnviarEscritorio(const TMensajeCorreo& m) {
    // Recipients are optional here, as the user can still fill them in within the mail program.
    const QStringList para = DireccionesCorreo(m.para, false);
    const QStringList cc = DireccionesCorreo(m.cc, false);
    const QString programa = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (programa.isEmpty())
        throw Exception(QStringLiteral("No hay un servidor de correo configurado en %1 ni un programa de correo del "
                                       "escritorio (xdg-email).").arg(TAjustesCorreo::Archivo()));
    QStringList args;
    for (const QString& d : cc) args << QStringLiteral("--cc") << d;
    if (!m.asunto.trimmed().isEmpty()) args << QStringLiteral("--subject") << UnaLinea(m.asunto);
    if (!m.texto.isEmpty()) args << QStringLiteral("--body") << m.texto;
    for (const QString& a : m.adjuntos) args << QStringLiteral("--attach") << QFileInfo(a).absoluteFilePath();
    args << para;
    // Success means only that the program started. It runs on its own, so the attached files must
    // remain on disk after this returns.
    if (!QProcess::startDetached(programa, args))
        throw Exception(QStringLiteral("No fue posible abrir el programa de correo del escritorio."));
}
