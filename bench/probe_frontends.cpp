// The front end's own checks against two front ends answering the same
// echo call: the hand-written one (THttpServer) and libmicrohttpd with its
// strictest client discipline, per-address and total connection limits and
// an idle timeout. Prints, case by case, what each one did.
//
//   probe_frontends
#include "HttpServer.h"
#include "Rpc.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The handler behind THttpServer. TMhd::Answer builds the same reply itself, so the two columns
// differ only by front end.
class TEcho : public IRpcHandler {
public:
    TRpcResponse Handle(const TRpcRequest& request, const TRpcContext&) override {
        TRpcResponse r;
        r.result = request.call;
        return r;
    }
};

// libmicrohttpd answering POST /rpc (CBOR only) and GET /healthz.
struct TMhd {
    // The body gathered for one request. Answer runs several times per request and finds it again
    // through *state; Done frees it.
    struct TBody {
        std::string data;
    };
    MHD_Daemon* daemon = nullptr;
    int port = 0;
    static MHD_Result Answer(void*, MHD_Connection* c, const char* url, const char* method, const char*, const char* upload,
                             size_t* uploadSize, void** state) {
        // The first call for a request comes with the headers alone. Returning MHD_YES without
        // queueing an answer makes the library go on and read the body.
        if (!*state) {
            *state = new TBody;
            return MHD_YES;
        }
        auto* body = static_cast<TBody*>(*state);
        // The body comes in pieces of any size. Setting the size to 0 reports the piece as
        // consumed; the answer is queued on the later call that brings no data.
        if (*uploadSize) {
            body->data.append(upload, *uploadSize);
            *uploadSize = 0;
            return MHD_YES;
        }
        int status = 200;
        QByteArray out;
        const char* type = "application/cbor";
        if (std::strcmp(url, "/healthz") == 0 && std::strcmp(method, "GET") == 0) {
            out = "ok";
            type = "text/plain";
        } else if (std::strcmp(url, "/rpc") != 0) {
            status = 404;
        } else if (std::strcmp(method, "POST") != 0) {
            status = 405;
        } else {
            const char* ct = MHD_lookup_connection_value(c, MHD_HEADER_KIND, "Content-Type");
            // Compares the 16 characters of "application/cbor", so parameters after the type, as
            // in "application/cbor; v=1", still pass.
            if (!ct || std::strncmp(ct, "application/cbor", 16) != 0) {
                status = 415;
            } else {
                TRpcRequest req;
                QString reason;
                if (!DecodeRequest(QByteArray::fromStdString(body->data), req, reason)) {
                    status = 400;
                } else {
                    TRpcResponse r;
                    r.result = req.call;
                    out = EncodeResponse(r);
                }
            }
        }
        // The library sends after Answer has returned and out is gone, so it must take its own
        // copy. Refusals go out with an empty body.
        MHD_Response* resp = MHD_create_response_from_buffer(size_t(out.size()), out.data(), MHD_RESPMEM_MUST_COPY);
        MHD_add_response_header(resp, "Content-Type", type);
        const MHD_Result ret = MHD_queue_response(c, unsigned(status), resp);
        // Gives up this function's reference only; the queued response lives until it has been
        // sent.
        MHD_destroy_response(resp);
        return ret;
    }
    // Runs however the request ended, so a body cut off halfway is freed too. Deleting a null
    // state does nothing.
    static void Done(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) { delete static_cast<TBody*>(*state); }
    bool Start(unsigned total, unsigned perAddress) {
        // Port 0 lets the system pick a free one. The daemon serves from its own thread, which
        // leaves the caller free to block in TRaw. The options are variadic: each value must have
        // the exact type its option expects, and MHD_OPTION_END closes the list.
        daemon = MHD_start_daemon(MHD_USE_EPOLL_INTERNAL_THREAD, 0, nullptr, nullptr, &Answer, nullptr,
                                  MHD_OPTION_STRICT_FOR_CLIENT, 1, MHD_OPTION_CONNECTION_LIMIT, total,
                                  MHD_OPTION_PER_IP_CONNECTION_LIMIT, perAddress, MHD_OPTION_CONNECTION_TIMEOUT, 5u,
                                  MHD_OPTION_NOTIFY_COMPLETED, &Done, nullptr, MHD_OPTION_END);
        if (!daemon) return false;
        port = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT)->port;
        return true;
    }
    ~TMhd() {
        if (daemon) MHD_stop_daemon(daemon);
    }
};

