/*
 * Runs TModuleLifetime with a factory of logging objects and checks what it creates, shows, closes
 * and frees, and in which order. The objects write to one shared log, which the order tests clear
 * between the steps they compare. Other tests read the global session values that Enter fills and
 * Leave clears. Since both the log and the session are global, a test first sets or clears what it
 * depends on.
 */
#include "Exceptions.h"
#include "ModuleObjects.h"
#include "SessionContext.h"
#include "TestSupport.h"
#include "BuildSettings.h"
#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

QStringList g_log;

class TLoggedObject : public QObject {
public:
    explicit TLoggedObject(const QString& name) { setObjectName(name); g_log << "crea " + name; }
    // objectName() still works here, because the QObject base is destroyed after this body.
    ~TLoggedObject() override { g_log << "libera " + objectName(); }
};

class TLoggedForm : public QWidget {
public:
    TLoggedForm() { setObjectName("Forma"); g_log << "crea Forma"; }
    ~TLoggedForm() override { g_log << "libera Forma"; }
protected:
    void showEvent(QShowEvent*) override { g_log << "muestra Forma"; }
    // Close and destruction are logged apart, so a form freed without being closed would show in
    // the log.
    void closeEvent(QCloseEvent* e) override { g_log << "cierra Forma"; e->accept(); }
};

// Each call makes a new object that the lifetime then has to free. The master form is a plain
// widget and writes nothing to the log.
TModuleFactory LoggedFactory() {
    TModuleFactory f;
    f.library = [] { return new TLoggedObject("Libreria"); };
    f.dataModule = [] { return new TLoggedObject("Datos"); };
    f.form = [] { return new TLoggedForm; };
    f.dialog = [] { return new TLoggedObject("Dialogo"); };
    f.masterForm = [] { return new QWidget; };
    return f;
}

// The values stand in the order of the entry function's arguments. The condition text holds one
// quoted AND item and one plain word, so both results of the parser are filled.
TEntryArgs Args() {
    return {"HTTP", "token-1", "127.0.0.1:8213", "admin", "par", "12CSSSSSNNNN",
            "\"AND COD_RANG = 5\" X1", "Zuldar;22/12/2024 10:00:00"};
}

} // namespace

TEST(ModuleLifetime, CreatesAndFreesTheObjectsInOrder) {
    TestApp();
    g_log.clear();
    {
        // The inner block destroys the lifetime before the last check, which shows that its
        // destructor frees nothing a second time after Leave.
        TModuleLifetime lifetime(LoggedFactory());
        const WId handle = lifetime.Enter(Args());
        ASSERT_NE(lifetime.MainWindow(), nullptr);
        EXPECT_EQ(handle, lifetime.MainWindow()->winId());
        // The dialog comes after the form is already shown.
        EXPECT_EQ(g_log, QStringList({"crea Libreria", "crea Datos", "crea Forma", "muestra Forma", "crea Dialogo"}));
        // Non-widget objects belong to the application object.
        EXPECT_NE(qApp->findChild<QObject*>("Datos", Qt::FindDirectChildrenOnly), nullptr);

        g_log.clear();
        lifetime.Leave();
        EXPECT_EQ(g_log, QStringList({"libera Dialogo", "cierra Forma", "libera Forma", "libera Datos", "libera Libreria"}));
        EXPECT_EQ(lifetime.MainWindow(), nullptr);
        g_log.clear();
        lifetime.Leave();   // nothing left: nothing happens
        EXPECT_TRUE(g_log.isEmpty());
    }
    EXPECT_TRUE(g_log.isEmpty());
}

TEST(ModuleLifetime, FillsTheSessionContextFromTheArguments) {
    TestApp();
    // Enter has no argument for these two values, so they can become false and empty only through
    // its reset.
    gBoAuditor = true;          // left over from an earlier session
    gStMotor = "PG";
    TModuleLifetime lifetime(LoggedFactory());
    lifetime.Enter(Args());
    EXPECT_EQ(gStProtocolo, "HTTP");
    EXPECT_EQ(gStSesion, "token-1");
    EXPECT_EQ(gStServidor, "127.0.0.1:8213");
    EXPECT_EQ(gStCodUsua, "admin");
    EXPECT_EQ(gStParUsua, "par");
    EXPECT_EQ(gStTipoUsua, "12CSSSSSNNNN");
    // The quotes are gone, and the item was taken out of the list, which keeps just X1.
    EXPECT_EQ(gStCondicion, "AND COD_RANG = 5");
    EXPECT_EQ(gLsCondiciones, QStringList({"X1"}));
    EXPECT_EQ(gStAcercaDe1, "Zuldar");
    EXPECT_EQ(gStAcercaDe2, "22/12/2024 10:00:00");
    EXPECT_EQ(gStGuidPuente, ZULDAR_BRIDGE_SERVER_GUID);
    EXPECT_EQ(gStProgIdPuente, "ZNmRanhoBD.ZNmRanho");
    EXPECT_EQ(gStTokenPuente, ZULDAR_BRIDGE_PUBLIC_TOKEN);
    EXPECT_EQ(gStGuidServidor, ZULDAR_DCOM_SERVER_GUID);
    EXPECT_EQ(gStProgIdServidor, "ZNmRanho.ZNmRanhoDmr");
    EXPECT_FALSE(gBoAuditor);
    EXPECT_EQ(gStMotor, "");

    // A blank condition argument is kept as given and not parsed.
    lifetime.Leave();
    TEntryArgs blank = Args();
    blank.condiciones = "   ";
    lifetime.Enter(blank);
    EXPECT_EQ(gStCondicion, "   ");
    EXPECT_TRUE(gLsCondiciones.isEmpty());
    lifetime.Leave();
}

