// The XML data packet: streamed out with QXmlStreamWriter, read back with
// QXmlStreamReader. Layout and value forms are described in DataPacket.h.
#include "DataPacket.h"
#include "DataSet.h"
#include "DBConsts.h"
#include "Exceptions.h"
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// A null subType means that no SUBTYPE attribute is written.
struct XmlType { const char* fieldType; const char* subType; };

// TypeFromXml must map each pair back to the same type, so change the two together. ftUnknown is
// the exception: it goes out as "string" and comes back as ftString.
XmlType XmlTypeOf(TFieldType t) {
    switch (t) {
    case ftString: return {"string", nullptr};
    case ftFixedChar: return {"string", "FixedChar"};
    case ftSmallint: return {"i2", nullptr};
    case ftInteger: return {"i4", nullptr};
    case ftLargeint: return {"i8", nullptr};
    case ftFloat: return {"r8", nullptr};
    case ftCurrency: return {"r8", "Money"};
    case ftDate: return {"date", nullptr};
    case ftTime: return {"time", nullptr};
    case ftDateTime: return {"dateTime", nullptr};
    case ftBoolean: return {"boolean", nullptr};
    case ftMemo: return {"bin.hex", "Text"};
    case ftBlob: return {"bin.hex", "Binary"};
    case ftGraphic: return {"bin.hex", "Graphics"};
    case ftUnknown: break;
    }
    return {"string", nullptr};
}

// Accepts more names than XmlTypeOf writes, in any letter case. Small unsigned types move to a
// signed type that can hold their range: ui2 reaches 65535, too much for ftSmallint, so it becomes
// ftInteger, and ui4 becomes ftLargeint. An unrecognised type is read as ftString, which keeps its
// text as it stands.
TFieldType TypeFromXml(const QString& fieldType, const QString& subType) {
    const QString t = fieldType.toLower(), s = subType.toLower();
    if (t == QLatin1String("string") || t == QLatin1String("string.uni"))
        return s == QLatin1String("fixedchar") ? ftFixedChar : ftString;
    if (t == QLatin1String("i1") || t == QLatin1String("ui1") || t == QLatin1String("i2")) return ftSmallint;
    if (t == QLatin1String("ui2") || t == QLatin1String("i4")) return ftInteger;
    if (t == QLatin1String("ui4") || t == QLatin1String("i8") || t == QLatin1String("ui8")) return ftLargeint;
    if (t == QLatin1String("r8") || t == QLatin1String("r4") || t == QLatin1String("fixed") || t == QLatin1String("fixedfmt"))
        return s == QLatin1String("money") ? ftCurrency : ftFloat;
    if (t == QLatin1String("date")) return ftDate;
    if (t == QLatin1String("time")) return ftTime;
    if (t == QLatin1String("datetime") || t == QLatin1String("sqldatetime")) return ftDateTime;
    if (t == QLatin1String("boolean")) return ftBoolean;
    if (t == QLatin1String("bin.hex")) {
        if (s == QLatin1String("text") || s == QLatin1String("widetext")) return ftMemo;
        if (s == QLatin1String("graphics")) return ftGraphic;
        return ftBlob;
    }
    return ftString;
}

// Decides whether a field name can serve unchanged as an attribute name. "COD_EMPR" passes; "1A"
// fails on its first character, "COD EMPR" on the space, and "xmlId" because XML reserves that
// prefix.
bool IsXmlName(const QString& n) {
    if (n.isEmpty()) return false;
    const QChar c0 = n[0];
    if (!(c0.isLetter() || c0 == QLatin1Char('_'))) return false;
    for (QChar c : n)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.'))) return false;
    return !n.startsWith(QLatin1String("xml"), Qt::CaseInsensitive);
}

QString Pad(int v, int width) { return QString::number(v).rightJustified(width, QLatin1Char('0')); }

// Gives eight digits without separators, for example 20240305, which ParseDatePart recognises by
// the length. The zero padding is therefore part of the format.
QString DateText(TDateTime t) {
    quint16 y, m, d;
    DecodeDate(t, y, m, d);
    return Pad(y, 4) + Pad(m, 2) + Pad(d, 2);
}

