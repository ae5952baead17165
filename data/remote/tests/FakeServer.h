/*
 * Handle stores each request with its context before it picks a reply by call name, so calls
 * answered with a failure can be inspected through Calls and Last as well. Fields set by the test
 * beforehand steer the reply: the packet for record fetches and two texts for a failing apply.
 * Tests reach those fields and the deltas without the mutex, so touch them only while no call is
 * running.
 */
#pragma once
// An application server stand-in: records every call and answers the few
// calls the tests make.
#include "Rpc.h"
#include <QCborArray>
#include <QCborMap>
#include <QStringList>
#include <mutex>
#include <vector>

class FakeServer : public IRpcHandler {
public:
    struct Seen {
        TRpcRequest request;
        TRpcContext context;
    };

    TRpcResponse Handle(const TRpcRequest& request, const TRpcContext& context) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back({request, context});
        TRpcResponse r;
        // Out values travel back inside the argument list, so the reply starts as a copy and a
        // branch overwrites just its own positions.
        r.args = request.args;
        r.result = QCborValue(QCborValue::Null);
        const QString& call = request.call;
        if (call == QLatin1String("DiviPol")) {
            // [codes], out names, out message
            QCborArray names;
            // Names keep the order of the codes: [5, 8] gives "Nombre 5" and "Nombre 8".
            for (const QCborValue& code : request.args.at(0).toArray())
                names.append(QStringLiteral("Nombre %1").arg(code.toInteger()));
            r.args[1] = names;
            r.args[2] = QString();
            r.result = 0;
        } else if (call == QLatin1String("FallaBase")) {
            return TRpcResponse::Fail(QStringLiteral("database"), QStringLiteral("ORA-00942: la tabla no existe"));
        } else if (call == QLatin1String("SinPermiso")) {
            return TRpcResponse::Fail(QStringLiteral("rights"), QStringLiteral("Usuario sin permiso"));
        } else if (call == QLatin1String("AS_GetRecords")) {
            if (encodePackets && request.acceptEncodedResult)
                r.encodedResult = QCborValue(packet).toCbor();
            else
                r.result = packet;
        } else if (call == QLatin1String("AS_ApplyUpdates")) {
            // Stored before any failure is decided, so refused and failed attempts are counted
            // too.
            deltas.push_back(request.args.at(2).toArray());
            if (!failWith.isEmpty())
                return TRpcResponse::Fail(QStringLiteral("database"), failWith);
            QCborMap answer;
            // One error at index 0 is reported, however many changes the delta holds.
            if (!refuseWith.isEmpty()) {
                answer.insert(QStringLiteral("applied"), 0);
                answer.insert(QStringLiteral("errors"),
                              QCborArray{QCborMap{{QStringLiteral("index"), 0}, {QStringLiteral("kind"), QStringLiteral("key")},
                                                  {QStringLiteral("message"), refuseWith}}});
            } else {
                answer.insert(QStringLiteral("applied"), request.args.at(2).toArray().size());
                answer.insert(QStringLiteral("errors"), QCborArray{});
            }
            r.result = answer;
        } else {
            r.result = QStringLiteral("eco:") + call;
        }
        return r;
    }

    QStringList Calls()
    {
        std::lock_guard<std::mutex> lock(mutex);
        QStringList names;
        for (const Seen& s : seen)
            names << s.request.call;
        return names;
    }
    Seen Last()
    {
        // Needs at least one handled call, since back() on an empty vector is undefined.
        std::lock_guard<std::mutex> lock(mutex);
        return seen.back();
    }

    std::mutex mutex;
    std::vector<Seen> seen;
    QCborMap packet;
    bool encodePackets = false;   // answer packets as bytes to whoever takes them
    QString refuseWith;   // every change refused with this reason
    QString failWith;     // the apply call itself fails (no answer per change)
    std::vector<QCborArray> deltas;
};
