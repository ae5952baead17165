// Mail of the selection: SMTP to a sink on loopback (the attachment read
// back with LibreOffice), the failures users see, and the desktop hand-over.
#include "TestSupport.h"
#include "Dialogs.h"
#include "EnvioCorreo.h"
#include "Exceptions.h"
#include "FrmCorreo.h"
#include "IniFile.h"
#include "Paths.h"
#include "SDCOMConnection.h"
#include "ServidorHerramientas.h"
#include "ZOpHerramientas.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include "ClientDataSet.h"
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <QLabel>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }
// The result borrows the string's own buffer, zero-terminated by utf16(). A temporary passed
// inline, as in the call of the first test, lives until that full expression ends; a pointer kept
// longer would dangle.
const char16_t* U(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

// A small SMTP server on 127.0.0.1 that keeps what it receives. It answers
// one client at a time and stops with the object; every wait is bounded.
class TSumidero {
public:
    // The socket listens and its port is known before the thread starts, so a client may connect
    // as soon as the constructor returns. With an empty user the sink offers no authentication.
    explicit TSumidero(QByteArray usuario = {}, QByteArray clave = {}) : m_usuario(usuario), m_clave(clave) {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port; getsockname below reads back which one it was.
        a.sin_port = 0;
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_fd, 4);
        socklen_t n = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
        m_puerto = ntohs(a.sin_port);
        m_hilo = std::thread([this] { Atender(); });
    }
    ~TSumidero() {
        // The flag, then the join, then the close: the thread polls m_fd until it ends, and a
        // descriptor closed under it could be reused by another socket.
        m_fin = true;
        m_hilo.join();
        close(m_fd);
    }
    int Puerto() const { return m_puerto; }
    // A copy taken under the lock, because the server thread may still be writing.
    QByteArray Mensaje() { std::lock_guard<std::mutex> l(m_m); return m_mensaje; }
    QStringList Comandos() { std::lock_guard<std::mutex> l(m_m); return m_comandos; }

private:
    // Reads byte by byte, so nothing after the line end is consumed and the next call starts on
    // the next line. Each empty poll of 100 ms counts one towards 100, about 10 s of silence per
    // line; bytes that arrive do not reset the count. False means timeout, closed connection or
    // the object stopping.
    bool Linea(int c, QByteArray& linea) {
        linea.clear();
        for (int espera = 0; espera < 100 && !m_fin;) {
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) { ++espera; continue; }
            char ch;
            if (recv(c, &ch, 1, 0) != 1) return false;
            linea += ch;
            if (linea.endsWith("\r\n")) { linea.chop(2); return true; }
        }
        return false;
    }
    // MSG_NOSIGNAL turns a write to a client that already hung up into an error return; the
    // SIGPIPE it would otherwise raise ends the whole test process.
    static void Enviar(int c, const char* s) { send(c, s, strlen(s), MSG_NOSIGNAL); }
    void Atender() {
        while (!m_fin) {
            pollfd p{m_fd, POLLIN, 0};
            // The short poll is what lets the loop see m_fin within about 100 ms; a blocking
            // accept would hang the join in the destructor.
            if (poll(&p, 1, 100) <= 0) continue;
            const int c = accept(m_fd, nullptr, nullptr);
            if (c < 0) continue;
            Sesion(c);
            close(c);
        }
    }
    // Each command is logged before it is answered, so a client that has its reply can count on
    // the command being in the list. Continuation lines of AUTH and the lines of DATA are read by
    // the branches themselves and stay out of the log.
    void Sesion(int c) {
        Enviar(c, "220 sumidero ESMTP\r\n");
        QByteArray l;
        while (Linea(c, l)) {
            { std::lock_guard<std::mutex> g(m_m); m_comandos << QString::fromUtf8(l); }
            const QByteArray v = l.left(4).toUpper();
            // In a multi-line reply "250-" announces more lines and "250 " closes it. AUTH PLAIN
            // is announced only when the sink was given a user.
            if (v == "EHLO") Enviar(c, m_usuario.isEmpty() ? "250-sumidero\r\n250 8BITMIME\r\n" : "250-sumidero\r\n250 AUTH PLAIN\r\n");
            else if (v == "AUTH") {
                // "AUTH PLAIN " is 11 characters, so this is the initial response when the client
                // sends it on the same line. When it is empty, the 334 asks for it and the next
                // line carries it.
                QByteArray respuesta = l.mid(11).trimmed();
                if (respuesta.isEmpty()) {
                    Enviar(c, "334 \r\n");
                    if (!Linea(c, respuesta)) return;
                }
                // The PLAIN layout is an empty identity, NUL, user, NUL, password: for nomina and
                // secreta 1 + 6 + 1 + 7 = 15 bytes. The explicit length is needed, since a bare
                // "\0" would give an empty array.
                const QByteArray esperado = QByteArray("\0", 1) + m_usuario + QByteArray("\0", 1) + m_clave;
                Enviar(c, QByteArray::fromBase64(respuesta) == esperado ? "235 2.7.0 bienvenido\r\n" : "535 5.7.8 credenciales no validas\r\n");
            } else if (v == "MAIL" || v == "RCPT" || v == "RSET" || v == "NOOP") Enviar(c, "250 ok\r\n");
            else if (v == "DATA") {
                Enviar(c, "354 adelante\r\n");
                // The body is gathered locally up to the line with a single dot and published in
                // one step, so Mensaje() cannot return half of it.
                QByteArray cuerpo, linea;
                while (Linea(c, linea) && linea != ".") cuerpo += linea + "\r\n";
                { std::lock_guard<std::mutex> g(m_m); m_mensaje = cuerpo; }
                // Sent after the message is stored: once the client sees this reply, the test can
                // read the message without waiting.
                Enviar(c, "250 recibido\r\n");
            } else if (v == "QUIT") { Enviar(c, "221 adios\r\n"); return; }
            else Enviar(c, "502 no\r\n");
        }
    }
    QByteArray m_usuario, m_clave;
    int m_fd = -1, m_puerto = 0;
    // Set by the thread that destroys the object and read by the server thread, hence atomic.
    std::atomic<bool> m_fin{false};
    // Guards m_mensaje and m_comandos, which the server thread fills while the test reads them.
    std::mutex m_m;
    QByteArray m_mensaje;
    QStringList m_comandos;
    std::thread m_hilo;
};

