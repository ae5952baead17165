/*
 * Checks the CBOR writer and reader against Qt's implementation, then the response encoding built
 * on such bytes. Qt is the reference throughout the writer and reader tests: written items must
 * equal the bytes of Qt's value tree, and the reader must accept, refuse and build what Qt does.
 * SamplePacket supplies a realistic large item, which the reader tests use whole, cut short and
 * randomly damaged, and the response test uses as a result. The item-end test instead compares
 * with offsets listed by hand.
 */
#include "Cbor.h"
#include "Rpc.h"
#include "Exceptions.h"
#include <gtest/gtest.h>
#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QDateTime>
#include <functional>
#include <limits>
#include <random>

namespace {

// Builds the date-time under UTC, so the expected bytes do not depend on the time zone of the
// machine running the tests.
QDateTime Utc(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

// Qt's reader, with its verdict on the bytes as one whole item.
bool QtReads(const QByteArray& bytes, QCborValue& out)
{
    QCborStreamReader reader(bytes);
    out = QCborValue::fromCbor(reader);
    // fromCbor reads one item and stops, so the absence of an error is not enough: the offset must
    // also reach the end, or trailing bytes would pass as accepted.
    return reader.lastError() == QCborError::NoError && reader.currentOffset() == bytes.size();
}

// A packet as the server sends one: field maps, then rows of plain values
// and date-times, some repeated.
QCborValue SamplePacket(int rows)
{
    QCborArray fields;
    for (const char* name : {"COD", "NOM", "VAL", "FEC", "BIN"})
        fields.append(QCborMap{{QStringLiteral("name"), QString::fromLatin1(name)}, {QStringLiteral("size"), 0}});
    QCborArray list;
    for (int i = 0; i < rows; ++i) {
        // The row number drives the variety: the first column starts at -3 to include negative
        // integers, every third row has the text without accents, and every fifth has bytes
        // instead of null. The explicit length 2 keeps the zero byte from ending the literal. Rows
        // 1 and 61 both give 23:59:01.000, a repeated date, while row 7 gives 23:59:07.007.
        list.append(QCborArray{i - 3, i % 3 ? QStringLiteral("Bogotá") : QStringLiteral("admin"), i * 10.5,
                               QCborValue(Utc(2024, 2, 29, 23, 59, i % 60, i % 7 ? 0 : i % 1000)),
                               i % 5 ? QCborValue(QCborValue::Null) : QCborValue(QByteArray("\x00\xff", 2))});
    }
    return QCborMap{{QStringLiteral("fields"), fields}, {QStringLiteral("rows"), list}};
}

} // namespace

// Each item written by hand is byte for byte the item Qt writes.
TEST(Cbor, WriterGivesTheBytesOfTheValueTree)
{
    using W = std::function<void(TCborWriter&)>;
    const qint64 max = std::numeric_limits<qint64>::max();
    const qint64 min = std::numeric_limits<qint64>::min();
    // The integers sit where the encoded head changes size: 23 fits in the first byte, 24 needs
    // one more, 256 two, 65536 four and 4294967296 eight. Negative numbers are stored as -1 - n,
    // so -25 is the first to need an extra byte (it stores 24) and -257 the first to need two (it
    // stores 256). The double 3.0 must stay a double although it is whole.
    const struct {
        W write;
        QCborValue expected;
    } cases[] = {
        {[](TCborWriter& w) { w.Integer(0); }, QCborValue(0)},
        {[](TCborWriter& w) { w.Integer(23); }, QCborValue(23)},
        {[](TCborWriter& w) { w.Integer(24); }, QCborValue(24)},
        {[](TCborWriter& w) { w.Integer(255); }, QCborValue(255)},
        {[](TCborWriter& w) { w.Integer(256); }, QCborValue(256)},
        {[](TCborWriter& w) { w.Integer(65536); }, QCborValue(65536)},
        {[](TCborWriter& w) { w.Integer(Q_INT64_C(4294967296)); }, QCborValue(Q_INT64_C(4294967296))},
        {[max](TCborWriter& w) { w.Integer(max); }, QCborValue(max)},
        {[](TCborWriter& w) { w.Integer(-1); }, QCborValue(-1)},
        {[](TCborWriter& w) { w.Integer(-25); }, QCborValue(-25)},
        {[](TCborWriter& w) { w.Integer(-257); }, QCborValue(-257)},
        {[min](TCborWriter& w) { w.Integer(min); }, QCborValue(min)},
        {[](TCborWriter& w) { w.Double(1.5); }, QCborValue(1.5)},
        {[](TCborWriter& w) { w.Double(-0.0); }, QCborValue(-0.0)},
        {[](TCborWriter& w) { w.Double(1e300); }, QCborValue(1e300)},
        {[](TCborWriter& w) { w.Double(3.0); }, QCborValue(3.0)},
        {[](TCborWriter& w) { w.Bool(true); }, QCborValue(true)},
        {[](TCborWriter& w) { w.Bool(false); }, QCborValue(false)},
        {[](TCborWriter& w) { w.Null(); }, QCborValue(QCborValue::Null)},
        {[](TCborWriter& w) { w.Text(QString()); }, QCborValue(QString())},
        {[](TCborWriter& w) { w.Text(QStringLiteral("Año ñandú €")); }, QCborValue(QStringLiteral("Año ñandú €"))},
        {[](TCborWriter& w) { w.Text(QString(300, QLatin1Char('x'))); }, QCborValue(QString(300, QLatin1Char('x')))},
        {[](TCborWriter& w) { w.Text("abc", 3); }, QCborValue(QStringLiteral("abc"))},
        {[](TCborWriter& w) { w.Bytes(QByteArray("\x00\x01\xff", 3)); }, QCborValue(QByteArray("\x00\x01\xff", 3))},
        {[](TCborWriter& w) { w.DateTime(2024, 2, 29, 23, 59, 58, 123); }, QCborValue(Utc(2024, 2, 29, 23, 59, 58, 123))},
        {[](TCborWriter& w) { w.DateTime(1899, 12, 30, 0, 0, 0, 1); }, QCborValue(Utc(1899, 12, 30, 0, 0, 0, 1))},
        {[](TCborWriter& w) { w.DateTime(1, 1, 1, 0, 0, 0, 0); }, QCborValue(Utc(1, 1, 1, 0, 0, 0, 0))},
        {[](TCborWriter& w) { w.DateTime(9999, 12, 31, 23, 59, 59, 999); }, QCborValue(Utc(9999, 12, 31, 23, 59, 59, 999))},
        {[](TCborWriter& w) {
             // Headers declare the count up front and nothing closes the container: one pair for
             // the map, then two elements for the array. The last element comes from a value tree,
             // which shows that both ways of writing can be mixed inside one container.
             w.MapHeader(1);
             w.Text("k", 1);
             w.ArrayHeader(2);
             w.Integer(1);
             w.Value(QCborArray{});
         },
         QCborMap{{QStringLiteral("k"), QCborArray{1, QCborArray{}}}}},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh buffer, so the comparison sees the bytes of that item alone.
        QByteArray out;
        TCborWriter w(out);
        c.write(w);
        QCborValue expected = c.expected;
        EXPECT_EQ(out.toHex().toStdString(), expected.toCbor().toHex().toStdString());
    }
}

// The reader gives Qt's tree, whatever the item holds: the forms it builds
// itself and the ones it hands to Qt.
TEST(Cbor, ReaderGivesQtsTree)
{
    QCborValue packet = SamplePacket(3000);   // enough dates for sharing to start and to stop
    // The step is one day and 123 ms, so no two dates are equal: element 1 is 2 January at
    // 00:00:00.123. This is the opposite of the packet, where dates repeat.
    QCborArray distinct;
    for (int i = 0; i < 2000; ++i)
        distinct.append(QCborValue(Utc(2020, 1, 1, 0, 0, 0, 0).addMSecs(qint64(i) * 86400123)));
    const QByteArray cases[] = {
        packet.toCbor(),
        QCborValue(distinct).toCbor(),
        Hex("9f01029f0304ffff"),                        // indefinite arrays
        Hex("bf616101616202ff"),                        // indefinite map
        Hex("a2616101616102"),                          // a key twice
        Hex("7f626162626364ff"),                        // text in chunks
        Hex("5f4101420203ff"),                          // bytes in chunks
        Hex("1bffffffffffffffff"),                      // beyond qint64
        Hex("3bffffffffffffffff"),
        Hex("f93c00"),                                  // half float
        Hex("fa3fc00000"),                              // single float
        Hex("f820"),                                    // simple value
        Hex("d82072687474703a2f2f6578616d706c652e636f6d"),   // a URL tag
        Hex("c074323032342d30322d32395432333a35393a35385a"),   // date-time without milliseconds
        Hex("c07819323032342d30322d32395432333a35393a35382b30323a3030"),   // with an offset
        Hex("c06474657874"),                            // not a date
        Hex("c001"),                                    // tag 0 on a number
        Hex("c07818303030302d30312d30315430303a30303a30302e3030305a"),   // year 0
        QCborValue(QCborMap{{1, QStringLiteral("uno")}, {QStringLiteral("ñ"), QCborArray{QStringLiteral("€")}}}).toCbor(),
    };
    for (const QByteArray& bytes : cases) {
        QCborValue qt;
        // Qt must accept the case first; ASSERT stops the test if it does not, since there would
        // be no reference tree to compare with.
        ASSERT_TRUE(QtReads(bytes, qt)) << bytes.toHex().toStdString();
        QCborValue mine = CborToValue(bytes);
        EXPECT_EQ(mine, qt) << bytes.toHex().toStdString();
        // Encoding both trees again also shows differences in the stored form, not just in the
        // compared values.
        EXPECT_EQ(mine.toCbor(), qt.toCbor()) << bytes.toHex().toStdString();
    }
    // A hundred pairs need a length byte after the map's head, and the integer keys cross from one
    // byte to two at 24.
    QCborMap big;
    for (int i = 0; i < 100; ++i)
        big.insert(i, i);
    EXPECT_EQ(CborToValue(QCborValue(big).toCbor()), QCborValue(big));
}

// Malformed bytes, and random damage to good ones: the reader refuses
// exactly what Qt refuses and otherwise agrees with it.
TEST(Cbor, ReaderRefusesWhatQtRefuses)
{
    // Each entry must end in Exception; a crash or another kind of exception fails the test. The
    // huge declared array has no elements behind its count, so the count cannot be believed before
    // the data is seen. In the last entry each byte opens an array of one element, which would be
    // 5000 levels of recursion for a reader without a depth limit.
    const QByteArray bad[] = {
        QByteArray(),
        Hex("83010203ff"),              // trailing byte
        Hex("830102"),                  // short array
        Hex("63c3"),                    // short text
        Hex("62c328"),                  // invalid UTF-8
        Hex("9bffffffffffffffff"),      // huge declared array
        Hex("ff"),                      // a lone break
        Hex("1c"),                      // reserved head
        QByteArray(5000, '\x81'),       // nesting beyond any limit
    };
    for (const QByteArray& b : bad)
        EXPECT_THROW(CborToValue(b), Exception) << b.left(16).toHex().toStdString();

    QCborValue packet = SamplePacket(40);
    const QByteArray good = packet.toCbor();
    // The loop starts with the empty prefix and stops before the full length, so each piece is an
    // incomplete item and has to be refused.
    for (int n = 0; n < good.size(); n += 7)
        EXPECT_THROW(CborToValue(good.left(n)), Exception) << n;
    // The fixed seed gives the same damage on each run, so a failing round can be repeated.
    std::mt19937 rng(20261222);
    for (int round = 0; round < 2000; ++round) {
        QByteArray g = good;
        // Writes one to three random bytes. Two may land on the same place or repeat the old
        // value, so a round can leave the packet intact.
        for (int f = 0, flips = 1 + int(rng() % 3); f < flips; ++f)
            g[int(rng() % g.size())] = char(rng() & 0xff);
        QCborValue qt;
        // Damage does not always make the bytes malformed: a changed digit inside a number is
        // still a good item. Qt's verdict therefore decides whether this round expects an
        // exception or an equal result.
        if (!QtReads(g, qt)) {
            EXPECT_THROW(CborToValue(g), Exception) << g.toHex().toStdString();
            continue;
        }
        QCborValue mine;
        // ASSERT ends the test on a throw, because there would be no value left to compare.
        ASSERT_NO_THROW(mine = CborToValue(g)) << g.toHex().toStdString();
        EXPECT_EQ(mine.toCbor(), qt.toCbor()) << g.toHex().toStdString();
    }
}

TEST(Cbor, ItemEndFindsEachItemOrRefuses)
{
    // The end is the offset just past the first item, and -1 means it is incomplete or malformed.
    // Bytes after the item are not an error here: the array of three followed by a spare byte ends
    // at 4 of 5. Tags end with the item they wrap, and an indefinite container ends after its own
    // break, not the inner one's.
    const struct {
        const char* hex;
        qsizetype end;
    } cases[] = {
        {"00", 1}, {"1818", 2}, {"1b0000000000000001", 9}, {"6161", 2}, {"5f41004100ff", 6},
        {"9f9f00ffff", 5}, {"a10102", 3}, {"c000", 2}, {"fb3ff8000000000000", 9}, {"8301020300", 4},
        {"18", -1}, {"62", -1}, {"5f6100ff", -1}, {"9f00", -1}, {"a101", -1}, {"c0", -1}, {"ff", -1},
        {"1f", -1}, {"df00", -1}, {"9bffffffffffffffff00", -1},
    };
    for (const auto& c : cases) {
        const QByteArray b = Hex(c.hex);
        EXPECT_EQ(CborItemEnd(b.constData(), b.size(), 0), c.end) << c.hex;
    }
    // Ten nested arrays around one integer make eleven levels, because the innermost item counts
    // too. A limit of 11 accepts them and a limit of 10 does not.
    const QByteArray deep = QByteArray(10, '\x81') + Hex("00");
    EXPECT_EQ(CborItemEnd(deep.constData(), deep.size(), 0, 11), deep.size());
    EXPECT_EQ(CborItemEnd(deep.constData(), deep.size(), 0, 10), -1);
}

// An encoded result goes out as it is, comes back either way, and the
// bytes are those of the same response carrying the value.
TEST(Rpc, EncodedResultTravelsAsItIs)
{
    // Two responses with the same content, one holding the value tree and the other its encoded
    // bytes. Their bodies must be identical, so a client cannot tell which form the handler used.
    QCborValue packet = SamplePacket(50);
    TRpcResponse asValue;
    asValue.result = packet;
    asValue.args = QCborArray{QStringLiteral("DtsPNmRanho"), 3};
    TRpcResponse asBytes;
    asBytes.encodedResult = packet.toCbor();
    asBytes.args = asValue.args;
    const QByteArray body = EncodeResponse(asBytes);
    EXPECT_EQ(body, EncodeResponse(asValue));
    // Each accessor is called on the response that holds the other form, so both conversions are
    // exercised.
    EXPECT_EQ(asBytes.ResultValue(), packet);
    EXPECT_EQ(asValue.ResultBytes(), asBytes.encodedResult);

    const TRpcResponse tree = DecodeResponse(body);
    EXPECT_EQ(tree.result, packet);
    EXPECT_TRUE(tree.encodedResult.isEmpty());
    // With the flag set, the result stays as bytes and the tree member is null, while the
    // arguments are still decoded. ResultValue then builds the tree on demand.
    const TRpcResponse kept = DecodeResponse(body, true);
    EXPECT_EQ(kept.encodedResult, asBytes.encodedResult);
    EXPECT_TRUE(kept.result.isNull());
    EXPECT_EQ(kept.args, asValue.args);
    EXPECT_EQ(kept.ResultValue(), packet);

    // A failure keeps no result bytes; garbage in them is refused on use.
    const TRpcResponse failed = DecodeResponse(
        EncodeResponse(TRpcResponse::Fail(QStringLiteral("rights"), QStringLiteral("Sin permiso"))), true);
    EXPECT_FALSE(failed.Ok());
    // Even when encoded results are asked for, an error leaves encodedResult empty, so callers
    // have to test Ok() before using the bytes.
    EXPECT_TRUE(failed.encodedResult.isEmpty());
    TRpcResponse broken;
    // The bytes declare a text of two bytes that is not valid UTF-8. Assigning them raises
    // nothing; the exception comes when ResultValue decodes them.
    broken.encodedResult = Hex("62c328");
    EXPECT_THROW(broken.ResultValue(), Exception);
}
