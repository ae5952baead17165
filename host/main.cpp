// zuldar-menu: the suite's host menu.
#include "DialogsQt.h"
#include "Exceptions.h"
#include "Version.h"
#include "FrmLogin.h"
#include "FrmMenu.h"
#include "HostSettings.h"
#include "ModuleHost.h"
#include "Transport.h"
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

#include "ZuldarServer.h"

namespace {
// The in-process server holds database connections: it must be released
// while the application object still exists, not at process exit.
struct TLocalServerRelease {
    // Runs on each way out of main, the early returns included, because it sits in a destructor.
    ~TLocalServerRelease() { RegisterLocalServer(nullptr); }
};

// The byte array made by toLocal8Bit lives until the end of the full expression, so its pointer
// stays valid while fprintf reads it.
void Fail(const QString& message) { std::fprintf(stderr, "zuldar-menu: %s\n", message.toLocal8Bit().constData()); }

// Unattended runs: messages go to standard error, questions answer no, so
// nothing waits for a user.
class TConsoleDialogs : public TSilentDialogs {
public:
    void Information(QWidget*, const QString& title, const QString& text) override { Print(title, text, {}); }
    void Warning(QWidget*, const QString& title, const QString& text) override { Print(title, text, {}); }
    void Error(QWidget*, const QString& title, const QString& text, const QString& detail) override { Print(title, text, detail); }
private:
    static void Print(const QString& title, const QString& text, const QString& detail) {
        // A title "Zuldar" with text "X" and detail "Y" prints "zuldar-menu: Zuldar: X" and then
        // "Y" on the next line; an empty detail adds no blank line.
        Fail(title + QStringLiteral(": ") + text + (detail.isEmpty() ? QString() : QStringLiteral("\n") + detail));
    }
};
} // namespace

int main(int argc, char* argv[]) {
    if (PrintVersionIfAsked(argc, argv, "zuldar-menu")) return 0;
    QApplication app(argc, argv);
    TLocalServerRelease releaseLocalServer;
    QApplication::setApplicationName(QStringLiteral("zuldar-menu"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zuldar"));
    InstallQtDialogs();
    RegisterZuldarLocalServer();

    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral("Menú de Zuldar: ingreso, programas del usuario y módulos."));
    // Qt's own help option reads in English: this one says the same in Spanish.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Muestra esta ayuda."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Muestra la versión."));
    args.addOption(help);
    args.addOption(version);
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("Servidor de aplicaciones o archivo de la base de datos local."), QStringLiteral("DIRECCION"));
    const QCommandLineOption protocol(QStringLiteral("protocol"), QStringLiteral("Protocolo: HTTP, HTTPS, DCOM o LOCAL."), QStringLiteral("PALABRA"));
    const QCommandLineOption user(QStringLiteral("user"), QStringLiteral("Usuario."), QStringLiteral("NOMBRE"));
    const QCommandLineOption program(QStringLiteral("program"), QStringLiteral("Programa que se abre al ingresar."), QStringLiteral("CODIGO"));
    const QCommandLineOption modules(QStringLiteral("modules"), QStringLiteral("Carpeta de los módulos."), QStringLiteral("CARPETA"));
    const QCommandLineOption condition(QStringLiteral("condition"), QStringLiteral("Condiciones que recibe el programa."), QStringLiteral("TEXTO"));
    const QCommandLineOption exitAfterOpen(QStringLiteral("exit-after-open"), QStringLiteral("Cierra el programa y sale apenas se abre (para pruebas)."));
    args.addOptions({server, protocol, user, program, modules, condition, exitAfterOpen});
    args.process(app);
    if (args.isSet(help)) args.showHelp(0);
    TConsoleDialogs console;
    if (args.isSet(exitAfterOpen)) SetDialogs(&console);

    THostSettings settings = THostSettings::Load();
    const QString folder = ModulesFolder(args.value(modules), settings);
    const QString wantedProtocol = args.isSet(protocol) ? args.value(protocol) : settings.protocol;
    const QString wantedServer = args.isSet(server) ? args.value(server) : settings.server;
    const QString wantedUser = args.isSet(user) ? args.value(user) : settings.user;
    const bool scripted = args.isSet(program);

    TMenuSession session;
    const QString password = qEnvironmentVariable("ZULDAR_PASSWORD");
    bool loggedIn = false;
    if (scripted && !password.isEmpty() && !wantedServer.isEmpty() && !wantedUser.isEmpty()) {
        try {
            session.LogIn(wantedProtocol.isEmpty() ? QStringLiteral("HTTP") : wantedProtocol, wantedServer, wantedUser, password);
            loggedIn = true;
        } catch (const Exception& e) {
            Fail(e.Message());
            return 1;
        }
    }
    if (!loggedIn) {
        TFrmLogin login(session);
        login.SetValues(wantedProtocol, wantedServer, wantedUser);
        if (login.exec() != QDialog::Accepted) return 0;
    }
    settings.protocol = session.Protocol();
    settings.server = session.Server();
    settings.user = session.User();
    settings.SaveLogIn();

    TFrmMenu menu(session, folder);
    menu.SetCondition(args.value(condition));
    menu.show();
    if (!menu.RefreshPrograms() && scripted) return 1;
    if (scripted) {
        if (!menu.OpenProgram(args.value(program))) return 1;
        if (args.isSet(exitAfterOpen)) {
            menu.close();
            return 0;
        }
    }
    return app.exec();
}
