#pragma once
// One module library at a time: loaded from the modules folder, entered
// with the session, its window embedded in a frame of the menu, resized
// with the frame, and unloaded.
#include "REvUveri.h"
#include "ZOpParams.h"
#include "LibreriaSuite.h"
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

struct TModuleStart {
    QString programa;      // program code, for the start hand-over
    QString protocolo, sesion, servidor, codUsua, parUsua, tipoUsua, condiciones, acercaDe;
};

class TModuleHost : public QObject {
public:
    explicit TModuleHost(QWidget* frame);
    ~TModuleHost() override;

    // A bare file name inside the modules folder: no folders, no "..".
    static bool IsPlainFileName(const QString& name);

    // Loads `library` from `folder` and enters it, after unloading the
    // module loaded before. Throws Exception with a Spanish message: a bad
    // or missing library leaves the open module as it was; a failure of the
    // new module leaves nothing loaded.
    void Load(const QString& folder, const QString& library, const TModuleStart& start);
    // ZOpUnLoadDll, then the library itself. Safe to call at any time.
    void Unload();
    // Asks the module's window whether it may close (it may ask the user
    // about unsaved changes); false when it refused. A window of another
    // toolkit is not asked.
    bool QueryClose();

    bool Loaded() const { return m_lib.Cargada(); }
    const QString& Program() const { return m_program; }
    QWidget* ModuleWindow() const { return m_window; }   // the embedded form (or its container)
    QWidget* Frame() const { return m_frame; }
    // Tells the module the frame's size.
    void Resize();
    // Called after the host unloaded a module whose window closed by
    // itself (its show sequence stopped, or the user closed it).
    std::function<void()> OnModuleClosed;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Embed(WId handle);
    void LoadParams(const QString& folder);
    void ModuleWindowClosed(quint64 generation);

    QWidget* m_frame;
    TLibreriaSuite m_lib;
    QString m_program;
    QPointer<QWidget> m_window;
    bool m_foreign = false;   // window of another toolkit, wrapped in a container
    bool m_unloading = false;
    quint64 m_generation = 0; // one per loaded module
    QString m_displayName;    // the application's title before the module's
    TZOpUnLoadDll m_unload = nullptr;
    TCambiarTamano m_resize = nullptr;

    TLibreriaSuite m_params;   // ZOpParams: the start hand-over
    TZOpRegistrarInicio m_recordStart = nullptr;
    TZOpRetirarInicio m_withdrawStart = nullptr;
};
