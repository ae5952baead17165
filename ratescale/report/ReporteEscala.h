#pragma once
// The printed rate scale (frxRNmRanho): every range of the current query with
// its rate lines, under the company header. Shared by the form's preview
// button and the command-line PDF tool.
#include "ZReport.h"

#include <QString>

class TDataSet;

// Resource path of the template.
QString PlantillaReporteEscala();

// Values of the report variables, as the data module answers them.
struct TVariablesEscala {
    QString gStDateFormat;
    qint16 gSmCodEmpr = 0;
    QString gStCodUsua;
    QString gStNomProg;
};
// The variable handler (frxRNmRanhoGetValue) over fixed values.
TZReport::TGetValue ValoresReporteEscala(const TVariablesEscala& values);

// Re-opens the lines of the current range the way the range's scroll does:
// P_COD_EMPR, P_COD_RANG and P_SEC_RANG from the range row.
void AbrirLineasRango(TDataSet* qryNmRanho, TDataSet* qryNmRanhoDet, qint16 codEmpr);

// Loads the template (once), binds "QryGnEmpre", "QryNmRanho" and
// "QryNmRanhoDet" and prepares the pages, discarding earlier ones.
// seguirRango re-opens the lines for each range; leave it empty when the
// range's own scroll handler already does. Fails with Exception.
void PrepararReporteEscala(TZReport& report, TDataSet* qryGnEmpre, TDataSet* qryNmRanho,
                           TDataSet* qryNmRanhoDet, TZReport::TFollowMaster seguirRango,
                           TZReport::TGetValue valores);
