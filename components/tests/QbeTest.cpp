/*
 * Checks how search conditions become SQL text and how the query component joins that text to a
 * screen's own statement. The free-standing tests call the condition builder and the alias finder
 * directly with tables of input and expected output. The fixture tests run the component on a
 * dataset with a fake provider, which records the statements and parameters it is asked for, so no
 * server is needed. Throughout, the base statement stays unchanged while the company condition and
 * the user's conditions are added behind it.
 */
#include "TestSupport.h"
#include "TZRDBQbe.h"
#include "ComponentesPrueba.h"
#include "Dialogs.h"
#include <gtest/gtest.h>

namespace {
using Op = TQbeOperador;

// A case with sql set must succeed with exactly that text, and an empty string counts as success
// with no condition. A null sql means refusal, and error then has to be filled because the loop
// reads it.
struct TCaso {
    const char* nombre;
    QVector<TQbeCondicion> condiciones;
    const char* sql;     // expected text, nullptr when refused
    const char* error;   // part of the expected message
};

// Builds one condition with the column name doubling as its label. valor2 matters just for Entre,
// and leaving it out there is itself a tested error.
TQbeCondicion C(const char* col, TFieldType t, Op op, const QString& v, const QString& v2 = QString()) {
    TQbeCondicion c;
    c.columna = QString::fromLatin1(col);
    c.etiqueta = c.columna;
    c.tipo = t;
    c.operador = op;
    c.valor = v;
    c.valor2 = v2;
    return c;
}
} // namespace

