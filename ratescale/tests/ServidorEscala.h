#pragma once
// The application server of the rate scale tests, in a library of its own
// so that its internals stay apart from the client's data layer.
#include "Rpc.h"
#include <QString>
#include <memory>

// A server on the SQLite file (demo data when new) whose demo users have
// the given password.
__attribute__((visibility("default")))
std::shared_ptr<IRpcHandler> CrearServidorEscala(const QString& archivo, const QString& clave);