TEST(ModuleLifetime, AFailedCreationLeavesWhatWasMadeForTheUnload) {
    TestApp();
    g_log.clear();
    TModuleFactory f = LoggedFactory();
    // The return type is written out because a lambda that only throws would be deduced as void.
    f.form = []() -> QWidget* { throw EDatabaseError("Sin conexión"); };
    TModuleLifetime lifetime(f);
    try {
        lifetime.Enter(Args());
        FAIL() << "the error must reach the caller";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Sin conexión");
    }
    // Creation stopped at the form, so no dialog was made. Enter does not undo the two earlier
    // objects; they wait for Leave.
    EXPECT_EQ(g_log, QStringList({"crea Libreria", "crea Datos"}));
    g_log.clear();
    lifetime.Leave();
    // Leave has to cope with a form and a dialog that were never created.
    EXPECT_EQ(g_log, QStringList({"libera Datos", "libera Libreria"}));
}

TEST(ModuleLifetime, ResizeLimitsTheMainWindow) {
    TestApp();
    TModuleLifetime lifetime(LoggedFactory());
    lifetime.SetMaxSize(600, 800);   // before the entry: nothing to limit
    lifetime.Enter(Args());
    QWidget* form = lifetime.MainWindow();
    struct Case { int h, w, maxH, maxW; };
    // 600 - 18 = 582 and 800 - 2 = 798. 18 and 2 give exactly 0, while 10 and 1 would give -8 and
    // -1 and are held at 0, as Qt takes no negative maximum.
    const Case cases[] = {{600, 800, 582, 798}, {18, 2, 0, 0}, {10, 1, 0, 0}};
    for (const Case& c : cases) {
        lifetime.SetMaxSize(c.h, c.w);
        EXPECT_EQ(form->maximumHeight(), c.maxH);
        EXPECT_EQ(form->maximumWidth(), c.maxW);
    }
    // 400 - 18 = 382. The width stays at the 0 of the last case, since this call changes the
    // height alone.
    lifetime.SetMaxHeight(400);
    EXPECT_EQ(form->maximumHeight(), 382);
    EXPECT_EQ(form->maximumWidth(), 0);
    lifetime.Leave();
}

TEST(ModuleLifetime, MasterFormKeepsTheOwnerUntilTheUnload) {
    TestApp();
    TModuleLifetime lifetime(LoggedFactory());
    // 42 is just a number to recognise, not a real window.
    lifetime.CreateMasterForm(42);
    QPointer<QWidget> first = lifetime.MasterForm();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(gHdlAplicacion, 42u);
    // Enter resets the session, but an owner set before it must survive.
    lifetime.Enter(Args());
    EXPECT_EQ(gHdlAplicacion, 42u);
    lifetime.CreateMasterForm(43);
    EXPECT_EQ(first, nullptr);       // the earlier one is freed
    EXPECT_NE(lifetime.MasterForm(), nullptr);
    lifetime.Leave();
    EXPECT_EQ(lifetime.MasterForm(), nullptr);
    // Leave clears the owner, which the session reset alone leaves in place.
    EXPECT_EQ(gHdlAplicacion, 0u);
}

TEST(ModuleLifetime, SecondEntryIsRefusedAndTheUnloadClearsTheSession) {
    TestApp();
    g_log.clear();
    TModuleLifetime lifetime(LoggedFactory());
    lifetime.Enter(Args());
    QPointer<QWidget> form = lifetime.MainWindow();
    g_log.clear();
    TEntryArgs other = Args();
    other.codUsua = "otro";
    try {
        // The refusal must come before the session reset and before the factory runs: the log
        // stays empty, and the form and the user code are still those of the first entry.
        lifetime.Enter(other);
        ADD_FAILURE() << "a second entry must be refused";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "El módulo ya está cargado: descárguelo antes de cargarlo de nuevo.");
    }
    EXPECT_TRUE(g_log.isEmpty());
    EXPECT_EQ(lifetime.MainWindow(), form);
    EXPECT_EQ(gStCodUsua, "admin");

    // Values that no entry argument supplies must be emptied by the unload as well.
    gStMotor = "PG";   // as the login leaves it
    gStPermBorrar = "S";
    lifetime.Leave();
    for (const QString* s : {&gStProtocolo, &gStSesion, &gStServidor, &gStCodUsua, &gStParUsua, &gStTipoUsua,
                             &gStCondicion, &gStAcercaDe1, &gStMotor, &gStPermBorrar})
        EXPECT_TRUE(s->isEmpty()) << s->toStdString();
    EXPECT_TRUE(gLsCondiciones.isEmpty());
    // After the unload the module loads again.
    lifetime.Enter(other);
    // The refused arguments are now accepted, so the refusal left no lasting mark.
    EXPECT_EQ(gStCodUsua, "otro");
    lifetime.Leave();
}
