/*
 * Sends datasets and parameters through CBOR and XML and checks that the same data comes back. One
 * set of awkward rows serves the round trips, and a field-by-field comparison judges the copies.
 * Further tests pin the exact text written, or feed hand-made packets in the forms other programs
 * use. For streamed reading the caller keeps the bytes the reader has not yet consumed and offers
 * them again with the next piece. Damaged input has to raise an error and leave the dataset
 * closed.
 */
#include "DataTestSupport.h"
#include "DataPacket.h"
#include <QBuffer>
#include <QCborStreamWriter>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <limits>

namespace {

// One column per type; each row puts awkward values in them.
void MakeAwkward(TClientDataSet& ds) {
    // The order of the columns matters: tests below pick values by position, such as 4 for LI, 9
    // for DT and 11 for M.
    TFieldDefs& d = ds.FieldDefs();
    d.Add("S", ftString, 60, true);
    d.Add("FC", ftFixedChar, 2);
    d.Add("SI", ftSmallint);
    d.Add("I", ftInteger);
    d.Add("LI", ftLargeint);
    d.Add("F", ftFloat);
    d.Add("C", ftCurrency);
    d.Add("D", ftDate);
    d.Add("T", ftTime);
    d.Add("DT", ftDateTime);
    d.Add("B", ftBoolean);
    d.Add("M", ftMemo);
    d.Add("BL", ftBlob);
    d.Add("G", ftGraphic);
    d.Add("Nombre raro", ftString, 10);
    ds.CreateDataSet();

    // Holds each byte value from 0 to 255 once, so a blob that passed through text or stopped at a
    // zero byte would not survive.
    QByteArray all;
    for (int i = 0; i < 256; ++i) all.append(char(i));
    // Before the epoch the day number is negative, but the fraction still counts forward from
    // midnight. Taking 0.25 away therefore means a quarter of a day into 1 June, not 18:00 on 31
    // May.
    const double negDay = EncodeDate(1850, 6, 1).Value() - 0.25;   // 06:00 on a day before the epoch
    // LI in the first row is 2^53 + 1, which a double cannot hold: through one it would come back
    // as 9007199254740992. The last row is null in each column but S, which is required and holds
    // a single space, so a reader that trims text shows up too.
    const QVariantList rows[] = {
        {"Comillas \"dobles\" y 'simples'", "AB", -32768, std::numeric_limits<qint32>::min(),
         qlonglong(9007199254740993LL), 0.1, 1234.5678, EncodeDate(1, 1, 1).Value(),
         EncodeTime(23, 59, 59, 999).Value(), EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 12, 345),
         true, "Línea 1\nLínea 2\r\nLínea 3 ]]> \"fin\"", all, QByteArray("\x89PNG\r\n\x1a\n", 8), "x"},
        {"Acentos: áéíóú ñÑ ü € 😀", "Z", 32767, std::numeric_limits<qint32>::max(),
         qlonglong(std::numeric_limits<qint64>::min() + 1), -1.7976931348623157e308, -0.01,
         EncodeDate(9999, 12, 31).Value(), EncodeTime(0, 0, 0, 1).Value(), negDay, false,
         "\ttabulado\t", QByteArray(1, '\0'), QVariant(), QVariant()},
        {"<etiqueta> & &amp; </ROW>", QVariant(), 0, 0, 0, 1e-300, 0.0, EncodeDate(1899, 12, 30).Value(),
         QVariant(), QVariant(), QVariant(), "  espacios  ", QVariant(), QVariant(), QVariant()},
        {" ", QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
         QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()},
    };
    for (const QVariantList& r : rows) ds.AppendRecord(r);
    // Makes the appended rows base data, so the packets start without pending inserts.
    ds.MergeChangeLog();
}

