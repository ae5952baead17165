#include "HttpServer.h"
#include "Exceptions.h"
#include <QFile>
#include <QFileInfo>
#include <QCborStreamReader>
#include <QHash>
#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t'))
        --b;
    return s.substr(a, b - a);
}

// Header names are tokens: a space before the colon or a folded line is
// something a proxy may read differently.
bool IsToken(const std::string& s)
{
    if (s.empty())
        return false;
    for (unsigned char c : s)
        if (!(std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c)))
            return false;
    return true;
}

// Only CRLF ends a line; a lone CR or LF is refused.
bool BareLineEnd(const std::string& s, size_t from, size_t to)
{
    for (size_t i = from; i < to; ++i) {
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r'))
            return true;
        if (s[i] == '\r' && i + 1 < to && s[i + 1] != '\n')
            return true;
    }
    return false;
}

const char* StatusText(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
    }
}

// A streamed answer's chunks, from the worker that writes them to the
// reading thread that sends them. The worker waits while more than
// StreamQueueBytes are queued, so a slow reader holds memory flat.
struct TStream {
    std::mutex mutex;
    std::condition_variable room;
    std::deque<QByteArray> chunks;
    size_t queued = 0;
    bool complete = false;   // the last chunk is queued
    bool cut = false;        // the answer cannot be completed: the connection ends after what is queued
    bool gone = false;       // the connection closed
};
constexpr int StreamChunkBytes = 256 * 1024;
constexpr size_t StreamQueueBytes = 1024 * 1024;
// A streamed answer whose reader makes no room for this long is a slow reader's.
constexpr int SlowReaderMs = 20;
constexpr int SlowReadersPerSession = 2;
// While stopping, how long a new connection may take to send its first byte.
constexpr qint64 NewConnectionGraceMs = 1000;

// One answer: the head and the body, sent with one gathered write; a
// streamed one goes on with the chunks of its stream.
struct TAnswer {
    std::string head;
    QByteArray body;
    bool close = false;
    std::shared_ptr<TStream> stream;
};

TAnswer MakeAnswer(int status, const char* contentType, QByteArray body, bool close, int keepAliveSeconds)
{
    TAnswer a;
    a.close = close;
    a.head = "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) + "\r\n";
    a.head += std::string("Content-Type: ") + contentType + "\r\n";
    a.head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (close)
        a.head += "Connection: close\r\n";
    else
        a.head += "Connection: keep-alive\r\nKeep-Alive: timeout=" + std::to_string(keepAliveSeconds) + "\r\n";
    a.head += "\r\n";
    a.body = std::move(body);
    return a;
}

constexpr uint32_t NotWatched = ~0u;   // no watch known: the next one is set

struct TConnection {
    enum State { Handshake, Reading, Busy, Writing, Draining };
    quint64 id = 0;
    int fd = -1;
    SSL* ssl = nullptr;
    State state = Reading;
    std::string in;
    // request being read
    bool headDone = false;
    size_t headEnd = 0, scanFrom = 0;
    std::string method, target, contentType;
    bool keepAlive = true;
    bool http11 = true;
    bool chunked = false;
    size_t contentLength = 0;
    size_t chunkPos = 0;      // chunked: where the next chunk line starts in `in`
    std::string body;
    bool continueSent = false;
    // answer being written
    TAnswer out;
    size_t outPos = 0;
    std::shared_ptr<TStream> stream;   // of a streamed answer
    bool waitingStream = false;        // everything sent; the worker has not written more yet
    qint64 deadline = 0;      // of the request being read, the handshake or the answer
    qint64 lastActive = 0;
    int requests = 0;
    bool gotBytes = false;    // of the request being read
    bool peerGone = false;
    bool readClosed = false;  // the peer half-closed: it still reads the answer
    bool probed = false;      // a 100 Continue went out to learn whether a half-closed peer still reads
    std::shared_ptr<std::atomic<bool>> gone = std::make_shared<std::atomic<bool>>(false);
    QString peer;
    int peerPort = 0;
    qint64 drained = 0;
    uint32_t watching = NotWatched;   // the events last given to epoll
};

struct TTask {
    quint64 connection = 0;
    std::string method, target;
    QByteArray body;
    bool keepAlive = true;
    bool chunkedAnswer = false;   // the client reads chunked answers (HTTP/1.1)
    TRpcContext context;
    bool decoded = false;     // request already decoded (handed over to the slow pool)
    TRpcRequest request;
    qint64 started = 0;
    QString session;          // as the envelope names it, before it is checked: only for fairness
};

// The calls waiting for a worker, taken in turns: by address, then by
// session within the address, so that one client's many calls never keep
// another's from the next free worker; a session with its share of the
// workers running waits for one of them.
class TFairQueue {
public:
    static QString Key(const TTask& t) { return t.context.peerAddress + QLatin1Char('|') + t.session; }
    size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }
    // A call may be taken: of a session below its share.
    bool Ready(const std::function<bool(const QString&)>& mayRun) const
    {
        for (auto a = m_addresses.begin(); a != m_addresses.end(); ++a)
            for (auto q = a->sessions.begin(); q != a->sessions.end(); ++q)
                if (mayRun(a.key() + QLatin1Char('|') + q.key()))
                    return true;
        return false;
    }
    void Push(TTask task)
    {
        TAddress& a = m_addresses[task.context.peerAddress];
        if (a.sessions.isEmpty())
            m_order.push_back(task.context.peerAddress);
        std::deque<TTask>& q = a.sessions[task.session];
        if (q.empty())
            a.order.push_back(task.session);
        q.push_back(std::move(task));
        ++m_size;
    }
    // The next call in turn whose session may run; call only when Ready.
    TTask Pop(const std::function<bool(const QString&)>& mayRun)
    {
        QString address, session;
        for (;;) {
            address = m_order.front();
            m_order.pop_front();
            TAddress& a = m_addresses[address];
            bool found = false;
            for (size_t i = 0; i < a.order.size(); ++i) {
                session = a.order.front();
                a.order.pop_front();
                if (mayRun(address + QLatin1Char('|') + session)) {
                    found = true;
                    break;
                }
                a.order.push_back(session);
            }
            if (found)
                break;
            m_order.push_back(address);
        }
        TAddress& a = m_addresses[address];
        std::deque<TTask>& q = a.sessions[session];
        TTask task = std::move(q.front());
        q.pop_front();
        --m_size;
        if (q.empty())
            a.sessions.remove(session);
        else
            a.order.push_back(session);
        if (a.sessions.isEmpty())
            m_addresses.remove(address);
        else
            m_order.push_back(address);
        return task;
    }
    void Clear()
    {
        m_addresses.clear();
        m_order.clear();
        m_size = 0;
    }
private:
    struct TAddress {
        QHash<QString, std::deque<TTask>> sessions;
        std::deque<QString> order;
    };
    QHash<QString, TAddress> m_addresses;
    std::deque<QString> m_order;
    size_t m_size = 0;
};

