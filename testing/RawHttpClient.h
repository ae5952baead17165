#pragma once
// A plain TCP client of the front end, from a chosen loopback address, for
// the requests a real client would never send: tests and benchmarks read
// its answers byte for byte.
#include <QByteArray>
#include <QElapsedTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cstdint>

class TRawHttpClient {
public:
    // A small receive buffer (bytes) makes a reader that falls behind.
    explicit TRawHttpClient(int port, const char* from = "127.0.0.1", int receiveBuffer = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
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
    ~TRawHttpClient() { Close(); }
    TRawHttpClient(const TRawHttpClient&) = delete;
    TRawHttpClient& operator=(const TRawHttpClient&) = delete;
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    bool Send(const QByteArray& bytes) { return ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size(); }
    void HalfClose() { ::shutdown(m_fd, SHUT_WR); }
    // One final answer (interim 1xx ones skipped), whole by its length; empty
    // when none came within ms.
    QByteArray Answer(int ms = 3000)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            while (m_buf.startsWith("HTTP/1.1 1")) {
                const int end = m_buf.indexOf("\r\n\r\n");
                if (end < 0)
                    break;
                m_buf.remove(0, end + 4);
            }
            const int end = m_buf.indexOf("\r\n\r\n");
            if (end >= 0 && !m_buf.startsWith("HTTP/1.1 1")) {
                const QByteArray head = m_buf.left(end).toLower();
                const int at = head.indexOf("content-length:");
                const int length = at < 0 ? 0 : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toInt();
                if (m_buf.size() >= end + 4 + length) {
                    const QByteArray answer = m_buf.left(end + 4 + length);
                    m_buf.remove(0, answer.size());
                    return answer;
                }
            }
            if (t.elapsed() >= ms || !Fill(int(ms - t.elapsed())))
                return QByteArray();
        }
    }
    // The status line of the next final answer, or "(nothing)" / "(closed)".
    QByteArray Status(int ms = 1500)
    {
        const QByteArray answer = Answer(ms);
        if (answer.isEmpty())
            return m_eof ? QByteArray("(closed)") : QByteArray("(nothing)");
        return answer.left(answer.indexOf("\r\n"));
    }
    // The server closed its end (after what it sent).
    bool Ended(int ms = 2000)
    {
        QElapsedTimer t;
        t.start();
        do {
            if (!Fill(int(ms - t.elapsed())))
                return m_eof;
        } while (t.elapsed() < ms);
        return false;
    }
    bool connected = false;

private:
    bool Fill(int ms)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, std::max(1, ms)) <= 0)
            return false;
        char buf[65536];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) {
            m_eof = true;
            return false;
        }
        m_buf.append(buf, int(n));
        return true;
    }
    int m_fd = -1;
    QByteArray m_buf;
    bool m_eof = false;
};