// Compares by position, so the column order must match as well. The counts use ASSERT because the
// loops index both datasets; a failure there leaves only this helper, and the calling test goes
// on.
void ExpectSame(TDataSet& a, TDataSet& b) {
    ASSERT_EQ(a.RecordCount(), b.RecordCount());
    ASSERT_EQ(a.FieldCount(), b.FieldCount());
    for (int c = 0; c < a.FieldCount(); ++c) {
        TField* fa = a.Fields()[c];
        TField* fb = b.Fields()[c];
        SCOPED_TRACE(fa->FieldName().toStdString());
        EXPECT_EQ(fa->FieldName(), fb->FieldName());
        EXPECT_EQ(fa->DataType(), fb->DataType());
        EXPECT_EQ(fa->Required(), fb->Required());
        if (fa->DataType() == ftString) {
            EXPECT_EQ(fa->Size(), fb->Size());
        }
        for (int r = 0; r < a.RecordCount(); ++r) {
            SCOPED_TRACE(r);
            // Fields read from the active record, so both datasets are put on row r before any
            // value is compared.
            TActiveRecordScope sa(a, r, true), sb(b, r, true);
            // Checked apart from the value, so a null that came back as zero or empty text fails
            // whatever CompareRaw makes of it.
            EXPECT_EQ(fa->IsNull(), fb->IsNull());
            EXPECT_EQ(CompareRaw(fa->RawValue(), fb->RawValue(), fa->DataType()), 0)
                << fa->AsString().toStdString() << " / " << fb->AsString().toStdString();
        }
    }
}

} // namespace

TEST(Packets, CborAndXmlRoundTripAwkwardValues) {
    TClientDataSet source;
    MakeAwkward(source);
    for (TDataPacketFormat format : {dfBinary, dfXML}) {
        SCOPED_TRACE(int(format));
        QBuffer buf;
        buf.open(QIODevice::ReadWrite);
        source.SaveToStream(buf, format);
        // The buffer was just written and stands at its end. The load is not told the format and
        // has to recognise it from the bytes.
        buf.seek(0);
        TClientDataSet copy;
        copy.LoadFromStream(buf);
        ExpectSame(source, copy);
    }
    // The wire path: a decoded value tree rather than bytes.
    TClientDataSet fromMap;
    fromMap.LoadFromPacket(QCborValue::fromCbor(QCborValue(source.SaveToPacket()).toCbor()).toMap());
    ExpectSame(source, fromMap);

    // Cut or foreign bytes are refused and nothing opens.
    const QByteArray bytes = QCborValue(source.SaveToPacket()).toCbor();
    // Three kinds of bad input: a packet cut in half, a valid CBOR array [1, 2, 3] where a map is
    // needed, and no bytes at all.
    for (const QByteArray& bad : {bytes.left(bytes.size() / 2), QByteArray("\x83\x01\x02\x03"), QByteArray()}) {
        TClientDataSet other;
        EXPECT_THROW(other.LoadFromPacketBytes(bad), EDatabaseError);
        EXPECT_FALSE(other.Active());
    }
}

// Feeds bytes to a packet reader in pieces of the given sizes (in turn),
// as a streamed answer arrives; the unread rest comes again with more.
bool ReadInPieces(const QByteArray& bytes, const std::vector<int>& pieces, TFieldDefs& defs, std::vector<TRecord>& rows) {
    // The piece sizes are used in a cycle, so the list must not be empty and needs positive sizes,
    // or the loop would not advance. With {2, 7, 3} the reader is offered 2 bytes, then 7 more, 3
    // more, 2 more and so on.
    TCborPacketReader reader(defs, rows);
    QByteArray pending;
    bool done = false;
    qsizetype at = 0;
    for (size_t k = 0; at < bytes.size() && !done; ++k) {
        const int n = pieces[k % pieces.size()];
        pending.append(bytes.mid(at, n));
        // Grows by the full piece even when mid() returned fewer bytes at the end, so it may pass
        // the size; the final test uses >= for that reason.
        at += n;
        // Read returns how many bytes it consumed. A value split between two pieces stays at the
        // front of pending and is completed by the next append.
        pending.remove(0, int(reader.Read(pending.constData(), pending.size(), done)));
    }
    // Success takes all three: the reader saw the end of the packet, left nothing over, and was
    // given the whole input. Extra bytes after the packet therefore count as failure.
    return done && pending.isEmpty() && at >= bytes.size();
}

