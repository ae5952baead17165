#pragma once
// Data module of the fruit price list: the fruits of the user's companies;
// a new one goes to the session's company with the audit stamp.
#include "SClientDataSet.h"
#include <QObject>

class TDtmPrFruta : public QObject {
    Q_OBJECT
public:
    explicit TDtmPrFruta(QObject* parent = nullptr);
    ~TDtmPrFruta() override;
    SClientDataSet QryPrFruta;
};

// The module's data module while it exists.
extern TDtmPrFruta* DtmPrFruta;
