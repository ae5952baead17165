#include "TestSupport.h"
#include "Dialogs.h"
#include "FrmLogin.h"
#include "FrmMenu.h"
#include "HostSettings.h"
#include "BuildSettings.h"
#include "ModuleHost.h"
#include "Transport.h"
#include "ZOpParams.h"
#include <QAction>
#include <QApplication>
#include <QCborMap>
#include <QFileInfo>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// The library name goes in unchecked, which lets the list carry names that the menu has to refuse.
QCborMap Program(const char* code, const char* name, const char* library) {
    QCborMap m;
    m[QStringLiteral("programa")] = QString::fromUtf8(code);
    m[QStringLiteral("nombre")] = QString::fromUtf8(name);
    m[QStringLiteral("biblioteca")] = QString::fromUtf8(library);
    m[QStringLiteral("tipoUsua")] = QStringLiteral("1CSSSSSSSSS");
    return m;
}

// The server side of the menu's calls.
class TFakeServer : public IRpcHandler {
public:
    // The log-in is answered before the token check, since the caller has no token yet; every
    // other call must bring "tok-admin". The request's arguments are copied into the answer first,
    // so a handler only has to overwrite the ones it changes.
    TRpcResponse Handle(const TRpcRequest& r, const TRpcContext&) override {
        // Held for the whole answer, loginAnswer included. The mutex is not recursive, so a
        // loginAnswer that called this server again would deadlock.
        std::lock_guard<std::mutex> guard(lock);
        calls << r.call;
        TRpcResponse out;
        out.args = r.args;
        if (r.call == "IniciarSesion") {
            if (r.args.size() == 2 && r.args[0].toString() == "admin" && r.args[1].toString() == "clave") {
                out.result = QStringLiteral("tok-admin");
                return out;
            }
            return TRpcResponse::Fail("session", "Usuario o contraseña incorrectos.");
        }
        if (r.session != "tok-admin") return TRpcResponse::Fail("session", "Sesión no válida.");
        if (r.call == "ProgramasUsuario") {
            // One program that opens and two that fail in different ways: a library name with
            // folders in it, and a plain name with no such file in the folder.
            out.result = QCborArray{Program("ZNmRanho", "Escala de tarifas de alojamiento", "REvUveri.odzl"),
                                    Program("ZMalo", "Programa malo", "../modules/REvUveri.odzl"),
                                    Program("ZFalta", "Programa ausente", "NoExiste.odzl")};
            return out;
        }
        if (r.call == "CerrarSesion") return out;
        // With loginAnswer unset, these calls and ProgramLogin drop through to "unknown-call", so
        // a module's start then meets a server error.
        if (loginAnswer && (r.call == "Set_Appserver" || r.call == "ActualizarSalidas")) return out;
        if (loginAnswer && r.call == "ProgramLogin") {
            loginAnswer(out);
            return out;
        }
        return TRpcResponse::Fail("unknown-call", "Llamada desconocida.");
    }
    // Answers the screen's program log-in when set.
    std::function<void(TRpcResponse&)> loginAnswer;
    QStringList calls;
    std::mutex lock;
};

// The static initialiser runs once, so the registration happens on the first call only. The
// registered function ignores its argument and returns the same object for any address, which is
// how the tests can inspect the calls that the session made.
std::shared_ptr<TFakeServer> Server() {
    static std::shared_ptr<TFakeServer> server = [] {
        auto s = std::make_shared<TFakeServer>();
        RegisterLocalServer([s](const QString&) { return s; });
        return s;
    }();
    return server;
}

// MODULE_FILE is the path of a module file; absolutePath() drops the file name and leaves its
// folder.
QString ModulesFolder() { return QFileInfo(QStringLiteral(MODULE_FILE)).absolutePath(); }

