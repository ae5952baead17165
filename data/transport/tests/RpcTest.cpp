/*
 * Checks that calls and answers survive the trip through CBOR bytes and that damaged bytes are
 * refused in an orderly way. Requests and responses are encoded and decoded again, with one shared
 * list of values covering the kinds that are easy to lose. The two decoders fail differently:
 * DecodeRequest returns false and fills in a reason, while DecodeResponse throws Exception.
 * Further tests convert QVariant values through the same bytes and feed TEncodedItemReader in
 * pieces to see where it stops.
 */
#include "Rpc.h"
#include "RpcVariant.h"
#include "Exceptions.h"
#include <gtest/gtest.h>
#include <QCborArray>
#include <QCborMap>
#include <QCborStreamWriter>
#include <QDateTime>
#include <random>

namespace {

QCborArray EveryKind()
{
    QCborMap nested;
    nested.insert(QStringLiteral("clave"), QStringLiteral("ñandú"));
    nested.insert(QStringLiteral("n"), 7);
    QCborArray a;
    a.append(QCborValue(QCborValue::Null));
    a.append(true);
    a.append(false);
    a.append(0);
    a.append(-1);
    // This is 2^53 + 1, which a double cannot hold; passing through one would give
    // 9007199254740992.
    a.append(Q_INT64_C(9007199254740993));
    a.append(3.25);
    a.append(-0.1);
    a.append(QStringLiteral("Año \"2024\" <&>\r\n"));
    a.append(QString());
    // The length is given because the first byte is zero and would otherwise end the text at once.
    a.append(QByteArray("\x00\x01\xff", 3));
    a.append(QCborValue(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 123), Qt::UTC)));
    // A date before 1970 with a single millisecond, so both a negative time stamp and the smallest
    // fraction have to survive.
    a.append(QCborValue(QDateTime(QDate(1899, 12, 30), QTime(0, 0, 0, 1), Qt::UTC)));
    a.append(QCborArray{1, QStringLiteral("x"), QCborArray{}});
    a.append(nested);
    return a;
}

} // namespace

TEST(Rpc, RequestRoundTripKeepsEveryValue)
{
    TRpcRequest in;
    in.call = QStringLiteral("DiviPol");
    in.session = QStringLiteral("tok-ñ");
    in.args = EveryKind();
    TRpcRequest out;
    QString reason;
    ASSERT_TRUE(DecodeRequest(EncodeRequest(in), out, reason)) << reason.toStdString();
    EXPECT_EQ(out.call, in.call);
    EXPECT_EQ(out.session, in.session);
    // Fatal, so that the loop below never reads past the end of a shorter list.
    ASSERT_EQ(out.args.size(), in.args.size());
    for (qsizetype i = 0; i < in.args.size(); ++i)
        EXPECT_EQ(out.args.at(i), in.args.at(i)) << "arg " << i;
    // Milliseconds and the zone survive.
    const QDateTime dt = out.args.at(11).toDateTime();
    EXPECT_EQ(dt.time().msec(), 123);
    EXPECT_EQ(dt.timeSpec(), Qt::UTC);
    EXPECT_EQ(out.args.at(5).toInteger(), Q_INT64_C(9007199254740993));
    // A zero must come back as an integer and 3.25 as a double: the number's kind is kept, not
    // only its value.
    EXPECT_TRUE(out.args.at(3).isInteger());
    EXPECT_TRUE(out.args.at(6).isDouble());
}

TEST(Rpc, ResponseRoundTripWithAndWithoutError)
{
    TRpcResponse ok;
    ok.result = QCborMap{{QStringLiteral("rows"), QCborArray{1, 2}}};
    ok.args = EveryKind();
    const TRpcResponse back = DecodeResponse(EncodeResponse(ok));
    EXPECT_TRUE(back.Ok());
    EXPECT_EQ(back.result, ok.result);
    EXPECT_EQ(back.args, ok.args);

    // A failed answer still carries its args, while the result comes back null.
    const TRpcResponse failed = DecodeResponse(EncodeResponse(
        TRpcResponse::Fail(QStringLiteral("database"), QStringLiteral("Violación de llave"), QCborArray{1})));
    ASSERT_FALSE(failed.Ok());
    EXPECT_EQ(failed.error->code, QStringLiteral("database"));
    EXPECT_EQ(failed.error->message, QStringLiteral("Violación de llave"));
    EXPECT_TRUE(failed.result.isNull());
    EXPECT_EQ(failed.args, QCborArray{1});
}

