/*
 * Runs the server as a child process and learns its port by scanning its standard output for the
 * listening message.
 */
#include "ServerProcess.h"
#include "TestSupport.h"
#include <QElapsedTimer>
#include <QRegularExpression>

QProcessEnvironment ServerEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // keys() returns a separate list, so removing entries inside the loop is harmless.
    for (const QString& k : env.keys())
        if (k.startsWith(QLatin1String("ZULDAR_"))) env.remove(k);
    return env;
}

void StartServerProcess(QProcess& p, const QStringList& args, const QProcessEnvironment& env) {
    p.setProcessEnvironment(env);
    p.start(ServerProgram(), args);
}

int ListeningPort(QProcess& p, QByteArray* out) {
    if (p.state() == QProcess::Starting && !p.waitForStarted(10000)) return 0;
    const QRegularExpression re(QStringLiteral("escuchando en https?://[^:]+:(\\d+)"));
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000 && p.state() == QProcess::Running) {
        // Waits in short slices so the time limit and the process state are rechecked. Output
        // accumulates, so a message split between two reads still matches.
        p.waitForReadyRead(200);
        *out += p.readAllStandardOutput();
        if (const auto m = re.match(QString::fromUtf8(*out)); m.hasMatch()) return m.captured(1).toInt();
    }
    return 0;
}

int StartServerProcess(QProcess& p, const QStringList& args, const QProcessEnvironment& env, QByteArray* out) {
    StartServerProcess(p, args, env);
    return ListeningPort(p, out);
}