// The packet with its rows as an array of open length, as a server streams it.
QByteArray OpenRows(const QCborMap& packet) {
    QByteArray out;
    QCborStreamWriter w(&out);
    // The count is in key and value pairs, and exactly two follow.
    w.startMap(2);
    w.append(QLatin1String("fields"));
    QCborValue(packet.value("fields")).toCbor(w);
    w.append(QLatin1String("rows"));
    // Without a count the array is closed by a break byte, so the reader cannot know the number of
    // rows beforehand.
    w.startArray();
    for (QCborValue row : packet.value("rows").toArray()) row.toCbor(w);
    w.endArray();
    w.endMap();
    return out;
}

TEST(Packets, StreamedReadingGivesTheSameRows) {
    TClientDataSet source;
    MakeAwkward(source);
    const QCborMap packet = source.SaveToPacket();
    const QByteArray counted = QCborValue(packet).toCbor();
    for (const QByteArray& bytes : {counted, OpenRows(packet)}) {
        // Single bytes split each value longer than one byte, the uneven sizes move the cuts
        // around, and the last case hands over the packet whole.
        for (const std::vector<int>& pieces : std::vector<std::vector<int>>{{1}, {2, 7, 3}, {25}, {int(bytes.size())}}) {
            SCOPED_TRACE(pieces.size());
            TFieldDefs defs;
            std::vector<TRecord> rows;
            ASSERT_TRUE(ReadInPieces(bytes, pieces, defs, rows));
            TClientDataSet copy;
            // The rows are moved into the dataset, which is why defs and rows are made anew in
            // each pass.
            copy.OpenLoaded(defs, std::move(rows));
            ExpectSame(source, copy);
        }
    }
    // No packet (a refused call's null result), and a cut one that never ends.
    TFieldDefs defs;
    std::vector<TRecord> rows;
    TCborPacketReader none(defs, rows);
    bool done = false;
    // The byte 0xf6 is CBOR null. It is consumed and ends the reading, and Null() tells this apart
    // from a packet without rows.
    EXPECT_EQ(none.Read("\xf6", 1, done), 1);
    EXPECT_TRUE(done);
    EXPECT_TRUE(none.Null());
    EXPECT_FALSE(ReadInPieces(counted.left(counted.size() - 3), {5}, defs, rows));
    // Values as other writers put them: rows before the fields, texts in
    // parts, a number in a float column written as an integer and the other
    // way round, dates as plain or shorter ISO text, a single-precision
    // float, booleans.
    QByteArray foreign;
    {
        QCborStreamWriter w(&foreign);
        w.startMap();
        w.append(QLatin1String("rows"));   // before the fields
        w.startArray(1);
        // Three values for fifteen columns, and their types are still unknown when they arrive.
        // Once the fields are read, 3.0 has to become the text "3" in FC and 4.0 the integer 4 in
        // SI.
        w.startArray(3);
        w.append(QLatin1String("x"));
        w.append(3.0);
        w.append(4.0);
        w.endArray();
        w.endArray();
        w.append(QLatin1String("fields"));
        QCborValue(FieldDefsToCbor(source.FieldDefs())).toCbor(w);
        // A key the packet format does not use; reading must pass over it and its value.
        w.append(QLatin1String("otra"));
        w.append(true);
        w.endMap();
    }
    TFieldDefs fd;
    std::vector<TRecord> fr;
    ReadCborPacket(foreign, fd, fr);
    ASSERT_EQ(fr.size(), 1u);
    EXPECT_EQ(fr[0][0], QVariant(QStringLiteral("x")));
    EXPECT_EQ(fr[0][1].toString(), QStringLiteral("3"));
    EXPECT_EQ(fr[0][2].toInt(), 4);
    QByteArray typed;
    {
        QCborStreamWriter w(&typed);
        w.startMap(2);
        w.append(QLatin1String("fields"));
        QCborValue(FieldDefsToCbor(source.FieldDefs())).toCbor(w);
        w.append(QLatin1String("rows"));
        w.startArray(1);
        // Eleven values end the row at column B. The columns from M onwards are left out on
        // purpose and are expected to read as null.
        w.startArray(11);
        // The writer produces counted texts only, so six filler characters hold the place of a
        // text that is spliced in afterwards.
        w.append(QLatin1String("@@@@@@"));   // written in parts below
        w.append(QLatin1String("AB"));
        w.append(7.0);   // a double in a smallint column
        w.append(5);
        w.append(6);
        w.append(2);     // an integer in a float column
        w.append(2.5f);
        w.append(QLatin1String("2024-01-02"));
        w.append(QCborKnownTags::DateTimeString);
        w.append(QLatin1String("1899-12-30T10:30:00"));
        w.append(QCborKnownTags::DateTimeString);
        w.append(QLatin1String("2024-01-02T03:04:05.5+02:00"));
        w.append(true);
        w.endArray();
        w.endArray();
        w.endMap();
    }
    // 0x66 starts a text of six bytes. It is replaced by an open text (0x7f) with two parts of
    // three bytes, "tro" and "zos", closed by 0xff. The packet grows by three bytes but stays
    // valid, since the counts around it are of items, not bytes.
    typed.replace(QByteArray("\x66@@@@@@"), QByteArray("\x7f\x63tro\x63zos\xff"));
    for (const std::vector<int>& pieces : std::vector<std::vector<int>>{{1}, {int(typed.size())}}) {
        TFieldDefs td;
        std::vector<TRecord> tr;
        ASSERT_TRUE(ReadInPieces(typed, pieces, td, tr));
        ASSERT_EQ(tr.size(), 1u);
        const TRecord& r = tr[0];
        EXPECT_EQ(r[0], QVariant(QStringLiteral("trozos")));
        EXPECT_EQ(r[2], QVariant(7));
        EXPECT_EQ(r[5], QVariant(2.0));
        EXPECT_EQ(r[6], QVariant(2.5));
        EXPECT_EQ(r[7].toDouble(), EncodeDate(2024, 1, 2).Value());
        // 30/12/1899 is day zero, so only the time fraction is left: 10:30 is 0.4375.
        EXPECT_EQ(r[8].toDouble(), EncodeTime(10, 30, 0, 0).Value());
        // The clock time is kept as written and the +02:00 is dropped: the result is 03:04:05.500,
        // not 01:04:05.500.
        EXPECT_EQ(r[9].toDouble(), EncodeDate(2024, 1, 2) + EncodeTime(3, 4, 5, 500));
        EXPECT_EQ(r[10], QVariant(true));
        // The short row still has an entry for column 11, and it is an invalid QVariant, the null
        // value.
        EXPECT_FALSE(r[11].isValid());
    }
}

