// What the rate scale brings to the server: its table, its three
// providers, the rate update call, its program and its demonstration ranges.
#include "ServerModule.h"
#include "Database_p.h"
#include "ServerCalls.h"
#include <QDate>
#include <cmath>

namespace {

// Used for the providers, the program and the labels, and compared in ActualiarRegistros. The SQL
// texts below spell the table name out themselves, so a change here has to be made there too.
const QString MainTable = QStringLiteral("NM_RANHO");

// Adds the value, or the value as a percentage, to every line of a range
// after the given one.
QCborValue ActualiarRegistros(TServerCore& core, TCall& c) {
    using namespace update_rates;
    while (c.args.size() < call_args::Size) c.args << QCborValue();
    // Writes the line count and message into the call's own arguments, where the caller reads
    // them, and returns the code: 0 for success, 1 for refusal. The loop above has made sure both
    // positions exist.
    auto answer = [&](int code, qint64 lines, const QString& message) {
        c.args[call_args::Answer] = lines;
        c.args[call_args::Message] = message;
        return QCborValue(code);
    };
    const QCborArray req = c.args.at(call_args::Request).toArray();
    // Comes before any req.at(), so the fields below can be read by position.
    if (req.size() < update_rates::Size) return answer(1, 0, QStringLiteral("La solicitud de actualización está incompleta."));
    bool okType = false, okRange = false, okLine = false, okCompany = false;
    const qint64 type = CallInteger(req.at(ChangeType), &okType);
    double value = 0;
    bool okValue = true;
    // A number is taken as it is; otherwise the value is read as text with a comma or a point for
    // decimals, so "12,5" gives 12.5. Thousands separators don't pass: "1.234,5" becomes "1.234.5"
    // and is refused, as is an empty text.
    if (req.at(Value).isDouble() || req.at(Value).isInteger()) value = req.at(Value).toDouble();
    else value = req.at(Value).toString().trimmed().replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&okValue);
    const qint64 range = CallInteger(req.at(Range), &okRange);
    const qint64 line = CallInteger(req.at(Line), &okLine);
    const qint64 company = CallInteger(req.at(Company), &okCompany);
    if (!okType || (type != 0 && type != 1)) return answer(1, 0, QStringLiteral("Tipo de cambio no válido."));
    if (!okValue || !std::isfinite(value)) return answer(1, 0, QStringLiteral("El valor del cambio no es un número válido."));
    if (!okRange || !okLine || !okCompany) return answer(1, 0, QStringLiteral("Rango o empresa no válidos."));
    // Ties the call to sessions that started a program whose main table is this one; the rights
    // checked next are those of that same program.
    if (core.ProgramMainTable(c.session.program) != MainTable)
        return answer(1, 0, QStringLiteral("La sesión no ha iniciado el programa de la escala de tarifas."));
    // Rights are looked up for the company in the request, because that is the company whose rows
    // change.
    const TCompanyRights r = core.RightsFor(c.session.user, static_cast<int>(company), c.session.program);
    if (!r.rights.valid || !r.rights.modify)
        return answer(1, 0, QStringLiteral("El usuario no tiene permiso de modificación en la empresa %1.").arg(company));
    QSqlDatabase db = core.Db().Trusted();
    const TSqlDialect d = core.Db().Dialect();
    try {
        return RetryBusy([&] {
            TTransaction tx(db, true);
            // Declared inside the body, so each run of it starts with an empty list and works from
            // freshly read rates. Carrying old values over from a failed run could apply the
            // change to stale amounts.
            QVector<QPair<qint64, double>> lines;
            {
                QSqlQuery q = Exec(db, QStringLiteral("SELECT SEC_RANG, VAL_ALOJ FROM NM_RANHO WHERE COD_EMPR = ? AND COD_RANG = ? "
                                                      "AND SEC_RANG > ?") + (core.Db().IsPg() ? QStringLiteral(" FOR UPDATE") : QString()),
                                   {company, range, line});
                while (q.next()) lines << qMakePair(q.value(0).toLongLong(), q.value(1).toDouble());
            }
            // Taken once, so all lines of one update carry the same time.
            const QVariant now = DateTimeBind(ServerNow(), d);
            for (const auto& [sec, old] : lines) {
                // Type 0 adds the amount and type 1 applies a percentage: for 250000 and a value
                // of 5 they give 250005 and 262500. A negative value lowers the rate. A null rate
                // reads as 0, so an added amount sets it while a percentage leaves 0.
                const double changed = type == 0 ? old + value : old * (1.0 + value / 100.0);
                Exec(db, QStringLiteral("UPDATE NM_RANHO SET VAL_ALOJ = ?, ACT_USUA = ?, ACT_HORA = ?, ACT_ESTA = 'M' "
                                        "WHERE COD_EMPR = ? AND COD_RANG = ? AND SEC_RANG = ?"),
                     {RoundHalfAway(changed, 2), c.session.user, now, company, range, sec});
            }
            // The answer is built before the commit because CommitKeeping receives it together
            // with the transaction. A range without lines is a success with a count of 0.
            const QCborValue result = answer(0, lines.size(), QString());
            core.CommitKeeping(db, tx, c, result);
            return result;
        });
    } catch (const EDatabaseError& e) {
        // Replaces whatever answer the failed body may have left in the arguments. Only database
        // errors are turned into an answer; other exceptions pass to the caller.
        return answer(1, 0, e.Message());
    }
}