// Milliseconds are padded on the left, so 40 ms is written ".040". With alwaysMs false a whole
// second has no fraction: "09:05:00".
QString TimeText(TDateTime t, bool alwaysMs) {
    quint16 h, n, s, ms;
    DecodeTime(t, h, n, s, ms);
    QString out = Pad(h, 2) + QLatin1Char(':') + Pad(n, 2) + QLatin1Char(':') + Pad(s, 2);
    if (alwaysMs || ms) out += QLatin1Char('.') + Pad(ms, 3);
    return out;
}

// Expects a value that is not null, since the row loop skips nulls before calling. ParseValue must
// be able to read each form produced here.
QString ValueText(const QVariant& raw, TFieldType type) {
    switch (type) {
    case ftString: case ftFixedChar: case ftMemo: return raw.toString();
    case ftSmallint: case ftInteger: case ftLargeint: return QString::number(raw.toLongLong());
    // The shortest form that still reads back as the same double: 0.1 gives "0.1" with no tail of
    // extra digits. QString::number uses a decimal point whatever the locale.
    case ftFloat: case ftCurrency: return QString::number(raw.toDouble(), 'g', QLocale::FloatingPointShortest);
    case ftDate: return DateText(TDateTime(raw.toDouble()));
    case ftTime: return TimeText(TDateTime(raw.toDouble()), false);
    case ftDateTime: {
        const TDateTime t(raw.toDouble());
        return DateText(t) + QLatin1Char('T') + TimeText(t, true);
    }
    case ftBoolean: return raw.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case ftBlob: case ftGraphic: return QString::fromLatin1(raw.toByteArray().toBase64());
    case ftUnknown: break;
    }
    return raw.toString();
}

// The length picks between yyyymmdd and yyyy-mm-dd. TryEncodeDate runs once the three numbers have
// parsed, and its result decides whether they form a real date.
bool ParseDatePart(const QString& s, TDateTime& out) {
    int y, m, d;
    bool ok1, ok2, ok3;
    if (s.size() == 8) {
        y = s.leftRef(4).toInt(&ok1); m = s.midRef(4, 2).toInt(&ok2); d = s.midRef(6, 2).toInt(&ok3);
    } else if (s.size() == 10 && s[4] == QLatin1Char('-') && s[7] == QLatin1Char('-')) {
        y = s.leftRef(4).toInt(&ok1); m = s.midRef(5, 2).toInt(&ok2); d = s.midRef(8, 2).toInt(&ok3);
    } else {
        return false;
    }
    return ok1 && ok2 && ok3 && TryEncodeDate(y, m, d, out);
}

// hh:mm:ss, hh:mm:ss.zzz, or the platform's hh:mm:sszzz.
bool ParseTimePart(const QString& s, TDateTime& out) {
    // The length test comes first because the next two index into the string.
    if (s.size() < 8 || s[2] != QLatin1Char(':') || s[5] != QLatin1Char(':')) return false;
    bool ok1, ok2, ok3, ok4 = true;
    const int h = s.leftRef(2).toInt(&ok1), n = s.midRef(3, 2).toInt(&ok2), sec = s.midRef(6, 2).toInt(&ok3);
    int ms = 0;
    QStringRef rest = s.midRef(8);
    if (rest.startsWith(QLatin1Char('.')) || rest.startsWith(QLatin1Char(','))) rest = rest.mid(1);
    if (!rest.isEmpty()) {
        // The fraction is filled on the right, as decimals are: ".5" becomes "500", so 500 ms.
        // Past three digits the rest is cut, so ".123456" gives 123 ms.
        const QString digits = rest.left(3).toString().leftJustified(3, QLatin1Char('0'));
        ms = digits.toInt(&ok4);
        // Checks the whole remainder, including digits cut off above. It also refuses a sign,
        // which toInt would accept.
        for (QChar c : rest) if (!c.isDigit()) ok4 = false;
    }
    return ok1 && ok2 && ok3 && ok4 && TryEncodeTime(h, n, sec, ms, out);
}

