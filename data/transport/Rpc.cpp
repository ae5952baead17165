/*
 * Translates remote calls and their answers to and from CBOR. A request is a map read whole by Qt,
 * while an answer is split so that its result can stay as bytes, because results may be large. For
 * streaming, TResponseStreamDecoder recognises the fixed opening that EncodeResponseHead writes,
 * passes the result to a reader as it arrives and decodes the remaining members in Finish; another
 * layout is buffered and decoded whole. TEncodedItemReader is a reader that finds the end of one
 * CBOR item across pieces and keeps its bytes.
 */
#include "Rpc.h"
#include <limits>
#include "Cbor.h"
#include "Exceptions.h"
#include <QCborStreamReader>
#include <QRandomGenerator>

namespace {

const QString kCall = QStringLiteral("call");
const QString kSession = QStringLiteral("session");
const QString kArgs = QStringLiteral("args");
const QString kId = QStringLiteral("id");
const QString kResult = QStringLiteral("result");
const QString kError = QStringLiteral("error");
const QString kCode = QStringLiteral("code");
const QString kMessage = QStringLiteral("message");

// A key missing from a map reads as undefined, so a member left out and one sent as null are
// treated alike.
bool Absent(const QCborValue& v) { return v.isUndefined() || v.isNull(); }

// Decodes exactly one CBOR item filling the whole body; trailing bytes mean
// the body is not ours.
bool ParseOne(const QByteArray& body, QCborValue& out, QString& reason)
{
    if (body.isEmpty()) {
        reason = QStringLiteral("cuerpo vacío");
        return false;
    }
    QCborStreamReader reader(body);
    out = QCborValue::fromCbor(reader);
    const QCborError err = reader.lastError();
    if (err != QCborError::NoError) {
        reason = QStringLiteral("CBOR no válido: %1").arg(err.toString());
        return false;
    }
    // A stream reader is used because it tells where the item ended: for the bytes a0 00 the
    // offset is 1 and the size 2, so the body is refused.
    if (reader.currentOffset() != body.size()) {
        reason = QStringLiteral("datos sobrantes después del mensaje");
        return false;
    }
    if (!out.isMap()) {
        reason = QStringLiteral("el mensaje no es un mapa CBOR");
        return false;
    }
    return true;
}

} // namespace

QByteArray EncodeRequest(const TRpcRequest& request)
{
    QCborMap m;
    m.insert(kCall, request.call);
    m.insert(kSession, request.session);
    m.insert(kArgs, request.args);
    // Left out when empty, since DecodeRequest accepts a missing id but not an empty one.
    if (!request.id.isEmpty())
        m.insert(kId, request.id);
    return QCborValue(m).toCbor();
}

// Sixteen random bytes from the system generator become 22 characters of URL-safe base64 without
// padding.
QString NewCallId()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char*>(words), sizeof words);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Fills out only after all members have passed, so a refused body leaves it untouched. A missing
// session, args or id becomes an empty value; the call name is required.
bool DecodeRequest(const QByteArray& body, TRpcRequest& out, QString& reason)
{
    QCborValue root;
    if (!ParseOne(body, root, reason))
        return false;
    const QCborMap m = root.toMap();
    const QCborValue call = m.value(kCall);
    if (!call.isString() || call.toString().isEmpty()) {
        reason = QStringLiteral("falta el nombre de la llamada (\"call\")");
        return false;
    }
    const QCborValue session = m.value(kSession);
    if (!Absent(session) && !session.isString()) {
        reason = QStringLiteral("la sesión (\"session\") debe ser texto");
        return false;
    }
    const QCborValue args = m.value(kArgs);
    if (!Absent(args) && !args.isArray()) {
        reason = QStringLiteral("los argumentos (\"args\") deben ser una lista");
        return false;
    }
    const QCborValue id = m.value(kId);
    if (!Absent(id) && (!id.isString() || id.toString().isEmpty() || id.toString().size() > MaxCallIdLength)) {
        reason = QStringLiteral("el identificador de la llamada (\"id\") debe ser un texto de 1 a %1 caracteres")
                     .arg(MaxCallIdLength);
        return false;
    }
    out.call = call.toString();
    out.session = session.toString();
    out.args = args.toArray();
    out.id = id.toString();
    return true;
}