TEST(Rpc, RequestWithoutSessionOrArgsIsTheLogIn)
{
    TRpcRequest out;
    QString reason;
    // Written by hand with the one key "call", to show that a missing session or args is accepted
    // and read as empty.
    ASSERT_TRUE(DecodeRequest(QCborValue(QCborMap{{QStringLiteral("call"), QStringLiteral("IniciarSesion")}}).toCbor(),
                              out, reason));
    EXPECT_TRUE(out.session.isEmpty());
    EXPECT_TRUE(out.args.isEmpty());
}

// The call's id goes as it is and only when there is one; each new one differs.
TEST(Rpc, RequestIdTravelsWhenSet)
{
    // The id is left out of this list and so stays empty.
    TRpcRequest in{QStringLiteral("AS_ApplyUpdates"), QStringLiteral("tok"), {1}};
    TRpcRequest out;
    QString reason;
    ASSERT_TRUE(DecodeRequest(EncodeRequest(in), out, reason)) << reason.toStdString();
    EXPECT_TRUE(out.id.isEmpty());
    // The key itself must be absent. Sending an empty id would not do, since the decoder refuses
    // one, as the malformed cases below check.
    EXPECT_FALSE(QCborValue::fromCbor(EncodeRequest(in)).toMap().contains(QStringLiteral("id")));
    // The longest id is made of ñ, which takes two bytes in UTF-8, so the limit has to count
    // characters and not encoded bytes.
    for (const QString& id : {NewCallId(), QString(MaxCallIdLength, QChar(0xf1)), QStringLiteral("a")}) {
        in.id = id;
        ASSERT_TRUE(DecodeRequest(EncodeRequest(in), out, reason)) << reason.toStdString();
        EXPECT_EQ(out.id, id);
    }
    const QString a = NewCallId();
    EXPECT_EQ(a.size(), 22);
    EXPECT_NE(a, NewCallId());
}

TEST(Rpc, MalformedRequestsAreRefusedWithAReason)
{
    const auto map = [](std::initializer_list<QCborMap::value_type> l) { return QCborValue(QCborMap(l)).toCbor(); };
    // The smallest good request; one row adds a byte to it and another cuts its last one, so only
    // that change can cause the refusal.
    const QByteArray valid = map({{QStringLiteral("call"), QStringLiteral("X")}});
    // "deep nesting" opens 100000 arrays, each the single item of the one before, and must be
    // refused without using up the stack. "huge declared array" claims far more items than the
    // body has, so a length must not be believed before the data arrives. The 65 characters of "id
    // too long" must stay above MaxCallIdLength.
    const struct {
        const char* what;
        QByteArray body;
    } cases[] = {
        {"empty", QByteArray()},
        {"not cbor", QByteArray("hello world")},
        {"array", QCborValue(QCborArray{1, 2}).toCbor()},
        {"text", QCborValue(QStringLiteral("call")).toCbor()},
        {"no call", map({{QStringLiteral("args"), QCborArray{}}})},
        {"empty call", map({{QStringLiteral("call"), QString()}})},
        {"call number", map({{QStringLiteral("call"), 5}})},
        {"session number", map({{QStringLiteral("call"), QStringLiteral("X")}, {QStringLiteral("session"), 1}})},
        {"args map", map({{QStringLiteral("call"), QStringLiteral("X")}, {QStringLiteral("args"), QCborMap{}}})},
        {"id number", map({{QStringLiteral("call"), QStringLiteral("X")}, {QStringLiteral("id"), 7}})},
        {"id empty", map({{QStringLiteral("call"), QStringLiteral("X")}, {QStringLiteral("id"), QString()}})},
        {"id too long", map({{QStringLiteral("call"), QStringLiteral("X")}, {QStringLiteral("id"), QString(65, QLatin1Char('a'))}})},
        {"trailing bytes", valid + QByteArray("\x01", 1)},
        {"truncated", valid.left(valid.size() - 1)},
        {"deep nesting", QByteArray(100000, '\x81')},
        {"huge declared array", QByteArray::fromHex("a164617267739bffffffffffffffff")},
    };
    for (const auto& c : cases) {
        TRpcRequest out;
        QString reason;
        EXPECT_FALSE(DecodeRequest(c.body, out, reason)) << c.what;
        EXPECT_FALSE(reason.isEmpty()) << c.what;
    }
}

