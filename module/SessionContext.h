#pragma once
// Module-wide session values: written by the entry function and by the
// master form's login, read by every screen of the module.
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Filled by the entry function.
extern QString gStProtocolo;      // "DCOM" or another protocol word
extern QString gStSesion;         // the host's session text, sent unchanged to ProgramLogin
extern QString gStServidor;       // server computer (DCOM) or address given to the bridge
extern QString gStCodUsua;        // user code
extern QString gStParUsua;        // second user text, never shown
extern QString gStTipoUsua;       // company digits + type letter + nine rights letters
extern QString gStCondicion;      // the condition item beginning with "AND", or the text as given
extern QStringList gLsCondiciones;// the other condition items, in their order
extern QString gStAcercaDe1;      // about texts
extern QString gStAcercaDe2;
extern QString gStNomProg;        // program code (GN_PROGR), set by the screen

// Server identities (build constants, stored by the entry function).
extern QString gStGuidServidor;   // DCOM application server class identity, in braces
extern QString gStProgIdServidor; // the build's ZULDAR_DCOM_SERVER_PROGID
extern QString gStGuidPuente;     // local bridge server class identity, in braces
extern QString gStProgIdPuente;   // the build's ZULDAR_BRIDGE_SERVER_PROGID
extern QString gStTokenPuente;    // public key token of the bridge, 16 hex digits

// Set by the login of the master form.
extern qint16 gSmCodEmpr;         // current company
extern QString gStCodEmpr;        // current company as text
extern QString gStCodEmprUsua;    // company of the user's rights
extern QString gStTipUsua;        // type letter "C", "D" or "A"
extern bool gBoAuditor;
extern QString gStPermModificar;
extern QString gStPermInsertar;
extern QString gStPermBorrar;
extern QString gStPermConsultar;
extern QString gStPermImprimir;
extern QString gStUsuaWindows;    // operating-system user name
extern QString gStIpCliente;
extern QString gStMotor;          // engine word of the login answer
extern QString gStBaseDatos;
extern QString gStServidorBD;
extern QString gStDateFormat;
extern QString gStSvrVersion;     // kept for the about box
extern QString gStSvrDate;

// Owner window handed to PFormCreate (0 when none); kept until the unload.
extern quintptr gHdlAplicacion;

// Back to the values before any entry call. The entry function calls it
// first, so nothing of an earlier session survives a reload. The owner
// window is not touched.
void ResetSessionContext();
