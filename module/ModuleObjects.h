#pragma once
// The module's long-lived objects and their order: created by the entry
// function, freed by the unload function.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

// Makes each object. The screens of the module fill it; each function may be
// empty (the object is then not made). Non-widget objects without a parent
// are given to the application object.
struct TModuleFactory {
    std::function<QObject*()> library;      // general library data module (TDtmGnLibre)
    std::function<QObject*()> dataModule;   // the screen's data module
    std::function<QWidget*()> form;         // the screen's form, the main window
    std::function<QObject*()> dialog;       // a dialog of the screen, made after the form
    std::function<QWidget*()> masterForm;   // bare master form of PFormCreate (TfrmFormaMaestro)
};

// The factory of this module library: one source file of the module's own
// folder registers it with ZULDAR_MODULE_FACTORY(function) at load time
// (built into the library by zuldar_module_library, so the linker keeps it).
void RegisterModuleFactory(TModuleFactory (*make)());
// The registered factory; throws Exception when the library registered
// none or more than one.
TModuleFactory RegisteredModuleFactory();
struct TModuleFactoryRegistrar {
    explicit TModuleFactoryRegistrar(TModuleFactory (*make)()) { RegisterModuleFactory(make); }
};
#define ZULDAR_MODULE_FACTORY(make) static const TModuleFactoryRegistrar zuldarModuleFactoryOf_##make(make)

// The entry arguments 2 to 9, in their order.
struct TEntryArgs {
    QString protocolo, sesion, servidor, codUsua, parUsua, tipoUsua, condiciones, acercaDe;
};

class TModuleLifetime {
public:
    explicit TModuleLifetime(TModuleFactory factory);
    ~TModuleLifetime();

    // Fills the session context, then creates library, data module, form
    // (shown at once, so its show sequence runs here) and dialog in this
    // order. Returns the form's native handle. Errors of the factories pass
    // through; what was made before stays until Leave(). A second entry
    // before Leave() is refused (Exception) and changes nothing.
    WId Enter(const TEntryArgs& args);
    // Frees the dialog, closes then frees the form, frees the data module,
    // the library and the bare master form; each only when it exists. Then
    // clears the session context.
    void Leave();

    // Limits of the main window: height h - 18, width w - 2 (the host's
    // frame borders).
    void SetMaxSize(int height, int width);
    void SetMaxHeight(int height);

    // Keeps `owner` as the application's owner window and makes the bare
    // master form, replacing an earlier one.
    void CreateMasterForm(quintptr owner);

    QWidget* MainWindow() const { return m_form; }
    QWidget* MasterForm() const { return m_master; }

    // Makes a QApplication when the process has none. Throws when the
    // process has an application object that cannot show widgets.
    static void EnsureApplication();

private:
    TModuleFactory m_factory;
    QPointer<QObject> m_library, m_dataModule, m_dialog;
    QPointer<QWidget> m_form, m_master;
    bool m_entrado = false;   // entered and not yet left
};

// Server identities of the build.
QString DcomServerGuid();
QString DcomServerProgId();
QString BridgeServerGuid();
QString BridgeServerProgId();
QString BridgePublicToken();
