#pragma once
// Log-in window of the menu: protocol, server (or local database file),
// user and password.
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TMenuSession;

class TFrmLogin : public QDialog {
public:
    TFrmLogin(TMenuSession& session, QWidget* parent = nullptr);

    void SetValues(const QString& protocol, const QString& server, const QString& user);
    // Logs in with what the window holds; on failure shows why and keeps
    // the window open. True when the session is open.
    bool TryLogIn();

private:
    void ProtocolChanged();
    void ChooseFile();

    TMenuSession& m_session;
    QComboBox* m_protocol;
    QLabel* m_serverLabel;
    QLineEdit* m_server;
    QPushButton* m_file;
    QLineEdit* m_user;
    QLineEdit* m_password;
};
