#pragma once
// Command line of zuldar-escala-pdf.
#include <QString>
#include <QStringList>
#include <optional>

struct TArgumentosEscala {
    QString servidor;                // "host", "host:port" or a URL
    QString usuario;
    qint16 empresa = 0;
    QString salida;                  // the PDF to write
    std::optional<qint16> rango;     // only this range when given
    bool ayuda = false;              // --help: print the usage and stop
};

// The usage text printed with --help and after a usage error.
QString UsoEscalaPdf();

// Reads the arguments after the program name. Codes are parsed as whole
// numbers here, so nothing typed reaches a statement as text. False with a
// Spanish reason on a usage error.
bool LeerArgumentosEscala(const QStringList& argumentos, TArgumentosEscala& out, QString& error);
