#pragma once
// Shared plumbing of the components: how a failure inside a click reaches
// the user. A cancel (EAbort) is silent; any other error goes to the
// caller's handler when there is one, else to the dialogs service.
#include "Exceptions.h"
#include <QString>
#include <functional>

class QWidget;

using TZErrorHandler = std::function<void(const Exception& error)>;

void ZEjecutar(QWidget* owner, const TZErrorHandler& handler, const std::function<void()>& action);
// Caption of messages: the application title.
QString ZTituloAplicacion();
// The user written into audit columns: the given code, or without one the
// operating-system user (the server stamps its session user in any case).
QString ZUsuarioAuditoria(const QString& codUsuario);
