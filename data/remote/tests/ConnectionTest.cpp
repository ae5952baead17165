/*
 * Checks the server connection and the remote provider against a fake server reached in two ways:
 * over HTTP on the loopback address and in-process through the local transport. Both ways end in
 * the same FakeServer object, which records the requests it gets, so a test can make calls by
 * either route and then ask what arrived and from where. The tests cover routing, arguments passed
 * back by reference, call ids, refusals and result packets.
 */
#include "SDCOMConnection.h"
#include "RemoteProvider.h"
#include "HttpServer.h"
#include "FakeServer.h"
#include "Exceptions.h"
#include <gtest/gtest.h>
#include <QDir>
#include <QSet>

namespace {

// Gives each test a running HTTP server and a registered local server in front of one shared fake,
// with helpers that set up a connection for either route.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake = std::make_shared<FakeServer>();
        // The factory notes the file it was asked for, so a test can tell whether the local route
        // was taken and with which path.
        RegisterLocalServer([this](const QString& file) {
            localFiles << file;
            return fake;
        });
        THttpServerOptions o;
        // Port 0 lets the system pick a free port, so the address can only be built after Start
        // has succeeded.
        o.port = 0;
        o.keepAliveSeconds = 1;
        http = std::make_unique<THttpServer>(*fake, o);
        QString error;
        ASSERT_TRUE(http->Start(error)) << error.toStdString();
        address = QStringLiteral("127.0.0.1:%1").arg(http->Port());
    }
    // The registered factory captures this fixture, so it has to be removed before the fixture is
    // destroyed.
    void TearDown() override { RegisterLocalServer(nullptr); }

    // Sets no object GUID or ProgID, which is what makes the connection go straight to the
    // computer name.
    void AsDcom(SDCOMConnection& c)
    {
        c.SetComputerName(address);
        c.SetServerGUID(QStringLiteral("{88EA6E08-A172-4F50-ABB3-B6D5CA746226}"));
        c.SetServerName(QStringLiteral("ZNmRanho.ZNmRanhoDmr"));
    }
    // Either object identity would be enough to select the bridge. No computer name is set, since
    // a bridged connection does not read it.
    void AsBridge(SDCOMConnection& c)
    {
        const QString guid = QStringLiteral("{7B26D18C-7997-4934-8A98-2918F93AFC9F}");
        const QString progId = QStringLiteral("ZNmRanhoBD.ZNmRanho");
        c.SetServerGUID(guid);
        c.SetServerName(progId);
        c.SetObjectGUID(guid);
        c.SetObjectProgID(progId);
        c.SetToken(QStringLiteral("6ddbca73b579b6a5"));
    }

    // Declared before the HTTP server, which is built on a reference to it: members are destroyed
    // in reverse order, so the server goes first.
    std::shared_ptr<FakeServer> fake;
    QStringList localFiles;
    std::unique_ptr<THttpServer> http;
    QString address;
};

} // namespace

