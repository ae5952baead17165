/*
 * Finds a shared library by name in the suite's folders and loads it through QLibrary. Cargar()
 * asks RutaLibreriaSuite(), which walks the list from CarpetasLibreriasSuite() and takes the first
 * file that exists. The list is built anew for each search, so a changed environment variable
 * counts at once.
 */
#include "LibreriaSuite.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>

namespace {
// Internal linkage: its address always lies in the object this file is linked into.
void Anchor() {}

// dladdr names the file that holds Anchor, so the search starts from this object even when another
// program has loaded it.
QString OwnFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Anchor), &info) && info.dli_fname && *info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QString();
}
} // namespace

QStringList CarpetasLibreriasSuite() {
    QStringList folders;
    const QString env = qEnvironmentVariable("ZULDAR_SUITE_DIR");
    if (!env.isEmpty()) folders << env;
    const QString own = OwnFolder();
    if (!own.isEmpty()) folders << own << own + QStringLiteral("/modules") << own + QStringLiteral("/../modules");
    if (QCoreApplication::instance()) {
        const QString app = QCoreApplication::applicationDirPath();
        folders << app + QStringLiteral("/../modules") << app + QStringLiteral("/../lib/zuldar/modules");
    }
    for (QString& f : folders) f = QDir::cleanPath(f);
    // Cleaned first, as duplicates are compared as text: beside /z/modules, the entry
    // /z/modules/../modules becomes /z/modules and drops out, the earlier one staying.
    folders.removeDuplicates();
    return folders;
}

QString RutaLibreriaSuite(const QString& name) {
    for (const QString& folder : CarpetasLibreriasSuite()) {
        for (const QString& file : {name + QStringLiteral(".so"), QStringLiteral("lib") + name + QStringLiteral(".so")}) {
            const QFileInfo fi(folder + QLatin1Char('/') + file);
            if (fi.isFile()) return fi.absoluteFilePath();
        }
    }
    return QString();
}

bool TLibreriaSuite::Cargar(const QString& nameOrFile) {
    // One object holds one library: once loaded, a call with another name also returns true and
    // keeps the first.
    if (m_lib.isLoaded()) return true;
    m_error.clear();
    const QString file = nameOrFile.contains(QLatin1Char('/')) ? nameOrFile : RutaLibreriaSuite(nameOrFile);
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        m_error = QStringLiteral("No se encontró la biblioteca %1.").arg(nameOrFile);
        return false;
    }
    m_lib.setFileName(QFileInfo(file).absoluteFilePath());
    m_lib.setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (m_lib.load()) return true;
    m_error = m_lib.errorString();
    return false;
}

void TLibreriaSuite::Descargar() {
    if (m_lib.isLoaded()) m_lib.unload();
}
