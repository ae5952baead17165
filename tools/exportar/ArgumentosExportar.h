#pragma once
// Command line of zuldar-exportar.
#include <QString>
#include <QStringList>

struct TArgumentosExportar {
    QString servidor, usuario, programa, formato, salida;
    qint16 empresa = 0;
    QStringList campos;          // empty: every column the user may export
    QString consulta, desde, hasta;
    bool ayuda = false;
};

QString UsoExportar();
// False with a Spanish reason on a usage error.
bool LeerArgumentosExportar(const QStringList& argumentos, TArgumentosExportar& out, QString& error);
