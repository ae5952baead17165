/*
 * Builds and tears down the objects a host program loads from this module. A registered factory
 * supplies the makers and TModuleLifetime runs them: Enter fills the global session, ensures a
 * QApplication, builds the objects and returns the form's window handle. Leave destroys them and
 * clears the session, and must come before a second Enter.
 */
#include "ModuleObjects.h"
#include "BuildSettings.h"
#include "Exceptions.h"
#include "SessionContext.h"
#include "SessionParams.h"
#include <QApplication>
#include <memory>

namespace {

// Set only when the host has no application, so Leave never destroys one that belongs to the host.
std::unique_ptr<QApplication> g_ownApplication;

// Parentless plain objects are tied to the application; widgets are skipped because a widget
// cannot have a non-widget parent.
QObject* Own(QObject* object) {
    if (object && !object->parent() && !object->isWidgetType()) object->setParent(QCoreApplication::instance());
    return object;
}

template <typename T>
void Free(QPointer<T>& p) {
    // A QPointer is already null if its object died elsewhere, and deleting null does nothing, so
    // repeated calls do no harm.
    delete p.data();
    p.clear();
}

int Limit(int value) { return value < 0 ? 0 : value; }

struct TFactoryRegistry {
    TModuleFactory (*make)() = nullptr;
    int count = 0;
};
TFactoryRegistry& Factories() {
    // Created on first use, so registration during static initialisation works in whatever order
    // the files are initialised.
    static TFactoryRegistry r;
    return r;
}

} // namespace

void RegisterModuleFactory(TModuleFactory (*make)()) {
    Factories().make = make;
    // Counted so that a second registration is reported on lookup instead of silently replacing
    // the first.
    ++Factories().count;
}

TModuleFactory RegisteredModuleFactory() {
    const TFactoryRegistry& r = Factories();
    if (r.count == 0 || !r.make) throw Exception(QStringLiteral("La biblioteca del módulo no registró la fábrica de su pantalla."));
    if (r.count > 1) throw Exception(QStringLiteral("La biblioteca del módulo registró más de una fábrica de pantallas."));
    return r.make();
}

QString DcomServerGuid() { return QStringLiteral(ZULDAR_DCOM_SERVER_GUID); }
QString DcomServerProgId() { return QStringLiteral(ZULDAR_DCOM_SERVER_PROGID); }
QString BridgeServerGuid() { return QStringLiteral(ZULDAR_BRIDGE_SERVER_GUID); }
QString BridgeServerProgId() { return QStringLiteral(ZULDAR_BRIDGE_SERVER_PROGID); }
QString BridgePublicToken() { return QStringLiteral(ZULDAR_BRIDGE_PUBLIC_TOKEN); }

TModuleLifetime::TModuleLifetime(TModuleFactory factory) : m_factory(std::move(factory)) {}

TModuleLifetime::~TModuleLifetime() {
    // Objects left behind by a host that skipped the unload call must not
    // outlive the code that made them.
    if (QCoreApplication::instance()) Leave();
}

void TModuleLifetime::EnsureApplication() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        // QApplication keeps references to argc and argv, so they must live as long as it does.
        static int argc = 1;
        static char name[] = "REvUveri";
        static char* argv[] = {name, nullptr};
        g_ownApplication = std::make_unique<QApplication>(argc, argv);
        return;
    }
    if (!qobject_cast<QApplication*>(app))
        throw Exception(QStringLiteral("El programa anfitrión no tiene una aplicación gráfica: no es posible crear la ventana del módulo."));
}

WId TModuleLifetime::Enter(const TEntryArgs& a) {
    // One session per load: a second one would replace the objects and the
    // session under the window the host still shows.
    if (m_entrado)
        throw Exception(QStringLiteral("El módulo ya está cargado: descárguelo antes de cargarlo de nuevo."));
    // Set before the steps that can throw; after a failed Enter, Leave is needed before trying
    // again.
    m_entrado = true;
    ResetSessionContext();
    gStServidor = a.servidor;
    gStCodUsua = a.codUsua;
    gStParUsua = a.parUsua;
    gStTipoUsua = a.tipoUsua;
    gStCondicion = a.condiciones;
    gStSesion = a.sesion;
    if (!TrimBlanks(gStCondicion).isEmpty()) {
        TConditionParse parsed = ParseConditionText(gStCondicion);
        gLsCondiciones = parsed.list;
        gStCondicion = parsed.condition;
    }
    gStProtocolo = a.protocolo;
    gStGuidServidor = DcomServerGuid();
    gStProgIdServidor = DcomServerProgId();
    gStGuidPuente = BridgeServerGuid();
    gStProgIdPuente = BridgeServerProgId();
    gStTokenPuente = BridgePublicToken();
    const TAboutTexts about = SplitAboutText(a.acercaDe);
    gStAcercaDe1 = about.first;
    gStAcercaDe2 = about.second;

    // Must precede the makers: widgets need an application, and Own uses it as parent.
    EnsureApplication();
    if (m_factory.library) m_library = Own(m_factory.library());
    if (m_factory.dataModule) m_dataModule = Own(m_factory.dataModule());
    if (m_factory.form) m_form = m_factory.form();
    if (!m_form) throw Exception(QStringLiteral("No fue posible crear la ventana del módulo."));
    if (!m_form->isVisible()) m_form->show();
    if (m_factory.dialog) m_dialog = Own(m_factory.dialog());
    return m_form ? m_form->winId() : WId(0);
}

void TModuleLifetime::Leave() {
    Free(m_dialog);
    // Closing first gives the form its close event; Free then deletes it even if it refused to
    // close.
    if (m_form) m_form->close();
    Free(m_form);
    Free(m_dataModule);
    Free(m_library);
    Free(m_master);
    gHdlAplicacion = 0;
    // Nothing of the session outlives the unload.
    ResetSessionContext();
    m_entrado = false;
    // Last, since the widgets must be gone before their application.
    g_ownApplication.reset();
}

void TModuleLifetime::SetMaxSize(int height, int width) {
    if (!m_form) return;
    // A host size of 600 by 800 gives limits of 582 and 798; Limit stops small sizes from going
    // negative.
    m_form->setMaximumHeight(Limit(height - 18));
    m_form->setMaximumWidth(Limit(width - 2));
}

void TModuleLifetime::SetMaxHeight(int height) {
    if (m_form) m_form->setMaximumHeight(Limit(height - 18));
}

void TModuleLifetime::CreateMasterForm(quintptr owner) {
    gHdlAplicacion = owner;
    EnsureApplication();
    // A repeated call replaces the previous master form, which does not depend on Enter.
    Free(m_master);
    if (m_factory.masterForm) m_master = m_factory.masterForm();
}