// Replaces the whole settings file. The user line is left out when empty, and no password is
// written here. The text in extra goes at the end, so its lines belong to [SMTP] unless they open
// a section of their own. A failed ASSERT leaves this function but not the test that called it.
void Ajustes(const QString& servidor, int puerto, const QString& usuario = QString(), const QString& extra = QString(),
             const QString& remitente = QStringLiteral("nomina@empresa.com.co"), int espera = 5) {
    const QString archivo = TAjustesCorreo::Archivo();
    QDir().mkpath(QFileInfo(archivo).absolutePath());
    QFile f(archivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QString t = QStringLiteral("[SMTP]\nServidor=%1\nPuerto=%2\nSeguridad=ninguna\nRemitente=%3\nEspera=%4\n")
                    .arg(servidor).arg(puerto).arg(remitente).arg(espera);
    if (!usuario.isEmpty()) t += QStringLiteral("Usuario=%1\n").arg(usuario);
    f.write((t + extra).toUtf8());
}

// A missing file is fine: the result of remove is ignored.
void SinAjustes() { QFile::remove(TAjustesCorreo::Archivo()); }

// The MIME part whose headers contain the marker, decoded from base64.
QByteArray Parte(const QByteArray& mensaje, const QByteArray& marca) {
    // Accepts the boundary with or without quotes and stops at a quote, a semicolon or the line
    // end. The first one in the message is used.
    const QRegularExpression limite(QStringLiteral("boundary=\"?([^\"\\r\\n;]+)"));
    const auto m = limite.match(QString::fromLatin1(mensaje));
    if (!m.hasMatch()) return {};
    const QByteArray separador = "--" + m.captured(1).toLatin1();
    int i = 0;
    // The position moves past the delimiter before anything else, so each continue still advances.
    // A part runs to the next delimiter, or to the end of the message when there is none.
    while ((i = mensaje.indexOf(separador, i)) >= 0) {
        i += separador.size();
        const int fin = mensaje.indexOf(separador, i);
        const QByteArray parte = mensaje.mid(i, fin < 0 ? -1 : fin - i);
        // The blank line splits headers from content. What follows the closing delimiter normally
        // has none and is skipped.
        const int cuerpo = parte.indexOf("\r\n\r\n");
        if (cuerpo < 0) continue;
        if (!parte.left(cuerpo).contains(marca)) continue;
        // The 4 skips the blank line's two CRLF pairs; fromBase64 ignores the line breaks inside
        // the encoded text.
        return QByteArray::fromBase64(parte.mid(cuerpo + 4));
    }
    return {};
}

// A server that takes the connection and never says a word.
class TMudo {
public:
    // Nothing here calls accept: the system completes the connection from the listen queue, so the
    // client connects and then waits for a greeting that does not come.
    TMudo() {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_fd, 4);
        socklen_t n = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
        m_puerto = ntohs(a.sin_port);
    }
    ~TMudo() { close(m_fd); }
    int Puerto() const { return m_puerto; }

private:
    int m_fd = -1, m_puerto = 0;
};

} // namespace

