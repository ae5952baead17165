/*
 * Collects the data for a log-in and hands it to the TMenuSession it was given by reference, which
 * must outlive the dialog. The protocol word steers the window: LOCAL turns the server field into
 * a database file path and enables the file button. The accept button runs TryLogIn, and the
 * dialog closes as accepted only when that returns true, so a failed attempt stays on screen for
 * another try.
 */
#include "FrmLogin.h"
#include "Dialogs.h"
#include "Exceptions.h"
#include "MenuSession.h"
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TFrmLogin::TFrmLogin(TMenuSession& session, QWidget* parent) : QDialog(parent), m_session(session) {
    setObjectName(QStringLiteral("FrmLogin"));
    setWindowTitle(QStringLiteral("Zuldar - Ingreso"));

    m_protocol = new QComboBox(this);
    m_protocol->setObjectName(QStringLiteral("cmbProtocolo"));
    // Editable because words outside the list work too: for them TMenuSession::MakeTransport uses
    // the server address as typed.
    m_protocol->setEditable(true);
    m_protocol->addItems(TMenuSession::ProtocolWords());
    m_server = new QLineEdit(this);
    m_server->setObjectName(QStringLiteral("edtServidor"));
    m_file = new QPushButton(QStringLiteral("..."), this);
    m_file->setObjectName(QStringLiteral("btnArchivo"));
    m_file->setToolTip(QStringLiteral("Buscar el archivo de la base de datos local"));
    m_user = new QLineEdit(this);
    m_user->setObjectName(QStringLiteral("edtUsuario"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("edtClave"));
    m_password->setEchoMode(QLineEdit::Password);

    auto* serverRow = new QHBoxLayout;
    serverRow->addWidget(m_server);
    serverRow->addWidget(m_file);
    auto* form = new QFormLayout;
    m_serverLabel = new QLabel(this);
    form->addRow(QStringLiteral("Protocolo"), m_protocol);
    form->addRow(m_serverLabel, serverRow);
    form->addRow(QStringLiteral("Usuario"), m_user);
    form->addRow(QStringLiteral("Contraseña"), m_password);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("Ingresar"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnIngresar"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancelar"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(m_protocol, &QComboBox::currentTextChanged, this, [this] { ProtocolChanged(); });
    connect(m_file, &QPushButton::clicked, this, [this] { ChooseFile(); });
    connect(ok, &QPushButton::clicked, this, [this] { if (TryLogIn()) accept(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The items were added before the signal was connected and the label has no text yet, so the
    // first state is applied by hand.
    ProtocolChanged();
}

void TFrmLogin::SetValues(const QString& protocol, const QString& server, const QString& user) {
    // An empty protocol keeps the present choice; " local " becomes "LOCAL". A changed text runs
    // ProtocolChanged through the signal, so label and file button follow. The focus ends on the
    // password unless the user is still missing.
    if (!protocol.isEmpty()) m_protocol->setCurrentText(protocol.trimmed().toUpper());
    m_server->setText(server);
    m_user->setText(user);
    (user.isEmpty() ? m_user : m_password)->setFocus();
}

void TFrmLogin::ProtocolChanged() {
    // Trimmed and compared without case, as TMenuSession does with the same word, so a typed "
    // local" gets the file button and also the local transport.
    const bool local = m_protocol->currentText().trimmed().compare(QLatin1String("LOCAL"), Qt::CaseInsensitive) == 0;
    m_serverLabel->setText(local ? QStringLiteral("Base de datos local") : QStringLiteral("Servidor"));
    m_server->setPlaceholderText(local ? QStringLiteral("archivo .sqlite") : QStringLiteral("servidor:puerto"));
    m_file->setEnabled(local);
}

void TFrmLogin::ChooseFile() {
    const QString file = Dialogs().OpenFile(this, QStringLiteral("Base de datos local"), m_server->text(),
                                            QStringLiteral("Bases de datos SQLite (*.sqlite *.db);;Todos los archivos (*)"));
    // An empty result keeps the path already typed.
    if (!file.isEmpty()) m_server->setText(file);
}

bool TFrmLogin::TryLogIn() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Holds the message until the wait cursor is gone, so the error dialog does not open under it.
    QString failure;
    try {
        m_session.LogIn(m_protocol->currentText(), m_server->text(), m_user->text(), m_password->text());
    } catch (const Exception& e) {
        failure = e.Message();
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    QApplication::restoreOverrideCursor();
    if (failure.isEmpty()) {
        // The password leaves the field on both outcomes; a retry has to type it again.
        m_password->clear();
        return true;
    }
    Dialogs().Error(this, QStringLiteral("Zuldar"), failure);
    m_password->clear();
    m_password->setFocus();
    return false;
}
