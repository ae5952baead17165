#include "Rpc.h"
#include "Exceptions.h"
#include <csignal>
#include <mutex>

void IgnoreSigPipe()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

TRpcResponse HandleRpcSafely(IRpcHandler& handler, const TRpcRequest& request, const TRpcContext& context)
{
    // A failing handler must not take the caller down; it gets the failure
    // as a protocol error.
    try {
        return handler.Handle(request, context);
    } catch (const Exception& e) {
        return TRpcResponse::Fail(QStringLiteral("internal"), e.Message(), request.args);
    } catch (const std::exception&) {
        return TRpcResponse::Fail(QStringLiteral("internal"),
                                  QStringLiteral("Error interno del servidor de aplicaciones"), request.args);
    }
}