// The session named in a CBOR request envelope, read from its first bytes
// without decoding the arguments; empty when it is not among them.
QString PeekSession(const std::string& body)
{
    QCborStreamReader r(QByteArray::fromRawData(body.data(), int(std::min<size_t>(body.size(), 1024))));
    if (!r.isMap() || !r.enterContainer())
        return QString();
    for (int i = 0; i < 4 && r.hasNext() && r.isString(); ++i) {
        QString key;
        for (auto part = r.readString(); part.status == QCborStreamReader::Ok; part = r.readString())
            key += part.data;
        if (r.lastError() != QCborError::NoError)
            return QString();
        if (key == QLatin1String("session")) {
            if (!r.isString())
                return QString();
            QString value;
            for (auto part = r.readString(); part.status == QCborStreamReader::Ok; part = r.readString())
                value += part.data;
            return r.lastError() == QCborError::NoError ? value.left(128) : QString();
        }
        if (!r.next())
            return QString();
    }
    return QString();
}

// A fixed set of threads taking tasks from one queue.
class TPool {
public:
    // niceness above 0 lets the other pools run first when the processors are busy
    void Start(int threads, std::function<void(TTask&)> run, int niceness = 0)
    {
        m_run = std::move(run);
        m_sessionShare = std::max(1, threads / 4);
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this, niceness] {
                if (niceness > 0)
                    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), niceness);
                Loop();
            });
    }
    bool Push(TTask task, size_t limit)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop || m_queue.Size() >= limit)
                return false;
            m_queue.Push(std::move(task));
        }
        m_wake.notify_one();
        return true;
    }
    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
            m_queue.Clear();
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads)
            t.join();
        m_threads.clear();
    }
    size_t Waiting()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_queue.Size() + static_cast<size_t>(m_running);
    }
private:
    void Loop()
    {
        // One hold of the lock both counts the call that ended and takes
        // the next one: a busy worker goes from call to call without
        // waiting for the lock twice.
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto mayRun = [this](const QString& key) { return MayRun(key); };
        for (;;) {
            m_wake.wait(lock, [&] { return m_stop || (!m_queue.Empty() && m_queue.Ready(mayRun)); });
            if (m_stop)
                return;
            QString key;
            {
                TTask task = m_queue.Pop(mayRun);
                key = ShareKey(TFairQueue::Key(task));
                ++m_running;
                ++m_bySession[key];
                lock.unlock();
                m_run(task);
            }
            lock.lock();
            --m_running;
            if (--m_bySession[key] <= 0)
                m_bySession.remove(key);
            // a call of this session may wait for the share it frees (with
            // nothing queued, a wake-up would find nothing to run)
            if (!m_queue.Empty())
                m_wake.notify_one();
        }
    }
    // The share is the session's wherever its calls come from: one session
    // spread over many addresses still runs its share of the workers.
    static QString ShareKey(const QString& queueKey) { return queueKey.mid(queueKey.indexOf(QLatin1Char('|')) + 1); }
    bool MayRun(const QString& key) const
    {
        // calls without a session (the log-in, health) have no share
        const QString session = ShareKey(key);
        return session.isEmpty() || m_bySession.value(session) < m_sessionShare;
    }
    std::function<void(TTask&)> m_run;
    std::vector<std::thread> m_threads;
    QHash<QString, int> m_bySession;   // running calls by session
    int m_sessionShare = 1;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    TFairQueue m_queue;
    int m_running = 0;
    bool m_stop = false;
};

QString PeerText(const sockaddr_storage& a, int& port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
    }
    QString s = QString::fromLatin1(text);
    if (s.startsWith(QLatin1String("::ffff:")) && s.count(QLatin1Char('.')) == 3)
        s = s.mid(7);
    return s;
}

} // namespace

struct THttpServer::Impl {
    IRpcHandler& handler;
    THttpServerOptions options;
    int listenFd = -1, epollFd = -1, wakeFd = -1;
    SSL_CTX* tls = nullptr;
    int port = 0;
    std::thread io;
    std::atomic<bool> drainRequested{false};
    bool draining = false;      // no new connections; each answer closes its connection
    qint64 drainDeadline = 0;
    bool running = false;
    TPool workers, slow;
    std::unordered_map<quint64, TConnection> connections;
    std::unordered_map<int, quint64> byFd;
    QHash<QString, int> perAddress;   // open connections by peer address
    quint64 nextId = 0;
    // answers handed back by the workers
    std::mutex doneMutex;
    std::vector<std::pair<quint64, TAnswer>> done;
    std::vector<quint64> streamReady;   // streamed answers with new chunks
    qint64 lastSweep = 0, lastBusy = 0;
    bool trimmed = true;

    Impl(IRpcHandler& h, THttpServerOptions o) : handler(h), options(std::move(o)) {}

    // ------------------------------------------------------------ workers

    void Finish(TTask& task, TAnswer answer)
    {
        bool first;
        {
            std::lock_guard<std::mutex> lock(doneMutex);
            first = done.empty() && streamReady.empty();
            done.emplace_back(task.connection, std::move(answer));
        }
        WakeReader(first);
    }

