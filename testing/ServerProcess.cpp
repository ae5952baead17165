/*
 * Runs the server as a child process and learns its port from what it prints. Start launches it,
 * WaitListening reads standard output until the listening line appears, and the port found there
 * serves Address and Requests. Both WaitListening and Output drain the process's standard output
 * into the same buffer, so text read by one is still there for the other.
 */
#include "ServerProcess.h"
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>

QString ServerProgram() { return QStringLiteral(ZULDAR_SERVER_PROGRAM); }

QProcessEnvironment ServerEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // keys() returns a list of its own, so removing entries does not disturb the loop.
    for (const QString& k : env.keys())
        if (k.startsWith(QLatin1String("ZULDAR_"))) env.remove(k);
    return env;
}

QStringList DemoServerArgs(const QString& db, int port) {
    return {QStringLiteral("--db"), db, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--demo")};
}

TServerProcess::~TServerProcess() { Stop(); }

void TServerProcess::Start(const QStringList& args, const QProcessEnvironment& env) {
    // Clearing the port and the buffers matters on a restart: an old port would end WaitListening
    // at once, and an old listening line would match again.
    m_port = 0;
    m_output.clear();
    m_errors.clear();
    m_process.setProcessEnvironment(env);
    m_process.start(m_program.isEmpty() ? ServerProgram() : m_program, args);
}

int TServerProcess::WaitListening() {
    if (m_process.state() == QProcess::Starting && !m_process.waitForStarted(10000)) return 0;
    // The server prints where it listens once it is ready.
    const QRegularExpression re(QStringLiteral("escuchando en https?://[^:]+:(\\d+)"));
    QElapsedTimer t;
    t.start();
    // The wait ends at the first of three events: a port is found, a minute passes, or the process
    // is no longer running.
    while (!m_port && t.elapsed() < 60000 && m_process.state() == QProcess::Running) {
        // Short waits of 200 ms let the loop notice an exit or the time limit even while the
        // server prints nothing.
        m_process.waitForReadyRead(200);
        m_output += m_process.readAllStandardOutput();
        if (const auto m = re.match(QString::fromUtf8(m_output)); m.hasMatch()) m_port = m.captured(1).toInt();
    }
    return m_port;
}

int TServerProcess::Launch(const QStringList& args, const QProcessEnvironment& env) {
    Start(args, env);
    return WaitListening();
}

bool TServerProcess::Stop(int ms) {
    if (m_process.state() == QProcess::NotRunning) return true;
    m_process.terminate();
    const bool ended = m_process.waitForFinished(ms);
    // The result stays false even when the kill succeeds, so a caller can tell a forced end from
    // an orderly one. The second wait lets QProcess collect the killed process.
    if (!ended) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    return ended;
}

QString TServerProcess::Address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

QString TServerProcess::Output() const {
    // Reading from QProcess changes it, hence the cast in a const method; the buffers are mutable
    // for the same reason. Errors follow all the standard output, so the text is not in order of
    // time.
    auto& p = const_cast<QProcess&>(m_process);
    m_output += p.readAllStandardOutput();
    m_errors += p.readAllStandardError();
    return QString::fromUtf8(m_output + m_errors);
}

int TServerProcess::Requests(const QString& call) const {
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(m_port));
    if (!s.waitForConnected(5000)) return -1;
    // "Connection: close" makes the end of the answer visible as a disconnect, which ends the read
    // loop below without sitting out its five-second wait.
    s.write("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray text;
    while (s.waitForReadyRead(5000)) text += s.readAll();
    text += s.readAll();
    const QRegularExpression re(QStringLiteral("zuldar_requests_total\\{call=\"%1\"\\} (\\d+)").arg(call));
    const auto m = re.match(QString::fromUtf8(text));
    // A line such as zuldar_requests_total{call="X"} 12 gives 12; a call with no such line counts
    // as 0.
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}