// A blocking client that sends bytes exactly as given, so malformed requests reach the front end
// untouched. It owns its socket, hence no copies.
class TRaw {
public:
    TRaw(int port, const char* from = "127.0.0.1") {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Binding to the from address, with port 0 for any free port, decides which client address
        // the front end counts the connection under.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~TRaw() { ::close(m_fd); }
    TRaw(const TRaw&) = delete;
    TRaw& operator=(const TRaw&) = delete;
    // True only when all the bytes were taken. MSG_NOSIGNAL turns a connection the peer has closed
    // into a false instead of a SIGPIPE that would end the probe.
    bool Send(const QByteArray& b) { return ::send(m_fd, b.constData(), size_t(b.size()), MSG_NOSIGNAL) == b.size(); }
    void HalfClose() { ::shutdown(m_fd, SHUT_WR); }
    // The status line of the next final answer, or "(nothing)" / "(closed)".
    QByteArray Status(int ms = 1500) {
        QElapsedTimer t;
        t.start();
        // Each turn first drops interim 1xx answers, then looks for a whole answer, and only then
        // reads more. With the blank line at 90 and Content-Length 3, the answer is complete at 90
        // + 4 + 3 = 97 bytes.
        for (;;) {
            while (m_buf.startsWith("HTTP/1.1 1") && m_buf.contains("\r\n\r\n")) m_buf.remove(0, m_buf.indexOf("\r\n\r\n") + 4);
            const int end = m_buf.indexOf("\r\n\r\n");
            if (end >= 0) {
                const QByteArray head = m_buf.left(end).toLower();
                const int at = head.indexOf("content-length:");
                const int length = at < 0 ? 0 : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toInt();
                if (m_buf.size() >= end + 4 + length) {
                    const QByteArray status = m_buf.left(m_buf.indexOf("\r\n"));
                    // Removes just this answer; bytes of a following one stay in m_buf for the
                    // next call.
                    m_buf.remove(0, end + 4 + length);
                    return status;
                }
            }
            pollfd p{m_fd, POLLIN, 0};
            // The limit covers the whole call, so poll gets only the time left. The minimum of 1
            // matters because a negative timeout would wait for ever.
            if (t.elapsed() >= ms || ::poll(&p, 1, int(std::max<qint64>(1, ms - t.elapsed()))) <= 0) return "(nothing)";
            char buf[65536];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0) return "(closed)";
            m_buf.append(buf, int(n));
        }
    }
    bool Closed() {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        char b;
        // Peeking leaves the data for Status. A result of 0 means the peer ended the stream;
        // unread data gives 1 and counts as open.
        return ::recv(m_fd, &b, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }
    bool connected = false;

private:
    int m_fd = -1;
    QByteArray m_buf;
};

// The body is CBOR whatever the type says, so the JSON case differs from a good request in its
// header alone.
QByteArray Post(const QByteArray& type) {
    TRpcRequest r;
    r.call = QStringLiteral("Eco");
    r.session = QStringLiteral("s");
    const QByteArray body = EncodeRequest(r);
    return "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: " + type + "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
}

// Each case against a fresh front end on the given port; returns what happened.
using TCase = std::function<QByteArray(int port)>;

QByteArray Framing(int port, QByteArray request) {
    TRaw c(port);
    c.Send(request);
    return c.Status();
}

// Even-numbered connections complete one health request and then stay quiet; odd ones never send a
// byte. So 400 connections are 200 of each kind, and conns holds them open while the other clients
// ask.
QByteArray Idle(int port, int idle, bool sameAddressToo) {
    std::vector<std::unique_ptr<TRaw>> conns;
    for (int i = 0; i < idle; ++i) {
        conns.push_back(std::make_unique<TRaw>(port));
        if (i % 2 == 0 && conns.back()->Send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n")) conns.back()->Status();
    }
    QByteArray out;
    for (const char* from : sameAddressToo ? std::vector<const char*>{"127.0.0.2", "127.0.0.1"} : std::vector<const char*>{"127.0.0.2"}) {
        TRaw other(port, from);
        other.Send(Post("application/cbor"));
        out += QByteArray(from) + ": " + other.Status(3000) + "; ";
    }
    // Counted after the other clients were served, so connections dropped to make room for them
    // show as closed.
    int open = 0;
    for (auto& c : conns)
        if (!c->Closed()) ++open;
    return out + QByteArray::number(open) + " of " + QByteArray::number(idle) + " idle open";
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QByteArray good = Post("application/cbor");
    // The framing cases carry a valid body and its true length, leaving the line ends or header
    // syntax as the only thing wrong.
    const QByteArray len = QByteArray::number(good.mid(good.indexOf("\r\n\r\n") + 4).size());
    const QByteArray body = good.mid(good.indexOf("\r\n\r\n") + 4);
    // The limits are set per case so that one of them is reached: 400 connections pass a total of
    // 300 but not 4096 per address, and 1000 pass 64 per address but not a total of 4096.
    struct {
        const char* what;
        unsigned total, perAddress;
        TCase run;
    } cases[] = {
        {"JSON request, then CBOR on the same connection", 4096, 256,
         [&](int port) {
             TRaw c(port);
             c.Send(Post("application/json"));
             QByteArray a = c.Status();
             // The second answer tells whether the refusal left the connection usable, with the
             // refused body out of the way.
             c.Send(good);
             return a + " then " + c.Status();
         }},
        {"space before the colon", 4096, 256,
         [&](int port) { return Framing(port, "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/cbor\r\nContent-Length : " + len + "\r\n\r\n" + body); }},
        {"folded header line", 4096, 256,
         [&](int port) {
             return Framing(port, "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/cbor\r\nX-Uno: a\r\n b\r\nContent-Length: " + len + "\r\n\r\n" + body);
         }},
        {"bare LF line ends", 4096, 256,
         [&](int port) { return Framing(port, "POST /rpc HTTP/1.1\nHost: x\nContent-Type: application/cbor\nContent-Length: " + len + "\n\n" + body); }},
        {"one bare LF", 4096, 256,
         [&](int port) { return Framing(port, "POST /rpc HTTP/1.1\r\nHost: x\nContent-Type: application/cbor\r\nContent-Length: " + len + "\r\n\r\n" + body); }},
        {"lone CR", 4096, 256,
         [&](int port) { return Framing(port, "POST /rpc HTTP/1.1\r\nHost: x\rX: y\r\nContent-Type: application/cbor\r\nContent-Length: " + len + "\r\n\r\n" + body); }},
        {"half-close after the request", 4096, 256,
         [&](int port) {
             TRaw c(port);
             c.Send(good);
             c.HalfClose();
             return c.Status();
         }},
        {"400 idle from one address, total cap 300", 300, 4096, [](int port) { return Idle(port, 400, true); }},
        {"1000 idle from one address, address cap 64", 4096, 64, [](int port) { return Idle(port, 1000, true); }},
    };
    std::printf("%-48s | %-60s | libmicrohttpd %s\n", "case", "hand-written (THttpServer)", MHD_get_version());
    // Every case gets new front ends, one after the other; the inner blocks stop the first before
    // the second starts. One that fails to start leaves its column empty.
    for (const auto& c : cases) {
        QByteArray mine, theirs;
        {
            // Declared before the server, which refers to it, so it is destroyed after it.
            TEcho echo;
            THttpServerOptions o;
            o.port = 0;
            o.maxConnections = int(c.total);
            o.maxConnectionsPerAddress = int(c.perAddress);
            THttpServer s(echo, o);
            QString error;
            if (s.Start(error)) mine = c.run(s.Port());
        }
        {
            TMhd m;
            if (m.Start(c.total, c.perAddress)) theirs = c.run(m.port);
        }
        std::printf("%-48s | %-60s | %s\n", c.what, mine.constData(), theirs.constData());
        std::fflush(stdout);
    }
    return 0;
}