TEST(Rpc, MalformedResponsesThrowException)
{
    const auto map = [](std::initializer_list<QCborMap::value_type> l) { return QCborValue(QCborMap(l)).toCbor(); };
    // Among them are a web page such as a proxy returns in place of the server's answer, an error
    // that is plain text, and an error map without its code.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("<html>502 Bad Gateway</html>"),
        QCborValue(42).toCbor(),
        map({{QStringLiteral("args"), 3}}),
        map({{QStringLiteral("error"), QStringLiteral("boom")}}),
        map({{QStringLiteral("error"), QCborMap{{QStringLiteral("message"), QStringLiteral("sin código")}}}}),
    };
    for (const QByteArray& body : cases)
        EXPECT_THROW(DecodeResponse(body), Exception) << body.toHex().toStdString();
}

// Every prefix and a few thousand random mutations of real bodies: decoding
// may refuse them but must never crash or hang.
TEST(Rpc, TruncatedAndGarbledBodiesNeverCrash)
{
    TRpcRequest req;
    req.call = QStringLiteral("AS_ApplyUpdates");
    req.session = QStringLiteral("s");
    req.args = EveryKind();
    TRpcResponse resp;
    resp.result = QCborMap{{QStringLiteral("applied"), 3}};
    resp.args = EveryKind();
    const QByteArray bodies[] = {EncodeRequest(req), EncodeResponse(resp)};
    // A fixed seed gives the same mutations on each run, so a failure can be repeated.
    std::mt19937 rng(20240229);
    for (const QByteArray& body : bodies) {
        // Stops one short of the full size: a body cut anywhere lacks the end of its outer map, so
        // both decoders must refuse it.
        for (int n = 0; n < body.size(); ++n) {
            TRpcRequest out;
            QString reason;
            EXPECT_FALSE(DecodeRequest(body.left(n), out, reason));
            EXPECT_THROW(DecodeResponse(body.left(n)), Exception);
        }
        for (int round = 0; round < 3000; ++round) {
            QByteArray g = body;
            // Writes one to four random bytes. Two may hit the same place or repeat the old value,
            // so the body can remain valid; that is why the results below are ignored.
            const int flips = 1 + static_cast<int>(rng() % 4);
            for (int f = 0; f < flips; ++f)
                g[static_cast<int>(rng() % g.size())] = static_cast<char>(rng() & 0xff);
            TRpcRequest out;
            QString reason;
            (void)DecodeRequest(g, out, reason);
            // Only Exception is an accepted refusal. Any other type escapes and fails the test.
            try {
                (void)DecodeResponse(g);
            } catch (const Exception&) {
            }
        }
    }
}