// Turns attribute text into the raw value for the column type. A false ok means the text is not
// valid for the type; a null result with ok true is a genuine null, as for empty string, memo or
// blob text. Empty numbers, dates and booleans fail instead.
QVariant ParseValue(const QString& text, TFieldType type, bool& ok) {
    ok = true;
    switch (type) {
    case ftString: case ftFixedChar: case ftMemo:
        return text.isEmpty() ? QVariant() : QVariant(text);
    case ftSmallint: case ftInteger: case ftLargeint: {
        const qlonglong n = text.trimmed().toLongLong(&ok);
        if (!ok) return QVariant();
        // An exception from the conversion becomes ok = false, so the caller can report the field
        // and position in its own error.
        try { return ToRawValue(QVariant(n), type); } catch (const Exception&) { ok = false; return QVariant(); }
    }
    case ftFloat: case ftCurrency: {
        const double d = text.trimmed().toDouble(&ok);
        return ok ? QVariant(d) : QVariant();
    }
    case ftDate: {
        TDateTime t;
        ok = ParseDatePart(text.trimmed(), t);
        return ok ? QVariant(t.Value()) : QVariant();
    }
    case ftTime: {
        TDateTime t;
        ok = ParseTimePart(text.trimmed(), t);
        return ok ? QVariant(t.Value()) : QVariant();
    }
    case ftDateTime: {
        const QString s = text.trimmed();
        const int tpos = s.indexOf(QLatin1Char('T'));
        // The time starts at zero, so a text without a 'T' part is read as midnight.
        TDateTime d, t(0);
        ok = ParseDatePart(tpos < 0 ? s : s.left(tpos), d) && (tpos < 0 || ParseTimePart(s.mid(tpos + 1), t));
        // The time is a magnitude that extends the day count away from zero. Day 2 at 06:00 is 2 +
        // 0.25 = 2.25, while day -2 at 06:00 is -2 - 0.25 = -2.25; adding there would give -1.75,
        // which belongs to another day.
        return ok ? QVariant(d.Value() >= 0 ? d.Value() + t.Value() : d.Value() - t.Value()) : QVariant();
    }
    case ftBoolean: {
        const QString s = text.trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("1")) return QVariant(true);
        if (s == QLatin1String("false") || s == QLatin1String("0")) return QVariant(false);
        ok = false;
        return QVariant();
    }
    case ftBlob: case ftGraphic: {
        const QByteArray b = QByteArray::fromBase64(text.toLatin1());
        return b.isEmpty() ? QVariant() : QVariant(b);
    }
    case ftUnknown: break;
    }
    return text;
}

// Reports the reader's current position. Callers go on as if the bad case were excluded, so this
// must keep throwing.
[[noreturn]] void Malformed(const QXmlStreamReader& r, const QString& what) {
    throw EDatabaseError(DBConsts::InvalidPacket(QStringLiteral("%1 (línea %2, columna %3)")
                                                     .arg(what).arg(r.lineNumber()).arg(r.columnNumber())));
}

} // namespace

