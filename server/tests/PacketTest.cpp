// Packets written straight as bytes: the same bytes as the value tree built
// from the driver's values, on both engines, and the readers of the texts
// the engines keep.
#include "ServerFixture.h"
#include "HttpServer.h"
#include "Transport.h"
#include "WireValues_p.h"
#include <QSqlRecord>
#include <ctime>

namespace {

// This one list serves two ends: TypeOfWord searches it to turn a word back into a type, and the
// driver value test crosses it with a list of values. A type left out here would be reported as
// unknown by the first and go untested in the second.
const TColumnType AllTypes[] = {TColumnType::String,  TColumnType::FixedChar, TColumnType::SmallInt, TColumnType::Integer,
                                TColumnType::LargeInt, TColumnType::Float,    TColumnType::Currency, TColumnType::Date,
                                TColumnType::Time,    TColumnType::DateTime,  TColumnType::Boolean,  TColumnType::Memo,
                                TColumnType::Blob,    TColumnType::Graphic};

// Inverts ColumnTypeWord by trying the types in turn, so there is no second table of words to keep
// in step. An unknown word records a failure without stopping the test; String is returned only so
// that the caller can go on.
TColumnType TypeOfWord(const QString& word) {
    for (TColumnType t : AllTypes)
        if (ColumnTypeWord(t) == word) return t;
    ADD_FAILURE() << "tipo desconocido " << word.toStdString();
    return TColumnType::String;
}

// Runs WriteWire for a single value over an empty buffer, so the result can be set directly
// against ToWire(v, t).toCbor().
QByteArray Written(const QVariant& v, TColumnType t) {
    QByteArray out;
    TCborWriter w(out);
    WriteWire(w, v, t);
    return out;
}

// The packet as it was built before: a tree of ToWire values.
QByteArray TreePacket(QSqlQuery& q, const QCborArray& fields) {
    std::vector<TColumnType> types;
    // Types are kept by position, not by name, because a statement may return two columns with the
    // same name. Their number also sets how many columns are read from each row.
    for (const QCborValue& f : fields) types.push_back(TypeOfWord(f.toMap().value(QStringLiteral("type")).toString()));
    QCborArray rows;
    // Reads from before the first row to the end, so the query must be freshly executed and is
    // used up afterwards.
    while (q.next()) {
        QCborArray row;
        for (int i = 0; i < int(types.size()); ++i) row.append(ToWire(q.value(i), types[size_t(i)]));
        rows.append(row);
    }
    // QCborMap keeps the order in which keys are inserted, and the comparison is by bytes, so
    // "fields" has to come before "rows" as in the written packet.
    QCborValue packet(QCborMap{{QStringLiteral("fields"), fields}, {QStringLiteral("rows"), rows}});
    return packet.toCbor();
}

// Sets the process's time zone for a block (TZ, read again by the C library).
class TZoneForTest {
public:
    // The old value and whether there was one are both saved before the body changes TZ.
    explicit TZoneForTest(const char* zone) : m_old(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        // The C library keeps the zone it last read; without this call the new TZ might not take
        // effect for local time conversions.
        tzset();
    }
    // Runs also when a failed ASSERT returns early from the test, so the changed zone does not
    // leak into later tests of the same process.
    ~TZoneForTest() {
        if (m_had) qputenv("TZ", m_old);
        else qunsetenv("TZ");
        tzset();
    }
private:
    QByteArray m_old;
    // Kept apart from m_old because a TZ set to an empty text and no TZ at all must be restored
    // differently.
    bool m_had;
};

}  // namespace

