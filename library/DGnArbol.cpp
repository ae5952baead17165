/*
 * Fills the level columns of a dataset row from the place its node has in the company's tree.
 * LlenarNiveles drives the work: CargarNiveles has CargarArbol read the tree when needed, climbs
 * from the node to level 1 and caches the result, which Niveles then looks up. The state shared by
 * the calls is m_arboles, the nodes as read, and m_cache, the resolved ones. Pending Qt events run
 * between the steps, so other handlers can execute in the middle of a call.
 */
#include "DGnArbol.h"
#include "UGnLibre.h"

#include <QCoreApplication>

TDtmGnArbol* DtmGnArbol = nullptr;

namespace {

void AtenderEventos() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

} // namespace

TDtmGnArbol::TDtmGnArbol(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("DtmGnArbol"));
    QryNiveles.SetName(QStringLiteral("QryNiveles"));
    QryNiveles.SetProviderName(QStringLiteral("DtsPTemporal"));
    QryNiveles.SetReadOnly(true);
    QryNiveles.SetAutoApply(false);
    QryNiveles.SetSQL({QStringLiteral("SELECT DISTINCT AN.RMT_ANIV, AN.RMT_ANTE, AN.NUM_NIVE, AN.COD_NIVE, "),
                       QStringLiteral("AN.IDE_NIVE, NV.NOM_NIVE "),
                       QStringLiteral("FROM GN_ANIVE AN, GN_NIVEL NV "),
                       QStringLiteral("WHERE (AN.COD_EMPR = NV.COD_EMPR)"),
                       QStringLiteral("     AND (AN.COD_ARBO = NV.COD_ARBO)"),
                       QStringLiteral("     AND (AN.IDE_ARBO = NV.IDE_ARBO)"),
                       QStringLiteral("     AND (AN.NUM_NIVE = NV.NUM_NIVE)"),
                       QStringLiteral("     AND (AN.COD_NIVE = NV.COD_NIVE)"),
                       QStringLiteral("     AND (AN.IDE_NIVE = NV.IDE_NIVE)"),
                       QStringLiteral("     AND (AN.COD_EMPR = :PSM_COD_EMPR)"),
                       QStringLiteral("ORDER BY AN.NUM_NIVE, AN.COD_NIVE")});
    QryNiveles.ParamByName(QStringLiteral("PSM_COD_EMPR")).SetDataType(ftSmallint);
}

void TDtmGnArbol::CargarArbol(SDCOMConnection* conexion, qint16 empresa) {
    QryNiveles.Close();
    QryNiveles.SetRemoteServer(conexion);
    QryNiveles.ParamByName(QStringLiteral("PSM_COD_EMPR")).SetAsSmallInt(empresa);
    QryNiveles.Open();   // a server error leaves nothing cached
    QHash<qint32, TNodo> arbol;
    TField* nodo = QryNiveles.FieldByName(QStringLiteral("RMT_ANIV"));
    TField* anterior = QryNiveles.FieldByName(QStringLiteral("RMT_ANTE"));
    TField* nivel = QryNiveles.FieldByName(QStringLiteral("NUM_NIVE"));
    TField* codigo = QryNiveles.FieldByName(QStringLiteral("COD_NIVE"));
    TField* nombre = QryNiveles.FieldByName(QStringLiteral("NOM_NIVE"));
    for (int i = 0; i < QryNiveles.RecordCount(); ++i) {
        TActiveRecordScope fila(QryNiveles, i, true);
        // The node number is the key, so if two rows carry the same one, the later row wins.
        arbol.insert(nodo->AsInteger(), TNodo{anterior->AsInteger(), qint16(nivel->AsInteger()), codigo->AsInteger(),
                                              nombre->AsString().trimmed()});
    }
    QryNiveles.Close();
    // The tree is stored only once complete and replaces the company's earlier one as a whole.
    // Entries already in m_cache are not touched and keep the names they were resolved with.
    m_arboles.insert(empresa, arbol);
}

