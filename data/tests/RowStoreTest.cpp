/*
 * Checks that TRowStore gives back rows as they were stored, first directly and then through
 * TClientDataSet. The direct tests set the column types with Reset, write whole rows, and read
 * them by id, both as rows and as single cells. The packet test builds its CBOR bytes by hand, so
 * that text which is not valid UTF-8 can reach the loader. The last test edits, sorts, filters and
 * undoes, then passes saved packets from one dataset to another, one of them without rows.
 */
#include "DataTestSupport.h"
#include "DataPacket.h"
#include "RowStore.h"
#include <QCborStreamWriter>
#include <limits>

namespace {

// One case becomes one column of the test row: type declares it, value fills it, and name labels a
// failure.
struct TValueCase {
    const char* name;
    TFieldType type;
    QVariant value;
};

// Puts the type name and null state beside the value, because QVariant equality may convert
// between number types. The int 5 in a largeint column reads "int:set:5", so getting it back as a
// qlonglong would fail here though the numbers are equal. The cut at 40 characters keeps the long
// text out of failure messages.
QString Describe(const QVariant& v) {
    return QStringLiteral("%1:%2:%3").arg(QString::fromLatin1(v.typeName() ? v.typeName() : "invalid"))
        .arg(v.isNull() ? QStringLiteral("null") : QStringLiteral("set"), v.toString().left(40));
}

// 5,242,880 ASCII characters and one that is not, placed last, so nothing before the end shows
// that the text is not plain ASCII.
const QString LongText = QString(5 << 20, QLatin1Char('x')) + QStringLiteral("ñ");

} // namespace

// Every stored form comes back as it went in: type, value, null or not.
TEST(RowStore, EveryValueComesBackAsItWentIn) {
    // Some values do not fit their column on purpose: 40000 is above the smallint maximum of
    // 32767, and "12" is text in an integer column. They must come back unchanged, not converted.
    // The largeint is 2^53 + 1, which a double cannot hold, so a detour through floating point
    // would show.
    const TValueCase cases[] = {
        {"null text", ftString, QVariant()},
        {"ascii text", ftString, QStringLiteral("ABC")},
        {"latin-1 text", ftString, QStringLiteral("Año ñandú")},
        {"utf-8 text", ftMemo, QStringLiteral("€ 😀 Ω")},
        {"long text", ftMemo, LongText},
        {"empty text, not null", ftString, QVariant(QStringLiteral(""))},
        {"null QString", ftString, QVariant(QString())},
        {"fixed text", ftFixedChar, QStringLiteral("AB")},
        {"smallint min", ftSmallint, -32768},
        {"smallint max", ftSmallint, 32767},
        {"smallint out of range", ftSmallint, 40000},
        {"integer min", ftInteger, std::numeric_limits<qint32>::min()},
        {"largeint", ftLargeint, qlonglong(9007199254740993LL)},
        {"int in a largeint", ftLargeint, 5},
        {"float", ftFloat, 0.1},
        {"currency", ftCurrency, -1234.5678},
        {"date", ftDate, EncodeDate(1850, 6, 1).Value()},
        {"time", ftTime, EncodeTime(23, 59, 59, 999).Value()},
        {"date-time", ftDateTime, EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 12, 345)},
        {"false", ftBoolean, false},
        {"true", ftBoolean, true},
        {"blob with zeros", ftBlob, QByteArray("\0\x01\xff\0", 4)},
        {"graphic", ftGraphic, QByteArray("\x89PNG", 4)},
        {"text in an integer", ftInteger, QStringLiteral("12")},
    };
    // One column per case, one row holding them all, between two rows of nulls.
    QVector<TFieldType> types;
    // Types and values are added in the same loop, so a case's index is also its column number in
    // the checks below.
    TRecord row;
    for (const TValueCase& c : cases) {
        types << c.type;
        row << c.value;
    }
    TRowStore store;
    store.Reset(types);
    const TRecord nulls(types.size());
    store.Append(nulls);
    // The checks on id - 1 and id + 1 rely on ids being handed out in sequence.
    const int id = store.Append(row);
    store.Append(nulls);
    const TRecord back = store.Row(id);
    for (int c = 0; c < types.size(); ++c) {
        SCOPED_TRACE(cases[c].name);
        const QVariant& in = cases[c].value;
        const QVariant& expected = in;
        // Describe sees type and null state but cuts long text; the plain comparison after it
        // covers the full value, including the last character of LongText.
        EXPECT_EQ(Describe(back[c]), Describe(expected));
        EXPECT_EQ(back[c], expected);
        EXPECT_EQ(Describe(store.Value(id, c)), Describe(expected));
        // Only an invalid QVariant counts as null in the store. The empty text and the null
        // QString are valid variants, so IsNull must be false for both.
        EXPECT_EQ(store.IsNull(id, c), !in.isValid());
        EXPECT_FALSE(store.Row(id - 1)[c].isValid());
        EXPECT_FALSE(store.Row(id + 1)[c].isValid());
    }
}

