#pragma once
// The master form's controls, shared by the form's own files: the layout of
// Ugnnorma.ui and the menus the code builds. Screens reach the few controls
// they need through the form's accessors, tests by object name.
#include "ui_Ugnnorma.h"
#include <QApplication>
#include <QGuiApplication>
#include <QString>

class QAction;
class QMenu;
class QMenuBar;

struct TFormaMaestroUi : public Ui::TfrmFormaMaestro {
    QMenuBar* MMnFrm = nullptr;
    QMenu* PpMGrilla = nullptr;
    QMenu* PpFiltro = nullptr;

    // Menu items (QAction objectName = the name).
    QMenu* Archivo1 = nullptr;
    QAction* Imprimir1 = nullptr;
    QAction* PresentacionPreliminar1 = nullptr;
    QAction* ConfigurarImpresora1 = nullptr;
    QAction* GenerarReportes1 = nullptr;
    QMenu* Edicion1 = nullptr;
    QAction* spCopiar = nullptr;
    QAction* SpbPegar = nullptr;
    QAction* SpbCortar = nullptr;
    QAction* QBE1 = nullptr;
    QAction* Tabla1 = nullptr;
    QMenu* BorradoenGrupo1 = nullptr;
    QAction* LogRegistro1 = nullptr;
    QAction* LogGeneral1 = nullptr;
    QMenu* ActualizacionenGrupo1 = nullptr;
    QAction* LogRegistro2 = nullptr;
    QAction* LogGeneral2 = nullptr;
    QMenu* Exportar1 = nullptr;
    QAction* Texto1 = nullptr;
    QAction* MnuIExportXML = nullptr;
    QList<QAction*> ExportarOtros;             // registered formats without a control of their own
    QMenu* Correo1 = nullptr;                  // tools menu "Herramientas"
    QMenu* MnuParametros = nullptr;
    QAction* MnuIGnDigif = nullptr;
    QAction* MnuParametrosDependInfo = nullptr;
    QMenu* N1 = nullptr;                       // "?"
    QAction* Ayuda1 = nullptr;
    QAction* N2 = nullptr;                     // separator before the calculator
    QAction* zzz1 = nullptr;
    QAction* AcercadeZuldar1 = nullptr;
    QAction* InfoBde = nullptr;
    QAction* ColorFoco1 = nullptr;
    QAction* DesactivarColores1 = nullptr;
    QAction* ColoresDefault1 = nullptr;
    QAction* ColorFilaA1 = nullptr;
    QAction* ColorFilaB1 = nullptr;
};

// Helpers of the form's own files.
namespace forma_maestra {

inline const QString S = QStringLiteral("S");
inline const QString N = QStringLiteral("N");

inline QString TituloAplicacion() { return QGuiApplication::applicationDisplayName(); }

// Restores the normal cursor when a handler ends, whatever happened.
struct TCursorNormal {
    ~TCursorNormal() {
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    }
};

inline const char16_t* U16(const QString& s) { return reinterpret_cast<const char16_t*>(s.utf16()); }

} // namespace forma_maestra
