// The payroll tree levels from the demo tree, on SQLite and, when
// ZULDAR_TEST_PG names a cluster, on PostgreSQL.
#include "TestSupport.h"
#include "DGnArbol.h"
#include "ClientDataSet.h"
#include "SDCOMConnection.h"
#include "ServidorPrueba.h"
#include "Transport.h"

#include <QCoreApplication>
#include <QMutex>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <ostream>

namespace {

// Used both to seed the server and to log in, so the two must stay equal.
const QString kClave = QStringLiteral("clave-arbol");

// Stands between the transport and the real server and counts the requests, so that a test can
// prove how often the tree is fetched. The count is guarded by a mutex because requests may be
// handled on another thread than the one reading it.
class TContador : public IRpcHandler {
public:
    explicit TContador(std::shared_ptr<IRpcHandler> s) : real(std::move(s)) {}
    TRpcResponse Handle(const TRpcRequest& r, const TRpcContext& c) override {
        {
            // The lock covers the increment alone and is released before the request is forwarded,
            // so a slow request blocks neither other requests nor Llamadas().
            QMutexLocker l(&m);
            ++llamadas;
        }
        return real->Handle(r, c);
    }
    int Llamadas() {
        QMutexLocker l(&m);
        return llamadas;
    }
    std::shared_ptr<IRpcHandler> real;
    QMutex m;
    int llamadas = 0;
};

// A seeded server per engine, with a node of level 8 added to the demo tree.
class Arbol : public ::testing::TestWithParam<const char*> {
protected:
    // The order matters: the server is created first on the empty database, so that its tables and
    // demo tree exist when the extra node is inserted, and the login comes last. The direct SQL
    // connection serves only for those inserts.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QSqlDatabase db;
        QString url;
        if (QString::fromLatin1(GetParam()) == QLatin1String("pg")) {
            if (TTestPostgres::ClusterUri().isEmpty()) GTEST_SKIP() << "ZULDAR_TEST_PG no está definido";
            base = std::make_unique<TTestPostgres>(QStringLiteral("zuldar_arbol"));
            ASSERT_TRUE(base->Created());
            url = base->Uri();
            const QUrl u(url);
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("arbol"));
            // The host is taken from the address's "host" query item, not from its host part,
            // which is how a PostgreSQL address can name a socket folder.
            db.setHostName(QUrlQuery(u).queryItemValue(QStringLiteral("host")));
            db.setPort(u.port());
            db.setUserName(u.userName());
            db.setDatabaseName(base->Name());
        } else {
            url = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("arbol.db"));
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("arbol"));
            db.setDatabaseName(dir.filePath(QStringLiteral("arbol.db")));
        }
        contador = std::make_shared<TContador>(CrearServidorPruebaEn(url, kClave));
        // Hands out the counter instead of the server, so the calls made through conexion, login
        // included, are counted.
        RegisterLocalServer([this](const QString&) -> std::shared_ptr<IRpcHandler> { return contador; });
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        // Node 50 hangs from node 12 at level 8, one deeper than the seven levels a row has
        // columns for; the second statement gives that level its name, "Octavo".
        for (const char* sql : {"INSERT INTO GN_ANIVE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_ARBO, IDE_ARBO, RMT_ANIV, "
                                "RMT_ANTE, NUM_NIVE, COD_NIVE, IDE_NIVE) VALUES ('admin', CURRENT_TIMESTAMP, 'A', 1, 1, 'NO', 50, 12, 8, 1, 1)",
                                "INSERT INTO GN_NIVEL (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_ARBO, IDE_ARBO, NUM_NIVE, "
                                "COD_NIVE, IDE_NIVE, NOM_NIVE) VALUES ('admin', CURRENT_TIMESTAMP, 'A', 1, 1, 'NO', 8, 1, 1, 'Octavo')"}) {
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(QString::fromLatin1(sql))) << q.lastError().text().toStdString();
        }
        // Closed here, and the db handle ends with SetUp, so that TearDown can remove the named
        // connection without a handle still using it.
        db.close();

        ASSERT_EQ(LogInAsScreen(conexion, QStringLiteral("admin"), kClave, QStringLiteral("servidor")), 0);
    }
    // Registration, server and SQL connection go before base, which holds the PostgreSQL database
    // they use.
    void TearDown() override {
        RegisterLocalServer(nullptr);
        contador.reset();
        QSqlDatabase::removeDatabase(QStringLiteral("arbol"));
        base.reset();
    }

    // Rows carrying a node and its seven level codes, computed by the fill.
    // Read: the rows are stored first and computed when read, once each, as
    // an export reads them (typing a row computes it at every field).
    void Filas(TClientDataSet& ds, TDtmGnArbol& arbol, const QVector<QVariantList>& filas, qint16 empresa = 1,
               bool leidas = false) {
        ds.AddField(QStringLiteral("RMT_NIVE"), ftInteger);
        for (int l = 1; l <= 7; ++l) ds.AddField(QStringLiteral("COD_NIV%1").arg(l), ftInteger);
        for (int l = 1; l <= 7; ++l) ds.AddField(QStringLiteral("DtfNmbNiv%1").arg(l), ftString, 90, fkCalculated);
        ds.AddField(QStringLiteral("DtfCodNiveles"), ftString, 20, fkCalculated);
        auto calcular = [&, empresa](TDataSet* d) {
            arbol.LlenarNiveles(&conexion, d, d->FieldByName(QStringLiteral("RMT_NIVE"))->AsInteger(), empresa);
        };
        if (!leidas) ds.OnCalcFields = calcular;
        ds.CreateDataSet();
        for (const QVariantList& f : filas) ds.AppendRecord(f);
        if (!leidas) return;
        ds.OnCalcFields = calcular;
        for (int i = 0; i < ds.RecordCount(); ++i) Nombres(ds, i);
    }
    static QStringList Nombres(TDataSet& ds, int fila) {
        TActiveRecordScope s(ds, fila, true);
        QStringList n;
        for (int l = 1; l <= 7; ++l) n << ds.FieldByName(QStringLiteral("DtfNmbNiv%1").arg(l))->AsString();
        n << (ds.FieldByName(QStringLiteral("DtfCodNiveles"))->IsNull() ? QStringLiteral("(nulo)")
                                                                        : ds.FieldByName(QStringLiteral("DtfCodNiveles"))->AsString());
        return n;
    }

    QTemporaryDir dir;
    std::unique_ptr<TTestPostgres> base;
    std::shared_ptr<TContador> contador;
    SDCOMConnection conexion;
};