// PostgreSQL's ISO texts give the fields Qt's ISO reader gives, fraction
// rounding included; what is not such a text is left alone.
TEST(WireValues, IsoTextsReadAsQtReadsThem) {
    // The null first entry means "no fraction at all". It is told apart by isNull() below, since
    // an empty fraction would leave a trailing dot, a form the reader must refuse.
    QStringList fractions{QString()};
    for (int digits = 1; digits <= 4; ++digits) {
        const int limit = digits == 4 ? 10000 : digits == 3 ? 1000 : digits == 2 ? 100 : 10;
        // Padding on the left gives every fraction of one to four digits, leading zeros included:
        // with 3 digits, v = 7 becomes "007", which is 7 ms and not 700.
        for (int v = 0; v < limit; ++v) fractions << QString::number(v).rightJustified(digits, QLatin1Char('0'));
    }
    // Longer fractions close to a rounding edge: .99951 is 999.51 ms and .000499 is 0.499 ms. The
    // expected result is not written down here but taken from Qt.
    fractions << QStringLiteral("123456") << QStringLiteral("99951") << QStringLiteral("000499") << QStringLiteral("999999");
    for (const QString& f : fractions) {
        const QString time = QStringLiteral("12:34:56") + (f.isNull() ? QString() : QLatin1Char('.') + f);
        const QByteArray stamp = (QStringLiteral("2026-05-09 ") + time).toLatin1();
        TWallClock c;
        ASSERT_TRUE(ParseIsoDateTime(stamp.constData(), stamp.size(), c)) << stamp.constData();
        // Qt reads this text as local time, and the value built from c is local as well, so the
        // machine's zone affects both sides alike.
        const QDateTime qt = QDateTime::fromString(QString::fromLatin1(stamp), Qt::ISODate);
        EXPECT_EQ(QDateTime(QDate(c.year, c.month, c.day), QTime(c.hour, c.minute, c.second, c.msec)), qt) << stamp.constData();
        const QByteArray t = time.toLatin1();
        ASSERT_TRUE(ParseIsoTime(t.constData(), t.size(), c));
        EXPECT_EQ(QTime(c.hour, c.minute, c.second, c.msec), QTime::fromString(time, Qt::ISODate)) << t.constData();
    }
    // Each text breaks the accepted form in its own way: a day that does not exist, hour 24, a
    // five-digit year, no seconds, a word, a dot without digits, an era, an offset, another order
    // of the date, and year zero.
    const char* refused[] = {"2026-02-30 10:00:00", "2026-05-09 24:00:00", "12345-01-01 00:00:00", "2026-05-09 12:34",
                             "infinity", "2026-05-09 12:34:56.", "0044-03-15 12:00:00 BC", "2026-05-09 12:34:56+02",
                             "09/05/2026 12:34:56", "0000-01-01 00:00:00"};
    for (const char* s : refused) {
        TWallClock c;
        EXPECT_FALSE(ParseIsoDateTime(s, qstrlen(s), c)) << s;
    }
    TWallClock d;
    // The length is passed on its own, 10 for a date and 8 for a time. The pair of 29 February
    // dates shows that leap years are worked out: 2024 has that day and 2023 does not.
    EXPECT_TRUE(ParseIsoDate("2024-02-29", 10, d));
    EXPECT_FALSE(ParseIsoDate("2023-02-29", 10, d));
    EXPECT_FALSE(ParseIsoTime("24:00:00", 8, d));
}

// SQLite's stored texts: the fast reading takes the usual forms and, when
// it takes one, gives what the general reading gives.
TEST(WireValues, StoredTextsReadAsBefore) {
    // The flag is the expected answer of ParseStoredDateTime, so a false row demands a refusal.
    // Small changes of form matter: a fraction of three digits is taken and one of a single digit
    // is not, and a missing leading zero, as in "2024-2-9", is refused too.
    const struct {
        const char* text;
        bool fast;
    } cases[] = {
        {"2024-02-29 23:59:58.123", true}, {"2024-02-29T23:59:58.123Z", true}, {"2024-02-29 23:59:58", true},
        {"2024-02-29 23:59", true},        {"2024-02-29", true},               {" 2024-02-29 10:00:00.5001234 ", true},
        {"23:59:58", true},                {"23:59:58.007", true},             {"2024-02-29T23:59:58", true},
        {"2024-02-29 23:59:58.1", false},  {"2024-13-01", false},              {"24:00:00", false},
        {"hola", false},                   {"", false},                        {"2024-2-9 1:02:03", false},
        {"23:59:58.1234", false},          {"2023-02-29 10:00", false},        {"2024-02-29 10:00:00+02:00", false},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        TWallClock w;
        const bool fast = ParseStoredDateTime(text, w);
        EXPECT_EQ(fast, c.fast) << c.text;
        if (fast) {
            // Date and time are compared together. For a text with only a time, such as
            // "23:59:58", the fast reading must therefore also fill in the same date as
            // ParseDateTimeText.
            EXPECT_EQ(QDateTime(QDate(w.year, w.month, w.day), QTime(w.hour, w.minute, w.second, w.msec), Qt::UTC),
                      ParseDateTimeText(text))
                << c.text;
        }
    }
}