TEST(Packets, CborWireForm) {
    TClientDataSet ds;
    MakeAwkward(ds);
    const QCborMap packet = ds.SaveToPacket();
    const QCborMap f0 = packet.value("fields").toArray().at(0).toMap();
    EXPECT_EQ(f0.value("name").toString(), "S");
    EXPECT_EQ(f0.value("type").toString(), "string");
    EXPECT_EQ(f0.value("size").toInteger(), 60);
    EXPECT_TRUE(f0.value("required").toBool());
    const QCborArray row0 = packet.value("rows").toArray().at(0).toArray();
    // Stays a CBOR integer; as a double the last digit of this value would be lost.
    EXPECT_TRUE(row0.at(4).isInteger());
    EXPECT_EQ(row0.at(4).toInteger(), 9007199254740993LL);
    EXPECT_TRUE(row0.at(5).isDouble());
    EXPECT_TRUE(row0.at(12).isByteArray());
    // Date-times: tag 0 text, wall clock with a UTC mark, milliseconds kept;
    // a time alone on 30/12/1899, a date alone at midnight.
    const QByteArray bytes = QCborValue(packet).toCbor();
    // CBOR stores text as plain UTF-8, so the date strings can be searched for in the encoded
    // bytes.
    EXPECT_TRUE(bytes.contains("2024-02-29T13:45:12.345Z"));
    EXPECT_TRUE(bytes.contains("1899-12-30T23:59:59.999Z"));
    EXPECT_TRUE(bytes.contains("0001-01-01T00:00:00.000Z"));
    EXPECT_EQ(row0.at(9).tag(), QCborKnownTags::DateTimeString);
    // Nulls are written out to keep the later values in their places. A value left off the end
    // would read as undefined, and isNull() would be false.
    EXPECT_TRUE(packet.value("rows").toArray().at(3).toArray().at(2).isNull());

    // Values as other programs send them are read as well.
    EXPECT_EQ(RawFromCbor(QCborValue(QStringLiteral("2024-01-02T03:04:05")), ftDateTime).toDouble(),
              EncodeDate(2024, 1, 2) + EncodeTime(3, 4, 5, 0));
    EXPECT_EQ(RawFromCbor(QCborValue(3.0), ftInteger), QVariant(3));
    // 70000 does not fit in 16 bits and must raise an error; cutting it down would quietly give
    // 4464.
    EXPECT_THROW(RawFromCbor(QCborValue(70000), ftSmallint), EConvertError);
}

