#pragma once
// The menu's own session with the application server: log-in, the user's
// programs, log-out.
#include "Transport.h"
#include <QString>
#include <QVector>
#include <memory>

struct TProgramEntry {
    QString programa;     // program code ("ZNmRanho")
    QString nombre;       // name shown in the menu
    QString biblioteca;   // module library file name ("REvUveri.odzl")
    QString tipoUsua;     // rights string for the entry call
};

class TMenuSession {
public:
    TMenuSession() = default;
    ~TMenuSession();
    TMenuSession(const TMenuSession&) = delete;
    TMenuSession& operator=(const TMenuSession&) = delete;

    // Protocol words: "LOCAL" (server = SQLite file of the in-process
    // server), "HTTP", "HTTPS", and "DCOM" or any other word (server
    // address as given). Throws Exception with a Spanish message; the
    // password is not kept.
    void LogIn(const QString& protocol, const QString& server, const QString& user, const QString& password);
    QVector<TProgramEntry> Programs();
    // Ends the session on the server; failures are ignored.
    void LogOut();

    bool LoggedIn() const { return !m_token.isEmpty(); }
    const QString& Token() const { return m_token; }
    const QString& Protocol() const { return m_protocol; }
    const QString& Server() const { return m_server; }
    const QString& User() const { return m_user; }

    static QStringList ProtocolWords();
    static std::unique_ptr<ITransport> MakeTransport(const QString& protocol, const QString& server);

private:
    TRpcResponse Call(const QString& name, QCborArray args);
    std::unique_ptr<ITransport> m_transport;
    QString m_token, m_protocol, m_server, m_user;
};
