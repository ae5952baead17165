#pragma once
// The application server for the screens' tests, built into a library of its
// own so that its internals stay apart from the client's data layer.
#include "Rpc.h"
#include <QString>
#include <memory>

// A server on the SQLite file (demo data when new) whose demo users have
// the given password; cheap hashes and no log-in slow-down, for speed.
__attribute__((visibility("default")))
std::shared_ptr<IRpcHandler> CrearServidorPrueba(const QString& archivo, const QString& clave);
// The same on any database URL the server takes (a PostgreSQL database).
__attribute__((visibility("default")))
std::shared_ptr<IRpcHandler> CrearServidorPruebaEn(const QString& baseDatos, const QString& clave);