    // Only the first of the answers waiting wakes the reading thread: it
    // reads the wake-up before it takes them, so the others go with it.
    void WakeReader(bool first)
    {
        if (!first)
            return;
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    // A result written while the call runs: the answer's head and the first
    // chunk go out like any answer, the later chunks through its stream.
    class TChunkedWriter final : public IResultStream {
    public:
        TChunkedWriter(Impl& impl, TTask& task) : m_impl(impl), m_task(task) {}
        bool Write(const char* data, qsizetype size) override
        {
            if (m_cut || (m_stream && Gone()))
                return false;
            if (m_pending.isEmpty() && !m_started)
                m_pending = EncodeResponseHead();
            m_started = true;
            m_pending.append(data, int(size));
            if (m_pending.size() >= StreamChunkBytes)
                return Flush();
            return !CallerGone();
        }
        void End() override { m_ended = true; }
        // After the call: false when nothing was written (the answer is sent whole).
        bool Finish(const TRpcResponse& response)
        {
            if (!m_started)
                return false;
            if (m_ended)
                m_pending.append(EncodeResponseTail(response));
            if (!m_stream && m_ended) {
                // All of it fitted in the first chunk: an ordinary answer.
                m_impl.Finish(m_task, MakeAnswer(200, "application/cbor", std::move(m_pending), !m_task.keepAlive,
                                                 m_impl.options.keepAliveSeconds));
                return true;
            }
            if (!m_cut)
                Flush();
            if (!m_stream) {
                // The caller left before the first chunk: its connection ends.
                m_impl.Finish(m_task, MakeAnswer(503, "text/plain; charset=utf-8", QByteArray(), true, m_impl.options.keepAliveSeconds));
                return true;
            }
            {
                std::lock_guard<std::mutex> lock(m_stream->mutex);
                if (m_ended && !m_cut) {
                    m_stream->chunks.emplace_back("0\r\n\r\n");
                    m_stream->queued += 5;
                    m_stream->complete = true;
                } else {
                    m_stream->cut = true;
                }
            }
            m_impl.WakeStream(m_task.connection);
            return true;
        }
    private:
        bool CallerGone() const { return m_task.context.callerGone && m_task.context.callerGone(); }
        bool Gone()
        {
            std::lock_guard<std::mutex> lock(m_stream->mutex);
            return m_stream->gone;
        }
        bool Flush()
        {
            if (m_pending.isEmpty())
                return !m_stream || !Gone();
            char size[20];
            const int n = std::snprintf(size, sizeof size, "%x\r\n", static_cast<unsigned>(m_pending.size()));
            QByteArray chunk;
            chunk.reserve(n + m_pending.size() + 2);
            chunk.append(size, n);
            chunk.append(m_pending);
            chunk.append("\r\n", 2);
            m_pending.clear();
            if (!m_stream) {
                if (CallerGone())
                    return false;
                m_stream = std::make_shared<TStream>();
                TAnswer a;
                a.head = "HTTP/1.1 200 OK\r\nContent-Type: application/cbor\r\nTransfer-Encoding: chunked\r\n";
                if (!m_task.keepAlive)
                    a.head += "Connection: close\r\n";
                else
                    a.head += "Connection: keep-alive\r\nKeep-Alive: timeout=" + std::to_string(m_impl.options.keepAliveSeconds) + "\r\n";
                a.head += "\r\n";
                a.body = std::move(chunk);
                a.close = !m_task.keepAlive;
                a.stream = m_stream;
                m_impl.Finish(m_task, std::move(a));
                return true;
            }
            std::unique_lock<std::mutex> lock(m_stream->mutex);
            // A reader that has not made room within a moment is slow, and
            // holds this worker: only a few of those per address and per
            // session; beyond, the answer is cut and the worker freed.
            if (!m_stream->gone && m_stream->queued >= StreamQueueBytes
                && !m_stream->room.wait_for(lock, std::chrono::milliseconds(SlowReaderMs),
                                            [this] { return m_stream->gone || m_stream->queued < StreamQueueBytes; })) {
                TSlowReader slot(m_impl, m_task);
                if (!slot.taken) {
                    m_cut = true;
                    return false;
                }
                // (the caller's flag too: an answer the reading thread never took has no connection to end it)
                while (!m_stream->gone && m_stream->queued >= StreamQueueBytes)
                    if (!m_stream->room.wait_for(lock, std::chrono::milliseconds(100), [this] {
                            return m_stream->gone || m_stream->queued < StreamQueueBytes;
                        }) && CallerGone())
                        m_stream->gone = true;
            }
            if (m_stream->gone)
                return false;
            m_stream->queued += static_cast<size_t>(chunk.size());
            m_stream->chunks.push_back(std::move(chunk));
            lock.unlock();
            m_impl.WakeStream(m_task.connection);
            return true;
        }
        Impl& m_impl;
        TTask& m_task;
        std::shared_ptr<TStream> m_stream;
        QByteArray m_pending;
        bool m_started = false, m_ended = false;
        bool m_cut = false;   // a slow reader's answer, given up: it ends after what is queued
    };

    // The slow readers' workers, in all, by address and by session.
    std::mutex slowMutex;
    QHash<QString, int> slowByAddress, slowBySession;
    int slowInAll = 0;

    class TSlowReader {
    public:
        TSlowReader(Impl& impl, const TTask& task) : m_impl(impl), m_address(task.context.peerAddress),
              // a session is one wherever it calls from
              m_session(task.request.session.isEmpty() ? m_address + QLatin1Char('|') : task.request.session)
        {
            std::lock_guard<std::mutex> lock(m_impl.slowMutex);
            // never more than half the workers, from one address or from all
            const int half = std::max(1, m_impl.options.threads / 2);
            const int perAddress = std::max(1, std::min(m_impl.options.slowReadersPerAddress, half));
            taken = m_impl.slowInAll < half && m_impl.slowByAddress.value(m_address) < perAddress
                    && m_impl.slowBySession.value(m_session) < std::min(SlowReadersPerSession, perAddress);
            if (taken) {
                ++m_impl.slowInAll;
                ++m_impl.slowByAddress[m_address];
                ++m_impl.slowBySession[m_session];
            }
        }
        ~TSlowReader()
        {
            if (!taken)
                return;
            std::lock_guard<std::mutex> lock(m_impl.slowMutex);
            --m_impl.slowInAll;
            if (--m_impl.slowByAddress[m_address] <= 0)
                m_impl.slowByAddress.remove(m_address);
            if (--m_impl.slowBySession[m_session] <= 0)
                m_impl.slowBySession.remove(m_session);
        }
        bool taken = false;
    private:
        Impl& m_impl;
        QString m_address, m_session;
    };

    void WakeStream(quint64 connection)
    {
        bool first;
        {
            std::lock_guard<std::mutex> lock(doneMutex);
            first = done.empty() && streamReady.empty();
            streamReady.push_back(connection);
        }
        WakeReader(first);
    }

    void Work(TTask& task, bool slowPool)
    {
        const int keep = options.keepAliveSeconds;
        if (task.context.callerGone && task.context.callerGone()) {
            // Left while the call waited for its turn: nobody reads its answer.
            Finish(task, MakeAnswer(503, "text/plain; charset=utf-8", QByteArray(), true, keep));
            return;
        }
        if (task.target == "/healthz") {
            bool ok = true;
            if (options.healthy) {
                try {
                    ok = options.healthy();
                } catch (...) {
                    ok = false;
                }
            }
            Finish(task, MakeAnswer(ok ? 200 : 503, "text/plain; charset=utf-8", ok ? "ok" : "unavailable", !task.keepAlive, keep));
            return;
        }
        if (task.target == "/metrics") {
            if (!options.metrics) {
                Finish(task, MakeAnswer(404, "text/plain; charset=utf-8", QByteArray(), !task.keepAlive, keep));
                return;
            }
            QByteArray text;
            int status = 200;
            try {
                text = options.metrics();
            } catch (...) {
                status = 500;
            }
            Finish(task, MakeAnswer(status, "text/plain; version=0.0.4; charset=utf-8", text, !task.keepAlive, keep));
            return;
        }
        if (!task.decoded) {
            QString reason;
            if (!DecodeRequest(task.body, task.request, reason)) {
                Finish(task, MakeAnswer(400, "text/plain; charset=utf-8", ("Petición no válida: " + reason).toUtf8(), !task.keepAlive, keep));
                return;
            }
            task.body.clear();
            task.decoded = true;
            // The answer goes out as bytes anyway: a handler may hand a large
            // result over already encoded.
            task.request.acceptEncodedResult = true;
            if (!slowPool && options.slowCalls.contains(task.request.call)) {
                const quint64 id = task.connection;
                const bool keepAlive = task.keepAlive;
                if (!slow.Push(std::move(task), static_cast<size_t>(std::max(1, options.maxQueued)))) {
                    TTask refused;
                    refused.connection = id;
                    Finish(refused, MakeAnswer(503, "text/plain; charset=utf-8", "Servidor ocupado", !keepAlive, keep));
                }
                return;
            }
        }
        TChunkedWriter writer(*this, task);
        if (task.chunkedAnswer)
            task.context.resultStream = &writer;
        const TRpcResponse response = HandleRpcSafely(handler, task.request, task.context);
        if (!writer.Finish(response))
            Finish(task, MakeAnswer(200, "application/cbor", EncodeResponse(response), !task.keepAlive, keep));
        if (options.onRequest) {
            const double seconds = (NowMs() - task.started) / 1000.0;
            try {
                options.onRequest(task.request, response, seconds, task.context);
            } catch (...) {
                // The log line is not worth the answer.
            }
        }
    }

    // ------------------------------------------------------------ epoll

    // rdhup: also the peer's half-close (reported until the watch changes)
    void Watch(TConnection& c, uint32_t events, bool rdhup = true)
    {
        epoll_event ev{};
        ev.events = events | (rdhup && !c.readClosed ? EPOLLRDHUP : 0u);
        if (ev.events == c.watching)
            return;   // (level-triggered: the same watch again changes nothing)
        ev.data.u64 = c.id;
        epoll_ctl(epollFd, EPOLL_CTL_MOD, c.fd, &ev);
        c.watching = ev.events;
    }

    void Close(quint64 id)
    {
        auto it = connections.find(id);
        if (it == connections.end())
            return;
        TConnection& c = it->second;
        c.gone->store(true);
        EndStream(c.stream);
        epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
        if (c.ssl) {
            if (c.state != TConnection::Handshake)
                SSL_shutdown(c.ssl);
            SSL_free(c.ssl);
        }
        ::close(c.fd);
        byFd.erase(c.fd);
        if (--perAddress[c.peer] <= 0)
            perAddress.remove(c.peer);
        connections.erase(it);
    }

    // The writer of a streamed answer stops waiting: nobody will send more.
    static void EndStream(std::shared_ptr<TStream>& stream)
    {
        if (!stream)
            return;
        {
            std::lock_guard<std::mutex> lock(stream->mutex);
            stream->gone = true;
            stream->chunks.clear();
            stream->queued = 0;
        }
        stream->room.notify_all();
        stream.reset();
    }

    // The least recently used idle connection (of one address, or any);
    // false when none is idle.
    bool CloseOldestIdle(const QString* peer)
    {
        // One pass per candidate (a flood at the cap costs a scan per
        // connection, not a sort); a few with a request waiting are passed over.
        std::vector<quint64> passed;
        for (int tries = 0; tries < 8; ++tries) {
            quint64 oldest = 0;
            qint64 when = 0;
            for (const auto& [id, c] : connections)
                if ((c.state == TConnection::Reading || c.state == TConnection::Handshake) && !c.gotBytes && c.in.empty()
                    && (!peer || c.peer == *peer) && (oldest == 0 || c.lastActive < when)
                    && std::find(passed.begin(), passed.end(), id) == passed.end()) {
                    oldest = id;
                    when = c.lastActive;
                }
            if (oldest == 0)
                return false;
            if (IsIdle(connections.find(oldest)->second)) {
                Close(oldest);
                return true;
            }
            passed.push_back(oldest);
        }
        return false;
    }

    // With none idle at a cap, the connection that has been sending its
    // request (or its handshake) the longest, for a second at least, gives
    // way: a real request comes whole in far less, so holding the cap with
    // half-sent requests keeps nobody out. False when there is none.
    bool CloseOldestStalled(const QString* peer)
    {
        const qint64 now = NowMs(), timeout = std::max(1, options.requestTimeoutMs);
        quint64 oldest = 0;
        qint64 since = now - 1000;
        for (const auto& [id, c] : connections) {
            const bool sending = c.state == TConnection::Handshake || (c.state == TConnection::Reading && c.gotBytes);
            const qint64 started = c.deadline - timeout;
            if (sending && (!peer || c.peer == *peer) && started <= since) {
                oldest = id;
                since = started;
            }
        }
        if (oldest == 0)
            return false;
        Close(oldest);
        return true;
    }

    // At the total cap the address with the most connections gives one up.
    bool CloseOldestIdleOfTheBusiestAddress()
    {
        QString busiest;
        int most = 0;
        for (auto it = perAddress.cbegin(); it != perAddress.cend(); ++it)
            if (it.value() > most) {
                most = it.value();
                busiest = it.key();
            }
        return (most > 0 && CloseOldestIdle(&busiest)) || CloseOldestIdle(nullptr)
               || (most > 0 && CloseOldestStalled(&busiest)) || CloseOldestStalled(nullptr);
    }

    void Accept()
    {
        for (;;) {
            sockaddr_storage addr{};
            socklen_t len = sizeof addr;
            const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            int peerPort = 0;
            const QString peer = PeerText(addr, peerPort);
            // At a cap the oldest idle connection makes room (of the same
            // address for its own cap); with none idle the new one is closed.
            if ((perAddress.value(peer) >= std::max(1, options.maxConnectionsPerAddress) && !CloseOldestIdle(&peer)
                 && !CloseOldestStalled(&peer))
                || (static_cast<int>(connections.size()) >= std::max(1, options.maxConnections) && !CloseOldestIdleOfTheBusiestAddress())) {
                ::close(fd);
                continue;
            }
            int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            TConnection c;
            c.id = ++nextId;
            c.fd = fd;
            c.peer = peer;
            c.peerPort = peerPort;
            c.lastActive = NowMs();
            c.deadline = c.lastActive + std::max(1, options.requestTimeoutMs);
            if (tls) {
                c.ssl = SSL_new(tls);
                if (!c.ssl) {
                    ::close(fd);
                    continue;
                }
                SSL_set_fd(c.ssl, fd);
                SSL_set_accept_state(c.ssl);
                c.state = TConnection::Handshake;
            }
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLRDHUP;
            ev.data.u64 = c.id;
            if (epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &ev) != 0) {
                if (c.ssl)
                    SSL_free(c.ssl);
                ::close(fd);
                continue;
            }
            byFd[fd] = c.id;
            ++perAddress[c.peer];
            const quint64 id = c.id;
            connections.emplace(id, std::move(c));
            if (tls)
                Handshake(connections[id]);
        }
    }

