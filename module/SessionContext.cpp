/*
 * Holds the storage behind the module's session values, plus one function that puts them back to
 * their start. The values are plain globals without a lock, so they rely on the module running on
 * a single thread. A value added here must also be named in the reset, or it carries over into the
 * next load.
 */
#include "SessionContext.h"

QString gStProtocolo;
QString gStSesion;
QString gStServidor;
QString gStCodUsua;
QString gStParUsua;
QString gStTipoUsua;
QString gStCondicion;
QStringList gLsCondiciones;
QString gStAcercaDe1;
QString gStAcercaDe2;
QString gStNomProg;

QString gStGuidServidor;
QString gStProgIdServidor;
QString gStGuidPuente;
QString gStProgIdPuente;
QString gStTokenPuente;

qint16 gSmCodEmpr = 0;
QString gStCodEmpr;
QString gStCodEmprUsua;
QString gStTipUsua;
bool gBoAuditor = false;
QString gStPermModificar;
QString gStPermInsertar;
QString gStPermBorrar;
QString gStPermConsultar;
QString gStPermImprimir;
QString gStUsuaWindows;
QString gStIpCliente;
QString gStMotor;
QString gStBaseDatos;
QString gStServidorBD;
QString gStDateFormat;
QString gStSvrVersion;
QString gStSvrDate;

// Left out of the reset below, because the owner window may be stored before the load, and the
// load begins with that reset.
quintptr gHdlAplicacion = 0;

void ResetSessionContext() {
    // The list holds addresses, so clear() empties the globals themselves and not copies of them.
    for (QString* s : {&gStProtocolo, &gStSesion, &gStServidor, &gStCodUsua, &gStParUsua, &gStTipoUsua,
                       &gStCondicion, &gStAcercaDe1, &gStAcercaDe2, &gStNomProg, &gStGuidServidor,
                       &gStProgIdServidor, &gStGuidPuente, &gStProgIdPuente, &gStTokenPuente, &gStCodEmpr,
                       &gStCodEmprUsua, &gStTipUsua, &gStPermModificar, &gStPermInsertar, &gStPermBorrar,
                       &gStPermConsultar, &gStPermImprimir, &gStUsuaWindows, &gStIpCliente, &gStMotor,
                       &gStBaseDatos, &gStServidorBD, &gStDateFormat, &gStSvrVersion, &gStSvrDate})
        s->clear();
    gLsCondiciones.clear();
    gSmCodEmpr = 0;
    gBoAuditor = false;
}