// Writes the stored fields and the rows as one packet. Returns false when progress asks to stop,
// which leaves incomplete output on the device, and throws when a flush cannot write everything.
// The fields and attrNames lists run in parallel: entry i of one belongs to entry i of the other.
bool WriteXmlPacket(TDataSet& ds, QIODevice& out, const std::function<bool(int, int)>& progress) {
    QList<TField*> fields;
    QStringList attrNames;
    QSet<QString> used;
    for (TField* f : ds.Fields()) {
        if (f->FieldKind() != fkData || f->FieldNo() <= 0) continue;
        QString attr = f->FieldName();
        if (!IsXmlName(attr)) {
            // Once a name fails the test, characters other than letters, digits and '_' are
            // replaced, even '-' and '.', which a valid name may keep: "A-B C" becomes "A_B_C".
            QString safe;
            for (QChar c : attr) safe += (c.isLetterOrNumber() || c == QLatin1Char('_')) ? c : QLatin1Char('_');
            // Replacement can still leave a bad start, so "1A" becomes "_1A" and an empty name
            // becomes "_".
            if (safe.isEmpty() || !(safe[0].isLetter() || safe[0] == QLatin1Char('_')) || safe.startsWith(QLatin1String("xml"), Qt::CaseInsensitive))
                safe.prepend(QLatin1Char('_'));
            attr = safe;
        }
        QString unique = attr;
        // Cleaning can make two names equal, and an element may not repeat an attribute. "COD
        // EMPR" and "COD_EMPR" become "COD_EMPR" and "COD_EMPR_2"; if that is taken too, the count
        // goes on to 3. The comparison ignores case.
        for (int k = 2; used.contains(unique.toLower()); ++k) unique = attr + QLatin1Char('_') + QString::number(k);
        used.insert(unique.toLower());
        fields << f;
        attrNames << unique;
    }

    // The writer fills a text buffer that goes out as UTF-8 in large pieces:
    // writing each small piece to the device costs more than the XML itself.
    QString buffer;
    QXmlStreamWriter w(&buffer);
    w.setAutoFormatting(false);
    // Hands the buffered text to the device and empties the buffer, to which the writer goes on
    // appending. Text still in the buffer when the function leaves is lost.
    auto flush = [&] {
        const QByteArray bytes = buffer.toUtf8();
        if (out.write(bytes) != bytes.size()) throw EDatabaseError(DBConsts::CannotCreateFile(QString(), out.errorString()));
        buffer.clear();
    };
    // Goes straight to the device, so it must come before the first flush to stand at the head of
    // the packet.
    out.write("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>");
    w.writeStartElement(QStringLiteral("DATAPACKET"));
    w.writeAttribute(QStringLiteral("Version"), QStringLiteral("2.0"));
    w.writeStartElement(QStringLiteral("METADATA"));
    w.writeStartElement(QStringLiteral("FIELDS"));
    for (int i = 0; i < fields.size(); ++i) {
        TField* f = fields[i];
        const XmlType xt = XmlTypeOf(f->DataType());
        // The tag stays open until the next element starts, so the attributes below must follow
        // directly.
        w.writeEmptyElement(QStringLiteral("FIELD"));
        // The real name is added just when cleaning or numbering changed it; the reader falls back
        // to attrname.
        if (attrNames[i] != f->FieldName()) w.writeAttribute(QStringLiteral("fieldname"), f->FieldName());
        w.writeAttribute(QStringLiteral("attrname"), attrNames[i]);
        w.writeAttribute(QStringLiteral("fieldtype"), QString::fromLatin1(xt.fieldType));
        if ((f->DataType() == ftString || f->DataType() == ftFixedChar) && f->Size() > 0)
            w.writeAttribute(QStringLiteral("WIDTH"), QString::number(f->Size()));
        if (xt.subType) w.writeAttribute(QStringLiteral("SUBTYPE"), QString::fromLatin1(xt.subType));
        if (f->Required()) w.writeAttribute(QStringLiteral("required"), QStringLiteral("true"));
        if (f->ReadOnly()) w.writeAttribute(QStringLiteral("readonly"), QStringLiteral("true"));
    }
    w.writeEndElement();   // FIELDS
    w.writeEmptyElement(QStringLiteral("PARAMS"));
    w.writeEndElement();   // METADATA
    w.writeStartElement(QStringLiteral("ROWDATA"));
    const int n = ds.RecordCount();
    for (int r = 0; r < n; ++r) {
        // Asks at rows 0, 500, 1000 and so on. Stopping here drops the unflushed text.
        if (progress && r % 500 == 0 && !progress(r, n)) return false;
        // RawValue takes no row number, so the fields depend on this scope to make row r the
        // active one.
        TActiveRecordScope scope(ds, r, true);
        w.writeEmptyElement(QStringLiteral("ROW"));
        for (int i = 0; i < fields.size(); ++i) {
            const QVariant& raw = fields[i]->RawValue();
            // A null is expressed by leaving the attribute out; the reader leaves that column
            // unset.
            if (!raw.isValid() || raw.isNull()) continue;
            w.writeAttribute(attrNames[i], ValueText(raw, fields[i]->DataType()));
        }
        // Tested after a complete row, so the buffer can pass 262144 characters by the length of
        // one row.
        if (buffer.size() > 256 * 1024) flush();
    }
    w.writeEndElement();   // ROWDATA
    w.writeEndElement();   // DATAPACKET
    w.writeEndDocument();
    flush();
    // The final call can also answer false, which makes the result false although the packet was
    // fully written.
    return !progress || progress(n, n);
}

