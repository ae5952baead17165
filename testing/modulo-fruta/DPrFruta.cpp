/*
 * Sets up the client dataset for PR_FRUTA: its provider, its SELECT, typed fields with labels, and
 * a required key of company and fruit code. The constructor publishes the object through the
 * DtmPrFruta global, which the module's form factory reads, so the data module has to exist before
 * the form. New records are stamped from the session globals.
 */
#include "DPrFruta.h"
#include "SessionContext.h"
#include <QDateTime>

TDtmPrFruta* DtmPrFruta = nullptr;

TDtmPrFruta::TDtmPrFruta(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("DtmPrFruta"));
    DtmPrFruta = this;
    QryPrFruta.SetName(QStringLiteral("QryPrFruta"));
    QryPrFruta.SetProviderName(QStringLiteral("DtsPPrFruta"));
    QryPrFruta.SetSMainTable(QStringLiteral("PR_FRUTA"));
    QryPrFruta.SetSQL({QStringLiteral("SELECT COD_EMPR, COD_FRUT, NOM_FRUT, VAL_FRUT, ACT_USUA, ACT_HORA, ACT_ESTA"),
                       QStringLiteral("FROM PR_FRUTA WHERE 1=1")});
    // Labels hold accented text and are read as UTF-8, field names as Latin-1. The 30 of NOM_FRUT
    // equals the column length in the server's table definition.
    struct TCampo { const char* nombre; TFieldType tipo; int tam; const char* etiqueta; };
    for (const TCampo& c : {TCampo{"COD_EMPR", ftSmallint, 0, "Empresa"}, TCampo{"COD_FRUT", ftSmallint, 0, "Código Fruta"},
                            TCampo{"NOM_FRUT", ftString, 30, "Nombre Fruta"}, TCampo{"VAL_FRUT", ftFloat, 0, "Precio"},
                            TCampo{"ACT_USUA", ftString, 8, "Usuario"}, TCampo{"ACT_HORA", ftDateTime, 0, "Fecha"},
                            TCampo{"ACT_ESTA", ftString, 1, "Operación"}})
        QryPrFruta.AddField(QString::fromLatin1(c.nombre), c.tipo, c.tam)->SetDisplayLabel(QString::fromUtf8(c.etiqueta));
    for (const char* k : {"COD_EMPR", "COD_FRUT"}) {
        QryPrFruta.FieldByName(QString::fromLatin1(k))->SetInKey(true);
        QryPrFruta.FieldByName(QString::fromLatin1(k))->SetRequired(true);
    }
    QryPrFruta.SetSAuditFields(false);
    QryPrFruta.SetCompany(0);
    // Runs for each new record, so company and user are those of the session at that moment, not
    // at construction.
    QryPrFruta.OnNewRecord = [](TDataSet* ds) {
        ds->FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(gSmCodEmpr);
        ds->FieldByName(QStringLiteral("ACT_USUA"))->SetAsString(gStCodUsua);
        ds->FieldByName(QStringLiteral("ACT_HORA"))->SetValue(QDateTime::currentDateTime());
        ds->FieldByName(QStringLiteral("ACT_ESTA"))->SetAsString(QStringLiteral("A"));
    };
}

TDtmPrFruta::~TDtmPrFruta() {
    QryPrFruta.OnNewRecord = nullptr;
    // A later instance may have taken over the global; the pointer is cleared only by the object
    // it names.
    if (DtmPrFruta == this) DtmPrFruta = nullptr;
}
