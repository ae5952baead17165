// Results written while the call runs: chunked answers, the client reading
// them as they arrive, errors after the first bytes, and a slow reader
// holding the writer back.
#include "Cbor.h"
#include "HttpServer.h"
#include "Transport.h"
#include "Exceptions.h"
#include <gtest/gtest.h>
#include <QCborArray>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

constexpr int PieceBytes = 64 * 1024;

// "Flujo" [pieces, fail]: an open-length array of 64 KB byte strings,
// written through the call's stream when there is one; with fail the call
// then refuses (after its result went out).
class StreamingHandler : public IRpcHandler {
public:
    TRpcResponse Handle(const TRpcRequest& request, const TRpcContext& context) override
    {
        const int pieces = int(request.args.at(0).toInteger());
        const bool fail = request.args.at(1).toBool();
        peerPort = context.peerPort;
        QByteArray piece;
        TCborWriter w(piece);
        w.Bytes(QByteArray(PieceBytes, 'z'));
        QByteArray whole;
        whole.append(char(0x9f));
        stopped = false;
        written = 0;
        IResultStream* out = context.resultStream;
        if (out && !out->Write(whole.constData(), 1))
            stopped = true;
        for (int i = 0; i < pieces && !stopped; ++i) {
            if (out) {
                if (!out->Write(piece.constData(), piece.size()))
                    stopped = true;
                written += piece.size();
            } else {
                whole.append(piece);
            }
        }
        whole.append(char(0xff));
        TRpcResponse r;
        if (out) {
            out->Write("\xff", 1);
            out->End();
        } else {
            r.encodedResult = whole;
        }
        finished = true;
        if (fail)
            return TRpcResponse::Fail(QStringLiteral("database"), QStringLiteral("La consulta superó el tiempo máximo."));
        r.args = request.args;
        return r;
    }
    std::atomic<qint64> written{0};
    std::atomic<bool> stopped{false}, finished{false};
    std::atomic<int> peerPort{0};
};

// Reads the open-length array piece by piece, as it arrives.
class PieceReader : public IResultReader {
public:
    qsizetype Read(const char* data, qsizetype size, bool& done) override
    {
        qsizetype at = 0;
        if (!started) {
            if (size < 1)
                return 0;
            if (uchar(data[0]) != 0x9f)
                throw Exception(QStringLiteral("no es una lista abierta"));
            started = true;
            at = 1;
        }
        while (at < size) {
            if (uchar(data[at]) == 0xff) {
                done = true;
                return at + 1;
            }
            const qsizetype end = CborItemEnd(data, size, at);
            if (end < 0)
                break;
            ++pieces;
            at = end;
        }
        largestFeed = std::max(largestFeed, size);
        return at;
    }
    bool started = false;
    int pieces = 0;
    qsizetype largestFeed = 0;
};

TRpcRequest Flujo(int pieces, bool fail = false)
{
    TRpcRequest r;
    r.call = QStringLiteral("Flujo");
    r.args = QCborArray{pieces, fail};
    return r;
}

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        THttpServerOptions o;
        o.port = 0;
        o.threads = 2;
        o.keepAliveSeconds = 1;
        o.writeTimeoutMs = 5000;
        server = std::make_unique<THttpServer>(handler, o);
        QString error;
        ASSERT_TRUE(server->Start(error)) << error.toStdString();
    }
    QString Address() const { return QStringLiteral("127.0.0.1:%1").arg(server->Port()); }
    StreamingHandler handler;
    std::unique_ptr<THttpServer> server;
};

} // namespace

TEST_F(StreamTest, ChunkedAnswerArrivesWholeOrPieceByPiece)
{
    auto t = MakeHttpTransport(Address());
    // Taken whole: the same value as an answer written at once.
    const TRpcResponse whole = t->Call(Flujo(64));
    ASSERT_TRUE(whole.Ok());
    const QCborArray items = whole.result.toArray();
    ASSERT_EQ(items.size(), 64);
    EXPECT_EQ(items.at(63).toByteArray(), QByteArray(PieceBytes, 'z'));
    EXPECT_EQ(whole.args, (QCborArray{64, false}));
    const int port = handler.peerPort;
    // Read as it comes: the reader never sees much more than a chunk at once.
    for (int pieces : {1, 64}) {
        PieceReader reader;
        TRpcRequest r = Flujo(pieces);
        r.resultReader = &reader;
        const TRpcResponse read = t->Call(r);
        ASSERT_TRUE(read.Ok());
        EXPECT_TRUE(read.resultRead);
        EXPECT_EQ(reader.pieces, pieces);
        EXPECT_EQ(read.args, (QCborArray{pieces, false}));
        EXPECT_LT(reader.largestFeed, 4 << 20);
    }
    // Still the same kept-alive connection.
    EXPECT_EQ(handler.peerPort, port);
}

TEST_F(StreamTest, RefusalAfterTheFirstBytesIsTheAnswersError)
{
    auto t = MakeHttpTransport(Address());
    for (bool streamedRead : {false, true}) {
        PieceReader reader;
        TRpcRequest r = Flujo(32, true);
        if (streamedRead)
            r.resultReader = &reader;
        const TRpcResponse answer = t->Call(r);
        ASSERT_FALSE(answer.Ok());
        EXPECT_EQ(answer.error->code, QStringLiteral("database"));
        EXPECT_EQ(answer.error->message, QStringLiteral("La consulta superó el tiempo máximo."));
    }
    EXPECT_TRUE(t->Call(Flujo(1)).Ok());
}

TEST_F(StreamTest, SlowReaderHoldsTheWriterBackAndLeavingStopsIt)
{
    // A client that asks for 64 MB and reads nothing.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(server->Port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const QByteArray body = EncodeRequest(Flujo(1024));
    const QByteArray request = "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/cbor\r\nContent-Length: "
                               + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    ASSERT_EQ(::send(fd, request.constData(), size_t(request.size()), 0), request.size());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // What is queued and in the sockets' buffers, not the whole answer.
    EXPECT_GT(handler.written, 0);
    EXPECT_LT(handler.written, 24ll << 20);
    EXPECT_FALSE(handler.finished);
    ::close(fd);
    for (int i = 0; i < 100 && !handler.finished; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(handler.finished);
    EXPECT_TRUE(handler.stopped);
}