TEST(QbeCondicion, BuildsSafeLiteralsPerTypeAndOperator) {
    // Values are parsed and written again, not copied: " 007 " becomes 7, and 1e400 is refused
    // because it does not fit a double. Text keeps its content with quotes doubled, so O'Brien
    // becomes 'O''Brien'. Dates turn into half-open day ranges so that times within a day are
    // covered: equal to 15/03/2024 gives >= '2024-03-15' and < '2024-03-16', and later than
    // 31/12/2024 gives >= '2025-01-01'.
    const TCaso casos[] = {
        {"entero", {C("COD_RANG", ftSmallint, Op::Igual, " 007 ")}, "COD_RANG = 7", nullptr},
        {"entero inyectado", {C("COD_RANG", ftInteger, Op::Igual, "5 OR 1=1")}, nullptr, "no es un número entero válido"},
        {"real", {C("VAL_INIC", ftFloat, Op::MayorIgual, "1.5")}, "VAL_INIC >= 1.5", nullptr},
        {"real con texto", {C("VAL_INIC", ftCurrency, Op::Menor, "1.5x")}, nullptr, "no es un número válido"},
        {"real desbordado", {C("VAL_INIC", ftFloat, Op::Igual, "1e400")}, nullptr, "no es un número válido"},
        {"entre números", {C("VAL_ALOJ", ftFloat, Op::Entre, "10", "20.25")}, "VAL_ALOJ BETWEEN 10 AND 20.25", nullptr},
        {"texto con comilla", {C("NOM_ALOJ", ftString, Op::Igual, "O'Brien")}, "UPPER(NOM_ALOJ) = UPPER('O''Brien')", nullptr},
        {"texto cierra comilla", {C("NOM_ALOJ", ftString, Op::Distinto, "x') OR ('1'='1")},
         "UPPER(NOM_ALOJ) <> UPPER('x'') OR (''1''=''1')", nullptr},
        {"contiene", {C("NOM_ALOJ", ftString, Op::Contiene, "sol")}, "UPPER(NOM_ALOJ) LIKE UPPER('%sol%')", nullptr},
        {"empieza por", {C("R.NOM_ALOJ", ftMemo, Op::EmpiezaPor, "Ho")}, "UPPER(R.NOM_ALOJ) LIKE UPPER('Ho%')", nullptr},
        {"texto con salto", {C("NOM_ALOJ", ftString, Op::Igual, "a\nb")}, nullptr, "caracteres no permitidos"},
        {"fecha igual", {C("FEC_INIC", ftDateTime, Op::Igual, "15/03/2024")},
         "(FEC_INIC >= '2024-03-15' AND FEC_INIC < '2024-03-16')", nullptr},
        {"fecha mayor", {C("FEC_INIC", ftDate, Op::Mayor, "31/12/2024")}, "FEC_INIC >= '2025-01-01'", nullptr},
        {"fecha hasta", {C("FEC_INIC", ftDate, Op::MenorIgual, "28/02/2024")}, "FEC_INIC < '2024-02-29'", nullptr},
        {"fecha entre", {C("FEC_FINA", ftDateTime, Op::Entre, "01/01/2024", "31/01/2024")},
         "(FEC_FINA >= '2024-01-01' AND FEC_FINA < '2024-02-01')", nullptr},
        {"fecha imposible", {C("FEC_INIC", ftDate, Op::Igual, "31/02/2024")}, nullptr, "no es una fecha válida"},
        {"fecha con texto", {C("FEC_INIC", ftDate, Op::Igual, "2024-01-01' OR 'a'='a")}, nullptr, "no es una fecha válida"},
        {"es nulo", {C("COD_PAIS", ftSmallint, Op::EsNulo, "")}, "COD_PAIS IS NULL", nullptr},
        {"contiene en número", {C("COD_RANG", ftSmallint, Op::Contiene, "1")}, nullptr, "solo aplican a campos de texto"},
        {"entre sin final", {C("COD_RANG", ftSmallint, Op::Entre, "1")}, nullptr, "Falta el valor final"},
        {"columna extraña", {C("A;DROP", ftString, Op::Igual, "x")}, nullptr, "no es válido"},
        {"blancos omitidos y AND",
         {C("COD_RANG", ftSmallint, Op::Igual, "3"), C("NOM_ALOJ", ftString, Op::Igual, "  "),
          C("TIP_CIUD", ftFixedChar, Op::Igual, "p")},
         "COD_RANG = 3 AND UPPER(TIP_CIUD) = UPPER('p')", nullptr},
        {"nada lleno", {C("COD_RANG", ftSmallint, Op::Igual, "")}, "", nullptr},
    };
    for (const TCaso& k : casos) {
        QString sql, error;
        const bool ok = ConstruirCondicionQbe(k.condiciones, QStringLiteral("dd/mm/yyyy"), sql, error);
        if (k.sql) {
            EXPECT_TRUE(ok) << k.nombre << ": " << error.toStdString();
            EXPECT_EQ(sql.toStdString(), k.sql) << k.nombre;
        } else {
            EXPECT_FALSE(ok) << k.nombre;
            // A refusal must leave no partial SQL behind, so a caller that ignored the result
            // would not run half a condition.
            EXPECT_TRUE(sql.isEmpty()) << k.nombre;
            EXPECT_TRUE(error.contains(QString::fromUtf8(k.error))) << k.nombre << ": " << error.toStdString();
        }
    }
}

TEST(QbeCondicion, ReadsDatesWithTheSessionFormat) {
    QString sql, error;
    // The same date is accepted or refused depending on the format passed in, while the SQL
    // literal is written as yyyy-mm-dd in either case.
    ASSERT_TRUE(ConstruirCondicionQbe({C("FEC_INIC", ftDate, Op::MayorIgual, "2024/03/15")}, QStringLiteral("yyyy/mm/dd"), sql, error))
        << error.toStdString();
    EXPECT_EQ(sql, QStringLiteral("FEC_INIC >= '2024-03-15'"));
    EXPECT_FALSE(ConstruirCondicionQbe({C("FEC_INIC", ftDate, Op::MayorIgual, "15/03/2024")}, QStringLiteral("yyyy/mm/dd"), sql, error));
}

// The fake provider answers with a fixed set of columns and keeps the statements it receives in
// fetched. The tests compare those, so they see what would have gone to the server.
class QbeKqueryTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        provider.fields = CamposPaquete({{"ACT_USUA", "string", 8}, {"COD_EMPR", "smallint", 0}, {"COD_RANG", "smallint", 0},
                                         {"NOM_ALOJ", "string", 60}, {"VAL_INIC", "float", 0}, {"FEC_INIC", "datetime", 0}});
        ds.SetProvider(&provider);
        ds.SetCommandText(kBase);
        qbe.SetDataset(&ds);
    }
    QApplication& app = TestApp();   // before any widget member
    const QString kBase = QStringLiteral("SELECT * FROM NM_RANHO\r\n WHERE SEC_RANG = 1\r\n");
    TFakeProvider provider;
    TClientDataSet ds;
    TZRDBQbe qbe;
};

