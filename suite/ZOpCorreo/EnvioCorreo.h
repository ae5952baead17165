#pragma once
// Sending a message with attachments: through SMTP (libcurl) with the
// settings of the client machine, or handed to the desktop's mail program.
//
// Settings: $ZULDAR_HOME/Version/correo.ini, section "SMTP":
//   Servidor   host name or address (without it there is no SMTP)
//   Puerto     default 25 without TLS, 587 with STARTTLS, 465 with TLS
//   Seguridad  "ninguna", "starttls" (default) or "tls"
//   Usuario    log-in user; empty for a server without log-in
//   Clave      password; when missing, the environment's ZULDAR_SMTP_CLAVE
//   Remitente  sender address (default: Usuario when it is an address)
//   Espera     seconds before giving up (default 30)
#include <QString>
#include <QStringList>
#include <atomic>

struct TAjustesCorreo {
    QString servidor;
    int puerto = 0;
    enum TSeguridad { Ninguna, StartTls, Tls } seguridad = StartTls;
    QString usuario, clave, remitente;
    int espera = 30;
    bool HaySmtp() const { return !servidor.isEmpty(); }
    // Reads the settings file (missing file: no SMTP). Raises Exception for
    // a file that names a server but is otherwise unusable.
    static TAjustesCorreo Leer();
    static QString Archivo();
};

struct TMensajeCorreo {
    QString para, cc;           // addresses separated by commas or semicolons
    QString asunto, texto;
    QStringList adjuntos;       // files
};

// Addresses of a list: "a@b.co, Nombre <c@d.co>; e@f.co" -> the bare
// addresses; raises Exception naming the first one that is not an address.
QStringList DireccionesCorreo(const QString& lista, bool requerida);
// The same list as a header gives it: each address with its display name
// ("Nómina Zuldar <nomina@example.com>", the name quoted or encoded).
QByteArray EncabezadoDirecciones(const QString& lista, bool requerida);

// Raises Exception "No fue posible enviar el correo: ..." with the reason;
// EAbort when cancelar becomes true while it waits (checked about once a
// second, from the thread that sends).
void EnviarSmtp(const TAjustesCorreo& ajustes, const TMensajeCorreo& mensaje,
                const std::atomic<bool>* cancelar = nullptr);

// Starts the desktop's mail program (xdg-email) on the message, without a
// shell; raises Exception when there is none.
void EnviarEscritorio(const TMensajeCorreo& mensaje);
