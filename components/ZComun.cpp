/*
 * Supplies the application title, a user code for auditing that falls back to the USER variable
 * and then a constant, and the wrapper that turns exceptions into reports.
 */
#include "ZComun.h"
#include "UserAction.h"
#include "Dialogs.h"
#include <QGuiApplication>
#include <new>

QString ZTituloAplicacion() {
    // The master form sets the display name to its title.
    const QString t = QGuiApplication::applicationDisplayName();
    return t.isEmpty() ? QStringLiteral("Zuldar") : t;
}

QString ZUsuarioAuditoria(const QString& codUsuario) {
    QString u = codUsuario.trimmed();
    if (u.isEmpty()) u = qEnvironmentVariable("USER").trimmed();
    if (u.isEmpty()) u = QStringLiteral("ZULDAR");
    // Cut to eight characters: "administrador" becomes "administ".
    return u.left(8);
}

void ZEjecutar(QWidget* owner, const TZErrorHandler& handler, const std::function<void()>& action) {
    auto report = [&](const Exception& e) {
        if (handler) handler(e);
        else Dialogs().Error(owner, ZTituloAplicacion(), e.Message());
    };
    // A null pointer means the exception is not a std::exception; the bare throw then passes it
    // on, which works only while it is being handled.
    RunUserAction(action, [&](const std::exception* e) {
        if (auto* error = dynamic_cast<const Exception*>(e)) report(*error);
        else if (dynamic_cast<const std::bad_alloc*>(e))
            report(EOutOfResources(QStringLiteral("Memoria insuficiente para completar la operación.")));
        else if (e) report(Exception(QString::fromUtf8(e->what())));
        else throw;
    });
}
