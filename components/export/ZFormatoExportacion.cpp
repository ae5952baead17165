/*
 * Keeps one process-wide list of export formats, sorted by position, with one entry per code in
 * any case. Registration settles clashes as formats arrive, so lookups can take the first match.
 * The list owns the formats; callers get plain pointers.
 */
#include "ZFormatoExportacion.h"
#include "Exceptions.h"

#include <algorithm>
#include <vector>

namespace {

struct TEntrada {
    int orden;
    std::unique_ptr<IFormatoExportacion> formato;
};

// Filled by the formats' static objects, before main.
std::vector<TEntrada>& Registro() {
    // A function-local static exists from its first use, whichever file registers first.
    static std::vector<TEntrada> r;
    return r;
}

} // namespace

void RegistrarFormatoExportacion(std::unique_ptr<IFormatoExportacion> formato, int orden) {
    if (!formato) return;
    auto& r = Registro();
    // Start-up runs the static objects in link order: the position, not the
    // arrival, decides which of two formats keeps a code.
    for (auto e = r.begin(); e != r.end(); ++e) {
        if (e->formato->Codigo().compare(formato->Codigo(), Qt::CaseInsensitive) != 0) continue;
        // If position 10 holds a code, a newcomer at 10 or 20 is dropped, while one at 5 replaces
        // it.
        if (e->orden <= orden) return;
        r.erase(e);
        break;
    }
    // Lands after entries of equal position, so those keep their order of arrival.
    const auto pos = std::upper_bound(r.begin(), r.end(), orden, [](int o, const TEntrada& e) { return o < e.orden; });
    r.insert(pos, TEntrada{orden, std::move(formato)});
}

QList<const IFormatoExportacion*> FormatosExportacion() {
    QList<const IFormatoExportacion*> l;
    for (const TEntrada& e : Registro()) l << e.formato.get();
    return l;
}

const IFormatoExportacion* FormatoExportacion(const QString& codigo) {
    for (const TEntrada& e : Registro())
        if (e.formato->Codigo().compare(codigo.trimmed(), Qt::CaseInsensitive) == 0) return e.formato.get();
    return nullptr;
}

const IFormatoExportacion& FormatoRequerido(const QString& codigo) {
    const IFormatoExportacion* f = FormatoExportacion(codigo);
    if (!f) throw Exception(QStringLiteral("Formato de exportación desconocido \"%1\".").arg(codigo));
    return *f;
}
