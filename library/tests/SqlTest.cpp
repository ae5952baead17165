// Statement helpers: WHERE clause, order, re-querying, and the client buffer.
#include "BaseLibrePrueba.h"
#include "DataPacket.h"
#include "GnLibreSentencias_p.h"
#include <QBuffer>
#include <QDir>

namespace {

// The clause is searched at parenthesis depth zero and outside quotes, runs to the next GROUP BY,
// ORDER BY or UNION there, and loses the blanks or line breaks before it. A WHERE inside a FROM
// subquery gives an empty text, ORDER_BYX is an ordinary name, and two blanks between order and by
// still end the clause.
TEST(SentenciaWhereTest, CutsAtTheNextClauseOutsideSubqueriesAndTexts) {
    TestCoreApp();
    struct {
        const char* sql;
        const char* where;
    } casos[] = {
        {"SELECT * FROM NM_RANHO WHERE COD_EMPR = 1 ORDER BY COD_RANG", "WHERE COD_EMPR = 1"},
        {"SELECT * FROM NM_RANHO WHERE COD_EMPR = 1", "WHERE COD_EMPR = 1"},
        {"SELECT * FROM NM_RANHO", ""},
        {"SELECT COD_RANG, COUNT(*) FROM NM_RANHO WHERE COD_EMPR = 1\r\nGROUP BY COD_RANG\r\nORDER BY 1",
         "WHERE COD_EMPR = 1"},
        {"SELECT (SELECT MAX(X) FROM T ORDER BY 1) AS M FROM NM_RANHO R WHERE R.COD_EMPR = 1 ORDER BY 2",
         "WHERE R.COD_EMPR = 1"},
        {"SELECT * FROM NM_RANHO WHERE NOM_ALOJ = 'X ORDER BY Y' AND COD_EMPR IN (SELECT 1 GROUP BY 1)",
         "WHERE NOM_ALOJ = 'X ORDER BY Y' AND COD_EMPR IN (SELECT 1 GROUP BY 1)"},
        {"SELECT * FROM (SELECT * FROM T WHERE A = 1) X", ""},
        {"select * from nm_ranho where cod_empr = 1 order  by cod_rang", "where cod_empr = 1"},
        {"SELECT * FROM NM_RANHO WHERE ORDER_BYX = 1 UNION SELECT * FROM NM_RANHO", "WHERE ORDER_BYX = 1"},
    };
    TDtmGnLibre lib;
    for (const auto& c : casos) {
        SClientDataSet q;
        q.SetCommandText(QString::fromLatin1(c.sql));
        EXPECT_EQ(lib.SentenciaWhere(&q), QString::fromLatin1(c.where)) << c.sql;
    }
}

TEST(SentenciasTest, OriginalEngineTextsAndPortableForms) {
    namespace S = GnLibreSentencias;
    // at(1) is the second line of the update. COALESCE matters in it because NULL plus a text is
    // NULL: the first message appended to an empty column would be lost.
    EXPECT_EQ(S::ActualizarLog(QStringLiteral("MSSQL")).at(1),
              QStringLiteral(" TXT_ERRO = COALESCE(CAST(TXT_ERRO AS NVARCHAR(MAX)), '') + CHAR(13) + CHAR(10) + :PST_TXT_ERRO "));
    EXPECT_FALSE(S::ActualizarLog(QStringLiteral("SQLITE")).join(QString()).contains(QLatin1String("CHR(")));
    EXPECT_TRUE(S::InsertarLog(QStringLiteral("ORA")).join(QString()).contains(QLatin1String(":PIN_RMT_ERRO")));
    EXPECT_FALSE(S::InsertarLog(QStringLiteral("PG")).join(QString()).contains(QLatin1String("RMT_ERRO")));
}

using ConsultaTest = BaseLibreTest;

TEST_P(ConsultaTest, VerOrdenAndReConsultar) {
    TDtmGnLibre lib;
    lib.ConectarBaseDatos(uri);
    // Leaves the rows (1, 10), (0, 20) and (1, 30), so the two tested orders have different first
    // rows: 30 by RMT_PRUE downwards, 20 by company first.
    for (int i = 1; i <= 3; ++i) Exec(QStringLiteral("INSERT INTO NM_PRUEB VALUES (?, ?)"), {i % 2, 10 * i});
    TZQuery q;
    q.SetName(QStringLiteral("QryPrueba"));
    q.SetDatabase(&lib.DBGnLibre);
    q.SetSQL({QStringLiteral("SELECT COD_EMPR, RMT_PRUE FROM NM_PRUEB"), QStringLiteral("WHERE RMT_PRUE > :PIN_MIN"),
              QStringLiteral("ORDER BY RMT_PRUE")});
    struct {
        const char* orden;
        int primero;
        const char* sql;
    } casos[] = {
        {"RMT_PRUE DESC", 30, "SELECT COD_EMPR, RMT_PRUE FROM NM_PRUEB\r\nWHERE RMT_PRUE > :PIN_MIN\r\n ORDER BY RMT_PRUE DESC\r\n"},
        {"COD_EMPR, RMT_PRUE", 20, "SELECT COD_EMPR, RMT_PRUE FROM NM_PRUEB\r\nWHERE RMT_PRUE > :PIN_MIN\r\n ORDER BY COD_EMPR, RMT_PRUE\r\n"},
        {"  ", -1, "SELECT COD_EMPR, RMT_PRUE FROM NM_PRUEB\r\nWHERE RMT_PRUE > :PIN_MIN\r\n"},
    };
    q.ParamByName(QStringLiteral("PIN_MIN")).SetAsInteger(0);
    // The cases share one query, so each starts from the text left by the one before: the new
    // order replaces the old instead of being added to it. A blank order takes the clause away,
    // and as no first row is defined then, -1 skips that check.
    for (const auto& c : casos) {
        lib.VerOrden(&q, QString::fromLatin1(c.orden));
        EXPECT_EQ(q.CommandText(), QString::fromLatin1(c.sql)) << c.orden;
        EXPECT_TRUE(q.Active());
        if (c.primero >= 0) EXPECT_EQ(q.FieldByName(QStringLiteral("RMT_PRUE"))->AsInteger(), c.primero) << c.orden;
    }
    // The same values on an open query: no new statement, back on the first row.
    lib.ReConsultar(&q, {5}, true);
    // Moves off the first row; otherwise RecNo() would be 1 whether or not ReConsultar went back.
    q.Last();
    const qint64 antes = lib.DBGnLibre.StatementCount();
    lib.ReConsultar(&q, {5});
    EXPECT_EQ(lib.DBGnLibre.StatementCount(), antes);
    EXPECT_EQ(q.RecNo(), 1);
    lib.ReConsultar(&q, {5}, true);
    EXPECT_EQ(lib.DBGnLibre.StatementCount(), antes + 1);
    lib.ReConsultar(&q, {QStringLiteral("15")});
    EXPECT_EQ(q.RecordCount(), 2) << "converted by the parameter's type";
    // A null value leaves the parameter as it was; one never given fails.
    lib.ReConsultar(&q, {QVariant()});
    // PIN_MIN still holds 15, so 20 and 30 remain. Had it been set to null, the comparison would
    // hold for no row and the count would be 0.
    EXPECT_EQ(q.RecordCount(), 2);
    TZQuery p;
    p.SetName(QStringLiteral("QryDos"));
    p.SetDatabase(&lib.DBGnLibre);
    p.SetCommandText(QStringLiteral("SELECT * FROM NM_PRUEB WHERE COD_EMPR = :A AND RMT_PRUE = :B"));
    try {
        lib.ReConsultar(&p, {1, QVariant()});
        FAIL() << "opened";
    } catch (const EDatabaseError& e) {
        // The message numbers parameters from 1: A got its value, so the one reported is B, number
        // 2.
        EXPECT_EQ(e.Message(), QStringLiteral("No se ha asignado el parámetro 2 de la consulta QryDos"));
    }
    EXPECT_FALSE(p.Active());
}

INSTANTIATE_TEST_SUITE_P(Motores, ConsultaTest, LIBRE_ENGINES);

TEST(BufferTest, ClientLinesAndCopiedPacket) {
    TestCoreApp();
    TDtmGnLibre lib;
    lib.InicLog();
    // The expected lines further down show what happens to the text: 7.6 becomes 8, the [ODBC]
    // mark and the outer blanks go, and the 1500 letters of the next call are cut to 1024.
    lib.GrabarLogCli(7.6, QStringLiteral("  [ODBC]con código  "));
    lib.GrabarLogQ2Cli(QString(1500, QLatin1Char('z')));
    TClientDataSet origen;
    // The packet's column is TEX_EROR while the buffer is read by TXT_ERRO: CopiarErrores carries
    // the text from one name to the other, after the lines already there and with its markup as it
    // was.
    origen.AddField(QStringLiteral("TEX_EROR"), ftMemo);
    origen.CreateDataSet();
    origen.AppendRecord({QStringLiteral("copiado 1")});
    origen.AppendRecord({QStringLiteral("copiado <b>2</b>")});
    QBuffer xml;
    xml.open(QIODevice::WriteOnly);
    origen.SaveToStream(xml, dfXMLUTF8);
    lib.CopiarErrores(QString::fromUtf8(xml.data()));
    QStringList lineas;
    TClientDataSet& b = lib.CdsRptErrores;
    for (b.First(); !b.Eof(); b.Next()) lineas << b.FieldByName(QStringLiteral("TXT_ERRO"))->AsString();
    EXPECT_EQ(lineas, (QStringList{QStringLiteral("<b>8</b>  con código"), QString(1024, QLatin1Char('z')),
                                   QStringLiteral("copiado 1"), QStringLiteral("copiado <b>2</b>")}));
    EXPECT_TRUE(lib.gBoIndErro);
    QVariant titulo;
    lib.RptErroresGetValue(QStringLiteral("gStTituloReporte"), titulo);
    EXPECT_EQ(titulo.toString(), QStringLiteral("Reporte Errores"));
    EXPECT_THROW(lib.CopiarErrores(QStringLiteral("<DATAPACKET")), Exception);
}

TEST(BuscarDatasetTest, OwnerWithUnderscoreFindsTheApplicationComponent) {
    TestCoreApp();
    TDtmGnLibre lib;
    QObject propio;
    propio.setObjectName(QStringLiteral("FrmNomina"));
    // copia has the same name as the application's object but no parent. The search goes by owner
    // name among the application's objects, so b leads to real, while c finds no QryOtra there. a,
    // whose owner has no underscore in its name, is returned itself.
    QObject copia;
    copia.setObjectName(QStringLiteral("FrmNomina_1"));
    QObject* deLaAplicacion = new QObject(QCoreApplication::instance());
    deLaAplicacion->setObjectName(QStringLiteral("FrmNomina_1"));
    TClientDataSet a, b, c;
    a.SetName(QStringLiteral("QryEmpleados"));
    b.SetName(QStringLiteral("QryEmpleados"));
    c.SetName(QStringLiteral("QryOtra"));
    TDtmGnLibre::AsignarPropietario(&a, &propio);
    TDtmGnLibre::AsignarPropietario(&b, &copia);
    TDtmGnLibre::AsignarPropietario(&c, &copia);
    TClientDataSet real;
    real.SetName(QStringLiteral("QryEmpleados"));
    TDtmGnLibre::AsignarPropietario(&real, deLaAplicacion);
    EXPECT_EQ(lib.BuscarDataset(&a), &a);
    EXPECT_EQ(lib.BuscarDataset(&b), &real);
    EXPECT_THROW(lib.BuscarDataset(&c), Exception) << "no such dataset there";
    for (TDataSet* d : {(TDataSet*)&a, (TDataSet*)&b, (TDataSet*)&c, (TDataSet*)&real}) TDtmGnLibre::AsignarPropietario(d, nullptr);
    // As a child of the application it would otherwise outlast the test and could be found by a
    // later search.
    delete deLaAplicacion;
}

}  // namespace