TEST(Packets, XmlIsWellFormedAndDeclared) {
    TClientDataSet ds;
    MakeAwkward(ds);
    QTemporaryDir dir;
    const QString name = dir.filePath("datos.xml");
    ds.SaveToFile(name, dfXML);
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray xml = f.readAll();
    // The match runs across the declaration and the first elements, so even a line break between
    // them would fail.
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                               "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"));
    EXPECT_TRUE(xml.contains("<FIELD attrname=\"S\" fieldtype=\"string\" WIDTH=\"60\" required=\"true\"/>"));
    EXPECT_TRUE(xml.contains("<FIELD attrname=\"C\" fieldtype=\"r8\" SUBTYPE=\"Money\"/>"));
    EXPECT_TRUE(xml.contains("<FIELD attrname=\"M\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/>"));
    EXPECT_TRUE(xml.contains("<FIELD attrname=\"G\" fieldtype=\"bin.hex\" SUBTYPE=\"Graphics\"/>"));
    // A space is not allowed in an XML attribute name. The rows use Nombre_raro, and fieldname
    // keeps the real name for reading back.
    EXPECT_TRUE(xml.contains("fieldname=\"Nombre raro\" attrname=\"Nombre_raro\""));
    EXPECT_TRUE(xml.contains("</FIELDS><PARAMS/></METADATA><ROWDATA><ROW "));
    EXPECT_TRUE(xml.contains("D=\"00010101\" T=\"23:59:59.999\" DT=\"20240229T13:45:12.345\" B=\"TRUE\""));
    // Line breaks have to be character references: an XML parser turns raw ones inside an
    // attribute into spaces.
    EXPECT_TRUE(xml.contains("Línea 1&#10;Línea 2&#13;&#10;"));
    EXPECT_TRUE(xml.endsWith("</ROWDATA></DATAPACKET>\n") || xml.endsWith("</ROWDATA></DATAPACKET>"));
    // Qt's own parser judges the file independently of the loader. Names are compared whole, so
    // ROWDATA is not counted as a ROW.
    QXmlStreamReader reader(xml);
    int rows = 0;
    while (!reader.atEnd()) if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == QLatin1String("ROW")) ++rows;
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(rows, 4);

    TClientDataSet back;
    back.LoadFromFile(name);
    ExpectSame(ds, back);
}