TEST_F(ConnectionTest, DcomTalksHttpStraightToTheComputerWithArgsByReference)
{
    SDCOMConnection c;
    AsDcom(c);
    c.SetSessionToken(QStringLiteral("tok-1"));
    c.SetConnected(true);
    EXPECT_TRUE(c.Connected());
    EXPECT_FALSE(c.UsesBridge());
    EXPECT_EQ(c.Describe(), QStringLiteral("http://") + address);

    const QDateTime stamp(QDate(2024, 3, 1), QTime(10, 20, 30, 456), Qt::LocalTime);
    // The first three places are the request, the answer and the message. The others are there to
    // show that a date, bytes, a double and a boolean come back with their types.
    QVariantList args{QVariantList{5, 11, -1, -1}, QVariant(), QString(), stamp, QByteArray("\x01\x02"), 2.75, true};
    const QVariant result = c.AppServer().Call(QStringLiteral("DiviPol"), args);
    EXPECT_EQ(result, QVariant(0));
    ASSERT_EQ(args.size(), 7);
    EXPECT_EQ(args[1], QVariant(QVariantList{QStringLiteral("Nombre 5"), QStringLiteral("Nombre 11"),
                                             QStringLiteral("Nombre -1"), QStringLiteral("Nombre -1")}));
    // The clock reading is kept to the millisecond but comes back marked as UTC: 10:20:30.456
    // local time returns as 10:20:30.456 UTC, with no shift by the zone.
    EXPECT_EQ(args[3].toDateTime(), QDateTime(QDate(2024, 3, 1), QTime(10, 20, 30, 456), Qt::UTC));
    EXPECT_EQ(args[4].toByteArray(), QByteArray("\x01\x02"));
    EXPECT_EQ(args[5].userType(), QMetaType::Double);
    EXPECT_EQ(args[6].userType(), QMetaType::Bool);

    const FakeServer::Seen last = fake->Last();
    EXPECT_EQ(last.request.session, QStringLiteral("tok-1"));
    // The loopback address as peer shows that the call went over HTTP; the in-process route
    // reports "local".
    EXPECT_EQ(last.context.peerAddress, QStringLiteral("127.0.0.1"));

    // Without a bridge, Set_Appserver is an ordinary server call.
    QVariantList sa{QStringLiteral("DCOM"), address};
    c.AppServer().Call(QStringLiteral("Set_Appserver"), sa);
    EXPECT_EQ(fake->Calls().last(), QStringLiteral("Set_Appserver"));
    EXPECT_TRUE(localFiles.isEmpty());

    // Pointing it elsewhere disconnects.
    c.SetComputerName(QStringLiteral("otro:8213"));
    EXPECT_FALSE(c.Connected());
}

TEST_F(ConnectionTest, BridgeAnswersSetAppserverAndForwardsTheRest)
{
    SDCOMConnection c;
    AsBridge(c);
    c.Open();
    EXPECT_TRUE(c.UsesBridge());
    // The bridge has no target yet, so this call fails in the client, and the empty call list
    // checked below confirms that it never reached the fake.
    EXPECT_THROW(c.AppServer().Call(QStringLiteral("ProgramLogin")), Exception);

    QVariantList sa{QStringLiteral("LOCAL"), QStringLiteral("zuldar.sqlite")};
    EXPECT_EQ(c.AppServer().Call(QStringLiteral("Set_Appserver"), sa), QVariant(0));
    EXPECT_EQ(sa, (QVariantList{QStringLiteral("LOCAL"), QStringLiteral("zuldar.sqlite")}));
    EXPECT_TRUE(fake->Calls().isEmpty());   // the bridge answered
    // The relative name reached the factory as a path under the current directory.
    EXPECT_EQ(localFiles, QStringList{QDir::current().absoluteFilePath(QStringLiteral("zuldar.sqlite"))});

    EXPECT_EQ(c.AppServer().Call(QStringLiteral("BuscarFechaServidor")), QVariant(QStringLiteral("eco:BuscarFechaServidor")));
    EXPECT_EQ(fake->Last().context.peerAddress, QStringLiteral("local"));

    QVariantList viaHttp{QStringLiteral("HTTP"), address};
    // Written in lower case to show that the name is matched without regard to case. It also moves
    // an open bridge from the local server to HTTP without reconnecting.
    c.AppServer().Call(QStringLiteral("set_appserver"), viaHttp);
    c.AppServer().Call(QStringLiteral("AsignaEmpresa"));
    EXPECT_EQ(fake->Last().context.peerAddress, QStringLiteral("127.0.0.1"));
    // Just the two forwarded calls were recorded; neither Set_Appserver call nor the failed
    // ProgramLogin is among them.
    EXPECT_EQ(fake->Calls(), (QStringList{QStringLiteral("BuscarFechaServidor"), QStringLiteral("AsignaEmpresa")}));

    // A new connection is a new bridge: it must be told again.
    c.Close();
    c.Open();
    EXPECT_TRUE(c.Describe().isEmpty());
    EXPECT_THROW(c.AppServer().Call(QStringLiteral("AsignaEmpresa")), Exception);
}