// Logs the session in through the window, as the user does.
void LogIn(TMenuSession& session) {
    TFrmLogin login(session);
    login.SetValues("LOCAL", "demo.sqlite", "admin");
    Child<QLineEdit>(login, "edtClave")->setText("clave");
    // A failed ASSERT returns from this helper only, not from the test that called it. The macro
    // also requires the helper to return void.
    ASSERT_TRUE(login.TryLogIn());
}

} // namespace

// The module's about box shows these two texts as "Versión" and "Fecha".
TEST(HostMenu, AboutTextsAreTheVersionAndTheSourcesDate) {
    const QByteArray tz = qgetenv("TZ");
    qputenv("TZ", "UTC");
    tzset();
    const QStringList about = AboutTexts().split(QLatin1Char(';'));
    ASSERT_EQ(about.size(), 2);
    EXPECT_EQ(about[0], QStringLiteral("Zuldar " ZULDAR_VERSION));
    const QString stamp = QStringLiteral(ZULDAR_BUILD_STAMP);
    EXPECT_EQ(about[1], QStringLiteral(ZULDAR_BUILD_DATE " ") + stamp.mid(11, 8));
    if (tz.isNull()) qunsetenv("TZ");
    else qputenv("TZ", tz);
    tzset();
}

TEST(HostLogIn, ChecksTheFieldsAndAsksTheServer) {
    TestApp();
    Server();
    // reachesServer separates the two kinds of refusal: an empty or blank field must be caught in
    // the window, while a wrong user or password is known only after asking the server.
    struct Case { QString protocol, server, user, password; bool ok; QString error; bool reachesServer; };
    const Case cases[] = {
        {"LOCAL", "demo.sqlite", "admin", "clave", true, "", true},
        {"LOCAL", "  ", "admin", "clave", false, "Digite el archivo de la base de datos local.", false},
        {"HTTP", "", "admin", "clave", false, "Digite la dirección del servidor.", false},
        {"LOCAL", "demo.sqlite", " ", "clave", false, "Digite el usuario.", false},
        {"LOCAL", "demo.sqlite", "admin", "", false, "Digite la contraseña.", false},
        {"LOCAL", "demo.sqlite", "admin", "mala", false, "Usuario o contraseña incorrectos.", true},
        {"local", "demo.sqlite", "otro", "clave", false, "Usuario o contraseña incorrectos.", true},
    };
    for (const Case& c : cases) {
        TScopedScriptedDialogs dialogs;
        TMenuSession session;
        TFrmLogin login(session);
        // The server is shared, so an IniciarSesion left by the case before would make the
        // reachesServer check pass or fail wrongly.
        Server()->calls.clear();
        Child<QComboBox>(login, "cmbProtocolo")->setCurrentText(c.protocol);
        Child<QLineEdit>(login, "edtServidor")->setText(c.server);
        Child<QLineEdit>(login, "edtUsuario")->setText(c.user);
        Child<QLineEdit>(login, "edtClave")->setText(c.password);
        Child<QPushButton>(login, "btnIngresar")->click();
        EXPECT_EQ(login.result() == QDialog::Accepted, c.ok) << c.error.toStdString();
        EXPECT_EQ(session.LoggedIn(), c.ok);
        EXPECT_EQ(Server()->calls.contains("IniciarSesion"), c.reachesServer) << c.error.toStdString();
        // Holds for both outcomes: the password box is emptied after a refusal as well as after a
        // log-in.
        EXPECT_TRUE(Child<QLineEdit>(login, "edtClave")->text().isEmpty());   // never kept
        if (c.ok) {
            EXPECT_EQ(session.Token(), "tok-admin");
            EXPECT_EQ(session.Protocol(), "LOCAL");
            EXPECT_TRUE(dialogs.calls.isEmpty());
        } else {
            // ASSERT and not EXPECT, because calls[0] below would be out of range on an empty
            // list.
            ASSERT_EQ(dialogs.calls.size(), 1);
            EXPECT_EQ(dialogs.calls[0].kind, TDialogKind::Error);
            EXPECT_EQ(dialogs.LastText(), c.error);
        }
    }
}

