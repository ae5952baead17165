#pragma once
// The one way tests and benchmarks start a zuldar-server process: on the
// caller's arguments and environment (settings files, certificates, fixed
// ports, several instances on one database, administration verbs), or as a
// TTestServer (TestSupport.h) on a new demo database. No gtest here, so the
// benchmarks link it too.
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The zuldar-server program of this build.
QString ServerProgram();

// The system environment without any ZULDAR_ setting: the test's own
// settings, never the machine's.
QProcessEnvironment ServerEnvironment();

// The arguments of a server on the database URL `db` that loads the demo
// set when it is new, on 127.0.0.1 and `port` (0: a free one).
QStringList DemoServerArgs(const QString& db, int port = 0);

// One zuldar-server process, stopped with the object.
class TServerProcess {
public:
    TServerProcess() = default;
    virtual ~TServerProcess();
    TServerProcess(const TServerProcess&) = delete;
    TServerProcess& operator=(const TServerProcess&) = delete;

    // Another build of the server (a benchmark measuring an older one).
    void SetProgram(const QString& program) { m_program = program; }
    // Starts the server with `args` and `env`; does not wait.
    void Start(const QStringList& args, const QProcessEnvironment& env = ServerEnvironment());
    // Waits until it prints where it listens (http or https) and gives that
    // port, or 0 when it stopped or took a minute.
    int WaitListening();
    // Both: the port, or 0.
    int Launch(const QStringList& args, const QProcessEnvironment& env = ServerEnvironment());
    // SIGTERM, as systemd stops it, and waits up to `ms`; true when it ended
    // by itself (it is killed otherwise).
    bool Stop(int ms = 10000);

    bool Listening() const { return m_port > 0; }
    int Port() const { return m_port; }
    QString Address() const;                 // "127.0.0.1:PORT"
    qint64 Pid() const { return m_process.processId(); }
    // What the server wrote so far (standard output, then error), for
    // failure messages; read through Process() instead, it is not here.
    QString Output() const;
    // Calls of one kind answered so far, from the server's metrics; -1 when
    // the server does not answer.
    int Requests(const QString& call) const;
    QProcess& Process() { return m_process; }

private:
    QString m_program;
    QProcess m_process;
    mutable QByteArray m_output, m_errors;   // read so far
    int m_port = 0;
};
