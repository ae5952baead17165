#pragma once
// The payroll tree levels: a node number of a company's structure tree
// resolved into the codes and names of its levels, written into the computed
// level columns of a dataset row (DtfNmbNiv1..7, DtfCodNiveles).
//
// The first node asked for a company brings the whole tree of that company
// in one statement; every node of it is then resolved in memory and cached
// by company and node. An export therefore costs one server call per company
// however many rows and nodes it has, plus one per row whose node the tree
// did not have: only found nodes are cached, and an unknown one is asked
// again (with the whole tree) each time a row carries it.
#include "SClientDataSet.h"
#include <QHash>
#include <QObject>
#include <array>

class SDCOMConnection;

class TNiveles {
public:
    static TNiveles create() { return {}; }
    qint32 RMT_ANIV = 0;
    qint16 NUM_NIVE = 0;
    std::array<qint32, 7> RMT_ANTE{};   // index 0 is level 1
    std::array<qint32, 7> COD_NIVE{};
    std::array<QString, 7> NOM_NIVE;
};

class TDtmGnArbol : public QObject {
    Q_OBJECT
public:
    explicit TDtmGnArbol(QObject* parent = nullptr);

    // Writes the level columns of the row being computed from its node.
    void LlenarNiveles(SDCOMConnection* conexion, TDataSet* dataSet, qint32 nodo, qint16 empresa);
    // Resolves a node into the cache; false when the company's tree has no
    // such node (or its level is outside 1 to 7).
    bool CargarNiveles(SDCOMConnection* conexion, qint16 empresa, qint32 nodo);
    // The resolved node, null when not found or not asked yet.
    const TNiveles* Niveles(qint16 empresa, qint32 nodo) const;

    // The statement of the tree of one company (parameter PSM_COD_EMPR).
    SClientDataSet QryNiveles;

private:
    struct TNodo {
        qint32 anterior = 0;
        qint16 nivel = 0;
        qint32 codigo = 0;
        QString nombre;
    };
    void CargarArbol(SDCOMConnection* conexion, qint16 empresa);

    QHash<qint16, QHash<qint32, TNodo>> m_arboles;                 // tree by company, as read
    QHash<qint16, QHash<qint32, TNiveles>> m_cache;                // resolved, found only
};

// Nothing in this module creates it; its users report its absence.
extern TDtmGnArbol* DtmGnArbol;