TEST(HostLogIn, LocalProtocolOffersTheFilePicker) {
    TestApp();
    TScopedScriptedDialogs dialogs;
    TMenuSession session;
    TFrmLogin login(session);
    auto* protocol = Child<QComboBox>(login, "cmbProtocolo");
    auto* file = Child<QPushButton>(login, "btnArchivo");
    protocol->setCurrentText("HTTP");
    EXPECT_FALSE(file->isEnabled());
    protocol->setCurrentText("LOCAL");
    ASSERT_TRUE(file->isEnabled());
    // The answer is queued before the click because click() runs the button's handler before it
    // returns.
    dialogs.Push(QStringLiteral("/datos/zuldar.sqlite"));
    file->click();
    EXPECT_EQ(Child<QLineEdit>(login, "edtServidor")->text(), "/datos/zuldar.sqlite");
}

TEST(HostMenu, ListsTheUserProgramsAndRefusesUnknownOnes) {
    TestApp();
    Server();
    TScopedScriptedDialogs dialogs;
    TMenuSession session;
    LogIn(session);
    TFrmMenu menu(session, ModulesFolder());
    ASSERT_TRUE(menu.RefreshPrograms());
    auto* list = Child<QListWidget>(menu, "lstProgramas");
    // Stops the test here when the list is short, since item(0) below would be null on an empty
    // one.
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), "Escala de tarifas de alojamiento");
    // The row shows the name but carries the code in Qt::UserRole; the code is what OpenProgram
    // takes.
    EXPECT_EQ(list->item(0)->data(Qt::UserRole).toString(), "ZNmRanho");

    struct Case { QString code; QString error; };
    // One case for each step that can refuse: the code is not in the user's list, the library name
    // is not a plain file name, the file is not in the folder. In none of them may a module be
    // left loaded.
    const Case cases[] = {
        {"ZOtro", "El programa ZOtro no está entre los programas del usuario."},
        {"ZMalo", "El nombre de la biblioteca del programa ZMalo no es válido: \"../modules/REvUveri.odzl\"."},
        {"ZFalta", "No se encontró la biblioteca NoExiste.odzl en la carpeta de módulos " + ModulesFolder() + "."},
    };
    for (const Case& c : cases) {
        // Cleared so that LastText can only be the message of this case.
        dialogs.Clear();
        EXPECT_FALSE(menu.OpenProgram(c.code));
        EXPECT_EQ(dialogs.LastText(), c.error);
        EXPECT_FALSE(menu.Host().Loaded());
    }

    // An expired session shows why the list is empty.
    session.LogOut();
    dialogs.Clear();
    EXPECT_FALSE(menu.RefreshPrograms());
    // The three rows from the first refresh must be gone: a failed refresh may not leave old
    // programs on show.
    EXPECT_EQ(list->count(), 0);
    // Only the fixed start is compared, because the reason follows it.
    EXPECT_TRUE(dialogs.LastText().startsWith("No fue posible leer los programas del usuario: "));
}

