// The registry of the modules' server parts.
#include "ServerModule.h"
#include "Exceptions.h"
#include <QSet>
#include <atomic>
#include <mutex>

// Calls the registration function of each module linked into the program
// (a file CMake writes from the zuldar_server_module lines).
void RegisterLinkedServerModules();

namespace {
struct TRegistry {
    std::mutex mutex;
    std::vector<TServerModule> modules;
    // Set by the first ServerModules call and not cleared in this code, so registration stays
    // closed from then on.
    std::atomic<bool> read{false};
};
// Built on first use, so a module may register before main without depending on the order of
// static objects.
TRegistry& Registry() {
    static TRegistry r;
    return r;
}
}  // namespace

// All checks come before the push_back, so a refused module leaves the list unchanged. Provider
// and program names are compared in upper case, table names exactly as written.
void RegisterServerModule(TServerModule module) {
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    QSet<QString> tables, providers, programs;
    for (const TServerModule& m : r.modules) {
        if (m.name == module.name) throw Exception(QStringLiteral("El módulo «%1» ya está registrado.").arg(module.name));
        for (const TTableDef& t : m.tables) tables << t.name;
        for (const TProvider& p : m.providers) providers << p.name.toUpper();
        for (const TModuleProgram& p : m.programs) programs << p.code.toUpper();
    }
    for (const TTableDef& t : module.tables)
        if (tables.contains(t.name))
            throw Exception(QStringLiteral("La tabla %1 del módulo «%2» ya la trae otro módulo.").arg(t.name, module.name));
    for (const TProvider& p : module.providers)
        if (providers.contains(p.name.toUpper()))
            throw Exception(QStringLiteral("El proveedor %1 del módulo «%2» ya lo trae otro módulo.").arg(p.name, module.name));
    for (const TModuleProgram& p : module.programs)
        if (programs.contains(p.code.toUpper()))
            throw Exception(QStringLiteral("El programa %1 del módulo «%2» ya lo trae otro módulo.").arg(p.code, module.name));
    // The catalog, providers and call tables are built once from the list.
    if (r.read)
        throw Exception(QStringLiteral("El módulo «%1» se registró después de que el servidor leyera su catálogo.").arg(module.name));
    r.modules.push_back(std::move(module));
}

const std::vector<TServerModule>& ServerModules() {
    // Runs once, and before read is set below; the other way round the linked modules would be
    // refused. A registration function must not call ServerModules itself, as it would re-enter
    // this initialisation. The mutex is not held here because RegisterServerModule takes it and it
    // is not recursive.
    static const bool linked = [] {
        RegisterLinkedServerModules();
        return true;
    }();
    (void)linked;
    TRegistry& r = Registry();
    r.read = true;
    return r.modules;
}
