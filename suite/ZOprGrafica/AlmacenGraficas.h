#pragma once
// The graphs a program has stored in GN_DGRAF, read and written through the
// session's connection (temporary provider), one row per graph:
// FOR_DGRA program code, RMT_DGRA number within the program, NOM_DGRA name,
// DEF_DGRA the definition. Every failure raises Exception in Spanish.
#include "DefinicionGrafica.h"
#include <QString>
#include <QVector>

class SDCOMConnection;

struct TGraficaGuardada {
    int numero = 0;
    QString nombre;
};

class TAlmacenGraficas {
public:
    // usuario: the audit user of new rows (the server puts the session's).
    TAlmacenGraficas(SDCOMConnection* conexion, QString programa, QString usuario = QString());

    QVector<TGraficaGuardada> Listar() const;
    // Name and definition of one graph; raises when it is not stored or its
    // definition does not read.
    TDefinicionGrafica Leer(int numero, QString* nombre = nullptr) const;
    // Stores a new graph under the next number of the program; returns it.
    int Insertar(const QString& nombre, const TDefinicionGrafica& definicion);
    void Reemplazar(int numero, const QString& nombre, const TDefinicionGrafica& definicion);
    void Renombrar(int numero, const QString& nombre);
    void Eliminar(int numero);

    static constexpr int kLargoNombre = 50;

private:
    SDCOMConnection* m_conexion;
    QString m_programa;
    QString m_usuario;
};
