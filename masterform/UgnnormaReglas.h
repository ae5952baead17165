#pragma once
// Rules of the master form that need no window: the user type and rights
// string, the start condition of the first query, the status caption and
// the kind letter of the error library.
#include "Field.h"
#include <QChar>
#include <QString>
#include <exception>
#include <functional>

// gStTipoUsua split: company digits, then the type letter.
struct TTipoUsuario {
    QString codEmpr;     // text before the type letter
    QChar tipo;          // 'C', 'D' or 'A'
    int posicion = -1;   // 0-based position of the type letter
};

// The type letter is the first "C", else the first "D", else the first "A";
// none raises "Tipo de Usuario Invalido".
TTipoUsuario DividirTipoUsua(const QString& tipoUsua);

// Rights letters, each "S" or "N" (as written in the string).
struct TDerechosUsuario {
    QChar tipo;
    QString modificar, insertar, borrar, consultar, imprimir;
    QString actRegistro, actGeneral, borRegistro, borGeneral;   // letters 6 to 9
    bool auditor = false;
};

// Reads the rights from the login answer's string at the position where the
// type letter stood in the entry argument. False (the string grants nothing) when the
// letter is missing, or is "C" without all nine letters, or is no type
// letter at all. Browse "N" forces modify and print to "N".
bool DerechosDeTipoUsua(const QString& tipoUsua, int posicion, TDerechosUsuario& out);

// Column test of the start condition: the field of the main dataset with
// that (upper-case) name, or null when there is none.
using TBuscarCampo = std::function<const TField*(const QString& columna)>;

// The start condition rebuilt for the main statement: the upper-case text cut
// at every "AND", each term " AND " + alias + term (or " AND UPPER(" + alias +
// ... for an UPPER term). `aliasPunto` is the alias followed by "." or empty.
// Each term must compare a column of the main dataset with a number or a
// quoted text (=, <>, <, >, <=, >=, LIKE); the value is written again as a
// literal of the column's type, so the text handed in by the host can only
// ever select rows. Anything else raises Exception.
QString ReconstruirCondicion(const QString& condicion, const QString& aliasPunto, const TBuscarCampo& campo);

// The terms of the start condition that compare with "=" (the ones a new
// row can be filled from), each as " AND " + term as written; <>, <=, >=,
// <, > and LIKE terms are left out.
QString CondicionIgualdades(const QString& condicion);

// True when the upper-case condition names a column of the dataset.
bool CondicionNombraCampo(const QString& condicion, const QStringList& columnas);

// Caption of the InfoBde menu item.
QString CaptionInfoBde(const QString& motor, const QString& baseDatos, const QString& servidor,
                       const QString& protocolo);
// Colour (0xRRGGBB) of pnlMotor; -1 keeps the designed colour.
qint64 ColorMotor(const QString& motor, bool marcaBaseDatos);

// Kind letter for the error library: R out of resources, D database, C
// conversion, X other, G none.
QChar LetraTipoError(const std::exception* error);

// Text and detail handed to the error library for an error.
QString TextoError(const std::exception* error);
QString DetalleError(const std::exception* error);

// Column of the text export: a stored column, and the audit columns
// (ACT_USUA, ACT_HORA, ACT_ESTA in any case) only for an auditor. Defined
// with the other export columns (ZColumnasExportar.h).
bool CampoExportable(const TField& campo, bool auditor);

class TDataSet;
// The fields of the screen's own export statement from its definitions,
// with a name column for each payroll level column COD_NIV1 to COD_NIV7
// (DtfNmbNiv + digit, "Nombre Nivel " + digit, 90) and, with COD_NIV7, the
// codes column DtfCodNiveles ("Códigos de Nivel", 20); columns the
// statement already has are kept. True when all seven level columns are
// there: only then does the row calculation fill the names.
bool CamposExportacionNiveles(TDataSet& exportacion, const TFieldDefs& definiciones);
