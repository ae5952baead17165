#pragma once
// The compose window of the mail library: to, cc, subject and text, with the
// selection attached. Sending goes through SMTP when the machine has its
// settings, else to the desktop's mail program.
#include "EnvioCorreo.h"
#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TFrmCorreo : public QDialog {
    Q_OBJECT
public:
    TFrmCorreo(const QStringList& adjuntos, QWidget* parent = nullptr);
    TMensajeCorreo Mensaje() const;
    // Sends; errors are shown and the window stays open with what was typed.
    void EnviarClick();
    bool Enviado() const { return m_enviado; }

    QLineEdit* EdtPara;
    QLineEdit* EdtCc;
    QLineEdit* EdtAsunto;
    QPlainTextEdit* MemTexto;
    QLabel* LblAdjuntos;
    QPushButton* BtnEnviar;

private:
    void EnviarConAvance(const TAjustesCorreo& ajustes, const TMensajeCorreo& m);
    QStringList m_adjuntos;
    bool m_enviado = false;
};
