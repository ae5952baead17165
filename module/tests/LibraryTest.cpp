// The built module library, loaded the way a host loads it.
#include "TestSupport.h"
#include "BuildSettings.h"
#include <QApplication>
#include "REvUveri.h"
#include "TestSupport.h"
#include <QApplication>
#include "Dialogs.h"
#include <QDialog>
#include <QLibrary>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// The exports are resolved by name at run time, so the compiler can't check a signature: the type
// given to Get must be the typedef in REvUveri.h that belongs to that name.
class TModuleLibrary : public ::testing::Test {
protected:
    static QLibrary& Lib() {
        // One library object serves all tests and stays loaded between them. The module's globals
        // therefore survive from test to test, and a test that loads the main form must also
        // unload it.
        static QLibrary lib(QStringLiteral(MODULE_FILE));
        return lib;
    }
    void SetUp() override {
        // Qt needs an application object before the first widget, and the module creates its forms
        // in this process.
        TestApp();
        ASSERT_TRUE(Lib().load()) << Lib().errorString().toStdString();
    }
    template <typename F>
    F Get(const char* name) {
        auto f = reinterpret_cast<F>(Lib().resolve(name));
        // EXPECT and not ASSERT, since ASSERT returns without a value and this function has a
        // result. The missing name is reported before the caller uses the null pointer.
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    // fromUtf16 copies the text, so the result stays good when a later call changes the module's
    // message.
    QString LastError() { return QString::fromUtf16(Get<TZOpUltimoError>("ZOpUltimoError")()); }
    // No server answers here: the form's show sequence reports that through
    // the dialogs service instead of blocking on a message box.
    TScopedScriptedDialogs dialogs;
};

// Counted strings made by the module, freed when the test ends.
class TCounted {
public:
    // Takes the module's own pair of functions, so a string is freed by the library that allocated
    // it.
    TCounted(TZOpAllocString alloc, TZOpFreeString free) : m_alloc(alloc), m_free(free) {}
    // Freeing waits for the end of the test, so a string passed to an export stays valid for the
    // whole call and after it.
    ~TCounted() { for (ZOpBStr s : m_made) m_free(s); }
    ZOpBStr operator()(const QString& text) {
        ZOpBStr s = m_alloc(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
        m_made.push_back(s);
        return s;
    }
private:
    TZOpAllocString m_alloc;
    TZOpFreeString m_free;
    std::vector<ZOpBStr> m_made;
};

QObject* AppChild(const char* name) { return qApp->findChild<QObject*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly); }

// topLevelWidgets also lists hidden windows, which is how the dialog and the master form are found
// although they are not shown.
QWidget* TopLevel(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name)) return w;
    return nullptr;
}

} // namespace

TEST_F(TModuleLibrary, CountedStringsRoundTrip) {
    auto alloc = Get<TZOpAllocString>("ZOpAllocString");
    auto free = Get<TZOpFreeString>("ZOpFreeString");
    auto length = Get<TZOpStringLength>("ZOpStringLength");
    // The empty text must still give a real string of length 0; a null result is kept for the
    // negative length tested below.
    for (const QString& text : {QString(), QStringLiteral("DCOM"), QStringLiteral("Año;Configuración ñ €")}) {
        ZOpBStr s = alloc(reinterpret_cast<const char16_t*>(text.utf16()), text.size());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(ZOpStringToQString(s), text);
        EXPECT_EQ(length(s), text.size());
        EXPECT_EQ(s[text.size()], u'\0');
        // The prefix counts bytes, not characters: "DCOM" has 4 units and gives 8. memcpy reads it
        // from the 4 bytes before the data.
        uint32_t bytes = 0;
        std::memcpy(&bytes, reinterpret_cast<const char*>(s) - 4, 4);
        EXPECT_EQ(bytes, uint32_t(text.size() * 2));
        free(s);
    }
    // With three zero units only the prefix can tell the length; a search for the terminator would
    // answer 0.
    ZOpBStr zeros = alloc(nullptr, 3);
    EXPECT_EQ(length(zeros), 3);
    EXPECT_EQ(zeros[0], u'\0');
    free(zeros);
    EXPECT_EQ(alloc(u"x", -1), nullptr);
    EXPECT_EQ(length(nullptr), 0);
    // Freeing null must be accepted, as null stands for the empty string.
    free(nullptr);
}

TEST_F(TModuleLibrary, ServerIdentitiesComeInBothTextKinds) {
    auto free = Get<TZOpFreeString>("ZOpFreeString");
    struct Case { const char* counted; const char* wide; QString want; };
    // The expected values come from the build settings, so the test follows a changed constant.
    const Case cases[] = {{"getServerGuidNet", "getServerGuidNetW", ZULDAR_BRIDGE_SERVER_GUID},
                          {"getServerNameNet", "getServerNameNetW", ZULDAR_BRIDGE_SERVER_PROGID},
                          {"getServerPublicT", "getServerPublicTW", ZULDAR_BRIDGE_PUBLIC_TOKEN}};
    for (const Case& c : cases) {
        ZOpBStr out = nullptr;
        Get<TGetServerText>(c.counted)(&out);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(ZOpStringToQString(out), c.want);
        free(out);
        const char16_t* wide = nullptr;
        Get<TGetServerTextW>(c.wide)(&wide);
        ASSERT_NE(wide, nullptr);
        EXPECT_EQ(QString::fromUtf16(wide), c.want);
        Get<TGetServerText>(c.counted)(nullptr);   // no out argument: nothing written
    }
    EXPECT_TRUE(QString(ZULDAR_BRIDGE_SERVER_GUID).startsWith('{'));
    EXPECT_EQ(QString(ZULDAR_BRIDGE_PUBLIC_TOKEN).size(), 16);
}

