#include "ModuleHost.h"
#include "Exceptions.h"
#include "LibreriaSuite.h"
#include <QDir>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdio>

namespace {
// The pointer belongs to the string and is good only while that string lives unchanged, so pass
// named strings or members, not temporaries to be kept.
const char16_t* U(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }
} // namespace

TModuleHost::TModuleHost(QWidget* frame) : m_frame(frame) {
    if (!m_frame->layout()) {
        auto* layout = new QVBoxLayout(m_frame);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    m_frame->installEventFilter(this);
}

TModuleHost::~TModuleHost() { Unload(); }

bool TModuleHost::IsPlainFileName(const QString& name) {
    // The name is joined to the modules folder, so it may not lead out of it: "REvUveri.odzl"
    // passes, "../x.so" does not. Both slashes are refused on every platform, and a null character
    // would cut the path short in C calls.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

void TModuleHost::LoadParams(const QString& folder) {
    // Once loaded, the library stays for later modules, even if they come from another folder. A
    // failed attempt is repeated at the next Load.
    if (m_params.Cargada()) return;
    QString file = QDir(folder).filePath(QStringLiteral("ZOpParams.so"));
    if (!QFileInfo(file).isFile()) file = RutaLibreriaSuite(QStringLiteral("ZOpParams"));
    if (file.isEmpty()) {
        // Failures here go to stderr and do not throw: the module is still opened, without its
        // start being recorded.
        std::fprintf(stderr, "zuldar-menu: no se encontró la librería ZOpParams; el módulo no recibe el inicio.\n");
        return;
    }
    if (!m_params.Cargar(file)) {
        std::fprintf(stderr, "zuldar-menu: %s\n", m_params.Error().toLocal8Bit().constData());
        return;
    }
    m_recordStart = m_params.Funcion<TZOpRegistrarInicio>("ZOpRegistrarInicio");
    m_withdrawStart = m_params.Funcion<TZOpRetirarInicio>("ZOpRetirarInicio");
}

void TModuleHost::Load(const QString& folder, const QString& library, const TModuleStart& start) {
    // The name and the file are checked before Unload, so a bad entry leaves the open program
    // running. Failures after that point leave no module loaded.
    if (!IsPlainFileName(library))
        throw Exception(QStringLiteral("El nombre de la biblioteca del programa %1 no es válido: \"%2\".").arg(start.programa, library));
    const QString file = QDir(folder).filePath(library);
    if (!QFileInfo(file).isFile())
        throw Exception(QStringLiteral("No se encontró la biblioteca %1 en la carpeta de módulos %2.")
                            .arg(library, QDir::toNativeSeparators(folder)));
    Unload();

    ++m_generation;
    // The module titles the application after its screen; the menu takes
    // its own title back at the unload.
    m_displayName = QGuiApplication::applicationDisplayName();
    if (!m_lib.Cargar(QFileInfo(file).absoluteFilePath()))
        throw Exception(QStringLiteral("No fue posible cargar la biblioteca %1: %2").arg(library, m_lib.Error()));
    auto enter = m_lib.Funcion<TZOpLoadDllW>("ZOpLoadDllW");
    m_unload = m_lib.Funcion<TZOpUnLoadDll>("ZOpUnLoadDll");
    m_resize = m_lib.Funcion<TCambiarTamano>("CambiarTamano");
    auto lastError = m_lib.Funcion<TZOpUltimoError>("ZOpUltimoError");
    // CambiarTamano and ZOpUltimoError are optional; only the entry and unload functions are
    // required. Unload is not used here because the module was never entered.
    if (!enter || !m_unload) {
        m_lib.Descargar();
        m_unload = nullptr;
        m_resize = nullptr;
        throw Exception(QStringLiteral("La biblioteca %1 no es un módulo de Zuldar: le faltan sus funciones de entrada.").arg(library));
    }

    LoadParams(folder);
    m_program = start.programa;
    // Recorded before the entry call, so the start data is in place when the module's code begins
    // to run.
    if (m_recordStart) m_recordStart(U(start.programa), U(start.sesion), U(start.codUsua));

    const uintptr_t handle = enter(0, U(start.protocolo), U(start.sesion), U(start.servidor), U(start.codUsua),
                                   U(start.parUsua), U(start.tipoUsua), U(start.condiciones), U(start.acercaDe));
    if (!handle) {
        // Copied into a QString before Unload, since the text comes from the library about to be
        // released.
        QString reason = lastError ? QString::fromUtf16(lastError()) : QString();
        Unload();
        if (reason.isEmpty()) reason = QStringLiteral("el módulo no entregó su ventana.");
        throw Exception(QStringLiteral("No fue posible abrir el programa %1: %2").arg(start.programa, reason));
    }
    Embed(WId(handle));
    Resize();
}

void TModuleHost::Embed(WId handle) {
    // Same process and application object: take the form itself.
    if (QWidget* form = QWidget::find(handle)) {
        form->setParent(m_frame, Qt::Widget);
        m_frame->layout()->addWidget(form);
        form->show();
        m_window = form;
        m_foreign = false;
        // A form that closes itself (no user, blocked, start not handed
        // over) must not stay loaded behind an empty frame.
        form->installEventFilter(this);
        return;
    }
    // Reached when no widget of this application has that handle: the native window is wrapped in
    // a container widget so the layout can manage it.
    QWindow* window = QWindow::fromWinId(handle);
    QWidget* container = QWidget::createWindowContainer(window, m_frame);
    container->setObjectName(QStringLiteral("ContenedorModulo"));
    m_frame->layout()->addWidget(container);
    container->show();
    m_window = container;
    m_foreign = true;
}

void TModuleHost::Resize() {
    // Height goes first: a frame 860 wide and 700 high gives m_resize(700, 860).
    if (m_resize && m_lib.Cargada()) m_resize(m_frame->height(), m_frame->width());
}

bool TModuleHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_frame && event->type() == QEvent::Resize) Resize();
    if (watched == m_window && !m_unloading && event->type() == QEvent::Close) {
        // Unloading inside the module's own event would free the code
        // running it: after the event, and only the module that closed.
        const quint64 generation = m_generation;
        QMetaObject::invokeMethod(this, [this, generation] { ModuleWindowClosed(generation); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void TModuleHost::ModuleWindowClosed(quint64 generation) {
    // The first Load makes the generation 1 and a close remembers 1. If Unload runs before the
    // queued call, the number is 2 and the call is dropped, so it cannot unload a module opened
    // since.
    if (generation != m_generation || !m_lib.Cargada()) return;
    if (m_window && m_window->isVisible()) return;   // the close was refused
    Unload();
    if (OnModuleClosed) OnModuleClosed();
}

bool TModuleHost::QueryClose() {
    if (!m_lib.Cargada() || !m_window || m_foreign) return true;
    QCloseEvent close;
    QCoreApplication::sendEvent(m_window.data(), &close);
    return close.isAccepted();
}

void TModuleHost::Unload() {
    if (!m_lib.Cargada()) return;
    m_unloading = true;
    ++m_generation;
    if (m_window) m_window->removeEventFilter(this);
    if (m_unload) m_unload();
    // Whatever of the module is still in the frame must go before its code does.
    delete m_window.data();
    m_window.clear();
    if (m_withdrawStart && !m_program.isEmpty()) m_withdrawStart(U(m_program));
    m_program.clear();
    m_unload = nullptr;
    m_resize = nullptr;
    // The module's title may be text of its own library: put ours back first.
    QGuiApplication::setApplicationDisplayName(m_displayName);
    m_lib.Descargar();
    m_unloading = false;
}
