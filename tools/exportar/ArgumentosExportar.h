#pragma once
// Command line of zuldar-exportar.
#include "TDateTime.h"
#include <QString>
#include <QStringList>

struct TArgumentosExportar {
    QString servidor, usuario, programa, formato, salida;
    qint16 empresa = 0;
    QStringList campos;          // empty: every column the user may export
    QString consulta;            // saved query file (.zqb)
    // Audit date filter: both days given, and its two instants (the start
    // day and the day after the end day, at 00:00).
    bool auditoria = false;
    TDateTime desde, hasta;
    bool ayuda = false;
};

QString UsoExportar();
// False with a Spanish reason on a usage error.
bool LeerArgumentosExportar(const QStringList& argumentos, TArgumentosExportar& out, QString& error);