TEST_F(TModuleLibrary, LoadsResizesAndUnloadsInOrder) {
    TCounted str(Get<TZOpAllocString>("ZOpAllocString"), Get<TZOpFreeString>("ZOpFreeString"));
    auto load = Get<TZOpLoadDll>("ZOpLoadDll");
    const uintptr_t handle = load(0, str("HTTP"), str("tok"), str("127.0.0.1"), str("admin"), str(""),
                                  str("1DSSSSSSSSS"), str("X1 X2"), str("Zuldar;22/12/2024 10:00:00"));
    ASSERT_NE(handle, 0u) << LastError().toStdString();
    // find knows only widgets of this process, so a result proves that the handle belongs to a
    // live form here.
    QWidget* form = QWidget::find(WId(handle));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->objectName(), "FrmNmRanho");
    EXPECT_TRUE(form->isVisible());

    // Height comes first: 600 - 18 = 582 and 800 - 2 = 798.
    Get<TCambiarTamano>("CambiarTamano")(600, 800);
    EXPECT_EQ(form->maximumHeight(), 582);
    EXPECT_EQ(form->maximumWidth(), 798);
    // 500 - 18 = 482.
    Get<TCambiarAltura>("CambiarAltura")(500);
    EXPECT_EQ(form->maximumHeight(), 482);
    auto resizeW = Get<TCambiarTamanoW>("CambiarTamanoW");
    // Blanks around the number and a plus sign are accepted: 700 - 18 = 682 and 900 - 2 = 898.
    EXPECT_EQ(resizeW(str(" 700 "), str("+900")), 0);
    EXPECT_EQ(form->maximumHeight(), 682);
    EXPECT_EQ(form->maximumWidth(), 898);
    // The first text ends in the letter O, not in a zero. The message must quote the text as it
    // was passed.
    EXPECT_EQ(resizeW(str("70O"), str("900")), -1);
    EXPECT_EQ(LastError(), "'70O' no es un valor entero válido");
    EXPECT_EQ(resizeW(str("700"), str("")), -1);
    EXPECT_EQ(form->maximumHeight(), 682);   // unchanged by a failed call

    // Watch the frees.
    QStringList log;
    // The plain objects are children of the application object, while the dialog is a window, so
    // each kind needs its own lookup.
    QObject* library = AppChild("DtmGnLibre");
    QObject* data = AppChild("DtmNmRanho");
    QWidget* dialog = TopLevel("FrmActTari");
    ASSERT_TRUE(library && data && dialog);
    EXPECT_TRUE(qobject_cast<QDialog*>(dialog));
    EXPECT_FALSE(dialog->isVisible());
    // Returning false lets the close event go on to the form, so watching does not change the
    // unload.
    struct TCloseSpy : QObject {
        QStringList* log;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Close) *log << "cierra forma";
            return false;
        }
    } spy;
    spy.log = &log;
    form->installEventFilter(&spy);
    // These handlers hold a reference to the local log. That works because the four objects are
    // destroyed by the unload below, while the log still exists.
    QObject::connect(dialog, &QObject::destroyed, [&] { log << "dialogo"; });
    QObject::connect(form, &QObject::destroyed, [&] { log << "forma"; });
    QObject::connect(data, &QObject::destroyed, [&] { log << "datos"; });
    QObject::connect(library, &QObject::destroyed, [&] { log << "libreria"; });

    Get<TZOpUnLoadDll>("ZOpUnLoadDll")();
    // The form is closed before it is destroyed, and the data module and the library go after the
    // windows.
    EXPECT_EQ(log, QStringList({"dialogo", "cierra forma", "forma", "datos", "libreria"}));
    EXPECT_EQ(QWidget::find(WId(handle)), nullptr);
    EXPECT_EQ(AppChild("DtmGnLibre"), nullptr);
    // The failed resize left a message; the successful unload must have emptied it.
    EXPECT_EQ(LastError(), "");
}

TEST_F(TModuleLibrary, WideEntryAndMasterForm) {
    auto load = Get<TZOpLoadDllW>("ZOpLoadDllW");
    // A null pointer for the second user text must load like an empty text.
    const uintptr_t handle = load(0, u"LOCAL", u"tok", u"demo.sqlite", u"admin", nullptr, u"1CSSSSSSSSS", u"",
                                  u"Zuldar");
    ASSERT_NE(handle, 0u) << LastError().toStdString();
    // QPointer turns null when the widget is destroyed, so the checks after the unload read no
    // dangling pointer.
    QPointer<QWidget> form = QWidget::find(WId(handle));
    ASSERT_NE(form, nullptr);

    QWidget owner;
    // winId creates the native window if there is none yet, so there is a handle to pass although
    // the owner is never shown.
    Get<TPFormCreate>("PFormCreate")(uintptr_t(owner.winId()));
    QPointer<QWidget> master = TopLevel("frmFormaMaestro");
    ASSERT_NE(master, nullptr);
    EXPECT_FALSE(master->isVisible());

    Get<TZOpUnLoadDll>("ZOpUnLoadDll")();
    // One unload frees both forms, although two different calls created them.
    EXPECT_EQ(form, nullptr);
    EXPECT_EQ(master, nullptr);
    Get<TZOpUnLoadDll>("ZOpUnLoadDll")();   // a second unload finds nothing to free
    EXPECT_EQ(LastError(), "");
}
