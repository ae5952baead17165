/*
 * Checks how a saved query becomes the WHERE and ORDER BY of a statement, and how the audit filter
 * is spliced into a remembered one. The condition tests go through Condicion, which fixes the
 * company at 5 and takes column classes from Clase, so they need no dataset. Expected texts are
 * mostly compared whole, which makes blanks, letter case and the joining words part of what is
 * pinned. The tests are independent of each other, but the date cases change the session-wide
 * format settings and need their guard.
 */
#include "ConsultasGuardadas.h"
#include "Exceptions.h"
#include "TestSupport.h"
#include "FiltroAuditoria.h"
#include "Format.h"
#include <QMap>
#include <QTemporaryDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

// Decodes the literal as UTF-8, so that texts such as MAÑANA or paréntesis are compared by
// characters and not by bytes.
QString Q(const char* s) { return QString::fromUtf8(s); }

// The rate scale's columns by class; a missing one raises as the dataset does.
TClaseColumna Clase(const QString& c) {
    // The names are upper case and matched exactly, so the cases with nom_aloj and r.cod_rang also
    // check that the name is put in upper case, and freed of its alias, before the lookup.
    static const QMap<QString, TClaseColumna> columnas = {
        {Q("COD_RANG"), TClaseColumna::Numero}, {Q("VAL_INIC"), TClaseColumna::Numero},
        {Q("NOM_ALOJ"), TClaseColumna::Texto},  {Q("FEC_INIC"), TClaseColumna::Fecha},
        {Q("ACT_ESTA"), TClaseColumna::Texto}};
    if (!columnas.contains(c)) throw EDatabaseError(Q("QryNmRanho: Field '%1' not found").arg(c));
    return columnas.value(c);
}

// An empty alias leaves the company condition unqualified; with R it reads R.COD_EMPR = 5.
QString Condicion(const QVector<TEntradaConsulta>& l, const QString& alias = QString()) {
    return CondicionConsultaGuardada(l, alias, 5, Clase);
}

TEST(ConsultasGuardadas, SectionsAreReadInFileOrderWithRepeatedKeys) {
    // The sample mixes what a reader could confuse: the same key in another section, a section
    // name in lower case, a comment, a line without "=", an empty line, and a section whose name
    // merely starts with SQL.
    const QString texto = Q("\xEF\xBB\xBF[General]\r\nCOD_RANG=9\r\n[sql]\r\n; comentario\r\nVAL_INIC = >100\r\n"
                            "NOM_ALOJ=HOTEL, SOL\r\nVAL_INIC=<900\r\nsin igual\r\n\r\n[ORDER]\r\n1=NOM_ALOJ   DESC\r\n"
                            "0=COD_RANG\r\n[SQL2]\r\nX=1\r\n");
    const auto sql = LeerSeccionConsulta(texto, Q("SQL"));
    // Three entries remain: the comment, the line without "=" and the empty line give none, and
    // X=1 belongs to SQL2.
    ASSERT_EQ(sql.size(), 3);
    EXPECT_EQ(sql[0].clave, Q("VAL_INIC"));
    // The blanks around the first "=" are dropped, and the value keeps its own operator.
    EXPECT_EQ(sql[0].valor, Q(">100"));
    EXPECT_EQ(sql[1].valor, Q("HOTEL, SOL"));   // a comma does not split the value
    EXPECT_EQ(sql[2].clave, Q("VAL_INIC"));
    // A repeated key is a second condition on the column. Storing the entries by key would lose
    // one end of the range from 100 to 900.
    EXPECT_EQ(sql[2].valor, Q("<900"));
    const auto orden = LeerSeccionConsulta(texto, Q("ORDER"));
    ASSERT_EQ(orden.size(), 2);
    // The entry with key 1 comes before the one with key 0 because the file has them so; keys do
    // not sort. The inner blanks stay for OrdenConsultaGuardada to deal with.
    EXPECT_EQ(orden[0].valor, Q("NOM_ALOJ   DESC"));
    EXPECT_TRUE(LeerSeccionConsulta(texto, Q("NADA")).isEmpty());
}

