/*
 * Prepares the rate scale report from datasets the caller owns: it loads the built-in template
 * when the report has none, binds company, ranges and lines, installs the variable handler and
 * builds the pages. While the pages are built, the report goes through the ranges as master and
 * calls the follow step to bring in each range's lines; AbrirLineasRango does that step for
 * parameterised queries.
 */
#include "ReporteEscala.h"

#include "DataSet.h"
#include "MontoEscrito.h"

// Outside any namespace: the resource of a static library needs an explicit start.
static void IniciarRecursoEscala()
{
    Q_INIT_RESOURCE(ReporteEscala);
}

QString PlantillaReporteEscala()
{
    return QStringLiteral(":/ratescale/NmRanho.kreport");
}

TZReport::TGetValue ValoresReporteEscala(const TVariablesEscala& values)
{
    // The values are copied into the handler, so it can outlive the caller's struct. A name it
    // doesn't know leaves value untouched.
    return [values](const QString& name, QVariant& value) {
        if (name.compare(QLatin1String("gStDateFormat"), Qt::CaseInsensitive) == 0)
            value = values.gStDateFormat;
        else if (name.compare(QLatin1String("gSmCodEmpr"), Qt::CaseInsensitive) == 0)
            value = values.gSmCodEmpr;
        else if (name.compare(QLatin1String("gStCodUsua"), Qt::CaseInsensitive) == 0)
            value = values.gStCodUsua;
        else if (name.compare(QLatin1String("gStNomProg"), Qt::CaseInsensitive) == 0)
            value = values.gStNomProg;
    };
}

// The range dataset must stand on the wanted row. That row has SEC_RANG 1 and the detail statement
// asks for greater ones, so lines numbered 2, 3 and 4 come back without the range row itself.
void AbrirLineasRango(TDataSet* qryNmRanho, TDataSet* qryNmRanhoDet, qint16 codEmpr)
{
    qryNmRanhoDet->Close();
    qryNmRanhoDet->ParamByName(QStringLiteral("P_COD_EMPR")).SetValue(codEmpr);
    qryNmRanhoDet->ParamByName(QStringLiteral("P_COD_RANG")).SetValue(qryNmRanho->FieldByName(QStringLiteral("COD_RANG"))->Value());
    qryNmRanhoDet->ParamByName(QStringLiteral("P_SEC_RANG")).SetValue(qryNmRanho->FieldByName(QStringLiteral("SEC_RANG"))->Value());
    qryNmRanhoDet->Open();
}

void PrepararReporteEscala(TZReport& report, TDataSet* qryGnEmpre, TDataSet* qryNmRanho,
                           TDataSet* qryNmRanhoDet, TZReport::TFollowMaster seguirRango,
                           TZReport::TGetValue valores)
{
    // A template already loaded is kept, so a redesigned one survives later calls.
    if (!report.HasTemplate()) {
        IniciarRecursoEscala();
        report.SetName(QStringLiteral("frxRNmRanho"));
        report.LoadFromFile(PlantillaReporteEscala());
    }
    // Bindings are renewed on each call, as the datasets may differ from the last ones.
    report.ClearDataSets();
    report.SetDataSet(QStringLiteral("QryGnEmpre"), qryGnEmpre);
    report.SetMaster(QStringLiteral("QryNmRanho"), qryNmRanho);
    report.SetDetail(QStringLiteral("QryNmRanhoDet"), qryNmRanhoDet, QStringLiteral("QryNmRanho"), std::move(seguirRango));
    report.OnGetValue = std::move(valores);
    // The preview's outline: one entry per range.
    report.SetOutline(QStringLiteral("QryNmRanho"), [](const std::function<QVariant(const QString&)>& valor) {
        return valor(QStringLiteral("QryNmRanho.COD_RANG")).toString() + QStringLiteral(" - ") +
               valor(QStringLiteral("QryNmRanho.NOM_ALOJ")).toString().trimmed();
    });
    // The suite's amount in words, for a template the user redesigned.
    report.SetValorEscrito([](long double valor) { return ValorEscrito(valor); });
    report.PrepareReport();
}