TEST_P(Arbol, NombresYCodigosDeLosNiveles) {
    TDtmGnArbol arbol;
    TClientDataSet ds;
    const int antes = contador->Llamadas();
    Filas(ds, arbol, {{12, 1, 1, 4, 1, 1, 10, 100},
                      {5, 1, 9, 12, 0, 0, 0, 0},     // level 2 differs: no name, the code still counts
                      {50, 1, 1, 4, 1, 1, 10, 100},  // level 8: not a level of the tree
                      {12, 1, 1, 4, 1, 1, 10, 100}});
    // The whole tree of the company came in one call, whatever the rows.
    EXPECT_EQ(contador->Llamadas() - antes, 1);
    EXPECT_EQ(Nombres(ds, 0), (QStringList{"Hoteles Andinos", "Región Andina", "Bogotá", "Administrativa", "Nómina",
                                           "Liquidación", "Grupo A", "01" "004" "01" "01" "010" "100"}));
    EXPECT_EQ(Nombres(ds, 1), (QStringList{"Hoteles Andinos", "", "Medellín", "", "", "", "", "01" "012" "00" "00" "000" "000"}));
    EXPECT_EQ(Nombres(ds, 2), (QStringList{"", "", "", "", "", "", "", "(nulo)"}));
    EXPECT_EQ(Nombres(ds, 3), Nombres(ds, 0));
    ASSERT_TRUE(arbol.Niveles(1, 5));
    EXPECT_EQ(arbol.Niveles(1, 5)->NUM_NIVE, 3);
    EXPECT_EQ(arbol.Niveles(1, 5)->RMT_ANTE[2], 2);
    EXPECT_EQ(arbol.Niveles(1, 5)->COD_NIVE[3], 0);
    EXPECT_FALSE(arbol.Niveles(1, 99));

    // Node 4 of company 2 is another node than node 4 of company 1.
    QVariantList emp{QVariant(QVariantList{2})};
    conexion.AppServer().Call(QStringLiteral("AsignaEmpresa"), emp);
    EXPECT_TRUE(arbol.CargarNiveles(&conexion, 1, 4));
    EXPECT_TRUE(arbol.CargarNiveles(&conexion, 2, 4));
    EXPECT_EQ(arbol.Niveles(1, 4)->NOM_NIVE[2], QStringLiteral("Bogotá"));
    EXPECT_EQ(arbol.Niveles(2, 4)->NOM_NIVE[1], QStringLiteral("Cartagena"));
    EXPECT_EQ(contador->Llamadas() - antes, 3);   // the company change and company 2's tree
}