TTableDef RateTable() {
    using T = TColumnType;
    // C declares a column that may stay empty, Req one that is required. Only the three key
    // columns are required, since master rows and lines share the table and each kind leaves the
    // other's columns null.
    auto C = [](const char* name, T type, int size = 0) { return ColumnDef(name, type, size); };
    auto Req = [](const char* name, T type, int size = 0) { return ColumnDef(name, type, size, true); };
    TTableDef t = TableDef("NM_RANHO", {C("CAS_CONT", T::Integer), C("ADJ_GUID", T::String, 36), Req("COD_EMPR", T::SmallInt),
                                        Req("COD_RANG", T::SmallInt), Req("SEC_RANG", T::Integer), C("NOM_ALOJ", T::String, 60),
                                        C("VAL_INIC", T::Float), C("FEC_INIC", T::DateTime), C("FEC_FINA", T::DateTime),
                                        C("TIP_CIUD", T::String, 1), C("COD_PAIS", T::SmallInt), C("COD_DPTO", T::SmallInt),
                                        C("COD_MPIO", T::SmallInt), C("COD_LOCA", T::SmallInt), C("VAL_ALOJ", T::Float)},
                           {"COD_EMPR", "COD_RANG", "SEC_RANG"});
    // The screen's group statements change and delete lines; SEC_RANG 1 is
    // a range's master, the others its lines.
    t.groupWrites = true;
    t.masterLines = true;
    return t;
}

// Keys have the form table.column, for example NM_RANHO.COD_RANG. The labels go through fromUtf8
// because they contain accents; the column names are plain ASCII.
QHash<QString, QString> Labels() {
    QHash<QString, QString> h;
    const std::pair<const char*, const char*> columns[] = {
        {"ACT_USUA", "Usuario"}, {"ACT_HORA", "Fecha"}, {"ACT_ESTA", "Operación"},
        {"CAS_CONT", "Secuencial WorkFlow"}, {"ADJ_GUID", "Adjunto"}, {"COD_EMPR", "Empresa"},
        {"COD_RANG", "Código Rango"}, {"SEC_RANG", "Secuencial Rango"}, {"NOM_ALOJ", "Nombre Rango"},
        {"VAL_INIC", "Valor Inicial"}, {"FEC_INIC", "Fecha Inicial"}, {"FEC_FINA", "Fecha Final"},
        {"TIP_CIUD", "Tipo Ciudad"}, {"COD_PAIS", "Código País"}, {"COD_DPTO", "Código Departamento"},
        {"COD_MPIO", "Código Municipio"}, {"COD_LOCA", "Código Localidad"}, {"VAL_ALOJ", "Valor Alojamiento"}};
    for (const auto& [c, label] : columns) h.insert(MainTable + QLatin1Char('.') + QString::fromLatin1(c), QString::fromUtf8(label));
    return h;
}

// The providers registered below differ only in name; they share the main table, accept changes
// and follow the program's rights.
TProvider Provider(const char* name) {
    TProvider p;
    p.name = QString::fromLatin1(name);
    p.mainTable = MainTable;
    p.apply = true;
    p.programRights = true;
    return p;
}

