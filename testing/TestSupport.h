#pragma once
// Test support shared by the client test programs: the application object,
// controls by object name, readable Qt values in failures, the format
// settings guard, a zuldar-server process and a throw-away PostgreSQL
// database. The scripted dialogs service is in ScriptedDialogs.h.
#include "FormatSettings.h"
#include "ScriptedDialogs.h"
#include "ServerProcess.h"
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>
#include <ostream>

class QApplication;
class QCoreApplication;
class SDCOMConnection;

// One application object for the whole test program, as a host has. It is
// never destroyed: its exit-time clean-up would call into libraries that
// have been unloaded by then.
QApplication& TestApp();
// For programs without windows (the batch library, the Word merge files):
// the application object there is, else a QCoreApplication.
QCoreApplication& TestCoreApp();

// Readable failure output of Qt values.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& b, std::ostream* os) { *os << '"' << b.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '{';
    for (int i = 0; i < l.size(); ++i) *os << (i ? ", \"" : "\"") << l[i].toStdString() << '"';
    *os << '}';
}
inline void PrintTo(const QVariant& v, std::ostream* os) {
    *os << v.typeName() << '(' << v.toString().toStdString() << ')';
}

// Puts the process format settings back as they were when the test ends.
class SettingsGuard {
public:
    SettingsGuard() : m_saved(FormatSettings()) {}
    ~SettingsGuard() { FormatSettings() = m_saved; }
    SettingsGuard(const SettingsGuard&) = delete;
    SettingsGuard& operator=(const SettingsGuard&) = delete;
private:
    TFormatSettings m_saved;
};

namespace zuldar_test_detail {
void MissingControl(const QObject& owner, const char* name);
} // namespace zuldar_test_detail

// The child of `owner` (a form, a dialog) whose object name is `name`, of
// type T: tests reach controls the way the form names them, not through
// members. A missing control fails the test and gives null.
template <typename T>
T* Child(const QObject& owner, const char* name) {
    T* c = owner.findChild<T*>(QString::fromLatin1(name));
    if (!c) zuldar_test_detail::MissingControl(owner, name);
    return c;
}
template <typename T>
T* Child(const QObject* owner, const char* name) {
    return Child<T>(*owner, name);
}

// Logs `c` in as the master form does: IniciarSesion, ProgramLogin for the
// rate scale's program, AsignaEmpresa. With `localFile` through the local
// bridge on that SQLite file, else straight to the server c names
// (ComputerName). Gives ProgramLogin's result (0: admitted).
int LogInAsScreen(SDCOMConnection& c, const QString& user, const QString& password,
                  const QString& localFile = QString(), int company = 1);

// Points ZULDAR_HOME at a fresh folder for one test, and back after it.
class TTempHome {
public:
    TTempHome();
    ~TTempHome();
    TTempHome(const TTempHome&) = delete;
    TTempHome& operator=(const TTempHome&) = delete;
    QString Path() const { return m_dir.path(); }
private:
    QTemporaryDir m_dir;
    QByteArray m_saved;
    bool m_had;
};

// A zuldar-server process on 127.0.0.1 and a free port, stopped with the
// object. By default on a new SQLite file with the demo set, whose users'
// password is `demoPassword`; `db` names another database.
class TTestServer : public TServerProcess {
public:
    explicit TTestServer(const QString& demoPassword, const QString& db = QString(),
                         const QStringList& moreArgs = QStringList());
    // Stopped before its folder goes.
    ~TTestServer() override { Stop(); }

private:
    QTemporaryDir m_dir;
};

// A new database in the PostgreSQL cluster named by ZULDAR_TEST_PG (an
// administrator's URI), dropped with the object. It belongs to the server's
// test login, which is neither a superuser nor may create roles, as in
// production; the administrator's once-only statements are run in it unless
// `prepared` is false. Tests skip PostgreSQL when ClusterUri() is empty.
class TTestPostgres {
public:
    static QString ClusterUri();
    // The server's login: owns the database, takes the server's roles.
    static const char* Login();
    // `prefix` names the database with the process id ("zuldar_docs_1234").
    explicit TTestPostgres(const QString& prefix, bool prepared = true);
    ~TTestPostgres();
    TTestPostgres(const TTestPostgres&) = delete;
    TTestPostgres& operator=(const TTestPostgres&) = delete;

    bool Created() const { return m_created; }
    QString Name() const { return m_name; }
    QString Uri() const;                     // the server's login on this database
    QString AdminUri() const;                // the administrator on this database, for the test's own set-up
    // Drops the database and creates it empty again, as the constructor does.
    bool Recreate();
    // Runs statements as the administrator (psql), in the cluster's default
    // database or in this one; true when they succeeded.
    static bool Admin(const QString& sql);
    bool AdminIn(const QString& sql) const;

private:
    QString m_name;
    bool m_prepared = true;
    bool m_created = false;
};
