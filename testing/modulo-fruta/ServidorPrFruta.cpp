// The fruit price list's part of the server: one table of the company's
// fruits, its provider, a call that totals a company's prices, its program
// and two demonstration fruits.
#include "ServerModule.h"
#include "Database_p.h"
#include <QCborMap>

namespace {

// Gives one company's number of fruits and the sum of their prices, as a map with "filas" and
// "total". For the demonstration rows of company 1 that is 2 and 2500 + 1200 = 3700.
QCborValue SumarFrutas(TServerCore& core, TCall& c) {
    bool ok = false;
    // Without an argument ok stays false, so a missing company ends in the same "args" error as
    // one that is not a number.
    const qint64 company = c.args.isEmpty() ? 0 : CallInteger(c.args.at(0), &ok);
    if (!ok) throw TCallError{QStringLiteral("args"), QStringLiteral("La empresa no es un número.")};
    if (!core.ReadableCompanies(c.session).contains(static_cast<int>(company)))
        throw TCallError{QStringLiteral("rights"), QStringLiteral("El usuario no puede consultar la empresa %1.").arg(company)};
    QSqlQuery q = Exec(core.Db().Trusted(), QStringLiteral("SELECT COUNT(*), SUM(VAL_FRUT) FROM PR_FRUTA WHERE COD_EMPR = ?"), {company});
    QCborMap out;
    if (q.next()) {
        out.insert(QStringLiteral("filas"), q.value(0).toLongLong());
        out.insert(QStringLiteral("total"), q.value(1).toDouble());
    }
    return out;
}

}  // namespace

void RegistrarServidorPrFruta() {
    using T = TColumnType;
    TServerModule m;
    m.name = QStringLiteral("ZPrFruta");
    m.tables = {TableDef("PR_FRUTA", {ColumnDef("COD_EMPR", T::SmallInt, 0, true), ColumnDef("COD_FRUT", T::SmallInt, 0, true),
                                      ColumnDef("NOM_FRUT", T::String, 30), ColumnDef("VAL_FRUT", T::Float)},
                         {"COD_EMPR", "COD_FRUT"})};
    m.labels = {{QStringLiteral("PR_FRUTA.COD_FRUT"), QStringLiteral("Código Fruta")},
                {QStringLiteral("PR_FRUTA.NOM_FRUT"), QStringLiteral("Nombre Fruta")},
                {QStringLiteral("PR_FRUTA.VAL_FRUT"), QStringLiteral("Precio")}};
    TProvider p;
    // The client dataset asks for its provider by this name, so both sides must change together.
    p.name = QStringLiteral("DtsPPrFruta");
    p.mainTable = QStringLiteral("PR_FRUTA");
    p.apply = true;
    p.programRights = true;
    m.providers = {p};
    m.calls.push_back({QStringLiteral("SumarFrutas"), SumarFrutas, {{QStringLiteral("company"), 0}}});
    // The program name is also what the screen puts in gStNomProg before it starts.
    m.programs = {{QStringLiteral("ZPrFruta"), QStringLiteral("Precios de frutas"), QStringLiteral("ZPrFruta.odzl"),
                   QStringLiteral("PR_FRUTA"), /*demoRights*/ true}};
    // Both fruits belong to company 1. The four placeholders are the audit user and the time, once
    // for each row.
    m.demoData = [](const TDemoContext& x) {
        Exec(x.db, QStringLiteral("INSERT INTO PR_FRUTA (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_FRUT, NOM_FRUT, VAL_FRUT) "
                                  "VALUES (?, ?, 'A', 1, 1, 'Mango', 2500), (?, ?, 'A', 1, 2, 'Guayaba', 1200)"),
             {x.audit, x.now, x.audit, x.now});
    };
    // The description is moved away here, so m has to be complete by now.
    RegisterServerModule(std::move(m));
}
