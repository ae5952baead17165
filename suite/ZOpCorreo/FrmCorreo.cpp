/*
 * Shows the compose window and carries its message to one of the two ways of sending.
 * EnviarClick() reads the settings, collects the fields with Mensaje() and chooses SMTP or the
 * desktop program. For SMTP a worker thread does the sending while a local event loop keeps the
 * window alive, and its exception is carried back to the window's thread. The dialog is accepted
 * only when the sending raised nothing.
 */
#include "FrmCorreo.h"
#include "Dialogs.h"
#include "TablaDatos.h"
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>
#include <atomic>
#include <exception>
#include <thread>
#include <QVBoxLayout>

TFrmCorreo::TFrmCorreo(const QStringList& adjuntos, QWidget* parent) : QDialog(parent), m_adjuntos(adjuntos) {
    setObjectName(QStringLiteral("FrmCorreo"));
    setWindowTitle(QStringLiteral("Correo Electrónico"));
    resize(640, 480);
    auto* raiz = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // Takes the member pointer by reference, so the new field is stored in the class as well as
    // placed in the form.
    auto linea = [&](QLineEdit*& e, const char* nombre, const QString& etiqueta) {
        e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(nombre));
        form->addRow(etiqueta, e);
    };
    linea(EdtPara, "EdtPara", QStringLiteral("Para:"));
    linea(EdtCc, "EdtCc", QStringLiteral("CC:"));
    linea(EdtAsunto, "EdtAsunto", QStringLiteral("Asunto:"));
    EdtPara->setPlaceholderText(QStringLiteral("direcciones separadas por comas"));
    QStringList nombres;
    for (const QString& a : adjuntos) nombres << QFileInfo(a).fileName();
    LblAdjuntos = new QLabel(nombres.join(QStringLiteral(", ")), this);
    LblAdjuntos->setObjectName(QStringLiteral("LblAdjuntos"));
    form->addRow(QStringLiteral("Adjuntos:"), LblAdjuntos);
    raiz->addLayout(form);
    MemTexto = new QPlainTextEdit(this);
    MemTexto->setObjectName(QStringLiteral("MemTexto"));
    raiz->addWidget(MemTexto, 1);
    auto* botones = new QDialogButtonBox(this);
    BtnEnviar = botones->addButton(QStringLiteral("&Enviar"), QDialogButtonBox::AcceptRole);
    BtnEnviar->setObjectName(QStringLiteral("BtnEnviar"));
    botones->addButton(QStringLiteral("&Cancelar"), QDialogButtonBox::RejectRole);
    raiz->addWidget(botones);
    // Decides only the text of the label below; EnviarClick() reads the settings again and makes
    // the real choice.
    const bool smtp = [] {
        try {
            return TAjustesCorreo::Leer().HaySmtp();
        } catch (...) {
            return true;   // the error shows when sending
        }
    }();
    auto* via = new QLabel(smtp ? QStringLiteral("Se envía por el servidor de correo configurado.")
                                : QStringLiteral("Sin servidor de correo configurado (sección [SMTP] de %1): se abrirá el "
                                                 "programa de correo del escritorio.")
                                      .arg(QDir::toNativeSeparators(TAjustesCorreo::Archivo())),
                           this);
    via->setObjectName(QStringLiteral("LblVia"));
    raiz->addWidget(via);
    connect(botones, &QDialogButtonBox::accepted, this, [this] { EjecutarHerramienta(this, [this] { EnviarClick(); }); });
    connect(botones, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Takes the fields as typed; the addresses are checked when sending.
TMensajeCorreo TFrmCorreo::Mensaje() const {
    TMensajeCorreo m;
    m.para = EdtPara->text();
    m.cc = EdtCc->text();
    m.asunto = EdtAsunto->text();
    m.texto = MemTexto->toPlainText();
    m.adjuntos = m_adjuntos;
    return m;
}

// The server may take its whole wait to answer: the sending runs beside the
// window, which shows it with a Cancel button and stays responsive.
void TFrmCorreo::EnviarConAvance(const TAjustesCorreo& ajustes, const TMensajeCorreo& m) {
    // The worker uses these locals by reference, so this method must not return before the join.
    // The flag is atomic because both threads touch it.
    std::atomic<bool> cancelar{false};
    QEventLoop espera;
    std::exception_ptr error;
    // A range of 0 to 0 shows a busy bar, as no share of the work is known.
    QProgressDialog avance(QStringLiteral("Enviando el correo a %1 ...").arg(ajustes.servidor), QStringLiteral("&Cancelar"), 0, 0,
                           this);
    avance.setObjectName(QStringLiteral("PrgEnvio"));
    avance.setWindowTitle(windowTitle());
    avance.setWindowModality(Qt::WindowModal);
    avance.setMinimumDuration(0);
    avance.setAutoClose(false);
    avance.setAutoReset(false);
    connect(&avance, &QProgressDialog::canceled, this, [&] {
        // Only asks for the stop: the method goes on waiting until the worker notices the flag and
        // ends.
        cancelar = true;
        avance.setLabelText(QStringLiteral("Cancelando el envío ..."));
    });
    avance.show();
    std::thread hilo([&] {
        try {
            EnviarSmtp(ajustes, m, &cancelar);
        } catch (...) {
            // An exception that left the thread's function would end the program, so it is kept
            // for the window's thread.
            error = std::current_exception();
        }
        // Queued, so the quit runs in the thread of the loop. If the sending ends before exec()
        // starts, the event waits there and is not lost.
        QMetaObject::invokeMethod(&espera, "quit", Qt::QueuedConnection);
    });
    espera.exec();
    // After the join the worker no longer writes, so error can be read without a lock.
    hilo.join();
    avance.close();
    if (error) std::rethrow_exception(error);
}

void TFrmCorreo::EnviarClick() {
    // Read at each click, so a corrected settings file works without reopening the window.
    const TAjustesCorreo ajustes = TAjustesCorreo::Leer();
    const TMensajeCorreo m = Mensaje();
    QString titulo = QGuiApplication::applicationDisplayName();
    if (titulo.isEmpty()) titulo = QStringLiteral("Zuldar");
    if (ajustes.HaySmtp()) {
        EnviarConAvance(ajustes, m);
        m_enviado = true;
        Dialogs().Information(this, titulo, QStringLiteral("El correo fue enviado."));
    } else {
        EnviarEscritorio(m);
        // Here it means the message was handed to the mail program, not that it was delivered.
        m_enviado = true;
    }
    // An exception above skips this, so the window stays open with its text.
    accept();
}