// Every driver value under every field type writes the bytes of its tree.
TEST(WireValues, DriverValuesWriteTheTreesBytes) {
    // The list joins untyped and typed nulls, null and empty strings, and numbers at the edges of
    // their ranges. The smallest 64-bit integer is written as a subtraction because its digits
    // alone do not fit a signed literal. The byte array starting with a zero byte needs its
    // explicit length 3, or it would end up empty.
    const QVariant values[] = {
        QVariant(), QVariant(QVariant::Int), QVariant(QVariant::String), QVariant(0), QVariant(-7), QVariant(2147483647),
        QVariant(Q_INT64_C(-9223372036854775807) - 1), QVariant(4000000000u), QVariant(Q_UINT64_C(18446744073709551615)),
        QVariant(10.5), QVariant(-0.0), QVariant(0.1), QVariant(1e300), QVariant(qQNaN()), QVariant(qInf()),
        QVariant(true), QVariant(false), QVariant(QStringLiteral("Cabaña del Río  ")), QVariant(QString()),
        QVariant(QStringLiteral("")), QVariant(QStringLiteral("42")), QVariant(QStringLiteral("S")),
        QVariant(QStringLiteral("2024-02-29 23:59:58.123")), QVariant(QStringLiteral("2024-02-29")),
        QVariant(QStringLiteral("23:59:58")), QVariant(QStringLiteral("2024-02-29 23:59:58.1")),
        QVariant(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 123), Qt::UTC)),
        QVariant(QDateTime(QDate(2024, 2, 29), QTime(8, 0), Qt::LocalTime)), QVariant(QDateTime()),
        QVariant(QDateTime(QDate(12000, 1, 1), QTime(0, 0), Qt::UTC)), QVariant(QDate(2024, 2, 29)), QVariant(QDate()),
        QVariant(QTime(12, 34, 56, 789)), QVariant(QByteArray("\x00\xffz", 3)), QVariant(QByteArray("Año")),
    };
    for (TColumnType t : AllTypes)
        for (const QVariant& v : values) {
            QCborValue tree = ToWire(v, t);
            // Comparing encoded bytes tells apart what comparing numbers would not: 0.0 equals
            // -0.0, and NaN is not even equal to itself. Hexadecimal makes a mismatch readable in
            // the failure message.
            EXPECT_EQ(Written(v, t).toHex().toStdString(), tree.toCbor().toHex().toStdString())
                << ColumnTypeWord(t).toStdString() << " " << v.typeName() << " " << v.toString().toStdString();
        }
}

