#include "HostSettings.h"
#include "BuildSettings.h"
#include "Format.h"
#include "IniFile.h"
#include "Paths.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {
const QString kSection = QStringLiteral("MENU");
} // namespace

QString THostSettings::FileName() { return ClientPath(QStringLiteral("c:\\Zuldar\\Version\\menu.ini")); }

THostSettings THostSettings::Load() {
    TIniFile ini(FileName());
    THostSettings s;
    // A missing key gives an empty string, which ModulesFolder takes as "not set".
    s.modulesFolder = ini.ReadString(kSection, QStringLiteral("Modulos"), QString()).trimmed();
    s.protocol = ini.ReadString(kSection, QStringLiteral("Protocolo"), QString()).trimmed();
    s.server = ini.ReadString(kSection, QStringLiteral("Servidor"), QString()).trimmed();
    s.user = ini.ReadString(kSection, QStringLiteral("Usuario"), QString()).trimmed();
    return s;
}

void THostSettings::SaveLogIn() const {
    TIniFile ini(FileName());
    // The modules folder is not written back, even if the struct holds a changed one.
    ini.WriteString(kSection, QStringLiteral("Protocolo"), protocol);
    ini.WriteString(kSection, QStringLiteral("Servidor"), server);
    ini.WriteString(kSection, QStringLiteral("Usuario"), user);
}

QString ModulesFolder(const QString& option, const THostSettings& settings) {
    // A relative option counts from the working directory: "../mods" run in /opt/app gives
    // /opt/mods. Neither the option nor the setting is checked for existence; a wrong folder shows
    // up when TModuleHost::Load finds no library there.
    if (!option.trimmed().isEmpty()) return QDir::cleanPath(QDir::current().absoluteFilePath(option.trimmed()));
    if (!settings.modulesFolder.isEmpty()) return QDir::cleanPath(settings.modulesFolder);
    const QString app = QCoreApplication::applicationDirPath();
    // The macro is pasted to "/" at compile time, so it must be a string literal, and it is taken
    // relative to the program's folder.
    for (const QString& candidate : {app + QStringLiteral("/../modules"), app + QStringLiteral("/" ZULDAR_INSTALLED_MODULES)}) {
        if (QFileInfo(candidate).isDir()) return QDir::cleanPath(candidate);
    }
    return app;
}

// The about box's "Versión" and "Fecha": the project's version and its
// sources' date, in local time.
QString AboutTexts() {
    QDateTime built = QDateTime::fromString(QStringLiteral(ZULDAR_BUILD_STAMP), Qt::ISODate);
    if (!built.isValid()) built = QDateTime::currentDateTimeUtc();
    return QStringLiteral("Zuldar " ZULDAR_VERSION ";") + DateTimeToStr(TDateTime::FromQDateTime(built.toLocalTime()));
}