// Ranges with lines of each city type and some specific places.
void DemoRanges(const TDemoContext& x) {
    // Midnight in UTC, converted to the form the database in use expects.
    auto at = [&](int y, int m, int day) { return DateTimeBind(QDateTime(QDate(y, m, day), QTime(0, 0), Qt::UTC), x.dialect); };
    Exec(x.db, QStringLiteral("INSERT INTO GN_DDIGI (ACT_USUA, ACT_HORA, ACT_ESTA, COD_PROG, COD_VARI, NOM_VARI, VAL_VARI) "
                              "VALUES (?, ?, 'A', 'ZNmRanho', 'COPIA_DETALLE', 'Copiar líneas al pegar un rango', 'S'), "
                              "(?, ?, 'A', 'ZNmRanho', 'REDONDEO', 'Redondear tarifas a dos decimales', 'S')"),
         {x.audit, x.now, x.audit, x.now});
    // A zero in pais, dpto or mpio means the line has no such code; it is stored as null further
    // down.
    struct Line { const char* tip; int pais, dpto, mpio; double value; };
    struct Range { int company; int code; const char* name; double initial; QList<Line> lines; };
    // The combinations cover different cases: a range without lines, lines for a city type alone
    // and lines for a specific place, and code 1 repeated in three companies, which the key allows
    // because it starts with the company.
    const Range ranges[] = {
        {1, 1, "Tarifa nacional 2024", 150000, {{"P", 0, 0, 0, 250000}, {"T", 0, 0, 0, 300000}, {"R", 0, 0, 0, 180000},
                                                 {"P", 170, 5, 1, 280000}, {"T", 170, 13, 1, 350000}}},
        {1, 2, "Tarifa ejecutivos", 220000, {{"P", 0, 0, 0, 320000}, {"R", 0, 0, 0, 240000}, {"P", 170, 11, 1, 390000}}},
        {1, 3, "Tarifa sin líneas", 100000, {}},
        {2, 1, "Tarifa Caribe", 180000, {{"T", 170, 47, 1, 310000}, {"T", 170, 13, 1, 330000}, {"R", 0, 0, 0, 170000}}},
        {3, 1, "Tarifa Llanos", 120000, {{"P", 170, 50, 1, 210000}, {"R", 0, 0, 0, 140000}}},
    };
    for (const Range& r : ranges) {
        Exec(x.db, QStringLiteral("INSERT INTO NM_RANHO (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_RANG, SEC_RANG, NOM_ALOJ, VAL_INIC, "
                                  "FEC_INIC, FEC_FINA) VALUES (?, ?, 'A', ?, ?, 1, ?, ?, ?, ?)"),
             {x.audit, x.now, r.company, r.code, QString::fromUtf8(r.name), r.initial, at(2024, 1, 1), at(2024, 12, 31)});
        // SEC_RANG 1 is the master row just inserted, so the lines start at 2: the five lines of
        // the first range get 2 to 6.
        int sec = 2;
        for (const Line& l : r.lines) {
            // Turns 0 into a typed null, so {"P", 0, 0, 0, 250000} is stored as a rate with no
            // place codes. COD_LOCA is not in the insert at all and stays null.
            auto code = [](int v) { return v > 0 ? QVariant(v) : QVariant(QVariant::Int); };
            Exec(x.db, QStringLiteral("INSERT INTO NM_RANHO (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_RANG, SEC_RANG, TIP_CIUD, "
                                      "COD_PAIS, COD_DPTO, COD_MPIO, VAL_ALOJ) VALUES (?, ?, 'A', ?, ?, ?, ?, ?, ?, ?, ?)"),
                 {x.audit, x.now, r.company, r.code, sec++, QString::fromLatin1(l.tip), code(l.pais), code(l.dpto), code(l.mpio),
                  l.value});
        }
    }
}

}  // namespace

// Gathers the table, labels, providers, calls, program and demonstration data in one module and
// registers them together. Clients refer to these by name, so the provider and program names here
// must stay equal to those the PDF tool sends.
void RegistrarServidorNmRanho() {
    using namespace call_args;
    TServerModule m;
    m.name = QStringLiteral("ZNmRanho");
    m.tables = {RateTable()};
    m.labels = Labels();
    m.providers = {Provider("DtsPNmRanho"), Provider("DtsPNmRanhoDet"), Provider("DtsPNmRanhoDet2")};
    // The argument names are tied to the same positions that ActualiarRegistros reads and writes,
    // so both must change together.
    m.calls.push_back({QStringLiteral("ActualiarRegistros"), ActualiarRegistros,
                       {{QStringLiteral("request"), Request}, {QStringLiteral("answer"), Answer}, {QStringLiteral("message"), Message}},
                       true, false, /*writes*/ true});
    // The main table given here is what ActualiarRegistros compares with the session's program;
    // with another table it would refuse its own screen.
    m.programs = {{QStringLiteral("ZNmRanho"), QStringLiteral("Escala de alojamiento hotel"), QStringLiteral("REvUveri.odzl"),
                   MainTable, /*demoRights*/ true}};
    m.demoData = DemoRanges;
    // The module is moved, so m must not be used after this.
    RegisterServerModule(std::move(m));
}