// A row rewritten longer or shorter keeps its neighbours and its id; the
// space it left is taken back once there is much of it.
TEST(RowStore, RewrittenRowsKeepTheirNeighbours) {
    TRowStore store;
    store.Reset(QVector<TFieldType>{ftInteger, ftMemo, ftString});
    for (int i = 0; i < 3; ++i) store.Append({i, QStringLiteral("m%1").arg(i), QStringLiteral("s%1").arg(i)});
    for (int round = 0; round < 12; ++round) {
        // Even rounds store the long text and odd rounds five characters, so row 1 goes from 2
        // characters to 5,242,881, then to 5, and so on.
        store.Set(1, {100 + round, round % 2 ? QStringLiteral("corto") : LongText, QVariant()});
        EXPECT_EQ(store.Row(0), (TRecord{0, QStringLiteral("m0"), QStringLiteral("s0")}));
        EXPECT_EQ(store.Row(2), (TRecord{2, QStringLiteral("m2"), QStringLiteral("s2")}));
        EXPECT_EQ(store.Value(1, 0), QVariant(100 + round));
        EXPECT_EQ(store.Value(1, 1).toString().size(), round % 2 ? 5 : LongText.size());
        EXPECT_TRUE(store.IsNull(1, 2));
    }
    // The last round is 11, an odd one, so row 1 holds "corto" again when the size is measured
    // against 40 MiB.
    EXPECT_LT(store.Bytes(), size_t(40) << 20);
    // A row after the room is given back goes on as the others.
    store.Trim();
    // Three rows took ids 0 to 2. Neither the twelve rewrites nor Trim may use up or renumber ids,
    // so the next one is 3.
    EXPECT_EQ(store.Append({9, QVariant(), QStringLiteral("nuevo")}), 3);
    EXPECT_EQ(store.Row(2), (TRecord{2, QStringLiteral("m2"), QStringLiteral("s2")}));
    EXPECT_EQ(store.Row(3), (TRecord{9, QVariant(), QStringLiteral("nuevo")}));
    // Clearing a row must not shift the others: row 2 is still read by its old id.
    store.Clear(0);
    EXPECT_FALSE(store.Holds(0));
    EXPECT_EQ(store.Row(2), (TRecord{2, QStringLiteral("m2"), QStringLiteral("s2")}));
}

namespace {

// A packet written by hand: texts that are ASCII, Latin-1 and wider
// UTF-8, an empty one, and bytes that are not UTF-8.
QByteArray HandPacket(const QByteArray& text) {
    // The result is a map with "fields" (N integer, S string) and "rows" (one row, 7 and the
    // text). Container lengths are declared up front, so a field or value added here needs its
    // count changed too.
    QByteArray out;
    QCborStreamWriter w(&out);
    w.startMap(2);
    w.append(QLatin1String("fields"));
    w.startArray(2);
    for (const char* name : {"N", "S"}) {
        w.startMap(2);
        w.append(QLatin1String("name"));
        w.append(QLatin1String(name));
        w.append(QLatin1String("type"));
        w.append(QLatin1String(name[0] == 'N' ? "integer" : "string"));
        w.endMap();
    }
    w.endArray();
    w.append(QLatin1String("rows"));
    w.startArray(1);
    w.startArray(2);
    w.append(7);
    // Writes the bytes under a text head without checking them. Going through a QString would
    // replace the malformed sequences before they got into the packet.
    w.appendTextString(text.constData(), text.size());
    w.endArray();
    w.endArray();
    w.endMap();
    return out;
}

} // namespace