TEST_P(Arbol, UnknownNodeIsAskedAgainForEachRowThatCarriesIt) {
    TDtmGnArbol arbol;
    ASSERT_TRUE(arbol.CargarNiveles(&conexion, 1, 12));
    const int antes = contador->Llamadas();
    TClientDataSet ds;
    Filas(ds, arbol, {{99, 9, 0, 0, 0, 0, 0, 0}, {99, 9, 0, 0, 0, 0, 0, 0}, {12, 1, 1, 4, 1, 1, 10, 100}}, 1, true);
    EXPECT_EQ(contador->Llamadas() - antes, 2) << "once per row with the unknown node, none for the known one";
    EXPECT_EQ(Nombres(ds, 0), (QStringList{"", "", "", "", "", "", "", "(nulo)"}));
    EXPECT_FALSE(arbol.Niveles(1, 99));

    // Added to the tree meanwhile: the next row that carries it finds it.
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("arbol"));
    for (const char* sql : {"INSERT INTO GN_ANIVE (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_ARBO, IDE_ARBO, RMT_ANIV, "
                            "RMT_ANTE, NUM_NIVE, COD_NIVE, IDE_NIVE) VALUES ('admin', CURRENT_TIMESTAMP, 'A', 1, 1, 'NO', 99, 0, 1, 9, 9)",
                            "INSERT INTO GN_NIVEL (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_ARBO, IDE_ARBO, NUM_NIVE, "
                            "COD_NIVE, IDE_NIVE, NOM_NIVE) VALUES ('admin', CURRENT_TIMESTAMP, 'A', 1, 1, 'NO', 1, 9, 9, 'Nuevo')"}) {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QString::fromLatin1(sql))) << q.lastError().text().toStdString();
    }
    db.close();
    const int despues = contador->Llamadas();
    TClientDataSet otra;
    Filas(otra, arbol, {{99, 9, 0, 0, 0, 0, 0, 0}, {99, 9, 0, 0, 0, 0, 0, 0}}, 1, true);
    EXPECT_EQ(contador->Llamadas() - despues, 1) << "found once, then from the cache";
    EXPECT_EQ(Nombres(otra, 1), (QStringList{"Nuevo", "", "", "", "", "", "", "00" "000" "00" "00" "000" "000"}));
}

// A row without the COD_NIV columns must fail loudly: the exception raised in the handler passes
// out through AppendRecord and names the first missing field.
TEST_P(Arbol, FilaSinColumnasDeNivel) {
    TDtmGnArbol arbol;
    TClientDataSet ds;
    ds.AddField(QStringLiteral("RMT_NIVE"), ftInteger);
    ds.AddField(QStringLiteral("DtfNmbNiv1"), ftString, 90, fkCalculated);
    ds.OnCalcFields = [&](TDataSet* d) { arbol.LlenarNiveles(&conexion, d, 12, 1); };
    ds.CreateDataSet();
    try {
        ds.AppendRecord({12});
        // Reached only if AppendRecord raised nothing.
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("COD_NIV1"))) << e.Message().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Motores, Arbol, ::testing::Values("sqlite", "pg"));

} // namespace

int main(int argc, char** argv) {
    // Created before the tests run because Qt needs an application object to load the SQL driver
    // plugins.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
