// The call table: what server/README.md says of each call is what the
// server does, and a call added as one row is served like the others.
#include "ServerFixture.h"
#include "ServerModule.h"
#include "Settings.h"
#include <QFile>
#include <QSet>
#include <QProcessEnvironment>
#include <QRegularExpression>

namespace {

struct TReadmeCall {
    QString name, args, session, kept;
};

// The rows of the protocol's call table.
std::vector<TReadmeCall> ReadmeCalls() {
    QFile f(QStringLiteral(ZULDAR_SERVER_README));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(f.readAll());
    const qsizetype start = text.indexOf(QStringLiteral("| Call | Arguments |"));
    if (start < 0) return {};
    std::vector<TReadmeCall> calls;
    const QStringList lines = text.mid(start).split(QLatin1Char('\n'));
    for (qsizetype i = 2; i < lines.size() && lines.at(i).startsWith(QLatin1Char('|')); ++i) {
        const QStringList cells = lines.at(i).split(QLatin1Char('|'));
        if (cells.size() < 7) return {};
        QString name = cells.at(1).trimmed();
        name.remove(QLatin1Char('`'));
        calls.push_back({name, cells.at(2), cells.at(4).trimmed(), cells.at(5).trimmed()});
    }
    return calls;
}

int echoRuns = 0;

// A writing call of the tests only: gives back its first argument and counts its runs.
QCborValue Echo(TServerCore& core, TCall& c) {
    ++echoRuns;
    const QCborValue result = c.args.isEmpty() ? QCborValue() : c.args.at(0);
    QSqlDatabase db = core.Db().Trusted();
    TTransaction tx(db, true);
    core.CommitKeeping(db, tx, c, result);
    return result;
}

}  // namespace

TEST(CallTable, ReadmeListsEveryCallWithItsArgumentsAndRules) {
    const std::vector<TReadmeCall> readme = ReadmeCalls();
    const std::vector<TCallDef> calls = TServerCore::DefaultCalls();
    ASSERT_EQ(readme.size(), calls.size());
    QSet<QString> names;
    for (size_t i = 0; i < calls.size(); ++i) {
        const TCallDef& def = calls[i];
        const TReadmeCall& row = readme[i];
        SCOPED_TRACE(def.name.toStdString());
        EXPECT_EQ(row.name, def.name);
        EXPECT_FALSE(names.contains(def.name));   // a second row of a name is never reached
        names.insert(def.name);
        EXPECT_TRUE(def.handler);
        // Arguments in order, one after the other from the first position.
        qsizetype from = 0;
        for (size_t k = 0; k < def.args.size(); ++k) {
            EXPECT_EQ(def.args[k].position, int(k)) << def.args[k].name.toStdString();
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("\\b") + def.args[k].name + QStringLiteral("\\b")).match(row.args, from);
            EXPECT_TRUE(m.hasMatch()) << def.args[k].name.toStdString() << " in " << row.args.toStdString();
            if (m.hasMatch()) from = m.capturedEnd();
        }
        if (def.args.empty()) EXPECT_TRUE(row.args.trimmed().isEmpty()) << row.args.toStdString();
        EXPECT_EQ(row.session == QLatin1String("none"), !def.session);
        EXPECT_EQ(row.session.endsWith(QLatin1String("blocked too")), def.whenBlocked);
        EXPECT_EQ(row.kept == QLatin1String("yes"), def.writes);
    }
}

