/*
 * Pins down how a list of column edits becomes text for an update. SetActualizacion writes the
 * edits as a SET clause ending in three ACT_ columns bound to parameters, and
 * SentenciaActualizacion joins such a clause to the table and condition found in the lines of a
 * select. ParesActualizacion writes the same edits as NAME=value pairs split by commas. Numbers
 * and dates are read under the global FormatSettings, so the fixture sets them before each test.
 */
#include "SentenciasGrupo.h"
#include "Exceptions.h"
#include "TestSupport.h"
#include "FormatSettings.h"
#include <gtest/gtest.h>

namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }

const QStringList kRangos{Q("SELECT ACT_USUA, ACT_HORA, COD_EMPR, COD_RANG, NOM_ALOJ, VAL_INIC "), Q(" FROM NM_RANHO"),
                          Q(" WHERE SEC_RANG = 1 AND COD_EMPR = 5")};

// The first two members get the same text, so these tests cannot tell which of them supplies the
// column name.
TCampoUpdate Campo(const char* campo, const char* tipo, const char* valor) {
    return {Q(campo), Q(campo), Q(tipo), Q(valor)};
}

// Session formats as the show sequence leaves them.
class SentenciasGrupo : public ::testing::Test {
protected:
    void SetUp() override {
        FormatSettings().ShortDateFormat = Q("dd/mm/yyyy");
        FormatSettings().DateSeparator = QLatin1Char('/');
        FormatSettings().DecimalSeparator = QLatin1Char(',');
    }
    // Built before SetUp and destroyed after the test body, so it spans every change made to
    // FormatSettings here.
    SettingsGuard guarda;
};

TEST_F(SentenciasGrupo, TheUpdateOfTheExample) {
    // An edit with an empty value is left out: COD_RANG is missing from the clause expected below.
    const QString set = SetActualizacion({Campo("COD_RANG", "N", ""), Campo("VAL_INIC", "N", "1200")});
    EXPECT_EQ(SentenciaActualizacion(kRangos, set),
              Q("Update NM_RANHO set  VAL_INIC = 1200, ACT_USUA = :PST_COD_USUA, ACT_HORA = :PDT_ACT_HORA, "
                "ACT_ESTA = :PST_ACT_ESTA WHERE SEC_RANG = 1 AND COD_EMPR = 5"));
    // With no value left to write, even the ACT_ columns are omitted, so an empty result means
    // there is nothing to update.
    EXPECT_TRUE(SetActualizacion({Campo("VAL_INIC", "N", "")}).isEmpty());
}

TEST_F(SentenciasGrupo, ValuesByTypeLetter) {
    struct Caso { const char* tipo; const char* valor; const char* sql; };
    const Caso casos[] = {
        {"N", "1200,5", "1200.5"},           // session decimal comma, written with a point
        {"N", "1200.5", "1200.5"},
        {"N", " -3 ", "-3"},
        // Every digit as typed, never rounded to 15.
        {"N", "1234567890123456", "1234567890123456"},
        {"N", "12345,678901234567", "12345.678901234567"},
        {"N", "0,10", "0.10"},
        {"N", "2,5E3", "2.5E3"},
        {"S", "   ", "''"},                 // blanks empty a text column
        {"S", "O'HARA", "'O''HARA'"},
        {"S", " HOTEL SOL ", "'HOTEL SOL'"},
        {"D", "01/03/2024", "'2024-03-01 00:00:00.000'"},
        {"D", "31/12/2024 10:30:00", "'2024-12-31 10:30:00.000'"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.valor);
        EXPECT_EQ(SetActualizacion({Campo("X_CAMPO", c.tipo, c.valor)}),
                  Q("set  X_CAMPO = ") + Q(c.sql) + Q(", ACT_USUA = :PST_COD_USUA, ACT_HORA = :PDT_ACT_HORA, "
                                                      "ACT_ESTA = :PST_ACT_ESTA"));
    }
    struct Malo { const char* tipo; const char* valor; const char* mensaje; };
    // Shape alone is not enough: 1e999 exceeds a double and 31/02/2024 is no calendar day.
    // Thousands separators are refused too. Two blanks in a number raise an error, whereas a truly
    // empty value is skipped.
    const Malo malos[] = {
        {"N", "12 OR 1=1", "no es un número válido"},
        {"N", "1e999", "no es un número válido"},
        {"N", "1.234,5", "no es un número válido"},
        {"N", "0x1F", "no es un número válido"},
        {"N", "  ", "no es un número válido"},
        {"D", "2024-03-01", "no es una fecha válida"},
        {"D", "31/02/2024", "no es una fecha válida"},
        {"", "S", "no se puede actualizar en grupo"},
    };
    for (const Malo& m : malos) {
        SCOPED_TRACE(m.valor);
        // Both writers must refuse the same values with the same message.
        for (bool pares : {false, true}) {
            try {
                const QVector<TCampoUpdate> c{Campo("X_CAMPO", m.tipo, m.valor)};
                pares ? ParesActualizacion(c) : SetActualizacion(c);
                ADD_FAILURE() << "accepted";
            } catch (const Exception& e) {
                EXPECT_TRUE(e.Message().contains(Q(m.mensaje))) << e.Message().toStdString();
            }
        }
    }
}

