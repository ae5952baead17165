/*
 * The file variant only puts the sqlite: prefix before its path and hands over; the URL variant
 * sets the options and returns the server already opened, behind its handler interface.
 */
#include "ServidorPrueba.h"
#include "ZuldarServer.h"

std::shared_ptr<IRpcHandler> CrearServidorPrueba(const QString& archivo, const QString& clave) {
    return CrearServidorPruebaEn(QStringLiteral("sqlite:") + archivo, clave);
}

std::shared_ptr<IRpcHandler> CrearServidorPruebaEn(const QString& baseDatos, const QString& clave) {
    TServerOptions o;
    o.databaseUrl = baseDatos;
    o.demo = true;
    o.demoPassword = clave;
    o.cheapPasswordHash = true;
    o.logRequests = false;
    o.loginDelayBaseMs = 0;
    auto server = std::make_shared<TZuldarServer>(o);
    server->Open();
    return server;
}