    void Handshake(TConnection& c)
    {
        ERR_clear_error();
        const int r = SSL_do_handshake(c.ssl);
        if (r == 1) {
            c.state = TConnection::Reading;
            Watch(c, EPOLLIN);
            ReadMore(c);
            return;
        }
        const int e = SSL_get_error(c.ssl, r);
        if (e == SSL_ERROR_WANT_READ)
            Watch(c, EPOLLIN);
        else if (e == SSL_ERROR_WANT_WRITE)
            Watch(c, EPOLLOUT);
        else
            Close(c.id);
    }

    // Reads what the socket has; -1 when the connection ended.
    int ReadAvailable(TConnection& c, bool discard)
    {
        char buf[16384];
        for (;;) {
            ssize_t n;
            if (c.ssl) {
                ERR_clear_error();
                n = SSL_read(c.ssl, buf, sizeof buf);
                if (n <= 0) {
                    const int e = SSL_get_error(c.ssl, static_cast<int>(n));
                    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
                        return 0;
                    return -1;
                }
            } else {
                n = ::recv(c.fd, buf, sizeof buf, 0);
                if (n == 0) {
                    c.readClosed = true;
                    return -1;
                }
                if (n < 0)
                    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
            }
            if (discard) {
                c.drained += n;
                continue;
            }
            if (!c.gotBytes) {
                c.gotBytes = true;
                if (c.requests > 0)
                    c.deadline = NowMs() + std::max(1, options.requestTimeoutMs);
            }
            c.in.append(buf, static_cast<size_t>(n));
            // Never more than one request's worth in memory.
            if (c.in.size() > static_cast<size_t>(options.maxHeaderBytes) + static_cast<size_t>(options.maxBodyBytes) + 65536)
                return 1;
        }
    }

    void ReadMore(TConnection& c)
    {
        const quint64 id = c.id;
        const int r = ReadAvailable(c, false);
        if (r < 0 && c.in.empty()) {
            Close(id);
            return;
        }
        Parse(c);
        auto it = connections.find(id);
        if (it == connections.end() || it->second.state != TConnection::Reading)
            return;
        if (r < 0)
            Close(id);   // ended in the middle of a request
        else if (r > 0)
            Refuse(it->second, 413, "La petición excede el tamaño máximo");
    }

    // A refusal from the reading side: answered, then the connection ends.
    void Refuse(TConnection& c, int status, const char* text)
    {
        c.keepAlive = false;
        Send(c, MakeAnswer(status, "text/plain; charset=utf-8", QByteArray(text), true, options.keepAliveSeconds));
    }