TEST(RowStore, PacketTextsAreReadAsTheirBytesSay) {
    struct TCase { const char* name; QByteArray bytes; QVariant expected; bool valid; };
    // An empty text in a packet is expected as null, unlike in the store, where empty text stays
    // apart from null.
    const TCase cases[] = {
        {"ascii", "Hotel", QStringLiteral("Hotel"), true},
        {"utf-8 two bytes", "Ca\xc3\xb1\xc3\xb3n", QStringLiteral("Cañón"), true},
        {"utf-8 four bytes", "\xf0\x9f\x98\x80!", QStringLiteral("😀!"), true},
        {"empty is null", "", QVariant(), true},
        {"a lone continuation byte", "a\x80z", QVariant(), false},
        {"overlong", "\xc0\xaf", QVariant(), false},
        {"a surrogate", "\xed\xa0\x80", QVariant(), false},
        {"cut short", "ab\xe2\x82", QVariant(), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TClientDataSet ds;
        if (!c.valid) {
            // The load itself must throw; the bad text may not wait until the field is read.
            EXPECT_THROW(ds.LoadFromPacketBytes(HandPacket(c.bytes)), EDatabaseError);
            continue;
        }
        ds.LoadFromPacketBytes(HandPacket(c.bytes));
        ASSERT_EQ(ds.RecordCount(), 1);
        EXPECT_EQ(ds.FieldByName("N")->AsInteger(), 7);
        EXPECT_EQ(ds.FieldByName("S")->RawValue(), c.expected);
        EXPECT_EQ(ds.FieldByName("S")->IsNull(), !c.expected.isValid());
    }
}

// Through the dataset: a row that grows by an edit, then sorted and
// filtered on it; the change log keeps the values as read; no rows at all.
TEST(RowStore, EditedRowsThroughTheDataSet) {
    TClientDataSet ds;
    MakeRanges(ds, 4);
    ds.SetRecNo(2);
    ds.Edit();
    // 5 characters and 15 more make 20, the length checked after filtering.
    ds.FieldByName("NOM")->SetAsString(QStringLiteral("Zeta ") + QString(15, QLatin1Char('z')));
    ds.FieldByName("VAL")->Clear();
    ds.Post();
    ds.SetRecNo(3);
    ds.Edit();
    ds.FieldByName("NOM")->SetAsString(QStringLiteral("A"));
    ds.Post();

    ds.SetIndexFieldNames(QStringLiteral("NOM"));
    // The edited names sort as A, Cuatro, Uno, Zeta, which are the records 3, 4, 1 and 2.
    EXPECT_EQ(Column(ds, QStringLiteral("COD")), (QStringList{"3", "4", "1", "2"}));
    ds.SetFilter(QStringLiteral("NOM = 'Zeta*'"));
    ds.SetFiltered(true);
    ASSERT_EQ(ds.RecordCount(), 1);
    EXPECT_EQ(ds.FieldByName("COD")->AsInteger(), 2);
    EXPECT_EQ(ds.FieldByName("NOM")->AsString().size(), 20);
    EXPECT_TRUE(ds.FieldByName("VAL")->IsNull());
    ds.SetFiltered(false);
    ds.SetIndexFieldNames(QString());

    const QCborArray delta = ds.Delta();
    // Two records were edited, so there are two entries, although the first changed two fields.
    ASSERT_EQ(delta.size(), 2);
    const QCborMap first = delta.at(0).toMap();
    EXPECT_EQ(first.value(QStringLiteral("old")).toMap().value(QStringLiteral("NOM")).toString(), QStringLiteral("Dos"));
    EXPECT_EQ(first.value(QStringLiteral("old")).toMap().value(QStringLiteral("VAL")).toDouble(), 21.0);
    EXPECT_TRUE(first.value(QStringLiteral("new")).toMap().value(QStringLiteral("VAL")).isNull());
    ds.CancelUpdates();
    EXPECT_EQ(Column(ds, QStringLiteral("NOM")), (QStringList{"Uno", "Dos", "Tres", "Cuatro"}));

    TClientDataSet empty;
    empty.LoadFromPacketBytes(QCborValue(ds.SaveToPacket()).toCbor());
    empty.EmptyDataSet();
    EXPECT_EQ(empty.RecordCount(), 0);
    TClientDataSet none;
    none.LoadFromPacketBytes(QCborValue(empty.SaveToPacket()).toCbor());
    EXPECT_EQ(none.RecordCount(), 0);
    // The fields travel in the packet even without rows, so the loaded dataset can take a new
    // record at once.
    EXPECT_EQ(none.FieldCount(), 4);
    none.AppendRecord({9, QStringLiteral("Nueve"), 1.5, QVariant()});
    EXPECT_EQ(Column(none, QStringLiteral("NOM")), (QStringList{"Nueve"}));
}