// Announces three pairs but writes only the first key. The caller must add exactly one value and
// then the output of EncodeResponseTail, or the map is malformed. The stream decoder compares
// against these same bytes, so changing the order here sends its input down the buffered path.
QByteArray EncodeResponseHead()
{
    QByteArray out;
    TCborWriter w(out);
    w.MapHeader(3);
    w.Text(kResult);
    return out;
}

// Supplies the two pairs the head still owes. Success is written as a null error, which
// DecodeResponse treats as no error.
QByteArray EncodeResponseTail(const TRpcResponse& response)
{
    QByteArray out;
    TCborWriter w(out);
    w.Text(kArgs);
    w.Value(response.args);
    w.Text(kError);
    if (response.error) {
        QCborMap e;
        e.insert(kCode, response.error->code);
        e.insert(kMessage, response.error->message);
        w.Value(e);
    } else {
        w.Null();
    }
    return out;
}

QByteArray EncodeResponse(const TRpcResponse& response)
{
    // The same bytes as the map {result, args, error} written by Qt, with an
    // encoded result copied in as it is.
    QByteArray out = EncodeResponseHead();
    out.reserve(int(qMin<qsizetype>(response.encodedResult.size() + 256, 1 << 30)));
    TCborWriter w(out);
    // Encoded bytes win over the value when both are set. An undefined result goes out as null, so
    // the key is still followed by an item.
    if (!response.encodedResult.isEmpty())
        w.Raw(response.encodedResult);
    else
        w.Value(response.result.isUndefined() ? QCborValue(QCborValue::Null) : response.result);
    w.Raw(EncodeResponseTail(response));
    return out;
}

QCborValue TRpcResponse::ResultValue() const
{
    if (encodedResult.isEmpty())
        return result;
    return CborToValue(encodedResult);
}

// Not empty even without a result: it then gives the encoding of null, so a reader still gets one
// complete item.
QByteArray TRpcResponse::ResultBytes() const
{
    if (!encodedResult.isEmpty())
        return encodedResult;
    QCborValue v = result.isUndefined() ? QCborValue(QCborValue::Null) : result;
    return v.toCbor();
}

