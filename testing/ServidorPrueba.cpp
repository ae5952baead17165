/*
 * Builds a server inside the test process from the shared test options and opens it before handing
 * it out as an IRpcHandler.
 */
#include "ServidorPrueba.h"
#include "ServerTestOptions.h"

std::shared_ptr<IRpcHandler> CrearServidorPrueba(const QString& archivo, const QString& clave) {
    return CrearServidorPruebaEn(QStringLiteral("sqlite:") + archivo, clave);
}

std::shared_ptr<IRpcHandler> CrearServidorPruebaEn(const QString& baseDatos, const QString& clave) {
    auto server = std::make_shared<TZuldarServer>(TestServerOptions(baseDatos, clave));
    server->Open();
    return server;
}