TEST(HostMenu, EmbedsResizesAndUnloadsTheModule) {
    TestApp();
    Server();
    TScopedScriptedDialogs dialogs;
    // The test reads the start record through its own handle on ZOpParams. That works only while
    // this handle and the menu's refer to one loaded copy of the library, as the record lives
    // inside it.
    QLibrary params(QStringLiteral(ZOPPARAMS_FILE));
    ASSERT_TRUE(params.load());
    auto readStart = reinterpret_cast<TZOpLeerInicio>(params.resolve("ZOpLeerInicio"));
    ASSERT_NE(readStart, nullptr);

    TMenuSession session;
    LogIn(session);
    TFrmMenu menu(session, ModulesFolder());
    menu.show();
    ASSERT_TRUE(menu.RefreshPrograms());
    // The code is in lower case while the list holds "ZNmRanho", so opening it requires a look-up
    // that ignores case.
    ASSERT_TRUE(menu.OpenProgram("znmranho")) << dialogs.LastText().toStdString();

    TModuleHost& host = menu.Host();
    ASSERT_TRUE(host.Loaded());
    // QPointer turns null when the widget is destroyed; the checks further down use that to see
    // whether the window was kept or deleted.
    QPointer<QWidget> form = host.ModuleWindow();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->objectName(), "FrmNmRanho");
    EXPECT_EQ(form->parentWidget(), host.Frame());
    EXPECT_FALSE(form->isWindow());
    EXPECT_TRUE(form->isVisible());
    // The session reached the screen: its status bar shows the user.
    auto* label = form->findChild<QLabel*>("pnlUsuario");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->text().startsWith("admin:")) << label->text().toStdString();

    // The menu handed the start over before the entry call.
    const char16_t* token = nullptr;
    const char16_t* user = nullptr;
    // A result of 1 means that a start is on record for the program; after the menu closes, the
    // same call must give 0.
    ASSERT_EQ(readStart(u"ZNmRanho", &token, &user), 1);
    EXPECT_EQ(QString::fromUtf16(token), "tok-admin");
    EXPECT_EQ(QString::fromUtf16(user), "admin");

    host.Frame()->resize(800, 600);
    // The form's limits follow the frame less 18 in height and 2 in width: 600 gives 582 and 800
    // gives 798, then 300 gives 282 and 500 gives 498.
    EXPECT_EQ(form->maximumHeight(), 582);
    EXPECT_EQ(form->maximumWidth(), 798);
    host.Frame()->resize(500, 300);
    EXPECT_EQ(form->maximumHeight(), 282);
    EXPECT_EQ(form->maximumWidth(), 498);

    // A bad program keeps the open one; opening it again replaces the window.
    EXPECT_FALSE(menu.OpenProgram("ZMalo"));
    // The bad name has to be refused before the open module is unloaded, otherwise this pointer
    // would already be null.
    EXPECT_NE(form, nullptr);
    ASSERT_TRUE(menu.OpenProgram("ZNmRanho"));
    // No events are processed between the call and this check, so the old window must be deleted
    // by the time OpenProgram returns.
    EXPECT_EQ(form, nullptr);
    form = host.ModuleWindow();
    ASSERT_NE(form, nullptr);

    menu.close();
    // Closing the menu must likewise destroy the window, unload the library and withdraw the start
    // before close() returns.
    EXPECT_EQ(form, nullptr);
    EXPECT_FALSE(host.Loaded());
    EXPECT_EQ(readStart(u"ZNmRanho", &token, &user), 0);
    // The menu's own error is the bad program; the screen's show sequence
    // reports that this fake server knows no program log-in.
    int menuErrors = 0;
    // The module adds errors of its own, so the total number of dialogs says nothing; only those
    // that name ZMalo are counted.
    for (const auto& call : dialogs.calls)
        if (call.kind == TDialogKind::Error && call.text.contains("ZMalo")) ++menuErrors;
    EXPECT_EQ(menuErrors, 1) << dialogs.Texts().join(" | ").toStdString();
}