namespace {

// The pair count of the map whose first byte is at pos - 1 (zero when its
// length is indefinite); pos moves past the length. False when malformed.
bool MapLength(const char* data, qsizetype size, qsizetype& pos, quint64& count)
{
    const int info = uchar(data[pos - 1]) & 0x1f;
    if (info == 31)
        return true;
    if (info >= 28)
        return false;
    // Length codes 24 to 27 mean 1, 2, 4 or 8 further bytes, high byte first. The bytes b9 01 00
    // have code 25, so two bytes follow and the count is 256.
    const int extra = info < 24 ? 0 : 1 << (info - 24);
    if (size - pos < extra)
        return false;
    count = info < 24 ? quint64(info) : 0;
    for (int i = 0; i < extra; ++i)
        count = (count << 8) | uchar(data[pos + i]);
    pos += extra;
    return true;
}

bool ReadItem(const char* data, qsizetype from, qsizetype to, QCborValue& out, QString& reason)
{
    QCborParserError error;
    // Wraps the span without copying it, so data has to stay valid during the parse.
    out = QCborValue::fromCbor(QByteArray::fromRawData(data + from, int(to - from)), &error);
    if (error.error != QCborError::NoError) {
        reason = QStringLiteral("CBOR no válido: %1").arg(error.errorString());
        return false;
    }
    return true;
}

// The members of a response map with the result left as bytes: the map is
// walked item by item (structure only, once); "args" and "error" are read
// by Qt, other members are skipped. The first of a repeated member counts.
bool SplitEnvelope(const QByteArray& body, QCborMap& members, QByteArray& result, QString& reason)
{
    if (body.isEmpty()) {
        reason = QStringLiteral("cuerpo vacío");
        return false;
    }
    const char* data = body.constData();
    const qsizetype size = body.size();
    const auto malformed = [&]() {
        // Qt's reader names the fault.
        QCborParserError error;
        QCborValue::fromCbor(body, &error);
        reason = error.error != QCborError::NoError ? QStringLiteral("CBOR no válido: %1").arg(error.errorString())
                                                    : QStringLiteral("CBOR no válido");
        return false;
    };
    const uchar first = uchar(data[0]);
    // The top three bits hold the CBOR type, and 5 is a map. For anything else, finding the item's
    // end tells malformed input, leftover bytes and a well-formed value of the wrong type apart.
    if ((first >> 5) != 5) {
        const qsizetype end = CborItemEnd(data, size, 0);
        if (end < 0)
            return malformed();
        reason = end != size ? QStringLiteral("datos sobrantes después del mensaje")
                             : QStringLiteral("el mensaje no es un mapa CBOR");
        return false;
    }
    // One past the first byte, as MapLength expects; it then moves on to the first key.
    qsizetype pos = 1;
    quint64 count = 0;
    const bool indefinite = (first & 0x1f) == 31;
    if (!MapLength(data, size, pos, count))
        return malformed();
    const auto read = [&](qsizetype from, qsizetype to, QCborValue& out) { return ReadItem(data, from, to, out, reason); };
    bool haveResult = false;
    // Every pair takes at least two bytes, so a false count ends the loop
    // at the end of the body.
    for (quint64 i = 0; indefinite || i < count; ++i) {
        if (indefinite) {
            if (pos >= size)
                return malformed();
            // 0xff closes a map of indefinite length. A counted map ends with its count instead.
            if (uchar(data[pos]) == 0xff) {
                ++pos;
                break;
            }
        }
        const qsizetype keyEnd = CborItemEnd(data, size, pos);
        const qsizetype valueEnd = keyEnd < 0 ? -1 : CborItemEnd(data, size, keyEnd);
        if (valueEnd < 0)
            return malformed();
        QCborValue key;
        if (!read(pos, keyEnd, key))
            return false;
        // A key that is not text gets an empty name and is skipped like an unknown member.
        const QString name = key.isString() ? key.toString() : QString();
        if (name == kResult) {
            if (!haveResult)
                result = body.mid(int(keyEnd), int(valueEnd - keyEnd));
            haveResult = true;
        } else if ((name == kArgs || name == kError) && !members.contains(name)) {
            QCborValue value;
            if (!read(keyEnd, valueEnd, value))
                return false;
            members.insert(name, value);
        }
        pos = valueEnd;
    }
    // Catches bytes after the last pair, which a count that is too small would also leave.
    if (pos != size) {
        reason = QStringLiteral("datos sobrantes después del mensaje");
        return false;
    }
    // A null result is no result.
    if (result.size() == 1 && (uchar(result[0]) == 0xf6 || uchar(result[0]) == 0xf7))
        result.clear();
    return true;
}

} // namespace