    void Parse(TConnection& c)
    {
        if (c.state != TConnection::Reading)
            return;
        if (!c.headDone) {
            // Empty lines between requests are allowed.
            size_t lead = 0;
            while (lead + 1 < c.in.size() && c.in[lead] == '\r' && c.in[lead + 1] == '\n')
                lead += 2;
            if (lead > 0) {
                c.in.erase(0, lead);
                c.scanFrom = c.scanFrom > lead ? c.scanFrom - lead : 0;
            }
            const size_t from = c.scanFrom > 3 ? c.scanFrom - 3 : 0;
            const size_t end = c.in.find("\r\n\r\n", from);
            if (BareLineEnd(c.in, from > 0 ? from - 1 : 0, end == std::string::npos ? c.in.size() : end)) {
                Refuse(c, 400, "Fin de línea no válido en la petición");
                return;
            }
            if (end == std::string::npos) {
                c.scanFrom = c.in.size();
                if (c.in.size() > static_cast<size_t>(options.maxHeaderBytes))
                    Refuse(c, 431, "Cabeceras demasiado grandes");
                return;
            }
            if (end > static_cast<size_t>(options.maxHeaderBytes)) {
                Refuse(c, 431, "Cabeceras demasiado grandes");
                return;
            }
            if (!ParseHead(c, end))
                return;
        }
        if (c.chunked) {
            if (!ReadChunks(c))
                return;
        } else {
            if (c.in.size() < c.headEnd + c.contentLength)
                return;
            c.body = c.in.substr(c.headEnd, c.contentLength);
            c.in.erase(0, c.headEnd + c.contentLength);
        }
        Dispatch(c);
    }

    bool ParseHead(TConnection& c, size_t end)
    {
        const std::string head = c.in.substr(0, end);
        c.headEnd = end + 4;
        c.headDone = true;
        const size_t lineEnd = head.find("\r\n");
        if (!ParseRequestLine(c, head.substr(0, lineEnd)))
            return false;
        bool haveLength = false, expectContinue = false;
        c.contentLength = 0;
        c.chunked = false;
        c.contentType.clear();
        const size_t fieldsFrom = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        if (!ParseHeaderFields(c, head, fieldsFrom, haveLength, expectContinue))
            return false;
        if (!CheckBodyFraming(c, haveLength))
            return false;
        c.chunkPos = c.headEnd;
        c.body.clear();
        if (expectContinue && !c.continueSent)
            SendContinue(c);
        return true;
    }

    // Method, target (without its query) and version; sets the keep-alive default.
    bool ParseRequestLine(TConnection& c, const std::string& requestLine)
    {
        const size_t s1 = requestLine.find(' ');
        const size_t s2 = s1 == std::string::npos ? std::string::npos : requestLine.find(' ', s1 + 1);
        if (s1 == std::string::npos || s2 == std::string::npos) {
            Refuse(c, 400, "Petición HTTP no válida");
            return false;
        }
        c.method = requestLine.substr(0, s1);
        c.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
        const std::string version = requestLine.substr(s2 + 1);
        if (!IsToken(c.method) || c.target.empty() || c.target.find_first_of(" \t") != std::string::npos) {
            Refuse(c, 400, "Petición HTTP no válida");
            return false;
        }
        if (version != "HTTP/1.1" && version != "HTTP/1.0") {
            Refuse(c, 505, "Versión de HTTP no admitida");
            return false;
        }
        c.keepAlive = version == "HTTP/1.1";
        c.http11 = c.keepAlive;
        const size_t query = c.target.find('?');
        if (query != std::string::npos)
            c.target.resize(query);
        return true;
    }

    bool ParseHeaderFields(TConnection& c, const std::string& head, size_t pos, bool& haveLength, bool& expectContinue)
    {
        while (pos < head.size()) {
            size_t next = head.find("\r\n", pos);
            if (next == std::string::npos)
                next = head.size();
            const std::string line = head.substr(pos, next - pos);
            pos = next + 2;
            const size_t colon = line.find(':');
            if (colon == std::string::npos || !IsToken(line.substr(0, colon))
                || std::any_of(line.begin() + long(colon), line.end(), [](char ch) {
                       return (static_cast<unsigned char>(ch) < 0x20 && ch != '\t') || ch == 0x7f;
                   })) {
                Refuse(c, 400, "Cabecera HTTP no válida");
                return false;
            }
            const std::string name = Lower(line.substr(0, colon));
            const std::string value = Trim(line.substr(colon + 1));
            if (!ApplyHeaderField(c, name, value, haveLength, expectContinue))
                return false;
        }
        return true;
    }

