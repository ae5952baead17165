// The master form's error handler and the start hand-over it shares the
// suite libraries with.
#include "Ugnnorma.h"
#include "Ugnnorma_p.h"
#include "UserAction.h"
#include "Dialogs.h"
#include "DlgDependInfo.h"
#include "Exceptions.h"
#include "SessionContext.h"
#include "LibreriaSuite.h"
#include "TDlgDigiflags.h"
#include "TZNotas.h"
#include "TZrDivPol.h"
#include "ZOpError.h"
#include "ZOpParams.h"

#include <new>

using namespace forma_maestra;

// ---------------------------------------------------------------- error handler

void TfrmFormaMaestro::Informar(const std::exception* e) {
    // Until the handler is installed, errors go to the plain box and the error library is not
    // tried.
    if (!m_appExceptionInstalada) {
        MostrarErrorPlano(TextoError(e));
        return;
    }
    try {
        AppException(this, e);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& otro) {
        // The handler itself failed (no error library): the plain box.
        MostrarErrorPlano(TextoError(&otro));
    }
}

void TfrmFormaMaestro::Ejecutar(const std::function<void()>& action) {
    RunUserAction(action, [this](const std::exception* e) {
        // The bare throw needs an exception in the course of being handled; reached outside a
        // catch it would end the program.
        if (dynamic_cast<const std::bad_alloc*>(e)) throw;   // no memory left to report it
        Informar(e);
    });
}

QString TfrmFormaMaestro::RutaLibreriaErrores() const { return RutaLibreriaSuite(QStringLiteral("ZOpError")); }

// Each failed step, from a library that does not load to a null text, gives an empty string.
// fromUtf16 copies the text, so the result does not depend on the library's buffer.
QString TfrmFormaMaestro::SesionEntregada() {
    if (!m_libParametros.Cargar(QStringLiteral("ZOpParams"))) return QString();
    auto leer = m_libParametros.Funcion<TZOpLeerInicio>("ZOpLeerInicio");
    const char16_t* sesion = nullptr;
    if (!leer || leer(U16(gStNomProg), &sesion, nullptr) != 1 || !sesion) return QString();
    return QString::fromUtf16(sesion);
}

void TfrmFormaMaestro::MostrarErrorPlano(const QString& texto) {
    TCursorNormal normal;
    Dialogs().Error(this, TituloAplicacion(), texto);
}

void TfrmFormaMaestro::AppException(QObject* sender, const std::exception* error) {
    Q_UNUSED(sender);
    TCursorNormal normal;
    // EAbort is a silent stop, so nothing is shown. Exhausted memory is thrown on, and Informar
    // lets it pass.
    if (error && dynamic_cast<const EAbort*>(error)) return;
    if (error && dynamic_cast<const std::bad_alloc*>(error)) throw std::bad_alloc();
    // The entry point is looked up once and kept; a failed try leaves it null, so the next error
    // tries again. The exception below then reaches Informar, which falls back to the plain box.
    if (!m_mostrarError) {
        const QString ruta = RutaLibreriaErrores();
        if (!ruta.isEmpty() && m_libErrores.Cargar(ruta))
            m_mostrarError = m_libErrores.Funcion<void*>("PGnMostrarError");
    }
    if (!m_mostrarError)
        throw Exception(QStringLiteral("No se ha sido posible cargar la librería de Errores: ZOpError.dll."));
    const QChar letra = LetraTipoError(error);
    const QString titulo = TituloForma();
    const QString texto = TextoError(error);
    const QString detalle = DetalleError(error);
    // The cast is unchecked: TPGnMostrarError has to match the signature of the library's
    // function. An empty detail is passed as null.
    auto mostrar = reinterpret_cast<TPGnMostrarError>(m_mostrarError);
    mostrar(static_cast<uintptr_t>(effectiveWinId()), U16(titulo), char16_t(letra.unicode()), U16(texto),
            detalle.isEmpty() ? nullptr : U16(detalle));
}
