#pragma once
// Settings of the menu: the modules folder and the last log-in (never the
// password), in $ZULDAR_HOME/Version/menu.ini, section "MENU".
#include <QString>
#include <QStringList>

struct THostSettings {
    QString modulesFolder;   // key "Modulos"; empty = the default folders
    QString protocol;        // "Protocolo"
    QString server;          // "Servidor"
    QString user;            // "Usuario"

    static QString FileName();
    static THostSettings Load();
    void SaveLogIn() const;   // protocol, server and user
};

// The folder modules are loaded from: `option` (--modules) when given, else
// the setting, else the first existing of "modules" beside the program's
// folder (the build tree), the installed modules folder, and the program's
// own folder.
QString ModulesFolder(const QString& option, const THostSettings& settings);

// "Zuldar;" and the date and time of the build in the session format.
QString AboutTexts();
