/*
 * Checks how money amounts are turned into Spanish words and where the currency words around them
 * come from. The words live in one shared set, read through TextosMoneda() and replaced on each
 * load, so an expectation depends on the load before it. A company row fetched through a dataset
 * is tried first, then textos.ini, then built-in defaults; two fake datasets supply the row.
 * ValorEscrito() also loads the words, which is why tests rewrite the INI file and convert at
 * once, with no loading call between.
 */
#include "MontoEscrito.h"
#include "Exceptions.h"
#include "ClientDataSet.h"
#include "TestSupport.h"
#include <QCborArray>
#include <QCborMap>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace {

// Points the client root at an empty folder, so textos.ini is absent unless a
// test writes one.
class MontoEscritoTest : public ::testing::Test {
protected:
    // Replaces the whole file, so each call leaves only the sections it was given. The QFile is
    // closed when the function returns, which puts the text on disk before the code under test
    // reads it. A failed ASSERT leaves only this helper; the calling test goes on.
    void WriteTextosIni(const QByteArray& content) {
        ASSERT_TRUE(QDir(home.Path()).mkpath(QStringLiteral("Version")));
        QFile f(home.Path() + QStringLiteral("/Version/textos.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    TTempHome home;
};

// An amount and the complete text expected for it, with its double blanks and closing asterisks.
struct Caso {
    long double valor;
    const char* texto;
};

// The scale goes in groups of six digits: 12000345678 is 12000 millions and 345678, hence DOCE MIL
// MILLONES and then the rest. DE precedes the currency when the last six integer digits are zero,
// as in 1000000 but not in 1500000. CIEN is used when nothing follows within its hundreds, as in
// 1100, and CIENTO, with two blanks after it, otherwise.
TEST_F(MontoEscritoTest, WordsWithDefaultCurrency) {
    // Only an exact zero, of either sign, gives the short CERO text. 0.004 is not zero: it has no
    // integer words and its cents round to 0, so just the currency is left. Cents are rounded
    // apart from the integer part: 1.999 keeps its 1 and turns .999 into 100 cents.
    const Caso casos[] = {
        {0, "CERO PESOS MCTE"},
        {-0.0L, "CERO PESOS MCTE"},
        {1, "UN PESOS  MCTE *****"},
        {7, "SIETE PESOS  MCTE *****"},
        {10, "DIEZ PESOS  MCTE *****"},
        {11, "ONCE PESOS  MCTE *****"},
        {16, "DIECISEIS PESOS  MCTE *****"},
        {19, "DIECINUEVE PESOS  MCTE *****"},
        {20, "VEINTE PESOS  MCTE *****"},
        {21, "VEINTIUN PESOS  MCTE *****"},
        {29, "VEINTINUEVE PESOS  MCTE *****"},
        {35, "TREINTA Y CINCO PESOS  MCTE *****"},
        {90, "NOVENTA PESOS  MCTE *****"},
        {100, "CIEN PESOS  MCTE *****"},
        {101, "CIENTO  UN PESOS  MCTE *****"},
        {110, "CIENTO  DIEZ PESOS  MCTE *****"},
        {115, "CIENTO  QUINCE PESOS  MCTE *****"},
        {120, "CIENTO  VEINTE PESOS  MCTE *****"},
        {200, "DOSCIENTOS PESOS  MCTE *****"},
        {555, "QUINIENTOS CINCUENTA Y CINCO PESOS  MCTE *****"},
        {1000, "UN MIL PESOS  MCTE *****"},
        {1100, "UN MIL CIEN PESOS  MCTE *****"},
        {1150, "UN MIL CIENTO  CINCUENTA PESOS  MCTE *****"},
        {21000, "VEINTIUN MIL PESOS  MCTE *****"},
        {100000, "CIEN MIL PESOS  MCTE *****"},
        {1234.5L, "UN MIL DOSCIENTOS TREINTA Y CUATRO PESOS CON CINCUENTA CENTAVOS  MCTE *****"},
        {1000000, "UN MILLON DE PESOS  MCTE *****"},
        {1000001, "UN MILLON UN PESOS  MCTE *****"},
        {1001000, "UN MILLON UN MIL PESOS  MCTE *****"},
        {1500000, "UN MILLON QUINIENTOS MIL PESOS  MCTE *****"},
        {2000000, "DOS MILLONES DE PESOS  MCTE *****"},
        {2500000.75L, "DOS MILLONES QUINIENTOS MIL PESOS CON SETENTA Y CINCO CENTAVOS  MCTE *****"},
        {999999999, "NOVECIENTOS NOVENTA Y NUEVE MILLONES NOVECIENTOS NOVENTA Y NUEVE MIL NOVECIENTOS NOVENTA Y NUEVE "
                    "PESOS  MCTE *****"},
        {-5, "MENOS CINCO PESOS  MCTE *****"},
        {0.25L, "PESOS CON VEINTICINCO CENTAVOS  MCTE *****"},
        {0.01L, "PESOS CON UN CENTAVOS  MCTE *****"},
        {0.004L, "PESOS  MCTE *****"},
        {-0.004L, "MENOS PESOS  MCTE *****"},
        {1.999L, "UN PESOS CON CIEN CENTAVOS  MCTE *****"},
        {0.125L, "PESOS CON DOCE CENTAVOS  MCTE *****"},     // half to even
        {0.375L, "PESOS CON TREINTA Y OCHO CENTAVOS  MCTE *****"},
        // Beyond nine digits the Spanish scale goes on.
        {1000000000, "UN MIL MILLONES DE PESOS  MCTE *****"},
        {1000000001, "UN MIL MILLONES UN PESOS  MCTE *****"},
        {2500000000.0L, "DOS MIL QUINIENTOS MILLONES DE PESOS  MCTE *****"},
        {5001000000.0L, "CINCO MIL UN MILLONES DE PESOS  MCTE *****"},
        {12000345678.0L, "DOCE MIL MILLONES TRESCIENTOS CUARENTA Y CINCO MIL SEISCIENTOS SETENTA Y OCHO PESOS  MCTE *****"},
        {1000000000000.0L, "UN BILLON DE PESOS  MCTE *****"},
        {1000000000000.5L, "UN BILLON DE PESOS CON CINCUENTA CENTAVOS  MCTE *****"},
        {2000000000000.0L, "DOS BILLONES DE PESOS  MCTE *****"},
        {1000001000000.0L, "UN BILLON UN MILLON DE PESOS  MCTE *****"},
        {3005000000007.0L, "TRES BILLONES CINCO MIL MILLONES SIETE PESOS  MCTE *****"},
        {999999999999999.0L, "NOVECIENTOS NOVENTA Y NUEVE BILLONES NOVECIENTOS NOVENTA Y NUEVE MIL NOVECIENTOS NOVENTA Y "
                             "NUEVE MILLONES NOVECIENTOS NOVENTA Y NUEVE MIL NOVECIENTOS NOVENTA Y NUEVE PESOS  MCTE *****"},
    };
    // The amount is added to the message because every case fails on this same line.
    for (const Caso& c : casos)
        EXPECT_EQ(ValorEscrito(c.valor), QString::fromUtf8(c.texto)) << static_cast<double>(c.valor);
}

// Fifteen integer digits are the limit: 999999999999999 converts in the test above, while 1e15 has
// sixteen and fails, with either sign. Infinity and NaN have no digits to spell and raise the same
// error.
TEST_F(MontoEscritoTest, SixteenDigitsOrNotANumberFail) {
    const long double malos[] = {1e15L, -1e15L, 1234567890123456.0L, std::numeric_limits<long double>::infinity(),
                                 std::numeric_limits<long double>::quiet_NaN()};
    for (long double v : malos) {
        // Written out instead of using EXPECT_THROW because the message is checked too; an
        // exception of another type leaves the test and is reported by googletest as a failure.
        try {
            ValorEscrito(v);
            ADD_FAILURE() << "no error for " << static_cast<double>(v);
        } catch (const EConvertError& e) {
            EXPECT_TRUE(e.Message().contains(QStringLiteral("letras"))) << e.Message().toStdString();
        }
    }
    // The function that takes digits as text holds the same limit of fifteen.
    EXPECT_THROW(LetrasDeDigitos(QStringLiteral("1234567890123456")), EConvertError);
}

TEST_F(MontoEscritoTest, DigitWordsAndTeens) {
    // The words end in a blank, and after whole millions in "DE ", so the currency name can be
    // appended directly. A group made only of zeros adds neither words nor its scale word:
    // "0001000" gives UN MIL, while "0000" gives nothing at all.
    const struct { const char* digitos; const char* texto; } casos[] = {
        // Only zeros, however many, give no words and no scale word.
        {"0", ""}, {"000", ""}, {"0000", ""}, {"000000", ""}, {"000000000", ""}, {"0000000000000", ""},
        {"1", "UN "}, {"100", "CIEN "},
        // Zeros in front change nothing.
        {"000005", "CINCO "}, {"0001000", "UN MIL "}, {"0001000000", "UN MILLON DE "},
        {"0000000000005", "CINCO "},
    };
    for (const auto& c : casos)
        EXPECT_EQ(LetrasDeDigitos(QString::fromLatin1(c.digitos)), QString::fromLatin1(c.texto)) << c.digitos;
    EXPECT_EQ(PalabraOnceDiecinueve(QStringLiteral("15")), QStringLiteral("QUINCE"));
    // The whole text must be a number from 11 to 19: "115" ends in 15 but gets no word.
    for (const char* otro : {"10", "20", "1", "115"}) EXPECT_EQ(PalabraOnceDiecinueve(QString::fromLatin1(otro)), QString());
}

TEST_F(MontoEscritoTest, CurrencyWordsFromIniOrDefaults) {
    // No file: the defaults.
    CargarTextosMoneda(0);
    EXPECT_EQ(TextosMoneda().Unidades, QStringLiteral("PESOS"));
    EXPECT_EQ(TextosMoneda().FormatoCentavo, QStringLiteral("$U"));

    // The documented section, a missing key keeping its default.
    WriteTextosIni("[MONTO]\nunidad=DOLAR\nunidades=DOLARES\nCentavos=CENTS\nformato_centavo=U/100\n");
    // In this format U stands for the cents in digits, without a leading zero: 5.05 gives 5, so
    // U/100 becomes 5/100. The new words appear although only the file changed, because the
    // conversion reads it again.
    EXPECT_EQ(ValorEscrito(5.05L), QStringLiteral("CINCO DOLARES CON 5/100 CENTS  MCTE *****"));
    // The conversion left its words in the shared set, where they can be read afterwards; terminal
    // is not in the file and keeps its default.
    EXPECT_EQ(TextosMoneda().Unidad, QStringLiteral("DOLAR"));
    EXPECT_EQ(TextosMoneda().Terminal, QStringLiteral("MCTE"));

    // The converter's company-numbered section wins when present.
    WriteTextosIni("[MONTO]\nunidades=DOLARES\n[MONTO0]\nunidades=EUROS\nterminal=EUR\nformato_centavo=XX\n");
    EXPECT_EQ(ValorEscrito(2.05L), QStringLiteral("DOS EUROS CON 5CENTAVOS  EUR *****"));
    // The zero text also takes its currency and terminal from the loaded words, without the cents
    // or the asterisks.
    EXPECT_EQ(ValorEscrito(0), QStringLiteral("CERO EUROS EUR"));

    // Words in the cents format "$U".
    WriteTextosIni("[MONTO]\nformato_centavo=$U\n");
    // $U asks for the cents in words: 3.21 gives 21, VEINTIUN.
    EXPECT_EQ(ValorEscrito(3.21L), QStringLiteral("TRES PESOS CON VEINTIUN CENTAVOS  MCTE *****"));

    // Company 1 uses the section without a number and the others add theirs. The [MONTO0] section
    // took effect in the conversions above, so ValorEscrito() reads as company 0, with [MONTO]
    // behind it.
    EXPECT_EQ(SeccionMonto(1), QStringLiteral("MONTO"));
    EXPECT_EQ(SeccionMonto(0), QStringLiteral("MONTO0"));
    EXPECT_EQ(SeccionMonto(12), QStringLiteral("MONTO12"));
}

TEST_F(MontoEscritoTest, CompanyColumnsNullGiveDefaults) {
    EXPECT_EQ(SqlTextosMoneda(5),
              QStringLiteral("SELECT UNI_DADE, UNI_DADS, CEN_TAVO, TER_MINA, FOR_CTVO  FROM GN_EMPRE WHERE COD_EMPR = 5"));
    // The arguments follow the column order of the statement above. Two kinds of null are passed,
    // a string variant without a value and an invalid variant; both must give the default.
    AsignarTextosMoneda(QVariant(QStringLiteral("DOLAR")), QVariant(QVariant::String), QVariant(QStringLiteral("CTS")),
                        QVariant(), QVariant(QStringLiteral("U/100")));
    const TTextosMoneda& t = TextosMoneda();
    EXPECT_EQ(t.Unidad, QStringLiteral("DOLAR"));
    EXPECT_EQ(t.Unidades, QStringLiteral("PESOS"));
    EXPECT_EQ(t.Centavos, QStringLiteral("CTS"));
    EXPECT_EQ(t.Terminal, QStringLiteral("MCTE"));
    EXPECT_EQ(t.FormatoCentavo, QStringLiteral("U/100"));
}

// Answers the company statement with one row of the given columns.
class FakeEmpresa : public IDataProvider {
public:
    // Set by the test before each load; leaving names out imitates a company table that lacks
    // those columns.
    QStringList columns;
    QString lastStatement;
    // Fields and row are filled in the same pass, so value and column positions always match.
    QCborMap Fetch(const QString& commandText, const TParams&) override {
        lastStatement = commandText;
        QCborArray fields, row;
        for (const QString& c : columns) {
            fields.append(QCborMap{{QStringLiteral("name"), c}, {QStringLiteral("type"), QStringLiteral("string")},
                                   {QStringLiteral("size"), 30}});
            // The value is the first three letters of the column plus X, so UNI_DADE gives UNIX
            // and CEN_TAVO gives CENX, none of which can be mistaken for a default. UNI_DADS is
            // null, to exercise the default for one column alone.
            row.append(c == QLatin1String("UNI_DADS") ? QCborValue(QCborValue::Null) : QCborValue(c.left(3) + QStringLiteral("X")));
        }
        return QCborMap{{QStringLiteral("fields"), fields}, {QStringLiteral("rows"), QCborArray{row}}};
    }
    QCborMap Apply(const QString&, const QCborArray&, int) override { return {}; }
};

TEST_F(MontoEscritoTest, CurrencyWordsFromTheCompanyDataset) {
    // Declared before the dataset, which is given its address, so that it is destroyed after it.
    FakeEmpresa provider;
    TClientDataSet cds;
    cds.SetProvider(&provider);

    provider.columns = QStringList{"UNI_DADE", "UNI_DADS", "CEN_TAVO", "TER_MINA", "FOR_CTVO"};
    CargarTextosMoneda(7, &cds);
    EXPECT_EQ(provider.lastStatement, SqlTextosMoneda(7));
    EXPECT_EQ(TextosMoneda().Unidad, QStringLiteral("UNIX"));
    EXPECT_EQ(TextosMoneda().Unidades, QStringLiteral("PESOS"));   // null column: default
    EXPECT_EQ(TextosMoneda().Centavos, QStringLiteral("CENX"));

    // A missing column falls back to the INI file.
    WriteTextosIni("[MONTO]\nunidades=SOLES\n");
    // Three of the five columns are gone.
    provider.columns = QStringList{"UNI_DADE", "UNI_DADS"};
    CargarTextosMoneda(7, &cds);
    EXPECT_EQ(TextosMoneda().Unidades, QStringLiteral("SOLES"));
    // The row still offers UNIX for this column, but an incomplete row is dropped as a whole. The
    // words then come from the INI file, which has no unidad, so the default stands.
    EXPECT_EQ(TextosMoneda().Unidad, QStringLiteral("PESO"));
}

// A query that is not a client dataset: its statement is a list of lines, and
// it answers the company statement with one row.
class TQueryEmpresa : public TDataSet {
public:
    bool conLineas = true;     // false: a dataset with no statement of its own
    QStringList sql;
    // Replaces any earlier statement, split at CR LF into lines. Returning false tells the caller
    // that this dataset takes no statement.
    bool SetSQLText(const QString& text) override {
        if (!conLineas) return false;
        sql = text.split(QStringLiteral("\r\n"));
        return true;
    }
protected:
    void InternalOpen() override {
        // Opening succeeds only with the statement for company 7 as a single line; a leftover or
        // appended line makes it throw.
        if (sql != QStringList{SqlTextosMoneda(7)}) throw EDatabaseError(QStringLiteral("sentencia inesperada"));
        // Cleared first so that opening again does not add the same fields twice.
        FieldDefs().Clear();
        for (const char* c : {"UNI_DADE", "UNI_DADS", "CEN_TAVO", "TER_MINA", "FOR_CTVO"})
            FieldDefs().Add(QLatin1String(c), ftString, 30);
        // Values are in the order of the fields added above; the third, CEN_TAVO, is null.
        m_fila = TRecord{QStringLiteral("SOL"), QStringLiteral("SOLES"), QVariant(), QStringLiteral("PEN"),
                         QStringLiteral("U/100")};
    }
    void InternalClose() override {}
    // The dataset has exactly one row, with id 0; the editing methods below do nothing, as the
    // company row is only read.
    void InternalRowIds(std::vector<int>& ids) const override { ids = {0}; }
    const TRecord& InternalRow(int) const override { return m_fila; }
    bool InternalRowExists(int id) const override { return id == 0; }
    int InternalInsertRow(const TRecord&, int) override { return -1; }
    void InternalUpdateRow(int, const TRecord&) override {}
    void InternalDeleteRow(int) override {}
private:
    TRecord m_fila;
};

TEST_F(MontoEscritoTest, CurrencyWordsFromACompanyQuery) {
    // The file names a different currency from the row, so the expectations show which source was
    // used: SOLES from the query, DOLARES from the file.
    WriteTextosIni("[MONTO]\nunidades=DOLARES\n");
    TQueryEmpresa qry;
    // An earlier statement that must be replaced, not extended.
    qry.sql = QStringList{QStringLiteral("SELECT 1")};
    CargarTextosMoneda(7, &qry);
    EXPECT_EQ(qry.sql, QStringList{SqlTextosMoneda(7)});
    EXPECT_EQ(TextosMoneda().Unidad, QStringLiteral("SOL"));
    EXPECT_EQ(TextosMoneda().Unidades, QStringLiteral("SOLES"));
    EXPECT_EQ(TextosMoneda().Centavos, QStringLiteral("CENTAVOS"));   // null column: default
    EXPECT_EQ(TextosMoneda().Terminal, QStringLiteral("PEN"));
    EXPECT_EQ(TextosMoneda().FormatoCentavo, QStringLiteral("U/100"));

    // A dataset with no statement of its own cannot be asked: the INI file.
    TQueryEmpresa sinSentencia;
    // SetSQLText() now returns false, so the row cannot be requested and loading moves on to the
    // file.
    sinSentencia.conLineas = false;
    CargarTextosMoneda(7, &sinSentencia);
    EXPECT_EQ(TextosMoneda().Unidades, QStringLiteral("DOLARES"));
    EXPECT_EQ(TextosMoneda().Unidad, QStringLiteral("PESO"));
}

} // namespace
