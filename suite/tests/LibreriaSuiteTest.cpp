/*
 * Checks the suite libraries as a program uses them once they are loaded at run time: exported
 * functions are looked up by symbol name and called through plain function pointers with UTF-16
 * strings. The error tests install a scripted dialogs service first, call the library, and then
 * inspect what that service recorded. The others record and withdraw program starts, look a
 * library up in a configured folder, and compare function addresses to show that the program and
 * the loaded libraries use the same shared objects.
 */
#include "TestSupport.h"
#include "Dialogs.h"
#include "FormatSettings.h"
#include "LibreriaSuite.h"
#include "ZOpError.h"
#include "ZOpParams.h"
#include <QApplication>
#include <QFileInfo>
#include <QLibrary>
#include <QWidget>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// The libraries stay loaded for the whole run, as in the host.
template <typename F>
F Resolve(const char* file, const char* symbol) {
    // Destroying a QLibrary does not unload the file, so the returned pointer stays usable after
    // `lib` goes out of scope.
    QLibrary lib(QString::fromUtf8(file));
    // A function that returns a value cannot use ASSERT_TRUE. After a failed load resolve() gives
    // null, which the callers catch with their own ASSERT.
    EXPECT_TRUE(lib.load()) << lib.errorString().toStdString();
    return reinterpret_cast<F>(lib.resolve(symbol));
}

// Records the parent the box was shown over, besides what the scripted service keeps.
class TParentDialogs : public TScopedScriptedDialogs {
public:
    // Starts as a non-null marker that is never dereferenced, so a null found later must have been
    // passed in by a call to Error().
    QWidget* parent = reinterpret_cast<QWidget*>(1);
    void Error(QWidget* p, const QString& title, const QString& text, const QString& detail) override {
        parent = p;
        TScriptedDialogs::Error(p, title, text, detail);
    }
};

// The pointer refers to the buffer of `s` itself, so `s` must outlive the call and stay unchanged
// meanwhile.
const char16_t* U(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

} // namespace

TEST(ZOpError, ShowsEveryKindThroughTheDialogsService) {
    TestApp();
    auto show = Resolve<TPGnMostrarError>(ZOPERROR_FILE, "PGnMostrarError");
    ASSERT_NE(show, nullptr);

    struct Case { char16_t kind; QString title, text, detail; QString wantTitle, wantText, wantKind; };
    // Besides the plain kinds, the rows cover the substitutions: an empty title becomes "Zuldar",
    // an empty text becomes a fixed sentence, and the unlisted kind 'q' is reported as 'X'.
    const Case cases[] = {
        {u'R', "Escala", "Memoria agotada", "", "Escala", "Memoria agotada", "Tipo de error: Recursos insuficientes (R)"},
        {u'D', "Escala", "Violación de llave", "EDatabaseError", "Escala", "Violación de llave", "Tipo de error: Error de base de datos (D)"},
        {u'C', "Escala", "'x' no es un valor entero válido", "", "Escala", "'x' no es un valor entero válido", "Tipo de error: Error de conversión (C)"},
        {u'X', "", "Falla", "", "Zuldar", "Falla", "Tipo de error: Error (X)"},
        {u'G', "Escala", "", "", "Escala", "Se produjo un error sin descripción.", "Tipo de error: Error general (G)"},
        {u'q', "Escala", "Otra", "", "Escala", "Otra", "Tipo de error: Error (X)"},
    };
    for (const Case& c : cases) {
        // A new service per row starts with no calls, so the size check below counts this row's
        // dialog alone.
        TParentDialogs dialogs;
        EXPECT_EQ(show(0, U(c.title), c.kind, U(c.text), c.detail.isEmpty() ? nullptr : U(c.detail)), 0);
        ASSERT_EQ(dialogs.calls.size(), 1);
        const auto& call = dialogs.calls.first();
        EXPECT_EQ(call.kind, TDialogKind::Error);
        EXPECT_EQ(call.title, c.wantTitle);
        EXPECT_EQ(call.text, c.wantText);
        // Only the start is compared because a given detail follows after a blank line: the 'D'
        // row yields "Tipo de error: Error de base de datos (D)", two line breaks, then
        // "EDatabaseError".
        EXPECT_TRUE(call.detail.startsWith(c.wantKind)) << call.detail.toStdString();
        if (!c.detail.isEmpty()) {
            EXPECT_TRUE(call.detail.endsWith("\n\n" + c.detail));
        }
        EXPECT_EQ(dialogs.parent, nullptr);
    }
}

TEST(ZOpError, ShowsOverTheFormOfTheGivenHandle) {
    TestApp();
    auto show = Resolve<TPGnMostrarError>(ZOPERROR_FILE, "PGnMostrarError");
    ASSERT_NE(show, nullptr);
    QWidget form;
    form.show();
    TParentDialogs dialogs;
    // The form travels as an integer window handle and must come back as the same QWidget.
    show(static_cast<uintptr_t>(form.winId()), u"Forma", u'X', u"Falla", nullptr);
    EXPECT_EQ(dialogs.parent, &form);
}