// The packet of a query, written row by row, is byte for byte the value tree
// of the driver's values: declared columns, engine types, odd values, and
// expressions named like declared columns of another type.
TEST_P(ServerTest, PacketBytesAreThoseOfTheValueTree) {
    // Markers in order: %1 ACT_HORA, %2 SEC_RANG, %3 NOM_ALOJ, %4 VAL_INIC, %5 FEC_INIC, %6
    // VAL_ALOJ. Each arg() call below replaces the lowest marker left, so the calls must follow
    // that order.
    const QString insert = QStringLiteral(
        "INSERT INTO NM_RANHO (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_RANG, SEC_RANG, NOM_ALOJ, VAL_INIC, FEC_INIC, "
        "FEC_FINA, TIP_CIUD, VAL_ALOJ) VALUES ('admin', %1, 'A', 1, 777, %2, %3, %4, %5, NULL, 'P', %6)");
    // The PostgreSQL stamps carry fractions finer than a millisecond, to exercise rounding. The
    // SQLite ones vary the form of the text instead: a T and a Z, no seconds, a date alone.
    const QStringList ts = Pg() ? QStringList{"TIMESTAMP '2026-05-09 12:34:56.9996'", "TIMESTAMP '2026-05-09 12:34:56.1235'",
                                              "TIMESTAMP '2026-05-09 12:34:56'", "TIMESTAMP '1899-12-30 00:00:00.0005'"}
                                : QStringList{"'2026-05-09 12:34:56.999'", "'2026-05-09T12:34:56.1234567Z'",
                                              "'2026-05-09 12:34'", "'1899-12-30'"};
    // Each stamp after the first is used twice, as FEC_INIC of one row and ACT_HORA of the next,
    // so it passes through both columns.
    Run(insert.arg(ts[0]).arg(1).arg("'Cabaña del Río  '").arg("0.1").arg(ts[1]).arg("1e300"));
    Run(insert.arg(ts[1]).arg(2).arg("'😀 ñ'").arg("-2.5").arg(ts[2]).arg("0"));
    Run(insert.arg(ts[2]).arg(3).arg("''").arg("NULL").arg(ts[3]).arg("123456789.125"));
    Run(insert.arg(ts[3]).arg(4).arg("NULL").arg("7").arg("NULL").arg("NULL"));
    // The statement is run three times below and the results are compared by position, so the
    // order of its rows must be fixed.
    QStringList statements{QStringLiteral("SELECT * FROM NM_RANHO WHERE COD_RANG = 777 ORDER BY SEC_RANG")};
    if (Pg()) {
        statements << QStringLiteral(
            "SELECT 12::int2 AS X01, -2147483648 AS X02, 9223372036854775807 AS X03, CAST(-1.5 AS NUMERIC(10,2)) AS X04, "
            "123.456789012345678::numeric AS X05, 1.1::float4 AS X06, 'NaN'::float8 AS X07, '-Infinity'::float8 AS X08, "
            "'-0'::float8 AS X09, 5e-324::float8 AS X10, true AS X11, false AS X12, DATE '2024-02-29' AS X13, "
            "DATE '0099-01-01' AS X14, TIME '12:34:56.1235' AS X15, TIME '24:00:00' AS X16, "
            "TIMESTAMP '2026-05-09 12:34:56.0005' AS X17, TIMESTAMP 'infinity' AS X18, "
            "TIMESTAMPTZ '2026-05-09 12:34:56.5+03' AS X19, 'abc'::bytea AS X20, 'Año €'::text AS X21, "
            "CAST('ab' AS VARCHAR(20)) AS X22, CAST('ab' AS CHAR(5)) AS X23, 'x'::name AS X24, "
            "'0f8a55a4-0000-4000-8000-000000000000'::uuid AS X25, '{\"a\": 1}'::json AS X26, interval '1 day' AS X27, "
            "'{1,2}'::int[] AS X28, NULL::int AS X29, NULL::text AS X30, NULL::timestamp AS X31, 26::oid AS X32, "
            "1234.5::money AS X33, TIMESTAMP '0001-01-01 00:00:00' AS X34, DATE '10000-01-01' AS X35");
        statements << QStringLiteral(
            "SELECT 5 AS NOM_ALOJ, 'x7' AS COD_EMPR, '42' AS SEC_RANG, 1.5 AS COD_RANG, -2.5 AS COD_PAIS, 2.5 AS CAS_CONT, "
            "TIMESTAMP '2026-05-09 12:34:56.25' AS FEC_INIC, DATE '2026-05-09' AS ACT_HORA, TIME '08:00:01' AS FEC_FINA, "
            "'2024-01-01 10:00:00' AS VAL_INIC, 7 AS VAL_ALOJ, 'abc'::bytea AS ADJ_GUID, 12.5 AS TIP_CIUD, "
            "TIMESTAMP '2026-05-09 12:34:56' AS ACT_USUA, true AS COD_DPTO, 9.75::float8 AS COD_MPIO, "
            "'12:00:00'::time AS COD_LOCA, 3000000000 AS ACT_ESTA");
        // Only types the fetch reads straight through libpq, odd values included.
        statements << QStringLiteral(
            "SELECT 12::int2 AS X01, -2147483648 AS X02, 9223372036854775807 AS X03, CAST(-1.5 AS NUMERIC(10,2)) AS X04, "
            "123.456789012345678::numeric AS X05, 1.1::float4 AS X06, 'NaN'::float8 AS X07, '-Infinity'::float8 AS X08, "
            "'-0'::float8 AS X09, 5e-324::float8 AS X10, true AS X11, false AS X12, DATE '2024-02-29' AS X13, "
            "DATE '0099-01-01' AS X14, TIME '12:34:56.1235' AS X15, TIME '24:00:00' AS X16, "
            "TIMESTAMP '2026-05-09 12:34:56.0005' AS X17, TIMESTAMP 'infinity' AS X18, 'Año €'::text AS X21, "
            "CAST('ab' AS VARCHAR(20)) AS X22, CAST('ab' AS CHAR(5)) AS X23, 'x'::name AS X24, NULL::int AS X29, "
            "NULL::text AS X30, NULL::timestamp AS X31, TIMESTAMP '0001-01-01 00:00:00' AS X34, DATE '10000-01-01' AS X35, "
            "'NaN'::numeric AS X36, DATE '0044-03-15 BC' AS X37, 'Infinity'::numeric AS X38, 'texto' AS X39, 7 AS VAL_ALOJ");
    } else {
        // FEC_FINA and NOM_ALOJ each appear twice with values of different kinds, so a column
        // looked up by name instead of by position would give the wrong value.
        statements << QStringLiteral(
            "SELECT 1 AS X1, 1.5 AS X2, 'texto' AS X3, X'00FF' AS X4, NULL AS X5, 9223372036854775807 AS X6, "
            "'2024-02-29 23:59:58.123' AS FEC_INIC, '2024-02-29' AS ACT_HORA, '23:59:58' AS FEC_FINA, 'Año' AS NOM_ALOJ, "
            "'no es fecha' AS FEC_FINA, 7 AS VAL_INIC, 2.5 AS COD_EMPR, '12' AS SEC_RANG, X'414243' AS NOM_ALOJ");
        // SQLite types each value and not the column: X1 holds 1, 'b', 2.5 and NULL in turn. One
        // field type must then serve values of several kinds.
        statements << QStringLiteral(
            "SELECT 1 AS X1, 'a' AS X2 UNION ALL SELECT 'b', 2 UNION ALL SELECT 2.5, NULL UNION ALL SELECT NULL, X'00'");
    }
    QSqlDatabase db = Core().Db().Trusted();
    for (const QString& sql : statements) {
        QSqlQuery fast = Exec(db, sql);
        const QByteArray bytes = EncodePacket(fast, nullptr, {}, {}, Core().Db().Dialect());
        const QCborMap packet = CborToValue(bytes).toMap();
        // The fetch of a client statement (straight from the engine) gives the same rows and types.
        const QCborMap fetched =
            CborToValue(Core().ReadPacketBytes(sql, {}, {1}, FindProvider(QStringLiteral("DtsPTemporal")))).toMap();
        // Rows are encoded again and compared as bytes, so a difference in the encoding of a
        // number counts even where the values are equal.
        EXPECT_EQ(QCborValue(fetched.value(QStringLiteral("rows"))).toCbor(), QCborValue(packet.value(QStringLiteral("rows"))).toCbor())
            << sql.toStdString();
        const QCborArray fa = fetched.value(QStringLiteral("fields")).toArray(), fb = packet.value(QStringLiteral("fields")).toArray();
        // Stops here if the counts differ, because the loop below indexes both arrays by the same
        // k.
        ASSERT_EQ(fa.size(), fb.size());
        for (qsizetype k = 0; k < fa.size(); ++k)
            for (const char* key : {"name", "type", "size"})
                EXPECT_EQ(fa.at(k).toMap().value(QLatin1String(key)), fb.at(k).toMap().value(QLatin1String(key))) << key << " " << k;
        // Encoding the packet has already read the first query through, so the tree needs a second
        // run of the same statement.
        QSqlQuery slow = Exec(db, sql);
        // The field list comes from the packet under test. This comparison therefore checks the
        // values written for those types, not whether the types were well chosen.
        const QByteArray tree = TreePacket(slow, packet.value(QStringLiteral("fields")).toArray());
        if (bytes == tree) continue;
        // Name the first value that differs.
        const QCborArray mine = packet.value(QStringLiteral("rows")).toArray();
        const QCborArray want = CborToValue(tree).toMap().value(QStringLiteral("rows")).toArray();
        // The failure is recorded before the search, so a difference that is not in a value, such
        // as a missing row, still fails the test although the loops find nothing to name.
        ADD_FAILURE() << sql.toStdString();
        for (qsizetype r = 0; r < qMin(mine.size(), want.size()); ++r)
            for (qsizetype c = 0; c < want.at(r).toArray().size(); ++c) {
                QCborValue a = mine.at(r).toArray().at(c), b = want.at(r).toArray().at(c);
                if (a.toCbor() != b.toCbor())
                    ADD_FAILURE() << "fila " << r << " columna " << c << ": " << a.toCbor().toHex().toStdString()
                                  << " en vez de " << b.toCbor().toHex().toStdString();
            }
    }
}