// Straight over HTTP and through the bridge to the local server, each call
// carries an id of its own, for the server to know a repeat.
TEST_F(ConnectionTest, EveryCallCarriesItsOwnId)
{
    SDCOMConnection direct;
    AsDcom(direct);
    SDCOMConnection bridged;
    AsBridge(bridged);
    QVariantList sa{QStringLiteral("LOCAL"), QStringLiteral("zuldar.sqlite")};
    // Neither connection was opened by hand: AppServer() connects on first use.
    bridged.AppServer().Call(QStringLiteral("Set_Appserver"), sa);
    QStringList ids;
    // Each connection is used twice, so an id repeated within one connection would show as well as
    // one shared between the two.
    for (SDCOMConnection* c : {&direct, &direct, &bridged, &bridged}) {
        QCborArray none;
        c->AppServer().CallCbor(QStringLiteral("BuscarFechaServidor"), none);
        ids << fake->Last().request.id;
    }
    for (const QString& id : ids) EXPECT_EQ(id.size(), 22) << id.toStdString();
    // A set drops duplicates, so the sizes agree only when all four ids differ.
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
}

TEST_F(ConnectionTest, BridgeProtocolWordsPickTheTransport)
{
    // Each row holds a protocol word, an address and the description expected. A missing port
    // becomes 8213, and an unknown word leaves the scheme to the address: "srv" gets https,
    // "localhost" gets http. The lower-case "local" shows that the word's case does not matter.
    const struct {
        const char* protocol;
        const char* server;
        QString expected;
    } cases[] = {
        {"HTTPS", "srv:9000", QStringLiteral("https://srv:9000")},
        {"HTTPS", "http://srv:9000", QStringLiteral("https://srv:9000")},
        {"HTTPS", "127.0.0.1", QStringLiteral("https://127.0.0.1:8213")},
        {"HTTP", "127.0.0.1:9", QStringLiteral("http://127.0.0.1:9")},
        {"HTTP", "https://srv", QStringLiteral("https://srv:8213")},
        {"TCPIP", "srv", QStringLiteral("https://srv:8213")},
        {"SOCKET", "localhost", QStringLiteral("http://localhost:8213")},
        {"local", "datos/demo.sqlite", QStringLiteral("local:") + QDir::current().absoluteFilePath(QStringLiteral("datos/demo.sqlite"))},
    };
    for (const auto& k : cases) {
        SDCOMConnection c;
        AsBridge(c);
        QVariantList sa{QString::fromUtf8(k.protocol), QString::fromUtf8(k.server)};
        c.AppServer().Call(QStringLiteral("Set_Appserver"), sa);
        // Only the choice of transport is checked. No call is forwarded, so the servers named need
        // not exist.
        EXPECT_EQ(c.Describe(), k.expected) << k.protocol << " " << k.server;
    }
    // Plain http to another machine is refused before anything is sent.
    SDCOMConnection c;
    AsBridge(c);
    QVariantList remote{QStringLiteral("HTTP"), QStringLiteral("192.0.2.7")};
    EXPECT_THROW(c.AppServer().Call(QStringLiteral("Set_Appserver"), remote), Exception);
    // One argument is too few: the server's address is missing, so the call is refused before any
    // transport is made.
    QVariantList missing{QStringLiteral("LOCAL")};
    EXPECT_THROW(c.AppServer().Call(QStringLiteral("Set_Appserver"), missing), Exception);
}

