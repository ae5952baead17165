#pragma once
// Data packets: the CBOR form (the wire form, produced by the server) and the
// XML data packet (exports, error copies, the suite's Windows tools).
//
// CBOR packet:
//   {"fields": [{"name": text, "type": text, "size": int, "required": bool,
//                "readonly": bool, "key": bool}, ...],
//    "rows": [[v0, v1, ...], ...]}
//   type words: string fixedchar smallint integer largeint float currency
//   date time datetime boolean memo blob graphic.
//   Values: null; integers; float/currency as double; boolean; string/memo as
//   text; blob/graphic as bytes; date/time/datetime as tag 0 text of a
//   QDateTime with the wall-clock fields marked Qt::UTC (a time alone on
//   30/12/1899, a date alone at midnight), milliseconds kept.
//
// Delta (what a provider's Apply receives), one map per change in log order:
//   {"op": "insert"|"update"|"delete", "old": {col: value...}, "new": {col: value...}}
//   "old": every data field as read (absent for insert); "new": every data
//   field for insert, the changed ones for update (absent for delete).
//
// Parameters on the wire: [{"name": text, "type": text, "value": value}, ...].
//
// XML data packet:
//   <?xml version="1.0" encoding="UTF-8" standalone="yes"?>
//   <DATAPACKET Version="2.0"><METADATA><FIELDS>
//     <FIELD attrname="COD" fieldtype="i2" required="true"/> ...
//   </FIELDS><PARAMS/></METADATA><ROWDATA><ROW COD="1" .../></ROWDATA></DATAPACKET>
//   fieldtype: string (WIDTH; SUBTYPE="FixedChar" for fixed texts), i2, i4,
//   i8, r8 (SUBTYPE="Money" for currency), date, time, dateTime, boolean,
//   bin.hex with SUBTYPE="Text" (memo, plain text), "Binary" or "Graphics"
//   (base64). Values: dates yyyymmdd, times hh:mm:ss[.zzz], date-times
//   yyyymmddThh:mm:ss.zzz, numbers with "." and no grouping, booleans
//   TRUE/FALSE; a null value is left out of its ROW. A field name that is not
//   an XML name travels as fieldname="..." with a safe attrname. The reader
//   also takes fixed/fixedFMT/r4 as float, i1/ui1/ui2 as smallint, ui4 as
//   largeint, string.uni as string, bin.hex WideText as memo.
#include "Field.h"
#include "Params.h"
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QIODevice>
#include <QVector>
#include <functional>
#include <memory>

class TDataSet;
class TClientDataSet;
class TRowStore;

QString FieldTypeWord(TFieldType type);
// ftUnknown for an unknown word.
TFieldType FieldTypeFromWord(const QString& word);

// Any QVariant of the type (stored or public form, or what a SQL driver
// gives) to its CBOR value; null to CBOR null.
QCborValue ValueToCbor(const QVariant& value, TFieldType type);
// CBOR value to the stored form of the type (see Field.h); throws
// EConvertError when it does not fit.
QVariant RawFromCbor(const QCborValue& value, TFieldType type);
// The same in public form (dates as QDateTime).
QVariant ValueFromCbor(const QCborValue& value, TFieldType type);

QCborArray FieldDefsToCbor(const TFieldDefs& defs);
// Throws EDatabaseError on a malformed list.
TFieldDefs FieldDefsFromCbor(const QCborArray& fields);

// Reads CBOR packet bytes straight into structure and stored rows, without
// building the value tree first (several times faster for large packets).
// Throws EDatabaseError on malformed bytes.
void ReadCborPacket(const QByteArray& bytes, TFieldDefs& defs, std::vector<TRecord>& rows);
// The same into compact rows (what a client dataset holds).
void ReadCborPacket(const QByteArray& bytes, TFieldDefs& defs, TRowStore& rows);

// The same reading on bytes as they arrive (a streamed answer): each call
// takes the whole parts (rows, mostly) of what it is given. Rows may come
// as an array of known or of open length. A null item instead of the
// packet is no packet (Null()).
class TCborPacketReader {
public:
    TCborPacketReader(TFieldDefs& defs, std::vector<TRecord>& rows);
    TCborPacketReader(TFieldDefs& defs, TRowStore& rows);
    ~TCborPacketReader();
    // Reads from data[0, size) what it can; returns the bytes used (the
    // rest comes again with more) and sets done at the packet's end. Throws
    // EDatabaseError on malformed bytes.
    qsizetype Read(const char* data, qsizetype size, bool& done);
    bool Null() const;
private:
    struct TState;
    std::unique_ptr<TState> d;
};

QCborArray ParamsToCbor(const TParams& params);
void ParamsFromCbor(const QCborArray& array, TParams& params);

// Rows of the view of any open dataset (data fields only) as a packet; the
// cursor does not move.
QCborMap DataSetToPacket(TDataSet& dataSet);
// progress, when given, is told (rows written, total) every few hundred rows;
// returning false stops the writing there and WriteXmlPacket returns false.
bool WriteXmlPacket(TDataSet& dataSet, QIODevice& out,
                    const std::function<bool(int written, int total)>& progress = {});
// Reads an XML data packet into structure and stored rows; throws
// EDatabaseError with the reader's position on a malformed file.
void ReadXmlPacket(QIODevice& in, TFieldDefs& defs, std::vector<TRecord>& rows);