// Every caller gets the packet as the bytes the server wrote, whether it
// asked for them or not; a refused fetch carries no bytes.
TEST_P(ServerTest, FetchAnswersTheSamePacketAsBytes) {
    const QString token = Open(QStringLiteral("admin"));
    const QCborArray args{QStringLiteral("DtsPNmRanho"), QStringLiteral("SELECT * FROM NM_RANHO ORDER BY COD_EMPR, COD_RANG, SEC_RANG"),
                          QCborMap()};
    TRpcRequest r{QStringLiteral("AS_GetRecords"), token, args};
    TRpcContext ctx;
    ctx.peerAddress = QStringLiteral("127.0.0.1");
    const TRpcResponse tree = server->Handle(r, ctx);
    r.acceptEncodedResult = true;
    const TRpcResponse bytes = server->Handle(r, ctx);
    ASSERT_TRUE(tree.Ok() && bytes.Ok());
    ASSERT_FALSE(bytes.encodedResult.isEmpty());
    EXPECT_EQ(tree.encodedResult, bytes.encodedResult);
    // Makes sure the equalities above compare a packet with real rows and not two empty ones.
    EXPECT_GT(tree.ResultValue().toMap().value(QStringLiteral("rows")).toArray().size(), 10);
    EXPECT_EQ(EncodeResponse(bytes), EncodeResponse(tree));
    EXPECT_EQ(bytes.args, tree.args);

    // The request still accepts bytes here, so the empty encodedResult below comes from the
    // refusal and not from the caller's choice.
    r.args = QCborArray{QStringLiteral("DtsPNmRanho"), QStringLiteral("SELECT * FROM GN_USUAR"), QCborMap()};
    const TRpcResponse refused = server->Handle(r, ctx);
    EXPECT_FALSE(refused.Ok());
    EXPECT_TRUE(refused.encodedResult.isEmpty());
}

