/*
 * Fits the standard master form to the fruits: the data module's query becomes the main dataset,
 * shown in four grid columns and three edits. The company has no edit, since the data module fills
 * it in on a new record.
 */
#include "UPrFruta.h"
#include "DBControls.h"
#include "DPrFruta.h"
#include "SessionContext.h"
#include "TZRDBQbe.h"
#include "TZuldarDBgrid.h"
#include <QFormLayout>
#include <QScrollArea>

// datos is used at once and kept as a plain pointer, so it must not be null and must outlive the
// form.
TFrmPrFruta::TFrmPrFruta(TDtmPrFruta* datos, QWidget* parent) : TfrmFormaMaestro(parent), m_datos(datos) {
    setObjectName(QStringLiteral("FrmPrFruta"));
    SetTituloForma(QStringLiteral("Precios de frutas"));
    m_datos->QryPrFruta.SetRemoteServer(DCOMCnction);
    // The main statement already has a WHERE.
    DBQbe1()->Tag = 1;
    SetMainDataset(&m_datos->QryPrFruta);
    for (const char* c : {"COD_EMPR", "COD_FRUT", "NOM_FRUT", "VAL_FRUT"}) DBGFrm()->Columns().Add(QString::fromLatin1(c));
    auto* datosForma = new QFormLayout(ScBFrm()->widget());
    for (const auto& [campo, etiqueta] : {std::pair{"COD_FRUT", "Código:"}, std::pair{"NOM_FRUT", "Nombre:"}, std::pair{"VAL_FRUT", "Precio:"}}) {
        auto* e = new TDBEdit(ScBFrm()->widget());
        // Gives names such as DBEdtCOD_FRUT.
        e->setObjectName(QStringLiteral("DBEdt") + QString::fromLatin1(campo));
        e->SetDataSource(&dtsFrm);
        e->SetDataField(QString::fromLatin1(campo));
        datosForma->addRow(QString::fromUtf8(etiqueta), e);
    }
}

// Dataset and program name are in place before the base class's own FormCreate runs.
void TFrmPrFruta::FormCreate() {
    SetMainDataset(&m_datos->QryPrFruta);
    gStNomProg = QStringLiteral("ZPrFruta");
    TfrmFormaMaestro::FormCreate();
}
