/*
 * Turns a suite library name into the full path of its file, trying the folders in a fixed order
 * of preference. SuiteLibraryPath() goes through SuiteLibraryFolders(), whose entries around this
 * object's own folder come from OwnFolder() and are left out when that is empty.
 */
#include "SuiteLibrary.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>

namespace {
// Internal linkage: its address always lies in the object this file is linked into.
void Anchor() {}

QString OwnFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Anchor), &info) && info.dli_fname && *info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QString();
}
} // namespace

QStringList SuiteLibraryFolders() {
    QStringList folders;
    const QString env = qEnvironmentVariable("ZULDAR_SUITE_DIR");
    if (!env.isEmpty()) folders << env;
    const QString own = OwnFolder();
    if (!own.isEmpty()) folders << own << own + QStringLiteral("/modules") << own + QStringLiteral("/../modules");
    // applicationDirPath() needs the application object; before it exists the list holds just the
    // folders above.
    if (QCoreApplication::instance()) {
        const QString app = QCoreApplication::applicationDirPath();
        folders << app + QStringLiteral("/../modules") << app + QStringLiteral("/../lib/zuldar/modules");
    }
    for (QString& f : folders) f = QDir::cleanPath(f);
    folders.removeDuplicates();
    return folders;
}

QString SuiteLibraryPath(const QString& name) {
    for (const QString& folder : SuiteLibraryFolders()) {
        // For ZOpError, ZOpError.so is tried before libZOpError.so, and both before the next
        // folder.
        for (const QString& file : {name + QStringLiteral(".so"), QStringLiteral("lib") + name + QStringLiteral(".so")}) {
            const QFileInfo fi(folder + QLatin1Char('/') + file);
            if (fi.isFile()) return fi.absoluteFilePath();
        }
    }
    return QString();
}
