// Exports of the graph library (see ZOpHerramientas.h).
#include "ZOpHerramientas.h"
#include "zoprgrafica_export.h"
#include "AlmacenGraficas.h"
#include "DataSet.h"
#include "Exceptions.h"
#include "FrmGrafica.h"
#include "SDCOMConnection.h"
#include "TablaDatos.h"
#include <QApplication>

namespace {

// The cast is unchecked: the host must pass a pointer that was an SDCOMConnection when it became
// void*.
SDCOMConnection* Conexion(void* c) { return static_cast<SDCOMConnection*>(c); }

// Whether the user is an auditor, as ZOprGraficaContexto said last; without
// it the audit columns stay out.
bool& Auditor() {
    // One value for the whole process, false until the host says otherwise.
    static bool a = false;
    return a;
}

// Refuses a null or closed dataset with a message, then copies its rows, so the designer works on
// the copy. The pointer must really be a TDataSet, as nothing checks its type.
TTablaDatos Datos(void* dataset) {
    if (!dataset) throw Exception(QStringLiteral("La forma no tiene una consulta que graficar."));
    TDataSet* ds = static_cast<TDataSet*>(dataset);
    if (!ds->Active()) throw Exception(QStringLiteral("La consulta de la forma no está abierta."));
    return CopiarDataSet(*ds);
}

// Shared by the edit and delete exports, which differ only in the mode. The dialog is built and
// run inside EjecutarHerramienta, as in the other exports, and the call returns when it closes.
void Lista(uintptr_t ventana, void* conexion, const char16_t* programa, TFrmGraficasGuardadas::TModo modo) {
    QWidget* padre = VentanaDe(ventana);
    EjecutarHerramienta(padre, [&] {
        TFrmGraficasGuardadas dlg(Conexion(conexion), TextoDe(programa), modo, padre);
        dlg.Cargar();
        dlg.exec();
    });
}

} // namespace

extern "C" {

// Call it before opening a designer: the value is handed over at construction, so a later change
// does not reach a window that is already open.
ZOPRGRAFICA_EXPORT void ZOprGraficaContexto(int32_t auditor) { Auditor() = auditor != 0; }

ZOPRGRAFICA_EXPORT void FGenerarGrafica(uintptr_t ventana, void* conexion, void* dataset, const char16_t* programa,
                                        const char16_t* usuario) {
    QWidget* padre = VentanaDe(ventana);
    EjecutarHerramienta(padre, [&] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        TFrmGrafica frm(Datos(dataset), Conexion(conexion), TextoDe(programa), TextoDe(usuario), padre, Auditor());
        QApplication::restoreOverrideCursor();
        frm.exec();
    });
}

ZOPRGRAFICA_EXPORT void FAbrirGraficaDinamica(uintptr_t ventana, void* conexion, int16_t numero, const char16_t* programa,
                                              void* dataset) {
    QWidget* padre = VentanaDe(ventana);
    EjecutarHerramienta(padre, [&] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QString nombre;
        // The definition is read before the dataset is copied or the window built, so a graph that
        // is missing or broken ends the call with no designer shown.
        const TDefinicionGrafica d = TAlmacenGraficas(Conexion(conexion), TextoDe(programa)).Leer(numero, &nombre);
        TFrmGrafica frm(Datos(dataset), Conexion(conexion), TextoDe(programa), QString(), padre, Auditor());
        // Passing the number along with the definition ties the window to the stored graph;
        // FGenerarGrafica skips this step and its designer starts with number 0.
        frm.AbrirDefinicion(numero, nombre, d);
        QApplication::restoreOverrideCursor();
        frm.exec();
    });
}

ZOPRGRAFICA_EXPORT void FEditarGraficaDinamica(uintptr_t ventana, void* conexion, const char16_t* programa) {
    Lista(ventana, conexion, programa, TFrmGraficasGuardadas::mdEditar);
}

ZOPRGRAFICA_EXPORT void FEliminarGraficaDinamica(uintptr_t ventana, void* conexion, const char16_t* programa) {
    Lista(ventana, conexion, programa, TFrmGraficasGuardadas::mdEliminar);
}

} // extern "C"