TEST_F(QbeKqueryTest, EveryQueryStartsAgainFromTheBaseStatement) {
    // Tag 1 says the base statement already has a WHERE, so the company condition is joined with
    // AND; with tag 0 it brings its own WHERE. A company of "0" or an empty one adds nothing. For
    // example tag 0, company 12 and " AND 1=0" give " WHERE COD_EMPR = 12 AND 1=0", while company
    // 0 leaves the caller's text to supply the WHERE.
    struct { int tag; const char* empresa; const char* text; const char* tail; } casos[] = {
        {1, "5", " AND 1=0", " AND COD_EMPR = 5 AND 1=0"},
        {1, "5", " ", " AND COD_EMPR = 5 "},
        {1, "0", " AND 1=0", " AND 1=0"},
        {0, "0", " WHERE 1=0", " WHERE 1=0"},
        {0, "12", " AND 1=0", " WHERE COD_EMPR = 12 AND 1=0"},
        {1, "", " ", " "},
    };
    qbe.Inicializar(false);
    for (const auto& k : casos) {
        qbe.Tag = k.tag;
        qbe.SetEmpresa(QString::fromLatin1(k.empresa));
        qbe.Kquery(QString::fromLatin1(k.text));
        EXPECT_TRUE(ds.Active());
        // The comparison starts from kBase on each pass, so a tail left over from the previous
        // case would make it fail.
        EXPECT_EQ(provider.fetched.last(), kBase + QString::fromLatin1(k.tail));
        EXPECT_EQ(ds.CommandText(), provider.fetched.last());
        // A later initialisation keeps the base: the statement is our own.
        qbe.Inicializar(false);
        EXPECT_EQ(qbe.SqlBase(), kBase);
    }
}

TEST_F(QbeKqueryTest, ParametersAreFilledBeforeOpeningAndCompanyIsChecked) {
    ds.SetCommandText(QStringLiteral("SELECT * FROM NM_RANHO WHERE COD_EMPR = :P_COD_EMPR"));
    qbe.Inicializar(false);   // a statement changed by the screen becomes the base
    qbe.Tag = 1;
    int raised = 0;
    // The event comes while the dataset is still closed, so the values set here go out with the
    // first fetch. It fires once per Kquery.
    qbe.OnSetupParametros = [&](TZRDBQbe* q) {
        ++raised;
        EXPECT_FALSE(q->Dataset()->Active());
        q->Dataset()->ParamByName(QStringLiteral("P_COD_EMPR")).SetAsSmallInt(7);
    };
    qbe.Kquery(QStringLiteral(" "));
    EXPECT_EQ(raised, 1);
    ASSERT_EQ(provider.fetchedParams.size(), 1);
    EXPECT_EQ(provider.fetchedParams[0].ParamByName(QStringLiteral("P_COD_EMPR")).AsInteger(), 7);

    qbe.SetEmpresa(QStringLiteral("5 OR 1=1"));
    // A company that is not a plain number is refused before anything is fetched, so the count of
    // statements stays at 1.
    EXPECT_THROW(qbe.Kquery(QStringLiteral(" ")), Exception);
    EXPECT_EQ(provider.fetched.size(), 1);
}

