#pragma once
// The wire protocol, shared by the server and every client.
//
// Request  (POST /rpc, body one CBOR map):  {"call": text, "session": text, "args": array}
// Response (HTTP 200 for any well-formed call): {"result": value, "args": array,
//           "error": null | {"code": text, "message": text}}
// "args" repeats every argument after the call, by-reference ones filled.
// Date-times travel as CBOR tag 0 text (QCborValue(QDateTime)).
#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

struct TRpcError {
    QString code;      // "session", "rights", "args", "unknown-call", "database", "conflict", "internal", ...
    QString message;   // Spanish text for the user
};

struct TRpcRequest {
    QString call;
    QString session;   // empty for the log-in
    QCborArray args;
    // Not on the wire: whoever made the request takes the result still
    // encoded (TRpcResponse::encodedResult) when the handler has it so. The
    // HTTP server sends those bytes as they are; a client that reads a large
    // packet straight from its bytes skips the value tree.
    bool acceptEncodedResult = false;
};

struct TRpcResponse {
    QCborValue result;
    // When not empty, the result as one encoded CBOR item, standing in for
    // `result` (only for a request that accepts it).
    QByteArray encodedResult;
    QCborArray args;
    std::optional<TRpcError> error;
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
struct TRpcContext {
    QString peerAddress;   // "127.0.0.1", "local" for the in-process transport
    int peerPort = 0;      // the caller's TCP port (0 in-process)
    bool secure = false;   // TLS
    // True once the caller is gone (its connection closed while the call
    // runs), so a long statement can stop; empty when nobody can tell.
    std::function<bool()> callerGone = nullptr;
};

QByteArray EncodeRequest(const TRpcRequest& request);
// False with a reason on a malformed body (not a map, wrong member types).
bool DecodeRequest(const QByteArray& body, TRpcRequest& out, QString& reason);
// An encoded result goes into the body as it is.
QByteArray EncodeResponse(const TRpcResponse& response);
// Throws Exception on a malformed body. With keepResultEncoded the result
// comes back in encodedResult (its structure checked, its values not read).
TRpcResponse DecodeResponse(const QByteArray& body, bool keepResultEncoded = false);

// Implemented by the application server; the HTTP server and the local
// transport hand every decoded call to it. Must be safe to call from
// several threads at once.
class IRpcHandler {
public:
    virtual ~IRpcHandler() = default;
    virtual TRpcResponse Handle(const TRpcRequest& request, const TRpcContext& context) = 0;
};
