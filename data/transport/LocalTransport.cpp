/*
 * Runs calls against a server inside the same process, with no network between. A registered
 * factory creates one handler per database file, and the transports for that file share it. The
 * registry's mutex guards the factory and the handler map but is not held while a call runs, so
 * handlers may be entered from several threads at once. RegisterLocalServer has to come before
 * MakeLocalTransport, which throws without a factory.
 */
#include "Transport.h"
#include "Rpc.h"
#include "Exceptions.h"
#include <QDir>
#include <QFileInfo>
#include <map>
#include <mutex>

namespace {

struct LocalRegistry {
    std::mutex mutex;
    TLocalServerFactory factory;
    std::map<QString, std::shared_ptr<IRpcHandler>> handlers;   // one per database file
};

LocalRegistry& Registry()
{
    static LocalRegistry registry;
    return registry;
}

class LocalTransport final : public ITransport {
public:
    LocalTransport(std::shared_ptr<IRpcHandler> handler, QString file)
        : m_handler(std::move(handler)), m_file(std::move(file)) {}

    // Calls carry an id here too, so a write is kept and answered the same
    // way whichever transport brought it.
    TRpcResponse Call(const TRpcRequest& original) override
    {
        TRpcContext context;
        context.peerAddress = QStringLiteral("local");
        context.secure = false;
        if (!original.id.isEmpty())
            return HandleRpcSafely(*m_handler, original, context);
        TRpcRequest request = original;
        request.id = NewCallId();
        return HandleRpcSafely(*m_handler, request, context);
    }

    QString Describe() const override { return QStringLiteral("local:") + m_file; }

private:
    // Shared ownership keeps the handler alive for this transport even after a new factory clears
    // the registry.
    std::shared_ptr<IRpcHandler> m_handler;
    QString m_file;
};

} // namespace

void RegisterLocalServer(TLocalServerFactory factory)
{
    LocalRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.factory = std::move(factory);
    r.handlers.clear();   // handlers of an earlier factory are no longer ours
}

bool LocalServerAvailable()
{
    LocalRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return static_cast<bool>(r.factory);
}

std::unique_ptr<ITransport> MakeLocalTransport(const QString& sqliteFile)
{
    const QString name = sqliteFile.trimmed();
    if (name.isEmpty())
        throw Exception(QStringLiteral("No se indicó el archivo de base de datos del servidor local"));
    // The absolute, cleaned path is the key, so "a.db" and "x/../a.db" reach the same handler.
    const QString key = QDir::cleanPath(QFileInfo(name).absoluteFilePath());
    LocalRegistry& r = Registry();
    // Held while the factory runs, so two threads cannot open one file twice. The factory must not
    // call back into these functions, as the mutex is not recursive.
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.factory)
        throw Exception(QStringLiteral("No está disponible el servidor local para %1: este programa no incluye "
                                       "el servidor de aplicaciones").arg(name));
    // The lookup creates an empty slot, which both failure paths erase so that a later attempt
    // starts afresh.
    std::shared_ptr<IRpcHandler>& handler = r.handlers[key];
    if (!handler) {
        try {
            handler = r.factory(key);
        } catch (...) {
            r.handlers.erase(key);
            throw;
        }
        if (!handler) {
            r.handlers.erase(key);
            throw Exception(QStringLiteral("No se pudo abrir el servidor local sobre %1").arg(name));
        }
    }
    return std::make_unique<LocalTransport>(handler, key);
}