// With keepResultEncoded the result stays in encodedResult and result is null; otherwise it is
// decoded and the bytes are cleared. Failures in the envelope or the result surface as one kind of
// exception with the reason in it.
TRpcResponse DecodeResponse(const QByteArray& body, bool keepResultEncoded)
{
    const auto fail = [](const QString& why) {
        return Exception(QStringLiteral("Respuesta no válida del servidor de aplicaciones: %1").arg(why));
    };
    QCborMap m;
    TRpcResponse r;
    QString reason;
    if (!SplitEnvelope(body, m, r.encodedResult, reason))
        throw fail(reason);
    r.result = QCborValue(QCborValue::Null);
    if (!keepResultEncoded && !r.encodedResult.isEmpty()) {
        try {
            r.result = CborToValue(r.encodedResult);
        } catch (const Exception& e) {
            throw fail(e.Message());
        }
        r.encodedResult.clear();
    } else if (!r.encodedResult.isEmpty()) {
        // A streamed packet: the bytes it has when written whole.
        r.encodedResult = CborCountedMapArrays(r.encodedResult);
    }
    const QCborValue args = m.value(kArgs);
    if (!Absent(args) && !args.isArray())
        throw fail(QStringLiteral("los argumentos (\"args\") deben ser una lista"));
    r.args = args.toArray();
    const QCborValue error = m.value(kError);
    if (!Absent(error)) {
        if (!error.isMap())
            throw fail(QStringLiteral("el error (\"error\") debe ser un mapa"));
        const QCborMap e = error.toMap();
        const QCborValue code = e.value(kCode);
        const QCborValue message = e.value(kMessage);
        // The code is required, while a missing or null message becomes an empty string.
        if (!code.isString() || (!Absent(message) && !message.isString()))
            throw fail(QStringLiteral("el error no tiene código o mensaje de texto"));
        r.error = TRpcError{code.toString(), message.toString()};
    }
    return r;
}

// Gives a reader the complete result in one piece. It must report the end and use up all the
// bytes; resultRead then marks that the result is with the reader and no longer in the response.
void ReadResultInto(TRpcResponse& response, IResultReader& reader)
{
    const QByteArray bytes = response.ResultBytes();
    bool done = false;
    const qsizetype used = reader.Read(bytes.constData(), bytes.size(), done);
    if (!done || used != bytes.size())
        throw Exception(QStringLiteral("Respuesta no válida del servidor de aplicaciones: el resultado está incompleto"));
    response.result = QCborValue(QCborValue::Null);
    response.encodedResult.clear();
    response.resultRead = true;
}

// Counts a finished item against the containers around it. In 82 01 81 02 the outer array waits
// for 2 items; 01 leaves 1, 81 opens an array waiting for 1, and 02 completes both, which ends the
// whole item.
void TEncodedItemReader::ItemEnded()
{
    while (!m_open.empty()) {
        qint64& left = m_open.back();
        // A negative entry is a container of indefinite length: only its break byte closes it,
        // however many items it has seen.
        if (left < 0)
            return;
        if (--left > 0)
            return;
        m_open.pop_back();
    }
    m_done = true;
}

// Takes whole heads and whole strings only and returns how much it used. The caller must pass the
// unused rest again with more bytes behind it; nesting and progress are kept between calls.
qsizetype TEncodedItemReader::Read(const char* data, qsizetype size, bool& done)
{
    const uchar* begin = reinterpret_cast<const uchar*>(data);
    const uchar* p = begin;
    const uchar* end = begin + size;
    const auto bad = [] {
        return Exception(QStringLiteral("Respuesta no válida del servidor de aplicaciones: CBOR mal formado"));
    };
    while (!m_done && p < end) {
        const int major = *p >> 5;
        const int info = *p & 0x1f;
        quint64 arg = quint64(info);
        qsizetype headSize = 1;
        if (info >= 24 && info <= 27) {
            // The head is the first byte plus 1, 2, 4 or 8 length bytes. One cut off by the end of
            // the piece is left for the next call.
            headSize = 1 + (qsizetype(1) << (info - 24));
            if (end - p < headSize)
                break;
            arg = 0;
            for (qsizetype i = 1; i < headSize; ++i)
                arg = arg << 8 | p[i];
        } else if (info > 27 && info != 31) {
            throw bad();
        }
        const bool open = info == 31;
        // Integers and tags have no indefinite form, so code 31 is an error for them.
        if (open && (major == 0 || major == 1 || major == 6))
            throw bad();
        if (major == 7 && open) {
            // the break of an open container
            if (m_open.empty() || m_open.back() >= 0)
                throw bad();
            m_open.pop_back();
            p += 1;
            ItemEnded();
            continue;
        }
        if ((major == 2 || major == 3) && !open) {
            // Compared by subtraction, because adding a huge announced length to the position
            // could overflow. The head is known to fit at this point, so the difference is not
            // negative.
            if (arg > quint64(end - p - headSize))
                break;   // the text comes whole with more bytes
            p += headSize + qsizetype(arg);
            ItemEnded();
            continue;
        }
        p += headSize;
        // A tag does not count as an item of its own; counting it would close the container one
        // item early.
        if (major == 6)
            continue;   // a tag: its item follows
        if (major == 2 || major == 3 || ((major == 4 || major == 5) && open)) {
            m_open.push_back(-1);
            continue;
        }
        if (major == 4 || major == 5) {
            // Keeps the doubling for maps within qint64. A map of 3 pairs waits for 6 items, keys
            // and values counted alike.
            if (arg > quint64(std::numeric_limits<qint64>::max() / 2))
                throw bad();
            const qint64 items = qint64(arg) * (major == 5 ? 2 : 1);
            // An empty container has nothing to wait for and falls through to ItemEnded as a
            // complete item.
            if (items > 0) {
                m_open.push_back(items);
                continue;
            }
        }
        ItemEnded();
    }
    const qsizetype used = qsizetype(p - begin);
    // Keeps exactly what was used, so bytes handed in again are not stored twice.
    m_bytes.append(data, int(used));
    done = m_done;
    return used;
}