TEST(Packets, XmlFromOtherToolsAndBadFiles) {
    // Differs from the files written here in its field types (fixed, ui4, string.uni), a line
    // break after the declaration, extra attributes such as RowState and LCID, and a second row
    // that gives only CODIGO.
    const QByteArray xml =
        "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"CODIGO\" fieldtype=\"i4\" required=\"true\"/>"
        "<FIELD attrname=\"VALOR\" fieldtype=\"fixed\" DECIMALS=\"2\" WIDTH=\"18\"/>"
        "<FIELD attrname=\"GRANDE\" fieldtype=\"ui4\"/>"
        "<FIELD fieldname=\"Nombre completo\" attrname=\"Nombre_completo\" fieldtype=\"string.uni\" WIDTH=\"60\"/>"
        "<FIELD attrname=\"FECHA\" fieldtype=\"dateTime\"/>"
        "<FIELD attrname=\"NOTA\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/>"
        "</FIELDS><PARAMS DEFAULT_ORDER=\"1\" LCID=\"1034\"/></METADATA><ROWDATA>"
        "<ROW RowState=\"4\" CODIGO=\"1\" VALOR=\"12.50\" GRANDE=\"4000000000\" Nombre_completo=\"Ana &amp; Luis\" "
        "FECHA=\"20240229T13:45:12345\" NOTA=\"a&#13;&#10;b\"/><ROW CODIGO=\"2\"/></ROWDATA></DATAPACKET>";
    QBuffer in;
    in.setData(xml);
    in.open(QIODevice::ReadOnly);
    TClientDataSet ds;
    ds.LoadFromStream(in);
    ASSERT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.FieldByName("VALOR")->DataType(), ftFloat);
    EXPECT_EQ(ds.FieldByName("VALOR")->AsFloat(), 12.5);
    // Above 2147483647, so an unsigned 32-bit field needs a wider type than a signed integer.
    EXPECT_EQ(ds.FieldByName("GRANDE")->AsLargeInt(), 4000000000LL);
    EXPECT_EQ(ds.FieldByName("Nombre completo")->AsString(), "Ana & Luis");
    // The source text ends in 12345 without a point: 12 seconds followed by 345 milliseconds.
    EXPECT_EQ(ds.FieldByName("FECHA")->AsDateTime(), EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 12, 345));
    EXPECT_EQ(ds.FieldByName("NOTA")->AsString(), "a\r\nb");
    EXPECT_TRUE(ds.FieldByName("CODIGO")->Required());
    ds.Next();
    // An attribute missing from the row gives null, not zero.
    EXPECT_TRUE(ds.FieldByName("VALOR")->IsNull());

    // Taking 30 characters off ends the text inside the second ROW tag, after a complete first
    // row, so a failure late in the file must still leave the dataset closed. The last case is
    // well-formed XML with the wrong root element.
    const QByteArray bad[] = {
        xml.left(xml.size() - 30),                                        // cut short
        QByteArray(xml).replace("CODIGO=\"2\"", "CODIGO=\"dos\""),        // not a number
        "<OTRO/>",
    };
    for (const QByteArray& b : bad) {
        QBuffer buf;
        buf.setData(b);
        buf.open(QIODevice::ReadOnly);
        TClientDataSet other;
        EXPECT_THROW(other.LoadFromStream(buf), EDatabaseError);
        EXPECT_FALSE(other.Active());
    }
}

TEST(Packets, ParamsTravelWithTheirTypes) {
    TParams p;
    p.CreateParam(ftSmallint, "PSM_COD_EMPR").SetAsSmallInt(3);
    p.CreateParam(ftDateTime, "PDT_ACT_HORA").SetAsDateTime(EncodeDate(2024, 5, 6) + EncodeTime(7, 8, 9, 10));
    p.CreateParam(ftString, "PST_NOMBRE").SetAsString("Año ñ");
    // No value is set: a null parameter still has to carry its type across.
    p.CreateParam(ftInteger, "PIN_NULO");
    TParams back;
    ParamsFromCbor(QCborValue::fromCbor(QCborValue(ParamsToCbor(p)).toCbor()).toArray(), back);
    ASSERT_EQ(back.Count(), 4);
    EXPECT_EQ(back[0].DataType(), ftSmallint);
    EXPECT_EQ(back[0].AsInteger(), 3);
    EXPECT_EQ(back[1].AsDateTime(), EncodeDate(2024, 5, 6) + EncodeTime(7, 8, 9, 10));
    EXPECT_EQ(back[2].AsString(), "Año ñ");
    EXPECT_TRUE(back[3].IsNull());
    EXPECT_EQ(back[3].DataType(), ftInteger);
}