    bool ApplyHeaderField(TConnection& c, const std::string& name, const std::string& value, bool& haveLength,
                          bool& expectContinue)
    {
        if (name == "content-length") {
            if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string::npos) {
                Refuse(c, 400, "Longitud no válida");
                return false;
            }
            const size_t n = std::stoull(value);
            if (haveLength && n != c.contentLength) {
                Refuse(c, 400, "Longitud no válida");
                return false;
            }
            haveLength = true;
            c.contentLength = n;
        } else if (name == "transfer-encoding") {
            if (Lower(value) != "chunked") {
                Refuse(c, 501, "Codificación no admitida");
                return false;
            }
            c.chunked = true;
        } else if (name == "connection") {
            const std::string v = Lower(value);
            if (v.find("close") != std::string::npos)
                c.keepAlive = false;
            else if (v.find("keep-alive") != std::string::npos)
                c.keepAlive = true;
        } else if (name == "content-type") {
            c.contentType = Lower(value);
        } else if (name == "expect") {
            expectContinue = Lower(value) == "100-continue";
        }
        return true;
    }

    bool CheckBodyFraming(TConnection& c, bool haveLength)
    {
        if (c.chunked && haveLength) {
            Refuse(c, 400, "Longitud y codificación a la vez");
            return false;
        }
        if (!c.chunked && c.contentLength > static_cast<size_t>(options.maxBodyBytes)) {
            Refuse(c, 413, "La petición excede el tamaño máximo");
            return false;
        }
        if (c.method == "POST" && !c.chunked && !haveLength) {
            Refuse(c, 411, "Falta la longitud de la petición");
            return false;
        }
        return true;
    }

    void SendContinue(TConnection& c)
    {
        c.continueSent = true;
        static const char cont[] = "HTTP/1.1 100 Continue\r\n\r\n";
        if (c.ssl) {
            SSL_write(c.ssl, cont, sizeof cont - 1);
        } else {
            [[maybe_unused]] const ssize_t n = ::send(c.fd, cont, sizeof cont - 1, MSG_NOSIGNAL);
        }
    }

    // Chunked body, decoded and counted as it arrives; true once complete.
    bool ReadChunks(TConnection& c)
    {
        for (;;) {
            const size_t lineEnd = c.in.find("\r\n", c.chunkPos);
            if (lineEnd == std::string::npos) {
                if (c.in.size() - c.chunkPos > 1024)
                    Refuse(c, 400, "Fragmento no válido");
                return false;
            }
            std::string sizeText = c.in.substr(c.chunkPos, lineEnd - c.chunkPos);
            const size_t semi = sizeText.find(';');
            if (semi != std::string::npos)
                sizeText.resize(semi);
            sizeText = Trim(sizeText);
            if (sizeText.empty() || sizeText.size() > 15 || sizeText.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                Refuse(c, 400, "Fragmento no válido");
                return false;
            }
            const size_t size = std::stoull(sizeText, nullptr, 16);
            if (size == 0) {
                // trailers up to the empty line
                const size_t end = c.in.find("\r\n\r\n", lineEnd);
                if (c.in.compare(lineEnd, 4, "\r\n\r\n") == 0) {
                    c.in.erase(0, lineEnd + 4);
                    return true;
                }
                if (end == std::string::npos) {
                    if (c.in.size() - lineEnd > 4096)
                        Refuse(c, 400, "Fragmento no válido");
                    return false;
                }
                c.in.erase(0, end + 4);
                return true;
            }
            if (c.body.size() + size > static_cast<size_t>(options.maxBodyBytes)) {
                Refuse(c, 413, "La petición excede el tamaño máximo");
                return false;
            }
            if (c.in.size() < lineEnd + 2 + size + 2)
                return false;
            if (c.in.compare(lineEnd + 2 + size, 2, "\r\n") != 0) {
                Refuse(c, 400, "Fragmento no válido");
                return false;
            }
            c.body.append(c.in, lineEnd + 2, size);
            // what was decoded leaves the buffer
            c.in.erase(c.headEnd, lineEnd + 2 + size + 2 - c.headEnd);
            c.chunkPos = c.headEnd;
        }
    }

    void Dispatch(TConnection& c)
    {
        // The request is read whole: whatever is answered, the next one on
        // this connection starts from its own head.
        ResetRequest(c);
        if (++c.requests >= std::max(1, options.maxRequestsPerConnection) || c.readClosed || draining)
            c.keepAlive = false;
        const bool known = c.target == "/rpc" || c.target == "/healthz" || c.target == "/metrics";
        if (!known) {
            Send(c, MakeAnswer(404, "text/plain; charset=utf-8", "No encontrado", !c.keepAlive, options.keepAliveSeconds));
            return;
        }
        const bool post = c.target == "/rpc";
        if (c.method != (post ? "POST" : "GET")) {
            Send(c, MakeAnswer(405, "text/plain; charset=utf-8", "Método no permitido", !c.keepAlive, options.keepAliveSeconds));
            return;
        }
        if (post) {
            const std::string type = Trim(c.contentType.substr(0, c.contentType.find(';')));
            if (type != "application/cbor") {
                Send(c, MakeAnswer(415, "text/plain; charset=utf-8", "Solo se acepta application/cbor", !c.keepAlive,
                                   options.keepAliveSeconds));
                return;
            }
        }
        TTask task;
        task.connection = c.id;
        task.method = c.method;
        task.target = c.target;
        task.body = QByteArray(c.body.data(), static_cast<int>(c.body.size()));
        task.keepAlive = c.keepAlive;
        task.chunkedAnswer = c.http11;
        task.started = NowMs();
        task.context.peerAddress = c.peer;
        if (c.target == "/rpc")
            task.session = PeekSession(c.body);
        task.context.peerPort = c.peerPort;
        task.context.secure = c.ssl != nullptr;
        const std::shared_ptr<std::atomic<bool>> gone = c.gone;
        task.context.callerGone = [gone] { return gone->load(std::memory_order_relaxed); };
        std::string().swap(c.body);
        c.state = TConnection::Busy;
        Watch(c, 0, !c.readClosed);   // only the peer's hang-up while the call runs
        if (c.readClosed)
            Probe(c);
        if (!workers.Push(std::move(task), static_cast<size_t>(std::max(1, options.maxQueued)))) {
            c.state = TConnection::Reading;
            Send(c, MakeAnswer(503, "text/plain; charset=utf-8", "Servidor ocupado", true, options.keepAliveSeconds));
        }
    }

    // A half-close: the peer may still read its answer, or it may have gone.
    // An interim answer, which HTTP/1.1 clients skip, comes back reset from a
    // peer that has gone, and the running call learns it.
    bool Probe(TConnection& c)
    {
        if (c.ssl || !c.http11 || c.probed)
            return false;
        c.probed = true;
        static const char probe[] = "HTTP/1.1 100 Continue\r\n\r\n";
        return ::send(c.fd, probe, sizeof probe - 1, MSG_NOSIGNAL) == ssize_t(sizeof probe - 1);
    }

    void ResetRequest(TConnection& c)
    {
        c.headDone = false;
        c.headEnd = c.scanFrom = c.chunkPos = 0;
        c.contentLength = 0;
        c.chunked = false;
        c.continueSent = false;
        c.gotBytes = false;
    }

    void Send(TConnection& c, TAnswer answer)
    {
        if ((draining || !c.keepAlive) && !answer.close) {
            // Made before the stop began or the peer half-closed: the client
            // must not send another request here.
            static const std::string kept = "Connection: keep-alive\r\n";
            const size_t at = answer.head.find(kept);
            if (at != std::string::npos) {
                const size_t end = answer.head.find("\r\n", at + kept.size());
                answer.head.replace(at, end + 2 - at, "Connection: close\r\n");
            }
            answer.close = true;
        }
        c.stream = std::move(answer.stream);
        c.waitingStream = false;
        c.out = std::move(answer);
        c.outPos = 0;
        c.state = TConnection::Writing;
        c.deadline = NowMs() + std::max(1, options.writeTimeoutMs);
        WriteMore(c);
    }

    // The next chunk of a streamed answer into the connection's buffer;
    // false while the worker has not written it yet (or the answer was cut).
    bool NextChunk(TConnection& c, bool& cut)
    {
        cut = false;
        TStream& s = *c.stream;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.chunks.empty()) {
                cut = s.cut;
                if (!s.complete || cut)
                    return false;
                // all of it sent
                c.stream.reset();
                c.out = TAnswer();
                c.outPos = 0;
                return true;
            }
            c.out.head.clear();
            c.out.body = std::move(s.chunks.front());
            s.chunks.pop_front();
            s.queued -= static_cast<size_t>(c.out.body.size());
        }
        s.room.notify_all();
        c.outPos = 0;
        c.deadline = NowMs() + std::max(1, options.writeTimeoutMs);
        return true;
    }

    void WriteMore(TConnection& c)
    {
        const quint64 id = c.id;
        for (;;) {
            WriteBuffer(c);
            if (connections.find(id) == connections.end() || c.outPos < c.out.head.size() + static_cast<size_t>(c.out.body.size()))
                return;   // closed, or waiting for the socket
            if (!c.stream)
                break;
            bool cut = false;
            if (!NextChunk(c, cut)) {
                if (cut) {
                    Close(c.id);
                    return;
                }
                c.waitingStream = true;
                Watch(c, 0);   // only the peer's hang-up until the worker writes more
                return;
            }
            if (!c.stream && c.out.body.isEmpty())
                break;
        }
        AnswerSent(c);
    }

    void WriteBuffer(TConnection& c)
    {
        const size_t total = c.out.head.size() + static_cast<size_t>(c.out.body.size());
        while (c.outPos < total) {
            ssize_t n;
            if (c.ssl) {
                const char* p;
                size_t len;
                if (c.outPos < c.out.head.size()) {
                    p = c.out.head.data() + c.outPos;
                    len = c.out.head.size() - c.outPos;
                } else {
                    const size_t at = c.outPos - c.out.head.size();
                    p = c.out.body.constData() + at;
                    len = static_cast<size_t>(c.out.body.size()) - at;
                }
                ERR_clear_error();
                n = SSL_write(c.ssl, p, static_cast<int>(std::min<size_t>(len, 1 << 20)));
                if (n <= 0) {
                    const int e = SSL_get_error(c.ssl, static_cast<int>(n));
                    if (e == SSL_ERROR_WANT_WRITE) {
                        Watch(c, EPOLLOUT);
                        return;
                    }
                    if (e == SSL_ERROR_WANT_READ) {
                        Watch(c, EPOLLIN);
                        return;
                    }
                    Close(c.id);
                    return;
                }
            } else {
                iovec parts[2];
                int count = 0;
                if (c.outPos < c.out.head.size()) {
                    parts[count].iov_base = const_cast<char*>(c.out.head.data() + c.outPos);
                    parts[count].iov_len = c.out.head.size() - c.outPos;
                    ++count;
                    parts[count].iov_base = const_cast<char*>(c.out.body.constData());
                    parts[count].iov_len = static_cast<size_t>(c.out.body.size());
                    ++count;
                } else {
                    const size_t at = c.outPos - c.out.head.size();
                    parts[count].iov_base = const_cast<char*>(c.out.body.constData() + at);
                    parts[count].iov_len = static_cast<size_t>(c.out.body.size()) - at;
                    ++count;
                }
                msghdr msg{};
                msg.msg_iov = parts;
                msg.msg_iovlen = static_cast<size_t>(count);
                n = ::sendmsg(c.fd, &msg, MSG_NOSIGNAL);
                if (n < 0) {
                    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                        Watch(c, EPOLLOUT);
                        return;
                    }
                    Close(c.id);
                    return;
                }
            }
            c.outPos += static_cast<size_t>(n);
        }
    }

    void AnswerSent(TConnection& c)
    {
        const bool close = c.out.close || !c.keepAlive || c.peerGone;
        c.out = TAnswer();
        c.outPos = 0;
        if (close) {
            if (c.ssl || c.peerGone) {
                Close(c.id);
                return;
            }
            // Read what the client still sends, so closing does not reset
            // the answer away before it is read.
            ::shutdown(c.fd, SHUT_WR);
            c.state = TConnection::Draining;
            c.deadline = NowMs() + 1000;
            Watch(c, EPOLLIN);
            return;
        }
        c.state = TConnection::Reading;
        c.lastActive = NowMs();
        Watch(c, EPOLLIN);
        if (!c.in.empty()) {
            // a request that came behind the last one
            c.gotBytes = true;
            c.deadline = c.lastActive + std::max(1, options.requestTimeoutMs);
            Parse(c);
        }
    }

    void Event(quint64 id, uint32_t events)
    {
        auto it = connections.find(id);
        if (it == connections.end())
            return;
        TConnection& c = it->second;
        if (c.state == TConnection::Busy) {
            if (!(events & (EPOLLHUP | EPOLLERR)) && (events & EPOLLRDHUP) && !c.readClosed) {
                c.readClosed = true;
                c.keepAlive = false;
                if (Probe(c)) {
                    Watch(c, 0, false);
                    return;
                }
            }
            if (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
                // The caller left: the running call may stop early; its answer is dropped.
                c.peerGone = true;
                c.gone->store(true);
                epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
                c.watching = NotWatched;
            }
            return;
        }
        if (events & EPOLLERR) {
            Close(id);
            return;
        }
        switch (c.state) {
        case TConnection::Handshake:
            Handshake(c);
            break;
        case TConnection::Reading:
            ReadMore(c);
            break;
        case TConnection::Writing:
            if (c.ssl && (events & EPOLLIN))
                WriteMore(c);
            else if (events & EPOLLOUT)
                WriteMore(c);
            else if (events & EPOLLHUP)
                Close(id);
            else if ((events & EPOLLRDHUP) && !c.readClosed) {
                // Half-closed: the answer still goes out; a peer that has
                // gone fails the next write.
                c.readClosed = true;
                c.keepAlive = false;
                Watch(c, c.waitingStream ? 0u : uint32_t(EPOLLOUT));
            }
            break;
        case TConnection::Draining:
            if (ReadAvailable(c, true) < 0 || c.drained > 16ll * 1024 * 1024)
                Close(id);
            break;
        case TConnection::Busy:
            break;
        }
    }

    void TakeAnswers()
    {
        quint64 count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wakeFd, &count, sizeof count);
        std::vector<std::pair<quint64, TAnswer>> ready;
        std::vector<quint64> more;
        {
            std::lock_guard<std::mutex> lock(doneMutex);
            ready.swap(done);
            more.swap(streamReady);
        }
        for (auto& [id, answer] : ready) {
            auto it = connections.find(id);
            if (it == connections.end()) {
                EndStream(answer.stream);
                continue;
            }
            TConnection& c = it->second;
            if (c.peerGone) {
                EndStream(answer.stream);
                Close(id);
                continue;
            }
            Watch(c, EPOLLIN);
            if (answer.close)
                c.keepAlive = false;
            Send(c, std::move(answer));
        }
        for (quint64 id : more) {
            auto it = connections.find(id);
            if (it == connections.end())
                continue;
            TConnection& c = it->second;
            if (c.state == TConnection::Writing && c.waitingStream) {
                c.waitingStream = false;
                WriteMore(c);
            }
        }
    }

    // Deadlines, idle connections and the bound on kept-alive ones.
    void Sweep(qint64 now)
    {
        std::vector<quint64> expired, idleExpired;
        std::vector<std::pair<qint64, quint64>> idle;
        bool busy = false;
        for (auto& [id, c] : connections) {
            switch (c.state) {
            case TConnection::Writing:
                if (c.waitingStream) {
                    busy = true;   // the call is still running; its own deadline holds
                    break;
                }
                [[fallthrough]];
            case TConnection::Handshake:
            case TConnection::Draining:
                if (now > c.deadline)
                    expired.push_back(id);
                break;
            case TConnection::Reading:
                if (draining && c.requests == 0 && !c.gotBytes && now - c.lastActive > NewConnectionGraceMs) {
                    idleExpired.push_back(id);
                } else if (c.gotBytes || c.requests == 0) {
                    if (now > c.deadline)
                        expired.push_back(id);
                } else if (now - c.lastActive > qint64(std::max(1, options.keepAliveSeconds)) * 1000) {
                    idleExpired.push_back(id);
                } else {
                    idle.emplace_back(c.lastActive, id);
                }
                break;
            case TConnection::Busy:
                busy = true;
                break;
            }
        }
        for (quint64 id : expired)
            Close(id);
        // Closed only when idle and unread: a request that came meanwhile is served.
        auto closeIdle = [this](quint64 id) {
            auto it = connections.find(id);
            if (it == connections.end())
                return;
            if (IsIdle(it->second))
                Close(id);
            else
                ReadMore(it->second);
        };
        for (quint64 id : idleExpired)
            closeIdle(id);
        const size_t keep = static_cast<size_t>(std::max(1, options.threads) * std::max(1, options.keepAlivePerWorker));
        if (idle.size() > keep) {
            std::sort(idle.begin(), idle.end());
            for (size_t i = 0; i < idle.size() - keep; ++i)
                closeIdle(idle[i].second);
        }
        // Hand memory of a burst back once the server is quiet.
        if (busy || workers.Waiting() || slow.Waiting()) {
            lastBusy = now;
            trimmed = false;
        } else if (!trimmed && now - lastBusy > 2000) {
            malloc_trim(0);
            trimmed = true;
        }
    }

    // The stop: what is waiting in the listen queue is taken, then nobody
    // else gets in (the balancer moves on); idle connections close; the
    // calls in flight end and answer with Connection: close.
    void BeginDrain()
    {
        draining = true;
        drainDeadline = NowMs() + qint64(std::max(0, options.stopTimeoutSeconds)) * 1000;
        Accept();
        epoll_ctl(epollFd, EPOLL_CTL_DEL, listenFd, nullptr);
        ::close(listenFd);
        listenFd = -1;
        std::vector<quint64> idle;
        for (auto& [id, c] : connections) {
            c.keepAlive = false;
            // A new connection's first request may still be on its way (a
            // balancer sends it right after connecting): it gets a moment.
            if (c.requests > 0 && IsIdle(c))
                idle.push_back(id);
        }
        for (quint64 id : idle)
            Close(id);
    }

    // Kept alive or silent, with nothing of a request read or waiting.
    bool IsIdle(const TConnection& c) const
    {
        if ((c.state != TConnection::Reading && c.state != TConnection::Handshake) || c.gotBytes || !c.in.empty())
            return false;
        if (c.ssl && c.state == TConnection::Reading && SSL_pending(c.ssl) > 0)
            return false;
        char b;
        return ::recv(c.fd, &b, 1, MSG_PEEK | MSG_DONTWAIT) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

    void Loop()
    {
        epoll_event events[256];
        for (;;) {
            if (drainRequested.load() && !draining)
                BeginDrain();
            if (draining && (connections.empty() || NowMs() > drainDeadline))
                break;
            const int n = epoll_wait(epollFd, events, 256, 100);
            for (int i = 0; i < n; ++i) {
                const quint64 id = events[i].data.u64;
                if (id == 0) {
                    if (!draining)
                        Accept();
                }
                else if (id == ~quint64(0))
                    TakeAnswers();
                else
                    Event(id, events[i].events);
            }
            const qint64 now = NowMs();
            if (now - lastSweep >= 50) {
                lastSweep = now;
                Sweep(now);
            }
        }
    }
};