void TResponseStreamDecoder::Feed(const char* data, qsizetype size)
{
    m_buffer.append(data, int(size));
    Advance();
}

void TResponseStreamDecoder::Advance()
{
    if (m_state == TState::Start) {
        // Our servers write the result first: {"result": ..., "args", "error"}.
        static const QByteArray head = EncodeResponseHead();
        // Too few bytes to decide yet. An answer that ends this short is treated as a whole body
        // by Finish.
        if (m_buffer.size() < head.size())
            return;
        m_state = m_buffer.startsWith(head) ? TState::Result : TState::Whole;
        m_pos = m_state == TState::Result ? head.size() : 0;
    }
    if (m_state == TState::Result) {
        bool done = false;
        // Moves only past what the reader used; a partial item stays in the buffer until more
        // bytes arrive.
        m_pos += m_reader.Read(m_buffer.constData() + m_pos, m_buffer.size() - m_pos, done);
        if (done)
            m_state = TState::Tail;
        // What was read leaves the buffer, in large steps.
        if (m_pos > (1 << 20) && m_pos * 2 > m_buffer.size()) {
            // Shifts the unread bytes to the front. Waiting until over 1 MiB, and more than half
            // of the buffer, has been read keeps this copying small beside the data received.
            m_buffer.remove(0, int(m_pos));
            m_pos = 0;
        }
    }
}

// Call it once the body has ended. The reader may already hold a result even if the members after
// it bring an error, so the error has to be checked before that result is used.
TRpcResponse TResponseStreamDecoder::Finish()
{
    if (m_state == TState::Start)
        m_state = TState::Whole;
    if (m_state == TState::Whole) {
        TRpcResponse r = DecodeResponse(m_buffer, true);
        // The reader is left alone when the answer carries an error.
        if (r.Ok())
            ReadResultInto(r, m_reader);
        return r;
    }
    if (m_state == TState::Result)
        throw Exception(QStringLiteral("Respuesta no válida del servidor de aplicaciones: el resultado está incompleto"));
    // The members after the result, as a map of their own.
    QByteArray tail;
    tail.reserve(int(m_buffer.size() - m_pos + 1));
    // 0xa2 opens a map of two pairs, the three announced by the head less the result already read.
    // A missing pair or extra bytes then fail in DecodeResponse.
    tail.append(char(0xa2));
    tail.append(m_buffer.constData() + m_pos, int(m_buffer.size() - m_pos));
    TRpcResponse r = DecodeResponse(tail);
    r.resultRead = true;
    return r;
}
