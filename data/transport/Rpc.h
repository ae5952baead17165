#pragma once
// The wire protocol, shared by the server and every client.
//
// Request  (POST /rpc, body one CBOR map):  {"call": text, "session": text, "args": array, "id": text}
// Response (HTTP 200 for any well-formed call): {"result": value, "args": array,
//           "error": null | {"code": text, "message": text}}
// "args" repeats every argument after the call, by-reference ones filled.
// Date-times travel as CBOR tag 0 text (QCborValue(QDateTime)).
#include "zuldar_transport_export.h"
#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Takes a large result as its bytes arrive (a client reading a fetched
// packet straight into its rows, without keeping the whole answer).
class ZULDAR_TRANSPORT_EXPORT IResultReader {
public:
    virtual ~IResultReader() = default;
    // Bytes of the encoded result from where the last call stopped: reads
    // the whole parts `size` holds and returns how many bytes it used (the
    // rest comes again with more); sets done once the item is complete.
    // Throws Exception on bytes that are not what it reads.
    virtual qsizetype Read(const char* data, qsizetype size, bool& done) = 0;
};

// Where a handler may write a large result while it is produced (the HTTP
// server's chunked answer). The writer is held back while the caller reads
// slower than it writes, so memory stays flat.
class ZULDAR_TRANSPORT_EXPORT IResultStream {
public:
    virtual ~IResultStream() = default;
    // Bytes of the encoded result, in order; false once the caller is gone
    // (the handler stops).
    virtual bool Write(const char* data, qsizetype size) = 0;
    // What was written is the whole result item. A handler that wrote
    // something must end it, also when it then fails (the error goes after
    // it); an answer left unended is cut off.
    virtual void End() = 0;
};

struct ZULDAR_TRANSPORT_EXPORT TRpcError {
    QString code;      // "session", "rights", "args", "unknown-call", "database", "conflict", "internal", ...
    QString message;   // Spanish text for the user
};

struct ZULDAR_TRANSPORT_EXPORT TRpcRequest {
    QString call;
    QString session;   // empty for the log-in
    QCborArray args;
    // The call's own name within its session (1 to 64 characters): a repeat
    // of a write with the same id gets the first answer without running
    // again. The transports give every call one; empty: none.
    QString id{};
    // Not on the wire: whoever made the request takes the result still
    // encoded (TRpcResponse::encodedResult) when the handler has it so. The
    // HTTP server sends those bytes as they are; a client that reads a large
    // packet straight from its bytes skips the value tree.
    bool acceptEncodedResult = false;
    // Not on the wire: when set, the result goes to this reader (as it
    // arrives, where the transport can) instead of into the response.
    IResultReader* resultReader = nullptr;
};

struct ZULDAR_TRANSPORT_EXPORT TRpcResponse {
    QCborValue result;
    // When not empty, the result as one encoded CBOR item, standing in for
    // `result` (only for a request that accepts it).
    QByteArray encodedResult;
    QCborArray args;
    std::optional<TRpcError> error;
    // The result went to the request's reader (and is not in here).
    bool resultRead = false;
    bool Ok() const { return !error.has_value(); }
    // The result in either form. ResultValue throws Exception when the
    // encoded bytes are not valid CBOR.
    QCborValue ResultValue() const;
    QByteArray ResultBytes() const;
    static TRpcResponse Fail(QString code, QString message, QCborArray args = {}) {
        TRpcResponse r;
        r.result = QCborValue(QCborValue::Null);
        r.args = std::move(args);
        r.error = TRpcError{std::move(code), std::move(message)};
        return r;
    }
};

