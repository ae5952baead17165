// The module library as a host uses it: loaded with dlopen, entered against
// a zuldar-server process over HTTP, resized and unloaded.
#include "TestSupport.h"
#include "REvUveri.h"
#include "ServidorEscalaPrueba.h"
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <dlfcn.h>

namespace {

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        qputenv("ZULDAR_SUITE_DIR", QByteArray(ZOPERROR_DIR));
        server = std::make_unique<TTestServer>(kClaveDemo);
        ASSERT_TRUE(server->Listening()) << server->Output().toStdString();
        direccion = server->Address();
    }
    template <typename F>
    F Get(void* lib, const char* name) {
        auto f = reinterpret_cast<F>(dlsym(lib, name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    static const char16_t* U(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

    std::unique_ptr<TTestServer> server;
    QString direccion;
    TScopedScriptedDialogs dialogs;
};

TEST_F(ModuleTest, LoadsAgainstAServerProcessResizesAndUnloads) {
    // The host's log-in gives the session handed to the module.
    SDCOMConnection menu;
    menu.SetComputerName(direccion);
    QVariantList login{QStringLiteral("analista"), kClaveDemo};
    const QString token = menu.AppServer().Call(QStringLiteral("IniciarSesion"), login).toString();
    ASSERT_FALSE(token.isEmpty());

    // Loaded once for the process: its Qt types must outlive every test. The
    // module keeps its own session values: this program has copies of them
    // too, and two libraries must not construct and destroy one object.
    void* lib = dlopen(MODULE_FILE, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto load = Get<TZOpLoadDllW>(lib, "ZOpLoadDllW");
    auto lastError = Get<TZOpUltimoError>(lib, "ZOpUltimoError");
    const uintptr_t handle = load(0, u"HTTP", U(token), U(direccion), u"analista", u"", u"1CSSNSSNSNS", u"",
                                  u"Zuldar;22/12/2024 10:00:00");
    ASSERT_NE(handle, 0u) << QString::fromUtf16(lastError()).toStdString();
    QPointer<QWidget> form = QWidget::find(WId(handle));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->objectName(), QStringLiteral("FrmNmRanho"));
    EXPECT_TRUE(form->isVisible());
    for (const auto& c : dialogs.calls) ADD_FAILURE() << c.text.toStdString();

    // The show sequence ran to the end: the clerk's companies, the lines open
    // and empty.
    auto* empresas = form->findChild<QComboBox*>(QStringLiteral("cmbEmpresa"));
    ASSERT_NE(empresas, nullptr);
    EXPECT_EQ(empresas->count(), 2);
    EXPECT_EQ(empresas->currentText(), QStringLiteral("Hoteles Andinos S.A.S."));
    auto* lineas = form->findChild<QLabel*>(QStringLiteral("lblNumReg"));
    ASSERT_NE(lineas, nullptr);
    EXPECT_EQ(lineas->text(), QStringLiteral("Registros Detalle: 0"));

    Get<TCambiarTamano>(lib, "CambiarTamano")(600, 800);
    EXPECT_EQ(form->maximumHeight(), 582);
    EXPECT_EQ(form->maximumWidth(), 798);
    Get<TCambiarAltura>(lib, "CambiarAltura")(500);
    EXPECT_EQ(form->maximumHeight(), 482);

    Get<TZOpUnLoadDll>(lib, "ZOpUnLoadDll")();
    EXPECT_EQ(form, nullptr);
    EXPECT_EQ(QString::fromUtf16(lastError()), QString());
}

} // namespace