TEST_F(SentenciasGrupo, PairsOfTheRecordUpdate) {
    // The empty date disappears, and the text loses its outer blanks but takes no quotes, unlike
    // in the SET clause.
    EXPECT_EQ(ParesActualizacion({Campo("COD_RANG", "N", "3"), Campo("FEC_INIC", "D", ""),
                                  Campo("NOM_ALOJ", "S", " HOTEL SOL ")}),
              Q("COD_RANG=3,NOM_ALOJ=HOTEL SOL"));
    // Numbers travel with a point, so a decimal comma does not split them;
    // dates stay as typed, for the field to read with the session format.
    EXPECT_EQ(ParesActualizacion({Campo("VAL_INIC", "N", "10,5"), Campo("FEC_INIC", "D", "01/03/2024")}),
              Q("VAL_INIC=10.5,FEC_INIC=01/03/2024"));
    // Two blanks are not an empty value: the pair is kept with nothing after the equals sign,
    // which clears the text.
    EXPECT_EQ(ParesActualizacion({Campo("VAL_INIC", "N", "1234567890123456"), Campo("NOM_ALOJ", "S", "  ")}),
              Q("VAL_INIC=1234567890123456,NOM_ALOJ="));
}

TEST_F(SentenciasGrupo, CommasCannotTravelInThePairs) {
    // A comma separates pairs, so "HOTEL, SOL" would be cut after HOTEL; it has to raise an error
    // instead.
    EXPECT_THROW(ParesActualizacion({Campo("NOM_ALOJ", "S", "HOTEL, SOL")}), Exception);
    FormatSettings().DecimalSeparator = QLatin1Char('.');
    EXPECT_EQ(ParesActualizacion({Campo("VAL_INIC", "N", "10.5")}), Q("VAL_INIC=10.5"));
}

TEST_F(SentenciasGrupo, TableAndCondition) {
    const QString set = Q("set  VAL_INIC = 1");
    struct Caso { QStringList lineas; const char* sentencia; };
    // The prefix goes whether written R. or r., but the R. inside the literal 'SR. R.PEREZ' stays.
    // A trailing ORDER BY is dropped.
    const Caso casos[] = {
        {{Q("SELECT * FROM NM_RANHO R"), Q("WHERE R.SEC_RANG = 1 AND r.COD_EMPR = 5 AND R.NOM_ALOJ = 'SR. R.PEREZ'")},
         "Update NM_RANHO set  VAL_INIC = 1 WHERE SEC_RANG = 1 AND COD_EMPR = 5 AND NOM_ALOJ = 'SR. R.PEREZ'"},
        {{Q("SELECT * FROM NM_RANHO R WHERE R.COD_EMPR = 5 AND R.COD_RANG IN (SELECT Z.COD_RANG FROM NM_RANHO Z)")},
         "Update NM_RANHO set  VAL_INIC = 1 WHERE R.COD_EMPR = 5 AND R.COD_RANG IN (SELECT Z.COD_RANG FROM NM_RANHO Z)"},
        {{Q("SELECT * FROM NM_RANHO WHERE COD_EMPR = :P_COD_EMPR AND ACT_HORA >= :PDT_ACT_HORA_INIC"),
          Q("ORDER BY ACT_HORA")},
         "Update NM_RANHO set  VAL_INIC = 1 WHERE COD_EMPR = :P_COD_EMPR AND ACT_HORA >= :PDT_ACT_HORA_INIC"},
    };
    for (const Caso& c : casos) EXPECT_EQ(SentenciaActualizacion(c.lineas, set), Q(c.sentencia)) << c.sentencia;
    // Without a WHERE the update would reach every row, so it is refused.
    EXPECT_THROW(SentenciaActualizacion({Q("SELECT * FROM NM_RANHO ORDER BY COD_RANG")}, set), Exception);
}

} // namespace