bool TDtmGnArbol::CargarNiveles(SDCOMConnection* conexion, qint16 empresa, qint32 nodo) {
    auto& cache = m_cache[empresa];
    if (cache.contains(nodo)) return true;
    // A node the tree read before does not have may have been added since:
    // the tree is read again (one statement) for each row that carries it.
    if (!m_arboles.contains(empresa) || !m_arboles[empresa].contains(nodo)) CargarArbol(conexion, empresa);
    AtenderEventos();
    const QHash<qint32, TNodo>& arbol = m_arboles[empresa];
    const auto propio = arbol.constFind(nodo);
    // The arrays are indexed by level minus one and hold seven entries, so a level of 0 or 8 has
    // to be turned away before the climb.
    if (propio == arbol.constEnd() || propio->nivel < 1 || propio->nivel > 7) return false;
    TNiveles n = TNiveles::create();
    n.RMT_ANIV = nodo;
    n.NUM_NIVE = propio->nivel;
    // Down the chain of parents, one level per step; a missing parent leaves
    // the levels below it at zero.
    const TNodo vacio;
    const TNodo* actual = &*propio;
    // The index comes from counting steps, not from the parent's stored level: a node of level 3
    // fills index 2, its parent index 1 and its grandparent index 0. Counting also ends the climb
    // after seven steps at most, even if the parent links form a loop.
    for (int l = n.NUM_NIVE; l >= 1; --l) {
        n.RMT_ANTE[l - 1] = actual->anterior;
        n.COD_NIVE[l - 1] = actual->codigo;
        n.NOM_NIVE[l - 1] = actual->nombre;
        const auto padre = arbol.constFind(actual->anterior);
        actual = padre == arbol.constEnd() ? &vacio : &*padre;
    }
    cache.insert(nodo, n);
    return true;
}

const TNiveles* TDtmGnArbol::Niveles(qint16 empresa, qint32 nodo) const {
    // Iterators are used because the result must point into m_cache itself; the const operator[]
    // of QHash returns a copy.
    const auto c = m_cache.constFind(empresa);
    if (c == m_cache.constEnd()) return nullptr;
    const auto n = c->constFind(nodo);
    return n != c->constEnd() ? &*n : nullptr;
}

void TDtmGnArbol::LlenarNiveles(SDCOMConnection* conexion, TDataSet* ds, qint32 nodo, qint16 empresa) {
    TField* primero = ds->FieldByName(QStringLiteral("DtfNmbNiv1"));
    // A value in the first level name marks the row as already filled, so its node is not resolved
    // again.
    if (!primero->IsNull()) return;
    for (int l = 1; l <= 7; ++l)
        if (TField* f = ds->FindField(QStringLiteral("DtfNmbNiv%1").arg(l))) f->SetAsString(QString());
    CargarNiveles(conexion, empresa, nodo);
    const TNiveles* n = Niveles(empresa, nodo);
    AtenderEventos();
    if (!n) return;
    static const TDtmGnLibre libreria;
    QString codigos;
    for (int l = 1; l <= 7; ++l) {
        // A name is written only where the row's own code agrees with the tree: a row with 12 in
        // COD_NIV3 whose node has 15 at level 3 gets a blank name there. The code string takes the
        // tree's code either way.
        const bool igual = ds->FieldByName(QStringLiteral("COD_NIV%1").arg(l))->AsInteger() == n->COD_NIVE[l - 1];
        ds->FieldByName(QStringLiteral("DtfNmbNiv%1").arg(l))->SetAsString(igual ? n->NOM_NIVE[l - 1].trimmed() : QString());
        if (l >= 2) {
            // Level 1 is left out of the code string. Levels 2 to 7 ask for widths 2, 3, 2, 2, 3
            // and 3, 15 characters in all.
            const qint16 ancho = (l == 3 || l == 6 || l == 7) ? 3 : 2;
            codigos += libreria.CorregirLongitud(ancho, QString::number(n->COD_NIVE[l - 1]), QLatin1Char('D'),
                                                 QLatin1Char('0'), QLatin1Char('D'));
        }
    }
    if (TField* f = ds->FindField(QStringLiteral("DtfCodNiveles"))) f->SetAsString(codigos);
}