THttpServer::THttpServer(IRpcHandler& handler, THttpServerOptions options)
    : d(std::make_unique<Impl>(handler, std::move(options)))
{
}

THttpServer::~THttpServer()
{
    Stop();
}

namespace {

int BindListener(const QString& host, int port, QString& error, int& boundPort)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const std::string h = host.toStdString();
    const std::string p = std::to_string(port);
    if (::getaddrinfo(h.empty() ? nullptr : h.c_str(), p.c_str(), &hints, &list) != 0 || !list) {
        error = QStringLiteral("No se pudo abrir la dirección %1:%2 (¿puerto en uso o dirección no válida?)").arg(host).arg(port);
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = list; a; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        // Not SO_REUSEPORT: a second server must fail on a busy port.
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 1024) == 0)
            break;
        ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(list);
    if (fd < 0) {
        error = port == 0 ? QStringLiteral("No se pudo abrir un puerto libre en %1").arg(host)
                          : QStringLiteral("No se pudo abrir la dirección %1:%2 (¿puerto en uso o dirección no válida?)").arg(host).arg(port);
        return -1;
    }
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    boundPort = addr.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port)
                                           : ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    return fd;
}

} // namespace

bool THttpServer::Start(QString& error)
{
    if (d->running) {
        error = QStringLiteral("El servidor ya está en marcha");
        return false;
    }
    IgnoreSigPipe();
    const THttpServerOptions& o = d->options;
    if (o.port < 0 || o.port > 65535) {
        error = QStringLiteral("No se pudo abrir la dirección %1:%2 (¿puerto en uso o dirección no válida?)").arg(o.host).arg(o.port);
        return false;
    }
    const bool wantTls = !o.certFile.isEmpty() || !o.keyFile.isEmpty();
    if (wantTls) {
        if (o.certFile.isEmpty() || o.keyFile.isEmpty()) {
            error = QStringLiteral("Para HTTPS hacen falta el certificado y la clave privada");
            return false;
        }
        for (const QString& f : {o.certFile, o.keyFile}) {
            if (!QFileInfo(f).isReadable()) {
                error = QStringLiteral("No se puede leer el archivo %1").arg(f);
                return false;
            }
        }
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx || SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1
            || SSL_CTX_use_certificate_chain_file(ctx, QFile::encodeName(o.certFile).constData()) != 1
            || SSL_CTX_use_PrivateKey_file(ctx, QFile::encodeName(o.keyFile).constData(), SSL_FILETYPE_PEM) != 1
            || SSL_CTX_check_private_key(ctx) != 1) {
            if (ctx)
                SSL_CTX_free(ctx);
            ERR_clear_error();
            error = QStringLiteral("No se pudo cargar el certificado %1 con la clave %2").arg(o.certFile, o.keyFile);
            return false;
        }
        // TLS 1.3 (all of its suites are forward-secret AEAD); TLS 1.2 only
        // with ECDHE and AES-GCM or ChaCha20-Poly1305.
        SSL_CTX_set_cipher_list(ctx, "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL");
        SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION | SSL_OP_CIPHER_SERVER_PREFERENCE);
        SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
        d->tls = ctx;
    }
    int bound = 0;
    const int fd = BindListener(o.host, o.port, error, bound);
    if (fd < 0) {
        if (d->tls)
            SSL_CTX_free(d->tls);
        d->tls = nullptr;
        return false;
    }
    d->listenFd = fd;
    d->port = bound;
    d->epollFd = epoll_create1(EPOLL_CLOEXEC);
    d->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = 0;
    epoll_ctl(d->epollFd, EPOLL_CTL_ADD, fd, &ev);
    ev.data.u64 = ~quint64(0);
    epoll_ctl(d->epollFd, EPOLL_CTL_ADD, d->wakeFd, &ev);
    d->drainRequested = false;
    d->draining = false;
    Impl* impl = d.get();
    d->workers.Start(std::max(1, o.threads), [impl](TTask& t) { impl->Work(t, false); });
    // Hashing passwords must not take the processors from the other calls.
    d->slow.Start(std::max(1, o.slowThreads), [impl](TTask& t) { impl->Work(t, true); }, 5);
    d->io = std::thread([impl] { impl->Loop(); });
    d->running = true;
    return true;
}

void THttpServer::Stop()
{
    if (!d->running)
        return;
    d->drainRequested = true;
    const quint64 one = 1;
    [[maybe_unused]] const ssize_t n = ::write(d->wakeFd, &one, sizeof one);
    d->io.join();
    if (d->listenFd >= 0)
        ::close(d->listenFd);
    // Calls still running past the deadline end; their answers go nowhere.
    for (auto& entry : d->connections) {
        entry.second.gone->store(true);
        d->EndStream(entry.second.stream);
    }
    d->workers.Stop();
    d->slow.Stop();
    std::vector<quint64> ids;
    for (const auto& entry : d->connections)
        ids.push_back(entry.first);
    for (quint64 id : ids)
        d->Close(id);
    d->done.clear();
    ::close(d->epollFd);
    ::close(d->wakeFd);
    if (d->tls)
        SSL_CTX_free(d->tls);
    d->tls = nullptr;
    d->listenFd = d->epollFd = d->wakeFd = -1;
    d->running = false;
}

int THttpServer::Port() const
{
    return d->port;
}

bool THttpServer::Secure() const
{
    return d->tls != nullptr;
}