TEST(ConsultasGuardadas, FileTextIsUtf8OrTheWindowsCodePage) {
    QTemporaryDir dir;
    const QString utf8 = dir.filePath(Q("a.zqb")), ansi = dir.filePath(Q("b.zqb"));
    // Ñ is C3 91 in UTF-8 and D1 in the Windows code page. D1 followed by the letter A is not
    // valid UTF-8, which lets the two files be told apart. The literals are split before "ANA"
    // because A is a hexadecimal digit and would be read as part of the escape.
    for (const auto& [ruta, bytes] : {std::pair{utf8, QByteArray("[SQL]\nNOM_ALOJ=MA\xC3\x91" "ANA\n")},
                                      std::pair{ansi, QByteArray("[SQL]\nNOM_ALOJ=MA\xD1" "ANA\n")}}) {
        // The file closes when f goes out of scope at the end of each pass, so the bytes are
        // written before the reads below.
        QFile f(ruta);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // value(0) gives a default entry for an empty list, so a failed read shows as a wrong text
    // instead of an access out of range.
    EXPECT_EQ(LeerSeccionConsulta(LeerArchivoConsulta(utf8), Q("SQL")).value(0).valor, Q("MAÑANA"));
    EXPECT_EQ(LeerSeccionConsulta(LeerArchivoConsulta(ansi), Q("SQL")).value(0).valor, Q("MAÑANA"));
    // A file that does not exist reads as empty text and raises nothing.
    EXPECT_TRUE(LeerArchivoConsulta(dir.filePath(Q("no.zqb"))).isEmpty());
}

TEST(ConsultasGuardadas, ConditionByColumnType) {
    struct Caso { const char* clave; const char* valor; const char* alias; const char* condicion; };
    // FEC_INIC with 2020/01/01 is expected as typed under the session format in force here. If
    // that format were yyyy/mm/dd, the engine form would be expected, as in the next test.
    const Caso casos[] = {
        // dates
        {"FEC_INIC", "BETWEEN '2020/01/01' AND '2020/12/31'", "", "FEC_INIC BETWEEN '2020/01/01' AND '2020/12/31'"},
        {"FEC_INIC", "between '2020-01-01' and '2020-02-01'", "", "FEC_INIC between '2020-01-01' and '2020-02-01'"},
        {"FEC_INIC", "2020/01/01", "", "FEC_INIC='2020/01/01'"},
        // "<" and ">" as written, the column not looked up
        {"VAL_INIC", ">=100", "", "VAL_INIC>=100"},
        {"NOM_ALOJ", "<>'X'", "", "NOM_ALOJ<>'X'"},
        {"OTRA_COL", ">1", "", "OTRA_COL>1"},
        // expressions, only as a prefix
        {"NOM_ALOJ", "EXPR NOM_ALOJ LIKE 'H%'", "", "NOM_ALOJ LIKE 'H%'"},
        {"NOM_ALOJ", "expr UPPER(NOM_ALOJ) = 'SOL'", "", "UPPER(NOM_ALOJ) = 'SOL'"},
        {"NOM_ALOJ", "EXPR COD_RANG = 1 OR COD_RANG = 2", "", "(COD_RANG = 1 OR COD_RANG = 2)"},
        {"NOM_ALOJ", "HOTEL EXPRESS", "", "NOM_ALOJ='HOTEL EXPRESS'"},
        {"COD_RANG", "BETWEEN 1 AND 4", "", "COD_RANG BETWEEN 1 AND 4"},
        {"COD_RANG", "NOT BETWEEN 1 AND 4", "", "COD_RANG NOT BETWEEN 1 AND 4"},
        // texts
        {"NOM_ALOJ", "HOTEL%", "", "NOM_ALOJ like 'HOTEL%'"},
        {"NOM_ALOJ", "O'HARA", "", "NOM_ALOJ='O''HARA'"},
        {"NOM_ALOJ", "O'H%", "", "NOM_ALOJ like 'O''H%'"},
        {"nom_aloj", "7", "", "NOM_ALOJ='7'"},
        // numbers
        {"COD_RANG", "7", "", "COD_RANG=7"},
        {"VAL_INIC", "-1.5e3", "", "VAL_INIC=-1.5e3"},
        // the alias
        {"R.NOM_ALOJ", "JUAN", "R", "NOM_ALOJ='JUAN'"},
        {"R.NOM_ALOJ", "JU%", "R", "R.NOM_ALOJ like 'JU%'"},
        {"r.cod_rang", "3", "R", "r.cod_rang=3"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.valor);
        const QString alias = Q(c.alias);
        // The expected company condition is built from the alias of the case, so every row also
        // checks that it comes first and is qualified.
        const QString empresa = alias.isEmpty() ? Q("COD_EMPR = 5") : alias + Q(".COD_EMPR = 5");
        EXPECT_EQ(Condicion({{Q(c.clave), Q(c.valor)}}, alias), Q("WHERE ") + empresa + Q(" AND ") + Q(c.condicion));
    }
}

// A date typed in the session format reaches the engine in its date-time
// form, as the stored dates are; any other text stays as typed.
TEST(ConsultasGuardadas, DatesInTheSessionFormatAreWrittenInTheEngineForm) {
    // Declared before the loop because each pass overwrites the session-wide FormatSettings, on
    // which other expectations depend.
    SettingsGuard guarda;
    struct Caso { const char* formato; const char* clave; const char* valor; const char* alias; const char* condicion; };
    // 01/02/2024 appears under two formats on purpose: day first gives 1 February, month first
    // gives 2 January. 31/02/2024 has the right shape but names no day, so it is not converted.
    const Caso casos[] = {
        {"dd/mm/yyyy", "FEC_INIC", "01/02/2024", "", "FEC_INIC='2024-02-01 00:00:00.000'"},
        {"dd/mm/yyyy", "FEC_INIC", "31/12/2024 10:30:00", "", "FEC_INIC='2024-12-31 10:30:00.000'"},
        {"dd/mm/yyyy", "R.FEC_INIC", "01/02/2024", "R", "R.FEC_INIC='2024-02-01 00:00:00.000'"},
        {"mm/dd/yyyy", "FEC_INIC", "01/02/2024", "", "FEC_INIC='2024-01-02 00:00:00.000'"},
        {"yyyy/mm/dd", "FEC_INIC", "2020/01/31", "", "FEC_INIC='2020-01-31 00:00:00.000'"},
        // not a date of the session format: as typed
        {"dd/mm/yyyy", "FEC_INIC", "2020/01/31", "", "FEC_INIC='2020/01/31'"},
        {"dd/mm/yyyy", "FEC_INIC", "31/02/2024", "", "FEC_INIC='31/02/2024'"},
        {"dd/mm/yyyy", "FEC_INIC", "O'CLOCK", "", "FEC_INIC='O''CLOCK'"},
        {"dd/mm/yyyy", "FEC_INIC", "BETWEEN '01/01/2024' AND '31/12/2024'", "",
         "FEC_INIC BETWEEN '01/01/2024' AND '31/12/2024'"},
        // only date columns
        {"dd/mm/yyyy", "NOM_ALOJ", "01/02/2024", "", "NOM_ALOJ='01/02/2024'"},
    };
    for (const Caso& c : casos) {
        // The format is part of the trace because the same value occurs under several formats.
        SCOPED_TRACE(std::string(c.formato) + " " + c.valor);
        FormatSettings().ShortDateFormat = Q(c.formato);
        // Set along with the format, so the slashes in the cases do not depend on the settings of
        // the machine.
        FormatSettings().DateSeparator = QLatin1Char('/');
        const QString alias = Q(c.alias);
        const QString empresa = alias.isEmpty() ? Q("COD_EMPR = 5") : alias + Q(".COD_EMPR = 5");
        EXPECT_EQ(Condicion({{Q(c.clave), Q(c.valor)}}, alias), Q("WHERE ") + empresa + Q(" AND ") + Q(c.condicion));
    }
}

TEST(ConsultasGuardadas, JoinsLinesSkipsMasksAndKeepsTheCompany) {
    // The first condition joins with " AND ", the rest with " and ".
    EXPECT_EQ(Condicion({{Q("COD_RANG"), Q("3")}, {Q("NOM_ALOJ"), Q("HOTEL%")}, {Q("COD_RANG"), Q("<9")}}),
              Q("WHERE COD_EMPR = 5 AND COD_RANG=3 and NOM_ALOJ like 'HOTEL%' and COD_RANG<9"));
    // Unfilled date masks and empty values give no condition: the company alone.
    for (const char* v : {"yyyy/mm/dd", "01/01/yy", "yy/01/01", ""})
        EXPECT_EQ(Condicion({{Q("FEC_INIC"), Q(v)}}), Q("WHERE COD_EMPR = 5")) << v;
    // With no entries at all the company condition still stands, so the statement is never left
    // open to other companies.
    EXPECT_EQ(Condicion({}, Q("R")), Q("WHERE R.COD_EMPR = 5"));
    // A mask in upper case is a value.
    EXPECT_EQ(Condicion({{Q("FEC_INIC"), Q("YYYY")}}), Q("WHERE COD_EMPR = 5 AND FEC_INIC='YYYY'"));
}

TEST(ConsultasGuardadas, RefusesWhatWouldChangeTheStatement) {
    struct Caso { const char* clave; const char* valor; const char* motivo; };
    // A plain value must read as a number or becomes a quoted literal. Comparisons, BETWEEN and
    // EXPR go in as statement text, so they are searched for separators, comments, open quotes,
    // unbalanced brackets and extra clauses.
    const Caso casos[] = {
        {"COD_RANG", "1 OR 1=1", "no es un número"},
        {"COD_RANG", "1,5", "no es un número"},
        {"VAL_INIC", ">1; DELETE FROM NM_RANHO", "\";\""},
        {"VAL_INIC", ">1 -- resto", "comentarios"},
        {"VAL_INIC", ">1 /* x */", "comentarios"},
        {"NOM_ALOJ", "EXPR NOM_ALOJ = 'X", "comillas"},
        {"NOM_ALOJ", "EXPR (COD_RANG = 1", "paréntesis"},
        {"NOM_ALOJ", "EXPR COD_RANG = 1)", "paréntesis"},
        {"NOM_ALOJ", "EXPR 1=1 UNION SELECT * FROM GN_USUAR", "UNION"},
        {"NOM_ALOJ", "EXPR 1=1 ORDER BY 1", "ORDER"},
        {"NOM_ALOJ", "EXPR", "vacía"},
        {"NOM_ALOJ OR 1", ">1", "nombre de columna"},
        {"FEC_INIC", "BETWEEN '2020' AND '2021'; DROP", "\";\""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.valor);
        try {
            Condicion({{Q(c.clave), Q(c.valor)}});
            // Reached only when nothing was raised; the failure is recorded and the remaining
            // cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            // Only a fragment of the message is compared, which leaves its wording free but still
            // catches a case refused for the wrong reason.
            EXPECT_TRUE(e.Message().contains(Q(c.motivo))) << e.Message().toStdString();
        }
    }
    // Literals may hold anything: their quotes are doubled.
    EXPECT_EQ(Condicion({{Q("NOM_ALOJ"), Q("A'; DROP TABLE X; --")}}),
              Q("WHERE COD_EMPR = 5 AND NOM_ALOJ='A''; DROP TABLE X; --'"));
    // AND binds tighter than OR, so without the added brackets "company AND a OR b" would also
    // select rows of other companies. The semicolon, the dashes and the bracket are inside quotes
    // and do not count.
    EXPECT_EQ(TextoLibreSeguro(Q("NOM_ALOJ = 'a;b--c' OR X = \"O(R\"")), Q("(NOM_ALOJ = 'a;b--c' OR X = \"O(R\")"));
    // This OR is already inside brackets, so no further pair is added.
    EXPECT_EQ(TextoLibreSeguro(Q("(A = 1 OR B = 2) AND C = 3")), Q("(A = 1 OR B = 2) AND C = 3"));
    // Keywords count as whole words only: COLOR ends in OR and ORDEN begins with it, yet neither
    // leads to brackets or a refusal.
    EXPECT_EQ(TextoLibreSeguro(Q("COLOR = 1 AND ORDEN = 2")), Q("COLOR = 1 AND ORDEN = 2"));
    // A key that names no column raises the dataset's own error.
    EXPECT_THROW(Condicion({{Q("NO_EXISTE"), Q("1")}}), EDatabaseError);
    // The prefix R. is not the alias S, so it is not taken off and the name matches no column.
    EXPECT_THROW(Condicion({{Q("R.NOM_ALOJ"), Q("X")}}, Q("S")), EDatabaseError);
}

TEST(ConsultasGuardadas, OrderItems) {
    EXPECT_EQ(OrdenConsultaGuardada({}), QString());
    // Column and direction may be parted by " - " or by three blanks; both are written with a
    // single blank.
    EXPECT_EQ(OrdenConsultaGuardada({{Q("1"), Q("NOM_ALOJ - DESC")}}), Q("ORDER BY NOM_ALOJ DESC"));
    EXPECT_EQ(OrdenConsultaGuardada({{Q("1"), Q("NOM_ALOJ   DESC")}, {Q("2"), Q("COD_RANG   asc")}}),
              Q("ORDER BY NOM_ALOJ DESC,COD_RANG asc"));
    // Shorter than 12 characters: the column and a trailing blank.
    EXPECT_EQ(OrdenConsultaGuardada({{Q("1"), Q("COD_RANG")}}), Q("ORDER BY COD_RANG "));
    // Each value tries to be more than one column and one direction: text or a second item after
    // DESC, a semicolon within the short form, or an unknown direction.
    for (const char* v : {"COD_RANG   DESC; DROP", "COD_RANG   DESC, (SELECT 1)", "1;DROP X", "COD_RANG   SIDEWAYS"})
        EXPECT_THROW(OrdenConsultaGuardada({{Q("1"), Q(v)}}), Exception) << v;
}

TEST(FiltroAuditoria, StatementFromTheRememberedOne) {
    struct Caso { const char* base; const char* alias; const char* sentencia; };
    // In the first two cases the company condition directly follows WHERE, so the base is cut
    // before WHERE and later conditions, such as SEC_RANG = 1, are dropped. The double blank is
    // the one ending the base plus the one SentenciaAuditoria adds. In the last case the cut falls
    // after "AND ", and the blank left by the removed WHERE makes three.
    const Caso casos[] = {
        {"SELECT * FROM NM_RANHO WHERE COD_EMPR = 5 AND SEC_RANG = 1", "",
         "SELECT * FROM NM_RANHO  WHERE COD_EMPR = :P_COD_EMPR AND ACT_HORA >= :PDT_ACT_HORA_INIC AND "
         "ACT_HORA < :PDT_ACT_HORA_FINA ORDER BY ACT_HORA"},
        {"SELECT * FROM NM_RANHO R WHERE R.COD_EMPR = 5", "R",
         "SELECT * FROM NM_RANHO R  WHERE R.COD_EMPR = :P_COD_EMPR AND R.ACT_HORA >= :PDT_ACT_HORA_INIC AND "
         "R.ACT_HORA < :PDT_ACT_HORA_FINA ORDER BY R.ACT_HORA"},
        // No WHERE: used whole, the condition appended.
        {"SELECT * FROM NM_RANHO", "",
         "SELECT * FROM NM_RANHO WHERE COD_EMPR = :P_COD_EMPR AND ACT_HORA >= :PDT_ACT_HORA_INIC AND "
         "ACT_HORA < :PDT_ACT_HORA_FINA ORDER BY ACT_HORA"},
        // Conditions before the company one stay, with their parameters.
        {"SELECT * FROM NM_RANHO WHERE COD_RANG = :P_COD_RANG AND COD_EMPR = 5 AND 1=0", "",
         "SELECT * FROM NM_RANHO WHERE COD_RANG = :P_COD_RANG AND   COD_EMPR = :P_COD_EMPR AND "
         "ACT_HORA >= :PDT_ACT_HORA_INIC AND ACT_HORA < :PDT_ACT_HORA_FINA ORDER BY ACT_HORA"},
    };
    // The 5 only serves to find the company condition in the base; the result carries a parameter
    // in its place.
    for (const Caso& c : casos) EXPECT_EQ(SentenciaAuditoria(Q(c.base), Q(c.alias), 5), Q(c.sentencia)) << c.base;
}

TEST(FiltroAuditoria, DaysAndKeys) {
    TDateTime desde, hasta;
    // 0.75 of a day is 18:00, which has to be dropped from the start.
    RangoAuditoria(EncodeDate(2024, 3, 1) + 0.75, EncodeDate(2024, 3, 31), desde, hasta);
    EXPECT_EQ(desde.Value(), EncodeDate(2024, 3, 1).Value());
    EXPECT_EQ(hasta.Value(), EncodeDate(2024, 4, 1).Value());
    // Start at midnight and end at noon of the same day are a valid range that covers the whole
    // day.
    RangoAuditoria(EncodeDate(2024, 3, 1), EncodeDate(2024, 3, 1) + 0.5, desde, hasta);   // one day
    EXPECT_EQ(hasta.Value(), EncodeDate(2024, 3, 2).Value());
    try {
        // The closest wrong range: if the extra day were added before the comparison, both ends
        // would be 2 March and it would pass.
        RangoAuditoria(EncodeDate(2024, 3, 2), EncodeDate(2024, 3, 1), desde, hasta);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), Q("Fechas de Auditoria inconsistentes: La fecha inicial no puede ser mayor a la final"));
    }
    // The separator given here is a hyphen, so the slash is refused below: the accepted character
    // is the one passed in, not a fixed one.
    for (char k : {'0', '9', '-', '\b', '\t', '\r', '\a'}) EXPECT_TRUE(TeclaFechaAuditoria(QLatin1Char(k), QLatin1Char('-'))) << k;
    for (char k : {'/', 'a', ' ', '.'}) EXPECT_FALSE(TeclaFechaAuditoria(QLatin1Char(k), QLatin1Char('-'))) << k;
}

} // namespace