// A date-time that does not exist in the server's zone (a clock moved
// forward) is still the date-time that was stored.
TEST_P(ServerTest, StoredDateTimesIgnoreTheServersZone) {
    // New York clocks jump from 02:00 to 03:00 on 8 March 2026, so neither stamp below exists
    // there. The object needs a name: a temporary would restore the old zone before the insert.
    TZoneForTest zone("America/New_York");
    Run(QStringLiteral("INSERT INTO NM_RANHO (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_RANG, SEC_RANG, FEC_INIC) "
                       "VALUES ('admin', %1, 'A', 1, 778, 1, %2)")
            .arg(Pg() ? QStringLiteral("TIMESTAMP '2026-03-08 02:30:00.5'") : QStringLiteral("'2026-03-08 02:30:00.500'"),
                 Pg() ? QStringLiteral("TIMESTAMP '2026-03-08 02:59:59'") : QStringLiteral("'2026-03-08 02:59:59'")));
    const QCborMap packet =
        Fetch(Open(QStringLiteral("admin")), QStringLiteral("DtsPNmRanho"),
              QStringLiteral("SELECT ACT_HORA, FEC_INIC FROM NM_RANHO WHERE COD_RANG = 778"));
    const QCborArray row = packet.value(QStringLiteral("rows")).toArray().at(0).toArray();
    // The stored clock reading is expected unchanged and labelled UTC, with its half second as 500
    // ms.
    EXPECT_EQ(row.at(0).toDateTime(), QDateTime(QDate(2026, 3, 8), QTime(2, 30, 0, 500), Qt::UTC));
    EXPECT_EQ(row.at(1).toDateTime(), QDateTime(QDate(2026, 3, 8), QTime(2, 59, 59), Qt::UTC));
}