TEST_F(QbeKqueryTest, DialogOffersFieldsChecksValuesAndRunsTheQuery) {
    TScopedScriptedDialogs dialogs;
    qbe.Tag = 1;
    qbe.SetEmpresa(QStringLiteral("5"));
    // The exclusion is given in lower case and must still match the column COD_EMPR.
    qbe.ExcluirCampos = QStringList{QStringLiteral("cod_empr")};
    qbe.Inicializar(false);
    // The dialog takes its lines from the dataset's fields, so the query is opened first, without
    // rows.
    qbe.Kquery(QStringLiteral(" AND 1=0"));

    {
        TFrmZQbe dlg(&qbe);
        QStringList cols;
        for (const auto& l : dlg.Lineas()) cols << l.condicion.columna;
        // COD_EMPR is missing because it was excluded, and ACT_USUA because Inicializar was called
        // with false. The second dialog, after Inicializar(true), starts with ACT_USUA.
        EXPECT_EQ(cols, (QStringList{"COD_RANG", "NOM_ALOJ", "VAL_INIC", "FEC_INIC"}));
        // Asignar accepts text that is no number, and the check comes in Aceptar. That one warns,
        // quoting the bad value, and leaves the dialog unaccepted.
        EXPECT_TRUE(dlg.Asignar(QStringLiteral("VAL_INIC"), Op::Igual, QStringLiteral("doce")));
        EXPECT_FALSE(dlg.Aceptar());
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        ASSERT_EQ(dialogs.Count(TDialogKind::Warning), 1);
        EXPECT_TRUE(dialogs.LastText().contains(QStringLiteral("doce")));
    }
    qbe.Inicializar(true);
    {
        TFrmZQbe dlg(&qbe);
        EXPECT_EQ(dlg.Lineas().first().condicion.columna, QStringLiteral("ACT_USUA"));
    }

    // NOM_ALOJ is filled in first, but the resulting statement has COD_RANG first: conditions
    // follow the order of the fields, not of the input.
    qbe.OnEjecutarDialogo = [](TFrmZQbe& dlg) {
        dlg.Asignar(QStringLiteral("NOM_ALOJ"), Op::Contiene, QStringLiteral("sol"));
        dlg.Asignar(QStringLiteral("COD_RANG"), Op::Igual, QStringLiteral("3"));
        return dlg.Aceptar();
    };
    int clicks = 0;
    qbe.OnClick = [&](TZRDBQbe*) { ++clicks; };
    qbe.click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(provider.fetched.last(),
              kBase + QStringLiteral(" AND COD_EMPR = 5 AND COD_RANG = 3 AND UPPER(NOM_ALOJ) LIKE UPPER('%sol%')"));
    // Just the two lines the user filled in are remembered. The company condition is added by the
    // component and does not count.
    EXPECT_EQ(qbe.UltimasCondiciones().size(), 2);
}

TEST(QbeCondicion, FindsTheAliasOfTheMainTable) {
    // The alias comes back in upper case, as with n giving N, and the word WHERE after the table
    // is not taken for one. An empty result means no alias was found, which is also the outcome
    // for a FROM written with JOIN.
    struct { const char* sql; const char* alias; } casos[] = {
        {"SELECT * FROM NM_RANHO R WHERE R.SEC_RANG = 1", "R"},
        {"SELECT * FROM NM_RANHO WHERE SEC_RANG = 1", ""},
        {"select * from gn_empre e, nm_ranho n where n.cod_empr = e.cod_empr", "N"},
        {"SELECT * FROM GN_EMPRE E, NM_RANHO WHERE 1=1", ""},
        {"SELECT * FROM NM_RANHO R JOIN GN_EMPRE E ON R.COD_EMPR = E.COD_EMPR", ""},
    };
    for (const auto& k : casos)
        EXPECT_EQ(AliasDeTabla(QString::fromLatin1(k.sql), QStringLiteral("NM_RANHO")).toStdString(), k.alias) << k.sql;
}

TEST_F(QbeKqueryTest, AliasQualifiesTheCompanyCondition) {
    // The alias also prefixes the company condition, which keeps COD_EMPR unambiguous when a
    // statement joins several tables that have that column.
    qbe.SetAliasTabla(QStringLiteral("R"));
    qbe.Inicializar(false);
    qbe.Tag = 1;
    qbe.SetEmpresa(QStringLiteral("5"));
    qbe.Kquery(QStringLiteral(" AND 1=0"));
    EXPECT_EQ(provider.fetched.last(), kBase + QStringLiteral(" AND R.COD_EMPR = 5 AND 1=0"));
}