TEST_F(ConnectionTest, RefusedCallsRaiseTheServersMessage)
{
    SDCOMConnection c;
    AsBridge(c);
    QVariantList sa{QStringLiteral("LOCAL"), QStringLiteral("x.sqlite")};
    c.AppServer().Call(QStringLiteral("Set_Appserver"), sa);
    try {
        c.AppServer().Call(QStringLiteral("FallaBase"));
        // Reached only when the call did not throw, which must count as a failure too.
        FAIL();
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("ORA-00942: la tabla no existe"));
    }
    try {
        c.AppServer().Call(QStringLiteral("SinPermiso"));
        FAIL();
    } catch (const EDatabaseError&) {
        // This handler stands before the one for Exception, so a refusal raised with the wrong
        // type fails the test with its own message.
        FAIL() << "a rights refusal is not a database error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Usuario sin permiso"));
    }

    QVariant names;
    // Starts with text in it, so finding it empty afterwards proves that the call overwrote it.
    QString message = QStringLiteral("sin tocar");
    EXPECT_EQ(c.ExecRemoteFunction(QStringLiteral("DiviPol"), QVariantList{1, 2}, names, message), 0);
    EXPECT_EQ(names, QVariant(QVariantList{QStringLiteral("Nombre 1"), QStringLiteral("Nombre 2")}));
    EXPECT_TRUE(message.isEmpty());

    SDCOMConnection far;
    far.SetComputerName(QStringLiteral("http://192.0.2.7:8213"));
    // Without an object identity the transport is made while opening, so plain http to another
    // machine is refused there and the connection stays closed.
    EXPECT_THROW(far.Open(), Exception);
    EXPECT_FALSE(far.Connected());
}

// A packet comes the same as value and as bytes, over HTTP and in-process,
// whether the server hands it over as value or already encoded.
TEST_F(ConnectionTest, PacketsComeTheSameAsValueAndAsBytes)
{
    QCborArray rows;
    // The rows mix integers, accented text, dates with milliseconds, doubles and nulls. The
    // remainder keeps the seconds valid: row 61 gets second 1.
    for (int i = 0; i < 300; ++i)
        rows.append(QCborArray{i, QStringLiteral("Línea %1").arg(i),
                               QCborValue(QDateTime(QDate(2024, 2, 29), QTime(10, 0, i % 60, 5), Qt::UTC)), 1.25 * i,
                               QCborValue(QCborValue::Null)});
    fake->packet = QCborMap{{QStringLiteral("fields"), QCborArray{QCborMap{{QStringLiteral("name"), QStringLiteral("COD")}}}},
                            {QStringLiteral("rows"), rows}};
    const QByteArray expected = QCborValue(fake->packet).toCbor();
    // Four combinations run: each route with the packet handed over as a value and as bytes
    // already encoded.
    for (const bool bridge : {false, true}) {
        for (const bool encoded : {false, true}) {
            fake->encodePackets = encoded;
            SDCOMConnection c;
            if (bridge) {
                AsBridge(c);
                QVariantList sa{QStringLiteral("LOCAL"), QStringLiteral("zuldar.sqlite")};
                c.AppServer().Call(QStringLiteral("Set_Appserver"), sa);
            } else {
                AsDcom(c);
            }
            TRemoteProvider provider(&c, QStringLiteral("DtsPNmRanhoDet"));
            TParams params;
            // Built anew in each round, because the call replaces the arguments with those the
            // server sends back.
            QCborArray args{QStringLiteral("DtsPNmRanhoDet"), QStringLiteral("SELECT 1"), QCborMap()};
            EXPECT_EQ(c.AppServer().CallEncoded(QStringLiteral("AS_GetRecords"), args), expected) << bridge << encoded;
            EXPECT_EQ(provider.Fetch(QStringLiteral("SELECT 1"), params), fake->packet) << bridge << encoded;
            // The last request is the one made by Fetch, so this checks that the provider sends
            // its own name as the first argument.
            EXPECT_EQ(fake->Last().request.args.at(0).toString(), QStringLiteral("DtsPNmRanhoDet"));
        }
    }
}
