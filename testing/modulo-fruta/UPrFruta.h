#pragma once
// The fruit price list's screen: the standard master form over its data
// module's fruits.
#include "Ugnnorma.h"

class TDtmPrFruta;

class TFrmPrFruta : public TfrmFormaMaestro {
    Q_OBJECT
public:
    explicit TFrmPrFruta(TDtmPrFruta* datos, QWidget* parent = nullptr);
    void FormCreate() override;
    TDtmPrFruta* Datos() const { return m_datos; }
private:
    TDtmPrFruta* m_datos;
};