namespace {

// Takes a result as it arrives, keeping its bytes, done once they hold one item.
class TKeepingReader : public IResultReader {
public:
    // Returns how many of the bytes just offered belong to the item. With 100 bytes kept and 50
    // arriving, an item that ends at 130 gives 130 - 100 = 30, and the other 20 are dropped from
    // the buffer.
    qsizetype Read(const char* data, qsizetype size, bool& done) override {
        const qsizetype had = bytes.size();
        bytes.append(data, int(size));
        ++calls;
        // The search starts again from offset 0 each time, because a part may end in the middle of
        // a value. A negative result means that the item is not complete yet.
        const qsizetype end = CborItemEnd(bytes.constData(), bytes.size(), 0);
        done = end >= 0;
        if (done) bytes.truncate(int(end));
        return done ? end - had : size;
    }
    // Nothing clears this between answers, so each answer needs a reader of its own.
    QByteArray bytes;
    int calls = 0;
};

// Lowers the server's limits so that a test can pass them with little data.
class StreamedFetchTest : public ServerTest {
protected:
    void Configure(TServerOptions& o) override {
        // 3 << 20 is 3,145,728 bytes: the 20,000 lines of the test below fit, and the same lines
        // taken twice do not.
        o.maxPacketBytes = 3 << 20;
        // 1 << 20 is 1,048,576 bytes, just under the 1,100,000 characters of the wide values
        // tested below.
        o.maxValueBytes = 1 << 20;
    }
};

// GoogleTest instantiates parameterized tests per suite, so the derived fixture needs its own list
// of engines. The generator uses the engine's name as the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, StreamedFetchTest, ::testing::Values("sqlite", "pg"),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace

// A packet larger than the first part goes out over HTTP while it is read:
// the client gets the same bytes as a caller in the process; past the
// limit, after the first rows went out, the answer is the limit's error
// and the connection goes on.
TEST_P(StreamedFetchTest, LargeFetchStreamsTheSamePacket) {
    // 20,000 lines of about 90 bytes each, every time stamp different.
    const QString lines = Pg() ? QStringLiteral("generate_series(2, 20001) AS g(x)")
                               : QStringLiteral("(WITH RECURSIVE s(x) AS (SELECT 2 UNION ALL SELECT x + 1 FROM s WHERE x < 20001) "
                                                "SELECT x FROM s) AS g");
    // A step of 1.001 seconds moves both the seconds and the milliseconds: x = 2 gives
    // 08:00:02.002.
    const QString stamp = Pg() ? QStringLiteral("TIMESTAMP '2026-01-01 08:00:00' + g.x * INTERVAL '1.001 second'")
                               : QStringLiteral("strftime('%Y-%m-%d %H:%M:%f', '2026-01-01 08:00:00', '+' || (g.x * 1.001) || ' seconds')");
    Run(QStringLiteral("INSERT INTO NM_RANHO (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_RANG, SEC_RANG, NOM_ALOJ, TIP_CIUD, COD_PAIS, "
                       "COD_DPTO, COD_MPIO, VAL_ALOJ) SELECT 'admin', %1, 'A', 1, 901, g.x, 'Alojamiento número ' || g.x, 'P', 170, 5, 1, "
                       "g.x * 10.5 FROM %2").arg(stamp, lines));
    const QString token = Open(QStringLiteral("admin"));
    const QString sql = QStringLiteral("SELECT * FROM NM_RANHO WHERE COD_RANG = 901 ORDER BY SEC_RANG");
    TRpcRequest r{QStringLiteral("AS_GetRecords"), token, {QStringLiteral("DtsPNmRanhoDet"), sql, QCborMap()}};
    r.acceptEncodedResult = true;
    TRpcContext ctx;
    ctx.peerAddress = QStringLiteral("127.0.0.1");
    // This answer, obtained in the process, is the reference for the HTTP answers below.
    const TRpcResponse local = server->Handle(r, ctx);
    ASSERT_TRUE(local.Ok());
    // If the packet were not well above the first part, it could leave in one piece and the test
    // would pass without streaming.
    ASSERT_GT(local.encodedResult.size(), TPacketSink::FirstPartBytes * 3 / 2);

    // Port 0 lets the system pick a free port, so the address can only be built from http.Port()
    // after Start.
    THttpServer http(*server, THttpServerOptions{QStringLiteral("127.0.0.1"), 0});
    QString error;
    ASSERT_TRUE(http.Start(error)) << error.toStdString();
    auto t = MakeHttpTransport(QStringLiteral("127.0.0.1:%1").arg(http.Port()));
    const TRpcResponse whole = t->Call(r);
    ASSERT_TRUE(whole.Ok());
    EXPECT_EQ(whole.ResultBytes(), local.encodedResult);
    // A client that does not take bytes reads the same packet as a value.
    TRpcRequest asValue = r;
    asValue.acceptEncodedResult = false;
    const TRpcResponse value = t->Call(asValue);
    ASSERT_TRUE(value.Ok());
    EXPECT_TRUE(value.encodedResult.isEmpty());
    EXPECT_EQ(value.result, CborToValue(local.encodedResult));
    TKeepingReader reader;
    TRpcRequest streamed = r;
    // The request holds a plain pointer, so the reader must outlive the call.
    streamed.resultReader = &reader;
    const TRpcResponse read = t->Call(streamed);
    ASSERT_TRUE(read.Ok() && read.resultRead);
    // Shows that the result arrived in several parts and not as one block.
    EXPECT_GT(reader.calls, 2);
    // The bytes kept by the reader are compared after CborCountedMapArrays and then as decoded
    // values: the stream may be encoded differently, but its content must be the same.
    EXPECT_EQ(CborCountedMapArrays(reader.bytes), local.encodedResult);
    EXPECT_EQ(CborToValue(reader.bytes), CborToValue(local.encodedResult));

    // Twice the lines: past the limit once 3 MB went out.
    TRpcRequest twice = streamed;
    // B matches only SEC_RANG 2 and 3, since the lines start at 2, so each of the 20,000 lines of
    // A comes out twice.
    twice.args[1] = QStringLiteral("SELECT A.* FROM NM_RANHO A, NM_RANHO B WHERE A.COD_RANG = 901 AND B.COD_RANG = 901 AND B.SEC_RANG < 4");
    // The limit is tried with both ways of receiving: r takes the whole answer as bytes and twice
    // hands it to a reader.
    for (TRpcRequest* q : {&r, &twice}) {
        if (q == &r) q->args[1] = twice.args[1];
        TKeepingReader again;
        // Replaces the pointer copied from streamed, whose reader already holds a complete item.
        if (q == &twice) q->resultReader = &again;
        const TRpcResponse refused = t->Call(*q);
        ASSERT_FALSE(refused.Ok());
        EXPECT_TRUE(refused.error->message.contains(QStringLiteral("límite"))) << refused.error->message.toStdString();
    }
    // Uses the same transport after both refusals, which shows that an answer cut short by the
    // limit does not spoil later calls.
    EXPECT_TRUE(t->Call({QStringLiteral("BuscarFechaServidor"), token, {}}).Ok());

    // The row check is left out only where the columns' types keep every row
    // below the value limit: a bounded type wide enough to pass it is checked.
    if (Pg()) {
        // The first column has a declared bound, but 1,200,000 is above the value limit; the
        // second has no bound. Both must be refused for their 1,100,000 characters.
        for (const QString& sql : {QStringLiteral("SELECT CAST(repeat('x', 1100000) AS VARCHAR(1200000)) AS X"),
                                   QStringLiteral("SELECT repeat('x', 1100000) AS X")}) {
            TRpcRequest wide{QStringLiteral("AS_GetRecords"), token, {QStringLiteral("DtsPTemporal"), sql, QCborMap()}};
            const TRpcResponse refused = server->Handle(wide, ctx);
            ASSERT_FALSE(refused.Ok()) << sql.toStdString();
            EXPECT_TRUE(refused.error->message.startsWith(QStringLiteral("Un valor de la respuesta supera el límite")))
                << refused.error->message.toStdString();
        }
        // The counterpart: VARCHAR(2000) cannot come near the limit, and the statement must be
        // answered.
        TRpcRequest narrow{QStringLiteral("AS_GetRecords"), token,
                           {QStringLiteral("DtsPTemporal"), QStringLiteral("SELECT CAST(repeat('x', 1000) AS VARCHAR(2000)) AS X"), QCborMap()}};
        EXPECT_TRUE(server->Handle(narrow, ctx).Ok());
    }
}
