#include "Rpc.h"
#include "Exceptions.h"
#include <QCborStreamReader>

namespace {

const QString kCall = QStringLiteral("call");
const QString kSession = QStringLiteral("session");
const QString kArgs = QStringLiteral("args");
const QString kResult = QStringLiteral("result");
const QString kError = QStringLiteral("error");
const QString kCode = QStringLiteral("code");
const QString kMessage = QStringLiteral("message");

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
    return QCborValue(m).toCbor();
}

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
    out.call = call.toString();
    out.session = session.toString();
    out.args = args.toArray();
    return true;
}

QByteArray EncodeResponse(const TRpcResponse& response)
{
    QCborMap m;
    m.insert(kResult, response.result.isUndefined() ? QCborValue(QCborValue::Null) : response.result);
    m.insert(kArgs, response.args);
    if (response.error) {
        QCborMap e;
        e.insert(kCode, response.error->code);
        e.insert(kMessage, response.error->message);
        m.insert(kError, e);
    } else {
        m.insert(kError, QCborValue(QCborValue::Null));
    }
    return QCborValue(m).toCbor();
}

TRpcResponse DecodeResponse(const QByteArray& body)
{
    const auto fail = [](const QString& why) {
        return Exception(QStringLiteral("Respuesta no válida del servidor de aplicaciones: %1").arg(why));
    };
    QCborValue root;
    QString reason;
    if (!ParseOne(body, root, reason))
        throw fail(reason);
    const QCborMap m = root.toMap();
    TRpcResponse r;
    const QCborValue result = m.value(kResult);
    r.result = result.isUndefined() ? QCborValue(QCborValue::Null) : result;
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
        if (!code.isString() || (!Absent(message) && !message.isString()))
            throw fail(QStringLiteral("el error no tiene código o mensaje de texto"));
        r.error = TRpcError{code.toString(), message.toString()};
    }
    return r;
}