// Goes the whole way through the library's C exports: context, window, sending, and then the
// envelope, the headers and the workbook as the sink received them.
TEST(Correo, SelectionMailedToTheSinkWithTheWorkbookAttached) {
    TServidorHerramientas servidor(Q("sqlite"));
    TSumidero sumidero("nomina", "secreta");
    Ajustes(Q("127.0.0.1"), sumidero.Puerto(), Q("nomina"), QString(), Q("Nómina Zuldar <nomina@empresa.com.co>"));
    // The password comes from the environment, never from the program.
    qputenv("ZULDAR_SMTP_CLAVE", "secreta");
    // Loaded at run time and resolved by name, the way the master form does it. The casts are
    // unchecked, so the typedefs must match the exported signatures.
    QLibrary lib(Q(ZOPCORREO_FILE));
    ASSERT_TRUE(lib.load()) << lib.errorString().toStdString();
    auto correo = reinterpret_cast<TFGenerarCorreo>(lib.resolve("FGenerarCorreo"));
    ASSERT_NE(correo, nullptr);
    auto contexto = reinterpret_cast<TZOpCorreoContexto>(lib.resolve("ZOpCorreoContexto"));
    ASSERT_NE(contexto, nullptr);
    // The grid of a user who is not an auditor: its labels, a hidden column.
    TClientDataSet grilla;
    // The dataset gets fields but no rows. It lends labels and visibility, while the rows expected
    // in the attachment are those of the statement.
    grilla.FieldDefs().Add(Q("ACT_USUA"), ftString, 8);
    grilla.FieldDefs().Add(Q("COD_RANG"), ftSmallint);
    grilla.FieldDefs().Add(Q("NOM_ALOJ"), ftString, 60);
    grilla.FieldDefs().Add(Q("VAL_INIC"), ftFloat);
    grilla.FieldDefs().Add(Q("CAS_CONT"), ftInteger);
    grilla.CreateDataSet();
    grilla.FieldByName(Q("COD_RANG"))->SetDisplayLabel(Q("Código Rango"));
    grilla.FieldByName(Q("NOM_ALOJ"))->SetDisplayLabel(Q("Nombre Rango"));
    grilla.FieldByName(Q("CAS_CONT"))->SetVisible(false);
    // Zero means the user is no auditor. Of the five columns in the statement, ACT_USUA and the
    // hidden CAS_CONT must go, which leaves the three titles expected below; VAL_INIC has no label
    // and keeps its field name.
    contexto(&grilla, 0);

    TScopedScriptedDialogs dialogos;
    bool visto = false;
    // Armed before the export is called, because that call runs the modal window: the lambda fires
    // inside its event loop.
    QTimer::singleShot(0, [&] {
        // The library shows its own copy of the class (it exports nothing
        // else): the window is known by its class name.
        QWidget* ventana = QApplication::activeModalWidget();
        // inherits compares names, so it works across the two copies of the class, where
        // qobject_cast compares meta-objects. The static_cast relies on both copies being built
        // from the same header.
        auto* frm = ventana && ventana->inherits("TFrmCorreo") ? static_cast<TFrmCorreo*>(ventana) : nullptr;
        if (!frm) return;
        visto = true;
        frm->EdtPara->setText(Q("Ana Pérez <ana@empresa.com.co>; luis@empresa.com.co"));
        frm->EdtCc->setText(Q("jefe@empresa.com.co"));
        frm->EdtAsunto->setText(Q("Tarifas de alojamiento — revisión"));
        frm->MemTexto->setPlainText(Q("Adjunto la selección.\nSaludos"));
        frm->BtnEnviar->click();
        // A window still open means the sending failed. Closing it lets the export return, so the
        // test fails on its checks and does not hang.
        if (frm->isVisible()) frm->reject();
    });
    const QString sentencia = Q("SELECT ACT_USUA, COD_RANG, NOM_ALOJ, VAL_INIC, CAS_CONT FROM NM_RANHO WHERE COD_EMPR = 1 "
                                "AND SEC_RANG = 1 AND NOM_ALOJ <> 'x' ORDER BY COD_RANG");
    correo(0, servidor.Conexion(), U(Q("ZNmRanho")), U(Q("analista")), U(QString()), U(sentencia));
    // Removed right after the call so that the password does not reach later tests.
    qunsetenv("ZULDAR_SMTP_CLAVE");
    // Checked first: if the window was not found, nothing was sent and the checks below would only
    // mislead.
    ASSERT_TRUE(visto);
    EXPECT_EQ(dialogos.Count(TDialogKind::Error), 0) << dialogos.LastText().toStdString();
    EXPECT_EQ(dialogos.LastText(), Q("El correo fue enviado."));

    const QStringList comandos = sumidero.Comandos();
    EXPECT_TRUE(comandos.contains(Q("MAIL FROM:<nomina@empresa.com.co>"))) << comandos.join(Q(" | ")).toStdString();
    // The copy recipient needs its own RCPT, since the Cc header by itself delivers nothing.
    for (const char* d : {"RCPT TO:<ana@empresa.com.co>", "RCPT TO:<luis@empresa.com.co>", "RCPT TO:<jefe@empresa.com.co>"})
        EXPECT_TRUE(comandos.contains(Q(d))) << d;
    const QByteArray mensaje = sumidero.Mensaje();
    // Display names stay, encoded when they are not plain ASCII.
    auto palabra = [](const char* t) { return "=?UTF-8?B?" + QByteArray(t).toBase64() + "?="; };
    EXPECT_TRUE(mensaje.contains("From: " + palabra("Nómina Zuldar") + " <nomina@empresa.com.co>\r\n")) << mensaje.left(600).toStdString();
    EXPECT_TRUE(mensaje.contains("To: " + palabra("Ana Pérez") + " <ana@empresa.com.co>, luis@empresa.com.co\r\n"));
    EXPECT_TRUE(mensaje.contains("Cc: jefe@empresa.com.co\r\n"));
    const QString texto = QString::fromLatin1(mensaje);
    // 36 characters of hexadecimal digits and hyphens, the length of a UUID without braces,
    // followed by the domain of the sender's address.
    EXPECT_TRUE(texto.contains(QRegularExpression(Q("\r\nMessage-ID: <[0-9a-f-]{36}@empresa\\.com\\.co>\r\n"))));
    // The alternative at the start allows Date to be the very first header, with no line break
    // before it.
    EXPECT_TRUE(texto.contains(QRegularExpression(Q("(^|\r\n)Date: [A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} \\d{2}:\\d{2}:\\d{2} [+-]\\d{4}\r\n"))))
        << mensaje.left(600).toStdString();
    EXPECT_TRUE(mensaje.contains("Subject: =?UTF-8?B?")) << mensaje.left(600).toStdString();

    // The attachment, read back by the spreadsheet users open it with.
    const QByteArray libro = Parte(mensaje, "spreadsheetml");
    ASSERT_FALSE(libro.isEmpty()) << mensaje.left(2000).toStdString();
    QTemporaryDir dir;
    const QString xlsx = dir.filePath(Q("adjunto.xlsx"));
    QFile f(xlsx);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(libro);
    // Closed so that the bytes are on disk before another process opens the file.
    f.close();
    QString error;
    const QString csv = XlsxComoCsv(xlsx, &error);
    ASSERT_FALSE(csv.isEmpty()) << error.toStdString();
    QStringList esperado{Q("Código Rango,Nombre Rango,VAL_INIC")};
    // The count leaves out the statement's NOM_ALOJ <> 'x' condition, so it matches while no range
    // of the test data has that name or a null one.
    const int rangos = servidor.Valor(Q("SELECT COUNT(*) FROM NM_RANHO WHERE COD_EMPR = 1 AND SEC_RANG = 1")).toInt();
    const QStringList lineas = csv.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One line per range plus the titles. A line break inside a cell would upset this count.
    ASSERT_EQ(lineas.size(), rangos + 1) << csv.toStdString();
    EXPECT_EQ(lineas.first(), esperado.first());
    const QString primero = servidor.Valor(Q("SELECT NOM_ALOJ FROM NM_RANHO WHERE COD_EMPR = 1 AND SEC_RANG = 1 ORDER BY COD_RANG")).toString();
    EXPECT_TRUE(lineas.at(1).contains(primero)) << lineas.at(1).toStdString();
}

