#pragma once
// Settings of zuldar-server: one table of settings, each readable from the
// [server] section of the --config file, from the environment (ZULDAR_ and
// the key in upper case, "-" as "_") and from the command line (--key), in
// that order of strength. Secrets (database password, demo password) come
// only from the environment or from a file the service user can read and
// others cannot; never from the command line, never logged.
#include "HttpServer.h"
#include "ZuldarServer.h"
#include <QProcessEnvironment>
#include <QStringList>

struct TServerSettings {
    enum class TAction { Serve, Upgrade, Backup, Help, Version };
    TAction action = TAction::Serve;
    QString backupFile;            // --backup FILE
    QString configFile;            // --config / ZULDAR_CONFIG

    TServerOptions server;         // databaseUrl gets the password when one is given apart
    THttpServerOptions http;       // host and port come from listen
    QString listen = QStringLiteral("127.0.0.1:8213");
    bool allowPlainHttp = false;
    QString dbPassword;            // secret
    int statementTimeoutSeconds = 60;   // becomes server.statementTimeoutMs
};

// Reads every source. Throws Exception with a Spanish message on a bad
// value, an unknown key or option, or a secret given where it may not be.
TServerSettings LoadServerSettings(const QStringList& arguments,
                                   const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// The usage text, with every setting and its environment variable.
QString ServerUsage();

// One line for the log with the effective settings; secrets show as set or not.
QString DescribeServerSettings(const TServerSettings& settings);

// Reads a secret from a file: a regular file that others cannot read.
// Throws Exception naming the file (never its content).
QString ReadSecretFile(const QString& path);
// Refuses a file others can read (for the TLS key).
void CheckPrivateFile(const QString& path, const QString& what);