// A screen that stops itself while starting (session not confirmed, user
// blocked): the menu unloads it, its message shows once, the list is back.
TEST(HostMenu, ModuleThatStopsItselfIsUnloadedAndTheListIsBack) {
    TestApp();
    QLibrary params(QStringLiteral(ZOPPARAMS_FILE));
    ASSERT_TRUE(params.load());
    auto readStart = reinterpret_cast<TZOpLeerInicio>(params.resolve("ZOpLeerInicio"));
    // The message is the whole expected text of the dialog, with its title as the first line.
    struct Case { const char* name; std::function<void(TRpcResponse&)> answer; const char* message; };
    const Case cases[] = {
        {"not confirmed", [](TRpcResponse& r) { r.result = 2; r.args[1] = QCborArray(); },
         "Zuldar\nEl programa debe iniciarse desde el menú de Zuldar."},
        {"blocked", [](TRpcResponse& r) {
             // Filled with sixteen undefined values first, so that positions 0, 3 and 4 can be set
             // and the others stay undefined. This refusal arrives with result 0, unlike the first
             // case, which sends result 2 and an empty array.
             QCborArray a;
             for (int i = 0; i < 16; ++i) a << QCborValue();
             a[0] = QStringLiteral("SQLITE");
             a[3] = QStringLiteral("Cuenta suspendida.");
             a[4] = true;
             r.result = 0;
             r.args[1] = a;
         }, "Zuldar\nCuenta suspendida."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the program is opened, since the module asks for its log-in while it starts.
        Server()->loginAnswer = c.answer;
        TScopedScriptedDialogs dialogs;
        TMenuSession session;
        LogIn(session);
        TFrmMenu menu(session, ModulesFolder());
        menu.show();
        ASSERT_TRUE(menu.RefreshPrograms());
        // Gives the display name a known value, so the check at the end can tell whether the
        // module's title was taken back.
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Zuldar"));
        // The result is left unchecked: what counts is the state after the module has stopped and
        // the pending events have run.
        menu.OpenProgram("ZNmRanho");
        // Two passes, so that work queued while the first one runs is also done before the checks.
        QApplication::processEvents();
        QApplication::processEvents();
        TModuleHost& host = menu.Host();
        EXPECT_FALSE(host.Loaded());
        EXPECT_EQ(host.ModuleWindow(), nullptr);
        EXPECT_EQ(menu.windowTitle(), "Zuldar - Menú");
        EXPECT_FALSE(menu.findChild<QAction*>("MnuCerrar")->isEnabled());
        EXPECT_EQ(Child<QListWidget>(menu, "lstProgramas")->count(), 3);
        EXPECT_EQ(readStart(u"ZNmRanho", nullptr, nullptr), 0);
        // Comparing the full list also proves that the message appeared once and that nothing else
        // was shown.
        EXPECT_EQ(dialogs.Texts(), QStringList{QString::fromUtf8(c.message)});
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Zuldar");   // the screen's title went with it
        // The list still opens programs.
        Server()->loginAnswer = nullptr;
        dialogs.Clear();
        ASSERT_TRUE(menu.OpenProgram("ZNmRanho"));
        QApplication::processEvents();
        // With loginAnswer null the program log-in meets "unknown-call"; unlike the two refusals
        // above, that error leaves the module loaded.
        EXPECT_TRUE(host.Loaded());
        menu.close();
    }
}

// The open program is asked before the menu closes it, replaces it or
// ends: a screen with unsaved changes the user keeps stays open.
TEST(HostMenu, AProgramThatRefusesToCloseStaysOpen) {
    TestApp();
    Server();
    TScopedScriptedDialogs dialogs;
    TMenuSession session;
    LogIn(session);
    TFrmMenu menu(session, ModulesFolder());
    menu.show();
    ASSERT_TRUE(menu.RefreshPrograms());
    ASSERT_TRUE(menu.OpenProgram("ZNmRanho")) << dialogs.LastText().toStdString();
    TModuleHost& host = menu.Host();
    QPointer<QWidget> form = host.ModuleWindow();
    ASSERT_NE(form, nullptr);

    // Stands for the screen's "keep my changes" answer.
    struct TRehusar : QObject {
        int preguntas = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() != QEvent::Close) return false;
            ++preguntas;
            e->ignore();
            return true;
        }
    } rehusar;
    form->installEventFilter(&rehusar);

    menu.findChild<QAction*>("MnuCerrar")->trigger();
    EXPECT_TRUE(menu.close() == false);
    EXPECT_TRUE(menu.isVisible());
    EXPECT_FALSE(menu.OpenProgram("ZNmRanho"));
    QApplication::processEvents();
    EXPECT_EQ(rehusar.preguntas, 3);
    EXPECT_TRUE(host.Loaded());
    EXPECT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());

    form->removeEventFilter(&rehusar);
    EXPECT_TRUE(menu.close());
    EXPECT_EQ(form, nullptr);
    EXPECT_FALSE(host.Loaded());
}