TEST(Correo, FailuresAreClearAndNothingIsSentHalfway) {
    AplicacionPruebas();
    TSumidero sumidero("nomina", "secreta");
    // A port nobody listens on.
    const int cerrado = [] {
        TSumidero s;
        return s.Puerto();
    }();
    TMensajeCorreo m;
    m.para = Q("ana@empresa.com.co");
    m.asunto = Q("Prueba");
    struct Caso { const char* nombre; int puerto; QString usuario, clave, para; QString mensaje; };
    // Two cases mix a good address with bad text: one invalid entry must stop the whole message.
    // The line break is shown as a space in the error, and the text after it must not turn into a
    // Bcc header. In " ; " both pieces are blank, which counts as no recipient.
    const Caso casos[] = {
        {"sin servidor", cerrado, {}, {}, m.para,
         Q("No fue posible enviar el correo: el servidor 127.0.0.1 no acepta conexiones en el puerto %1.").arg(cerrado)},
        {"clave errada", sumidero.Puerto(), Q("nomina"), Q("otra"), m.para,
         Q("No fue posible enviar el correo: el servidor rechazó el usuario o la clave.")},
        {"dirección inválida", sumidero.Puerto(), {}, {}, Q("ana@empresa.com.co, no-es-correo"),
         Q("«no-es-correo» no es una dirección de correo válida.")},
        {"salto de línea en la dirección", sumidero.Puerto(), {}, {}, Q("ana@empresa.com.co\r\nBcc: x@y.co"),
         Q("«ana@empresa.com.co Bcc: x@y.co» no es una dirección de correo válida.")},
        {"sin destinatario", sumidero.Puerto(), {}, {}, Q(" ; "), Q("Escriba al menos un destinatario.")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        TAjustesCorreo a;
        a.servidor = Q("127.0.0.1");
        a.puerto = c.puerto;
        a.seguridad = TAjustesCorreo::Ninguna;
        a.usuario = c.usuario;
        a.clave = c.clave;
        a.remitente = Q("nomina@empresa.com.co");
        a.espera = 5;
        TMensajeCorreo x = m;
        x.para = c.para;
        try {
            EnviarSmtp(a, x);
            // Reaching this line means no exception came. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "enviado";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.mensaje);
        }
    }
    // Four of the cases point at this sink, and none may have got as far as delivering a body.
    EXPECT_TRUE(sumidero.Mensaje().isEmpty());

    // Through the window: the error is shown and the typed message stays.
    Ajustes(Q("127.0.0.1"), cerrado);
    TScopedScriptedDialogs dialogos;
    TFrmCorreo frm({});
    frm.EdtPara->setText(Q("ana@empresa.com.co"));
    frm.MemTexto->setPlainText(Q("texto"));
    frm.show();
    frm.BtnEnviar->click();
    EXPECT_EQ(dialogos.Count(TDialogKind::Error), 1);
    EXPECT_TRUE(frm.isVisible());
    EXPECT_FALSE(frm.Enviado());
    EXPECT_EQ(frm.MemTexto->toPlainText(), Q("texto"));
    frm.reject();
    // The settings file is shared by the tests; one left behind would change what the next test
    // finds.
    SinAjustes();
}

// A server that never answers: the window shows the sending with a Cancel
// button, and cancelling gives the window back with what was typed.
TEST(Correo, AStalledServerCanBeCancelledFromTheWindow) {
    AplicacionPruebas();
    TMudo mudo;
    // The short wait bounds the test should the cancel not work.
    Ajustes(Q("127.0.0.1"), mudo.Puerto(), QString(), QString(), Q("nomina@empresa.com.co"), 3);
    TScopedScriptedDialogs dialogos;
    TFrmCorreo frm({});
    frm.EdtPara->setText(Q("ana@empresa.com.co"));
    frm.MemTexto->setPlainText(Q("texto"));
    frm.show();
    bool cancelado = false;
    QTimer reloj;
    reloj.setInterval(50);
    // Runs inside the event loop that turns while the message is being sent. Each tick looks for
    // the progress window again, because it does not exist until the sending starts.
    QObject::connect(&reloj, &QTimer::timeout, [&] {
        auto* avance = frm.findChild<QProgressDialog*>(Q("PrgEnvio"));
        if (!avance || !avance->isVisible() || cancelado) return;
        auto* boton = avance->findChild<QPushButton*>();
        if (!boton) return;
        // Set before the click, so a tick that arrives while the click is handled cannot press the
        // button twice.
        cancelado = true;
        boton->click();   // as the user does
    });
    reloj.start();
    // Returns once the sending has ended or been cancelled, so the timer has to be running by now.
    frm.BtnEnviar->click();
    reloj.stop();
    EXPECT_TRUE(cancelado);
    // A cancel is the user's own choice and must not be reported as an error.
    EXPECT_EQ(dialogos.Count(TDialogKind::Error), 0) << dialogos.LastText().toStdString();
    EXPECT_FALSE(frm.Enviado());
    EXPECT_TRUE(frm.isVisible());
    EXPECT_EQ(frm.MemTexto->toPlainText(), Q("texto"));
    frm.reject();
    SinAjustes();
}

TEST(Correo, WithoutSmtpTheDesktopMailProgramGetsTheMessageWithoutAShell) {
    AplicacionPruebas();
    SinAjustes();
    // Puts a recording script named xdg-email ahead of any real one in PATH, so no mail program
    // opens.
    TProgramaFalso xdg(Q("xdg-email"));
    QTemporaryDir dir;
    TMensajeCorreo m;
    m.para = Q("ana@empresa.com.co");
    m.cc = Q("jefe@empresa.com.co");
    // A shell would run the substitution and eat the quotes; the subject has to arrive as one
    // argument, unchanged.
    m.asunto = Q("Tarifas $(touch pwned) \"revisión\"");
    m.texto = Q("Hola");
    // The file is not created: the script records the path and does not open it.
    m.adjuntos = QStringList{dir.filePath(Q("datos.xlsx"))};
    EnviarEscritorio(m);
    EXPECT_EQ(xdg.Argumentos(),
              (QStringList{Q("--cc"), Q("jefe@empresa.com.co"), Q("--subject"), Q("Tarifas $(touch pwned) \"revisión\""),
                           Q("--body"), Q("Hola"), Q("--attach"), dir.filePath(Q("datos.xlsx")), Q("ana@empresa.com.co")}));
    // Looked up in the test's working directory, where a touch run by a child started there would
    // leave it.
    EXPECT_FALSE(QFile::exists(Q("pwned")));
    // The dialog says where the mail server would be read from.
    TFrmCorreo frm({});
    const auto* via = frm.findChild<QLabel*>(Q("LblVia"));
    ASSERT_TRUE(via);
    EXPECT_TRUE(via->text().contains(Q("[SMTP] de ") + QDir::toNativeSeparators(TAjustesCorreo::Archivo())))
        << via->text().toStdString();
}