// Who is calling: filled by the transport, never by the client.
struct ZULDAR_TRANSPORT_EXPORT TRpcContext {
    QString peerAddress;   // "127.0.0.1", "local" for the in-process transport
    int peerPort = 0;      // the caller's TCP port (0 in-process)
    bool secure = false;   // TLS
    // True once the caller is gone (its connection closed while the call
    // runs), so a long statement can stop; empty when nobody can tell.
    std::function<bool()> callerGone = nullptr;
    // Where a large result may be written as it is produced; null when the
    // transport takes the result whole.
    IResultStream* resultStream = nullptr;
};

ZULDAR_TRANSPORT_EXPORT QByteArray EncodeRequest(const TRpcRequest& request);
// Longest id of a call.
constexpr int MaxCallIdLength = 64;
// A new call id: 16 random bytes, base64url (22 characters).
ZULDAR_TRANSPORT_EXPORT QString NewCallId();
// False with a reason on a malformed body (not a map, wrong member types,
// an id that is not a text of 1 to 64 characters).
ZULDAR_TRANSPORT_EXPORT bool DecodeRequest(const QByteArray& body, TRpcRequest& out, QString& reason);
// An encoded result goes into the body as it is.
ZULDAR_TRANSPORT_EXPORT QByteArray EncodeResponse(const TRpcResponse& response);
// The body in two parts around a result written elsewhere (streamed): the
// map's head with the result's key, and the members after the result.
ZULDAR_TRANSPORT_EXPORT QByteArray EncodeResponseHead();
ZULDAR_TRANSPORT_EXPORT QByteArray EncodeResponseTail(const TRpcResponse& response);
// Throws Exception on a malformed body. With keepResultEncoded the result
// comes back in encodedResult (its structure checked, its values not read).
ZULDAR_TRANSPORT_EXPORT TRpcResponse DecodeResponse(const QByteArray& body, bool keepResultEncoded = false);

// Hands a response's result, taken whole, to a reader (a transport that
// does not stream); sets resultRead. Throws Exception when the reader does
// not find one complete item in it.
ZULDAR_TRANSPORT_EXPORT void ReadResultInto(TRpcResponse& response, IResultReader& reader);

// Keeps the bytes of one encoded item as they arrive, as the server wrote
// them (a packet taken whole, as bytes or as a value).
class ZULDAR_TRANSPORT_EXPORT TEncodedItemReader final : public IResultReader {
public:
    qsizetype Read(const char* data, qsizetype size, bool& done) override;
    QByteArray Take() { return std::move(m_bytes); }
private:
    void ItemEnded();
    QByteArray m_bytes;
    std::vector<qint64> m_open;   // items left in each container begun; -1: up to its break
    bool m_done = false;
};

// Decodes a response body as it arrives: the result's bytes go to the
// reader while the rest comes in, and only the members after it are kept.
// A body that does not begin with the result is kept whole and decoded at
// the end. Throws Exception on a malformed body.
class ZULDAR_TRANSPORT_EXPORT TResponseStreamDecoder {
public:
    explicit TResponseStreamDecoder(IResultReader& reader) : m_reader(reader) {}
    void Feed(const char* data, qsizetype size);
    // The whole body has arrived.
    TRpcResponse Finish();
private:
    enum class TState { Start, Result, Tail, Whole };
    void Advance();
    IResultReader& m_reader;
    TState m_state = TState::Start;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
};

// Implemented by the application server; the HTTP server and the local
// transport hand every decoded call to it. Must be safe to call from
// several threads at once.
class ZULDAR_TRANSPORT_EXPORT IRpcHandler {
public:
    virtual ~IRpcHandler() = default;
    virtual TRpcResponse Handle(const TRpcRequest& request, const TRpcContext& context) = 0;
};

// Hands the call to the handler; a handler that throws answers an "internal"
// error instead of ending the connection or the caller.
ZULDAR_TRANSPORT_EXPORT TRpcResponse HandleRpcSafely(IRpcHandler& handler, const TRpcRequest& request, const TRpcContext& context);

// A peer closing its end must fail the write, not kill the process.
ZULDAR_TRANSPORT_EXPORT void IgnoreSigPipe();
