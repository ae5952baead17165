#pragma once
// A zuldar-server process on the caller's own arguments and environment,
// for the cases TTestServer does not cover: settings files, certificates,
// fixed ports, several instances on one database.
#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

// The system environment without any ZULDAR_ setting: the test's own
// settings, never the machine's.
QProcessEnvironment ServerEnvironment();

// Starts ServerProgram() in `p` with `args` and `env`; does not wait.
void StartServerProcess(QProcess& p, const QStringList& args, const QProcessEnvironment& env);

// Waits until the server started in `p` prints where it listens (http or
// https) and gives that port, or 0 when it stopped or took a minute. What
// it printed meanwhile is added to `out`.
int ListeningPort(QProcess& p, QByteArray* out);

// Both: the port, or 0.
int StartServerProcess(QProcess& p, const QStringList& args, const QProcessEnvironment& env, QByteArray* out);