// Replaces the contents of defs and rows. If it throws, they keep whatever had been read by then.
// METADATA has to precede ROWDATA, because rows are sized and matched by the fields collected so
// far.
void ReadXmlPacket(QIODevice& in, TFieldDefs& defs, std::vector<TRecord>& rows) {
    defs.Clear();
    rows.clear();
    QXmlStreamReader r(&in);
    if (!r.readNextStartElement() || r.name() != QLatin1String("DATAPACKET"))
        Malformed(r, r.hasError() ? r.errorString() : QStringLiteral("falta el elemento DATAPACKET"));
    QHash<QString, int> column;   // attrname -> column
    while (r.readNextStartElement()) {
        if (r.name() == QLatin1String("METADATA")) {
            while (r.readNextStartElement()) {
                if (r.name() == QLatin1String("FIELDS")) {
                    while (r.readNextStartElement()) {
                        // Skipping to the matching end tag keeps the reader at this level;
                        // otherwise the loop would descend into the unknown element's children.
                        if (r.name() != QLatin1String("FIELD")) { r.skipCurrentElement(); continue; }
                        const QXmlStreamAttributes a = r.attributes();
                        const QString attr = a.value(QLatin1String("attrname")).toString();
                        QString name = a.value(QLatin1String("fieldname")).toString();
                        if (name.isEmpty()) name = attr;
                        if (attr.isEmpty()) Malformed(r, QStringLiteral("un campo no tiene nombre"));
                        const TFieldType type = TypeFromXml(a.value(QLatin1String("fieldtype")).toString(),
                                                            a.value(QLatin1String("SUBTYPE")).toString());
                        TFieldDef& d = defs.Add(name, type, a.value(QLatin1String("WIDTH")).toInt(),
                                                a.value(QLatin1String("required")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
                        d.ReadOnly = a.value(QLatin1String("readonly")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
                        // The new definition is the last one, so its index is the count less one.
                        // The key is the attribute name, which can differ from the field name and
                        // is matched with its case.
                        column.insert(attr, defs.Count() - 1);
                        r.skipCurrentElement();
                    }
                } else {
                    r.skipCurrentElement();
                }
            }
        } else if (r.name() == QLatin1String("ROWDATA")) {
            while (r.readNextStartElement()) {
                if (r.name() != QLatin1String("ROW")) { r.skipCurrentElement(); continue; }
                // Columns without an attribute in this row stay unset, which is how nulls arrive.
                TRecord rec(defs.Count());
                for (const QXmlStreamAttribute& a : r.attributes()) {
                    const auto it = column.constFind(a.name().toString());
                    if (it == column.constEnd()) continue;   // RowState and other bookkeeping
                    bool ok;
                    const TFieldDef& d = defs[it.value()];
                    rec[it.value()] = ParseValue(a.value().toString(), d.DataType, ok);
                    if (!ok)
                        Malformed(r, QStringLiteral("valor '%1' no válido para el campo '%2'").arg(a.value().toString(), d.Name));
                }
                rows.push_back(std::move(rec));
                r.skipCurrentElement();
            }
        } else {
            r.skipCurrentElement();
        }
    }
    // readNextStartElement returns false both at an end tag and on an error, so a cut-off packet
    // leaves the loops quietly. This check is what turns that into a failure.
    if (r.hasError()) Malformed(r, r.errorString());
}
