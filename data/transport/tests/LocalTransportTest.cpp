/*
 * Checks the in-process transport made by MakeLocalTransport against handlers that a registered
 * factory supplies. Each test registers its factory first, because the transport asks that factory
 * for a handler when it is made, and calls then reach the handler directly. The recording handler
 * answers with the file it was built for, which shows where a call ended up. The registration is
 * global state shared by the tests, so the fixture clears it after each one.
 */
#include "Transport.h"
#include "Exceptions.h"
#include <gtest/gtest.h>
#include <QCborArray>
#include <QDir>
#include <map>

namespace {

class RecordingHandler : public IRpcHandler {
public:
    explicit RecordingHandler(QString file) : file(std::move(file)) {}
    TRpcResponse Handle(const TRpcRequest& request, const TRpcContext& context) override
    {
        // This one call name throws, so a test can see how the transport turns a handler's
        // exception into an answer.
        if (request.call == QLatin1String("Falla"))
            throw Exception(QStringLiteral("Base de datos bloqueada"));
        lastContext = context;
        TRpcResponse r;
        r.result = file;
        r.args = request.args;
        return r;
    }
    QString file;
    TRpcContext lastContext;
};

struct LocalTransportTest : ::testing::Test {
    void TearDown() override { RegisterLocalServer(nullptr); }
};

} // namespace

TEST_F(LocalTransportTest, WithoutARegisteredServerItThrows)
{
    RegisterLocalServer(nullptr);
    EXPECT_FALSE(LocalServerAvailable());
    EXPECT_THROW(MakeLocalTransport(QStringLiteral("demo.sqlite")), Exception);
}

TEST_F(LocalTransportTest, OneHandlerPerFileCallsGoStraightToIt)
{
    std::map<QString, int> made;
    std::vector<std::shared_ptr<RecordingHandler>> handlers;
    // The factory captures locals by reference, so the registration must not outlive this test
    // body.
    RegisterLocalServer([&](const QString& file) {
        ++made[file];
        auto h = std::make_shared<RecordingHandler>(file);
        handlers.push_back(h);
        return h;
    });
    ASSERT_TRUE(LocalServerAvailable());
    const QString a = QDir::current().absoluteFilePath(QStringLiteral("a.sqlite"));
    auto t1 = MakeLocalTransport(QStringLiteral("a.sqlite"));
    // A second spelling of the same file: once made absolute and cleaned it equals a, so it must
    // share t1's handler instead of making another.
    auto t2 = MakeLocalTransport(QStringLiteral("./sub/../a.sqlite"));
    auto t3 = MakeLocalTransport(QStringLiteral("b.sqlite"));
    EXPECT_EQ(made[a], 1);
    // Three transports but two files, a.sqlite and b.sqlite.
    EXPECT_EQ(made.size(), 2u);
    EXPECT_EQ(t1->Describe(), QStringLiteral("local:") + a);

    TRpcRequest req;
    req.call = QStringLiteral("BuscarFechaServidor");
    req.args = QCborArray{1, QStringLiteral("x")};
    const TRpcResponse r = t2->Call(req);
    ASSERT_TRUE(r.Ok());
    EXPECT_EQ(r.result.toString(), a);
    EXPECT_EQ(r.args, req.args);
    EXPECT_EQ(handlers.front()->lastContext.peerAddress, QStringLiteral("local"));
    EXPECT_EQ(t3->Call(req).result.toString(), QDir::current().absoluteFilePath(QStringLiteral("b.sqlite")));

    req.call = QStringLiteral("Falla");
    // The exception does not cross Call: it comes back as an error carrying the handler's message.
    const TRpcResponse failed = t1->Call(req);
    ASSERT_FALSE(failed.Ok());
    EXPECT_EQ(failed.error->message, QStringLiteral("Base de datos bloqueada"));
}

TEST_F(LocalTransportTest, AFactoryThatFailsIsTriedAgainNextTime)
{
    int calls = 0;
    RegisterLocalServer([&](const QString& file) -> std::shared_ptr<IRpcHandler> {
        // The first call fails and the second succeeds, so a failure that was remembered for
        // c.sqlite would break the second expectation below.
        if (++calls == 1)
            throw Exception(QStringLiteral("No se pudo crear el esquema"));
        return std::make_shared<RecordingHandler>(file);
    });
    EXPECT_THROW(MakeLocalTransport(QStringLiteral("c.sqlite")), Exception);
    EXPECT_NO_THROW(MakeLocalTransport(QStringLiteral("c.sqlite")));
    // A name of nothing but blanks is refused although a factory is registered.
    EXPECT_THROW(MakeLocalTransport(QStringLiteral("   ")), Exception);
}