TEST(RpcVariant, ConversionsKeepTypes)
{
    const QDateTime local(QDate(2023, 7, 1), QTime(8, 30, 15, 250), Qt::LocalTime);
    // Not every type comes back as it went: a qint16 returns as int, 5000000000 as qlonglong
    // because it exceeds an int, and a string list as a plain list. Dates and times all become UTC
    // date-times with the same clock reading, so 13:05 alone turns into 1899-12-30 13:05, and an
    // invalid one becomes null.
    const struct {
        const char* what;
        QVariant in;
        QVariant expected;
    } cases[] = {
        {"null", QVariant(), QVariant()},
        {"bool", QVariant(true), QVariant(true)},
        {"int", QVariant(-42), QVariant(-42)},
        {"short", QVariant::fromValue<qint16>(12), QVariant(12)},
        {"large", QVariant(Q_INT64_C(5000000000)), QVariant(qlonglong(5000000000))},
        {"double", QVariant(2.5), QVariant(2.5)},
        {"text", QVariant(QStringLiteral("Población")), QVariant(QStringLiteral("Población"))},
        {"null text stays text", QVariant(QString()), QVariant(QString(""))},
        {"bytes", QVariant(QByteArray("\0a", 2)), QVariant(QByteArray("\0a", 2))},
        {"local date-time keeps its wall clock", QVariant(local),
         QVariant(QDateTime(QDate(2023, 7, 1), QTime(8, 30, 15, 250), Qt::UTC))},
        {"date at midnight", QVariant(QDate(2020, 1, 31)), QVariant(QDateTime(QDate(2020, 1, 31), QTime(0, 0), Qt::UTC))},
        {"time on the epoch day", QVariant(QTime(13, 5, 0, 9)),
         QVariant(QDateTime(QDate(1899, 12, 30), QTime(13, 5, 0, 9), Qt::UTC))},
        {"invalid date-time is null", QVariant(QDateTime()), QVariant()},
        {"list", QVariant(QVariantList{1, QStringLiteral("a"), QVariant()}), QVariant(QVariantList{1, QStringLiteral("a"), QVariant()})},
        {"string list", QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")}),
         QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b")})},
        {"map", QVariant(QVariantMap{{QStringLiteral("k"), 1.5}}), QVariant(QVariantMap{{QStringLiteral("k"), 1.5}})},
    };
    for (const auto& c : cases) {
        // Through the wire bytes, as a real call does.
        const QCborValue wire = QCborValue::fromCbor(VariantToCbor(c.in).toCbor());
        const QVariant out = CborToVariant(wire);
        // Types are compared on their own because QVariant's equality can convert between numbers,
        // so an int and a qlonglong of the same value would pass.
        EXPECT_EQ(out.userType(), c.expected.userType()) << c.what;
        EXPECT_EQ(out, c.expected) << c.what;
        if (c.expected.userType() == QMetaType::QDateTime) {
            // Equal QDateTime values are the same instant, whatever their zone, so the zone needs
            // its own check.
            EXPECT_EQ(out.toDateTime().timeSpec(), Qt::UTC) << c.what;
        }
    }
}

// The bytes of one item, whatever pieces they come in, and nothing after it.
TEST(Rpc, EncodedItemReaderStopsAtTheItemsEnd)
{
    QByteArray chunked;
    {
        QCborStreamWriter w(&chunked);
        // Started without a size, so the list has no declared length and ends with a closing byte.
        // The items built with QCborValue cover declared lengths.
        w.startArray();
        w.startMap();
        w.append(QLatin1String("rows"));
        w.startArray(0);
        w.endArray();
        w.endMap();
        QCborValue(QDateTime(QDate(2024, 2, 29), QTime(10, 0), Qt::UTC)).toCbor(w);
        w.endArray();
    }
    // Inserted before the last byte, which closes the outer list, so the text becomes its final
    // element.
    chunked.insert(chunked.size() - 1, QByteArray::fromHex("7f6161626263ff"));   // a text in parts, last in the list
    const QByteArray items[] = {
        QCborValue(7).toCbor(),
        QCborValue(-70000).toCbor(),
        QCborValue(QCborArray()).toCbor(),
        QCborValue(QCborArray{QCborValue(QDateTime(QDate(2024, 2, 29), QTime(10, 0), Qt::UTC)), 1}).toCbor(),
        QCborValue(QCborMap{{QStringLiteral("fields"), QCborArray{QCborMap{{QStringLiteral("name"), QStringLiteral("Año")}}}},
                            {QStringLiteral("rows"), QCborArray{QCborArray{1, 2.5, QCborValue(QCborValue::Null), QByteArray(300, 'x')}}}})
            .toCbor(),
        chunked,
    };
    // 99 takes two bytes in CBOR, so a piece can also end in the middle of what follows the item.
    const QByteArray after = QCborValue(99).toCbor();
    for (const QByteArray& item : items) {
        // One byte at a time, three to split items at odd places, and a size larger than any of
        // these bodies to pass everything at once.
        for (const int piece : {1, 3, 1 << 20}) {
            SCOPED_TRACE(item.toHex().left(40).toStdString() + " / " + std::to_string(piece));
            // Makes sure the test's own data is well formed, above all the list spliced by hand.
            ASSERT_FALSE(QCborValue::fromCbor(item).isInvalid());
            const QByteArray body = item + after;
            TEncodedItemReader reader;
            QByteArray pending;
            bool done = false;
            qsizetype at = 0;
            // Read returns how many bytes it used; the rest stays in pending and is offered again
            // with the next piece. With the item 7, one byte long, and pieces of 3, the first pass
            // holds the whole body: one byte is used, done is set and the two bytes of 99 remain.
            while (!done && at < body.size()) {
                pending.append(body.mid(at, piece));
                at += piece;
                const qsizetype used = reader.Read(pending.constData(), pending.size(), done);
                pending.remove(0, int(used));
            }
            EXPECT_TRUE(done);
            EXPECT_EQ(reader.Take(), item);
            // What is still pending plus what was never fed must be exactly the next item, so the
            // reader has taken nothing beyond its own.
            EXPECT_EQ(pending + body.mid(at), after);
        }
    }
    // Single bytes that cannot begin an item. The reader must throw at once and not wait for more
    // input.
    for (const char* bad : {"ff", "1f", "5c"}) {
        TEncodedItemReader reader;
        const QByteArray b = QByteArray::fromHex(bad);
        bool done = false;
        EXPECT_THROW(reader.Read(b.constData(), b.size(), done), Exception) << bad;
    }
}
