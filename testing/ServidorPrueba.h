#pragma once
// The application server in the test's own process, for the screens' tests
// (TServerProcess in ServerProcess.h runs it as a program). Built into a
// library of its own so that its internals stay apart from the client's data
// layer.
#include "Rpc.h"
#include "zuldar_servidor_prueba_export.h"
#include <QString>
#include <memory>

// A server on the SQLite file (demo data when new) whose demo users have
// the given password; cheap hashes and no log-in slow-down, for speed.
ZULDAR_SERVIDOR_PRUEBA_EXPORT std::shared_ptr<IRpcHandler> CrearServidorPrueba(const QString& archivo, const QString& clave);
// The same on any database URL the server takes (a PostgreSQL database).
ZULDAR_SERVIDOR_PRUEBA_EXPORT std::shared_ptr<IRpcHandler> CrearServidorPruebaEn(const QString& baseDatos, const QString& clave);