TEST(ZOpParams, HandsOverAStartPerProgram) {
    auto record = Resolve<TZOpRegistrarInicio>(ZOPPARAMS_FILE, "ZOpRegistrarInicio");
    auto read = Resolve<TZOpLeerInicio>(ZOPPARAMS_FILE, "ZOpLeerInicio");
    auto withdraw = Resolve<TZOpRetirarInicio>(ZOPPARAMS_FILE, "ZOpRetirarInicio");
    ASSERT_TRUE(record && read && withdraw);

    // An empty program, an empty session or null pointers are refused with -1, and the read below
    // confirms that nothing was stored.
    EXPECT_EQ(record(u"", u"tok", u"admin"), -1);
    EXPECT_EQ(record(u"ZNmRanho", u"", u"admin"), -1);
    EXPECT_EQ(record(nullptr, nullptr, nullptr), -1);

    const char16_t* session = nullptr;
    const char16_t* user = nullptr;
    EXPECT_EQ(read(u"ZNmRanho", &session, &user), 0);
    EXPECT_EQ(session, nullptr);

    EXPECT_EQ(record(u"ZNmRanho", u"tok-1", u"admin"), 0);
    // Names match without regard to case or surrounding blanks, so this is the same program as
    // "ZNmRanho" and its entry now holds tok-2 and analista.
    EXPECT_EQ(record(u"  znmranho ", u"tok-2", u"analista"), 0);   // replaces the first
    EXPECT_EQ(record(u"ZGnOtro", u"tok-3", nullptr), 0);
    ASSERT_EQ(read(u"ZNMRANHO", &session, &user), 1);
    EXPECT_EQ(std::u16string(session), u"tok-2");
    EXPECT_EQ(std::u16string(user), u"analista");
    // The user is optional both ways: it was recorded as null above, and a reader may pass null
    // for it.
    ASSERT_EQ(read(u"ZGnOtro", &session, nullptr), 1);
    EXPECT_EQ(std::u16string(session), u"tok-3");

    // Withdrawing reports 1 when an entry was removed and 0 when there was none; the other
    // program's entry must survive.
    EXPECT_EQ(withdraw(u"ZNmRanho"), 1);
    EXPECT_EQ(withdraw(u"ZNmRanho"), 0);
    EXPECT_EQ(read(u"ZNmRanho", &session, &user), 0);
    EXPECT_EQ(read(u"ZGnOtro", &session, &user), 1);
}

TEST(SuiteLibrary, FindsTheLibrariesInTheConfiguredFolder) {
    TestApp();
    const QString folder = QFileInfo(QStringLiteral(ZOPERROR_FILE)).absolutePath();
    qputenv("ZULDAR_SUITE_DIR", folder.toLocal8Bit());
    // These checks are EXPECT and not ASSERT, so a failure still reaches the line that unsets the
    // variable for later tests.
    EXPECT_EQ(RutaLibreriaSuite("ZOpError"), QFileInfo(QStringLiteral(ZOPERROR_FILE)).absoluteFilePath());
    EXPECT_EQ(RutaLibreriaSuite("ZOpNoExiste"), QString());
    qunsetenv("ZULDAR_SUITE_DIR");
}

// The host, the module and the suite libraries share one dialogs service and
// one format settings object: they live in the shared core library, never in
// a copy inside a loaded library.
TEST(SharedCore, ModuleAndSuiteLibrarySeeTheProgramsDialogsAndFormatSettings) {
    TestApp();

    // Loaded as the host loads them: privately, each with its own symbols.
    const struct { const char* file; void* handle; } loaded[] = {
        {MODULE_FILE, dlopen(MODULE_FILE, RTLD_NOW | RTLD_LOCAL)},
        {ZOPERROR_FILE, dlopen(ZOPERROR_FILE, RTLD_NOW | RTLD_LOCAL)},
    };
    // The program's own function addresses are the reference. The strings looked up below are the
    // mangled names of Dialogs() and FormatSettings(): the number is the length of the name and
    // the final v means no parameters.
    void* const dialogs = reinterpret_cast<void*>(&Dialogs);
    void* const settings = reinterpret_cast<void*>(&FormatSettings);
    for (const auto& l : loaded) {
        SCOPED_TRACE(l.file);
        ASSERT_NE(l.handle, nullptr) << dlerror();
        EXPECT_EQ(dlsym(l.handle, "_Z7Dialogsv"), dialogs);
        EXPECT_EQ(dlsym(l.handle, "_Z14FormatSettingsv"), settings);
        // dlsym also searches the dependencies of a handle, so finding the symbol does not tell
        // where it lives. dladdr names the file that holds the address, which must not be the
        // loaded library.
        Dl_info where{};
        ASSERT_NE(dladdr(dlsym(l.handle, "_Z14FormatSettingsv"), &where), 0);
        EXPECT_STRNE(where.dli_fname, l.file);
    }

    // What the program installs is what the suite library shows through.
    TScopedScriptedDialogs scripted;
    // Index 1 is the ZOPERROR_FILE entry of `loaded`, index 0 the module; reordering that array
    // breaks both uses.
    auto show = reinterpret_cast<TPGnMostrarError>(dlsym(loaded[1].handle, "PGnMostrarError"));
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show(0, u"Escala", u'X', u"Falla", nullptr), 0);
    EXPECT_EQ(scripted.Texts(), QStringList{QStringLiteral("Falla")});

    // The settings the program sets are the ones the module reads.
    auto moduleSettings = reinterpret_cast<TFormatSettings& (*)()>(dlsym(loaded[0].handle, "_Z14FormatSettingsv"));
    TFormatSettings& fs = moduleSettings();
    // The separator is process-wide state, so it is saved here and put back after a check that
    // does not leave the test early.
    const QChar before = FormatSettings().DecimalSeparator;
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    EXPECT_EQ(fs.DecimalSeparator, QLatin1Char(','));
    FormatSettings().DecimalSeparator = before;
}