// A module's name, tables, providers and programs are its own; once the
// server has read its catalog no module joins any more.
TEST(ServerModules, ASecondOfANameOrALateOneIsRefused) {
    ASSERT_FALSE(Catalog().isEmpty());
    auto module = [](const char* name, auto fill) {
        TServerModule m;
        m.name = QString::fromLatin1(name);
        fill(m);
        return m;
    };
    auto refusal = [](TServerModule m) {
        try {
            RegisterServerModule(std::move(m));
        } catch (const Exception& e) {
            return e.Message();
        }
        return QString();
    };
    EXPECT_EQ(refusal(module("ZNmRanho", [](TServerModule&) {})), QStringLiteral("El módulo «ZNmRanho» ya está registrado."));
    EXPECT_EQ(refusal(module("Otro", [](TServerModule& m) { m.tables = {TableDef("NM_RANHO", {}, {})}; })),
              QStringLiteral("La tabla NM_RANHO del módulo «Otro» ya la trae otro módulo."));
    TProvider p;
    p.name = QStringLiteral("dtspnmranho");
    EXPECT_EQ(refusal(module("Otro", [&](TServerModule& m) { m.providers = {p}; })),
              QStringLiteral("El proveedor dtspnmranho del módulo «Otro» ya lo trae otro módulo."));
    EXPECT_EQ(refusal(module("Otro", [](TServerModule& m) { m.programs = {{QStringLiteral("znmranho")}}; })),
              QStringLiteral("El programa znmranho del módulo «Otro» ya lo trae otro módulo."));
    EXPECT_EQ(refusal(module("Otro", [](TServerModule&) {})),
              QStringLiteral("El módulo «Otro» se registró después de que el servidor leyera su catálogo."));
    EXPECT_EQ(ServerModules().size(), 1u);
}

TEST(CallTable, LogInsRunOnTheirOwnWorkers) {
    const TServerSettings s = LoadServerSettings({}, QProcessEnvironment());
    EXPECT_EQ(s.http.slowCalls, QStringList{QStringLiteral("IniciarSesion")});
}

// A new call is one row: served with the session and blocked-user rules,
// counted by name, kept for a repeat when it writes; a name without a row
// is refused after the same checks.
TEST_P(ServerTest, CallAddedAsOneRowIsServedByItsRules) {
    Core().AddCall({QStringLiteral("PruebaEco"), Echo, {{QStringLiteral("value"), 0}}, true, false, true});
    EXPECT_THROW(Core().AddCall({QStringLiteral("DiviPol"), Echo}), Exception);
    const QString token = Open(QStringLiteral("admin"));
    echoRuns = 0;

    EXPECT_EQ(Call(QStringLiteral("PruebaEco"), {QStringLiteral("hola")}).error->code, QStringLiteral("session"));
    EXPECT_EQ(Call(QStringLiteral("PruebaEco"), {QStringLiteral("hola")}, token).result.toString(), QStringLiteral("hola"));

    TRpcRequest r;
    r.call = QStringLiteral("PruebaEco");
    r.session = token;
    r.args = {QStringLiteral("una vez")};
    r.id = QStringLiteral("eco-1");
    for (int i = 0; i < 2; ++i) EXPECT_EQ(server->Handle(r, {}).result.toString(), QStringLiteral("una vez"));
    EXPECT_EQ(echoRuns, 2);   // the repeat was answered from the kept answer, not run

    EXPECT_EQ(Call(QStringLiteral("NoOfrecida"), {}).error->code, QStringLiteral("session"));
    EXPECT_EQ(Call(QStringLiteral("NoOfrecida"), {}, token).error->code, QStringLiteral("unknown-call"));

    Run(QStringLiteral("UPDATE GN_USUAR SET BLO_USUA = 'S' WHERE COD_USUA = 'admin'"));
    Core().ForgetSessionsAndRights();   // as once the kept session is old
    EXPECT_EQ(Call(QStringLiteral("PruebaEco"), {QStringLiteral("hola")}, token).error->code, QStringLiteral("rights"));
    EXPECT_TRUE(Call(QStringLiteral("BuscarFechaServidor"), {}, token).Ok());
    EXPECT_EQ(Call(QStringLiteral("NoOfrecida"), {}, token).error->code, QStringLiteral("rights"));

    const QByteArray metrics = server->MetricsText();
    EXPECT_TRUE(metrics.contains("zuldar_requests_total{call=\"PruebaEco\"} 5")) << metrics.constData();
    EXPECT_TRUE(metrics.contains("zuldar_errors_total{call=\"otra\"} 3")) << metrics.constData();
}
