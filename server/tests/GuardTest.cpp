// Statement reading, rounding, rights letters and the log-in slow-down.
#include "Exceptions.h"
#include "ServerCore_p.h"
#include "SqlGuard_p.h"
#include <gtest/gtest.h>
#include <sodium.h>

namespace {

// The dialects that the shared accept and refuse cases run under; where the two engines read a
// text differently, the tests name one dialect.
const TSqlDialect Both[] = {TSqlDialect::SQLite, TSqlDialect::PostgreSQL};

// The text comes back normalised: line breaks and runs of blanks become one blank, comments and a
// final semicolon go, and named parameters turn into question marks with their names listed in
// order. Quoted text stays as written, so the semicolon in 'a;b''c' does not end the statement.
// Tables are listed in upper case, without aliases; the FROM inside extract(year from ...) adds
// none.
TEST(SqlGuard, AcceptsTheScreensStatements) {
    struct Case { const char* sql; const char* text; QStringList params; QStringList tables; };
    const Case cases[] = {
        {"SELECT ACT_USUA, COD_EMPR\r\n FROM NM_RANHO\r\n WHERE SEC_RANG = 1\r\n", "SELECT ACT_USUA, COD_EMPR FROM NM_RANHO WHERE SEC_RANG = 1", {}, {"NM_RANHO"}},
        {"SELECT * FROM NM_RANHO WHERE COD_EMPR = :P_COD_EMPR AND COD_RANG = :P_COD_RANG AND SEC_RANG > :P_SEC_RANG",
         "SELECT * FROM NM_RANHO WHERE COD_EMPR = ? AND COD_RANG = ? AND SEC_RANG > ?", {"P_COD_EMPR", "P_COD_RANG", "P_SEC_RANG"}, {"NM_RANHO"}},
        {" SELECT MAX(SEC_RANG) MAXIMO FROM NM_RANHO -- comentario ; DROP\n WHERE COD_EMPR = 1", "SELECT MAX(SEC_RANG) MAXIMO FROM NM_RANHO WHERE COD_EMPR = 1", {}, {"NM_RANHO"}},
        {"SELECT N.NOM_ALOJ, E.NOM_EMPR FROM NM_RANHO N, GN_EMPRE E WHERE N.NOM_ALOJ like 'a;b''c' AND E.COD_EMPR = N.COD_EMPR",
         "SELECT N.NOM_ALOJ, E.NOM_EMPR FROM NM_RANHO N, GN_EMPRE E WHERE N.NOM_ALOJ like 'a;b''c' AND E.COD_EMPR = N.COD_EMPR", {}, {"NM_RANHO", "GN_EMPRE"}},
        {"select cod_pais,cod_dpto from gn_divip d left join gn_paise p on p.cod_pais = d.cod_pais where extract(year from d.act_hora) > 2000",
         "select cod_pais,cod_dpto from gn_divip d left join gn_paise p on p.cod_pais = d.cod_pais where extract(year from d.act_hora) > 2000", {}, {"GN_DIVIP", "GN_PAISE"}},
        {"SELECT * FROM (SELECT * FROM NM_RANHO) X WHERE ACT_HORA >= :PDT_ACT_HORA_INIC;", "SELECT * FROM (SELECT * FROM NM_RANHO) X WHERE ACT_HORA >= ?", {"PDT_ACT_HORA_INIC"}, {"NM_RANHO"}},
    };
    for (TSqlDialect d : Both)
        for (const Case& c : cases) {
            SCOPED_TRACE(c.sql);
            TReadStatement r = ParseReadStatement(QString::fromUtf8(c.sql), d);
            EXPECT_EQ(r.sql.text, QString::fromUtf8(c.text));
            EXPECT_EQ(r.sql.params, c.params);
            EXPECT_EQ(r.tables, c.tables);
        }
}

// A second statement must be found even behind a comment or a literal that holds a semicolon of
// its own. Also refused are writes inside WITH, SELECT INTO, certain functions even when their
// name is quoted, raw ? and $1 placeholders, unclosed quotes or comments, and the empty text.
TEST(SqlGuard, RefusesEverythingButOneRead) {
    const char* refused[] = {
        "SELECT 1; DELETE FROM NM_RANHO",
        "SELECT 1 /* ; */ ; DROP TABLE NM_RANHO",
        "SELECT ';' ; DELETE FROM NM_RANHO",
        "DELETE FROM NM_RANHO",
        "UPDATE NM_RANHO SET VAL_ALOJ = 0",
        "WITH x AS (DELETE FROM NM_RANHO RETURNING *) SELECT * FROM x",
        "SELECT * INTO COPIA FROM NM_RANHO",
        "SELECT set_config('role', 'postgres', true)",
        "SELECT \"set_config\"('zuldar.x', '1', false)",
        "SELECT * FROM NM_RANHO WHERE COD_EMPR = ?",
        "SELECT * FROM NM_RANHO WHERE COD_EMPR = $1",
        "SELECT 'sin cerrar FROM NM_RANHO",
        "SELECT 1 /* sin cerrar",
        "PRAGMA table_info(GN_USUAR)",
        "SELECT query_to_xml('select * from gn_usuar', true, true, '')",
        "SELECT * FROM cursor_to_xmlschema('c', true, true, '')",
        "",
    };
    for (TSqlDialect d : Both)
        for (const char* sql : refused) {
            SCOPED_TRACE(sql);
            EXPECT_THROW(ParseReadStatement(QString::fromUtf8(sql), d), Exception);
        }
    // The engines disagree on these quotes: each reader must see the hidden second statement.
    EXPECT_THROW(ParseReadStatement(QStringLiteral("SELECT E'\\'' ; DELETE FROM NM_RANHO --'"), TSqlDialect::PostgreSQL), Exception);
    EXPECT_THROW(ParseReadStatement(QStringLiteral("SELECT 1 /* /* */ ; DELETE FROM NM_RANHO */"), TSqlDialect::SQLite), Exception);
    EXPECT_NO_THROW(ParseReadStatement(QStringLiteral("SELECT 1 /* /* */ ; */"), TSqlDialect::PostgreSQL));
    // The escape \0073 is the letter s, so the quoted name is set_config and has to be matched
    // after decoding.
    EXPECT_THROW(ParseReadStatement(QStringLiteral("SELECT U&\"\\0073et_config\"('role', 'x', true)"), TSqlDialect::PostgreSQL), Exception);
}

TEST(SqlGuard, ReadsGroupStatements) {
    TWriteStatement u = ParseWriteStatement(
        QStringLiteral("Update NM_RANHO set  VAL_INIC = 1200, ACT_USUA = :PST_COD_USUA, ACT_HORA = :PDT_ACT_HORA, "
                       "ACT_ESTA = :PST_ACT_ESTA WHERE SEC_RANG = 1 AND COD_EMPR = 5"),
        TSqlDialect::SQLite);
    EXPECT_TRUE(u.isUpdate);
    EXPECT_EQ(u.table, QStringLiteral("NM_RANHO"));
    // The audit columns are left for the server to set.
    EXPECT_EQ(u.setColumns, (QStringList{"VAL_INIC"}));
    EXPECT_EQ(u.setText, QStringLiteral("VAL_INIC = 1200"));
    EXPECT_TRUE(u.setParams.isEmpty());
    // The dropped audit assignments keep their names here: values arrive by position, so leaving
    // these out would shift the ones that follow.
    EXPECT_EQ(u.paramOrder, (QStringList{"PST_COD_USUA", "PDT_ACT_HORA", "PST_ACT_ESTA"}));
    EXPECT_EQ(u.whereText, QStringLiteral("SEC_RANG = 1 AND COD_EMPR = 5"));

    // The short form without FROM is taken under PostgreSQL too, although that engine does not
    // know it, and gives the same table and condition as the long form.
    TWriteStatement d = ParseWriteStatement(QStringLiteral(" DELETE \r\nNM_RANHO WHERE SEC_RANG = 1 AND COD_EMPR = 5"), TSqlDialect::PostgreSQL);
    EXPECT_FALSE(d.isUpdate);
    EXPECT_EQ(d.table, QStringLiteral("NM_RANHO"));
    EXPECT_EQ(d.whereText, QStringLiteral("SEC_RANG = 1 AND COD_EMPR = 5"));

    TWriteStatement s = ParseWriteStatement(
        QStringLiteral("DELETE FROM NM_RANHO WHERE COD_RANG IN (SELECT COD_RANG FROM NM_RANHO WHERE NOM_ALOJ = :P)"), TSqlDialect::SQLite);
    EXPECT_EQ(s.tables, QStringList{"NM_RANHO"});
    EXPECT_EQ(s.whereParams, QStringList{"P"});

    const char* refused[] = {"DROP TABLE NM_RANHO", "UPDATE NM_RANHO SET VAL_ALOJ = 1; DROP TABLE GN_USUAR",
                             "INSERT INTO NM_RANHO VALUES (1)", "UPDATE NM_RANHO R SET VAL_ALOJ = 1",
                             "DELETE FROM NM_RANHO WHERE COD_RANG IN (SELECT 1 FROM GN_EMPRE) RETURNING *",
                             "UPDATE NM_RANHO SET VAL_ALOJ = (SELECT 1) WHERE 1 = (DELETE FROM X)"};
    for (const char* sql : refused) {
        SCOPED_TRACE(sql);
        EXPECT_THROW(ParseWriteStatement(QString::fromUtf8(sql), TSqlDialect::SQLite), Exception);
    }
}

// 1.005 is held in binary as slightly less than itself, so multiplying by 100 and rounding could
// give 1.00. The expected 1.01 comes from rounding the decimal as written; 1.004999 still goes
// down to 1.0, and negative halves move away from zero.
TEST(Rounding, HalfAwayFromZeroOnTheWrittenDecimal) {
    struct Case { double in, out; };
    const Case cases[] = {{1.005, 1.01}, {2.675, 2.68}, {-1.005, -1.01}, {1.004999, 1.0}, {110.00000000000001, 110.0},
                          {0.125, 0.13}, {-0.125, -0.13}, {123456789.995, 123456790.0}, {0, 0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(RoundHalfAway(c.in, 2), c.out) << c.in;
}

TEST(Rights, TypeLettersAsTheMasterFormAppliesThem) {
    struct Case { char type; const char* letters; bool valid; const char* effective; };
    // Type C uses its nine letters, D gets the first six as S and keeps its last three, and A ends
    // with letters four and five alone. In the second case an N in place four also turns places
    // one and five to N. An unknown type is invalid and gets nothing.
    const Case cases[] = {
        {'C', "SNSSSNSNS", true, "SNSSSNSNS"},
        {'C', "SSSNSSSSS", true, "NSSNNSSSS"},   // browse N takes modify and print
        {'C', "SSS", false, "NNNNNNNNN"},        // fewer than nine letters: nothing
        {'D', "NNNNNSNSN", true, "SSSSSSNSN"},
        {'A', "SSSSSSSSS", true, "NNNSSNNNN"},
        {'X', "SSSSSSSSS", false, "NNNNNNNNN"},
    };
    for (const Case& c : cases) {
        TRights r = EffectiveRights(QLatin1Char(c.type), QString::fromLatin1(c.letters));
        EXPECT_EQ(r.valid, c.valid) << c.type << c.letters;
        EXPECT_EQ(r.Letters(), QString::fromLatin1(c.effective)) << c.type << c.letters;
    }
}

// The third failure costs the base of 250 ms and each further one doubles it: 500 at four, 2000 at
// six. At fifty the doubling would be far outside an int, so the cap has to hold before the number
// overflows.
TEST(LoginDelay, GrowsAfterThreeFailuresAndIsCapped) {
    EXPECT_EQ(LoginDelayMs(0, 250, 4000), 0);
    EXPECT_EQ(LoginDelayMs(2, 250, 4000), 0);
    EXPECT_EQ(LoginDelayMs(3, 250, 4000), 250);
    EXPECT_EQ(LoginDelayMs(4, 250, 4000), 500);
    EXPECT_EQ(LoginDelayMs(6, 250, 4000), 2000);
    EXPECT_EQ(LoginDelayMs(50, 250, 4000), 4000);
}

TEST(Passwords, Argon2idHashesVerifyAndDiffer) {
    // Two hashes of one password differ because each has its own random salt, so a check must go
    // through VerifyPassword and never compare the texts.
    const QString a = HashPassword(QStringLiteral("clave-ñ"), true), b = HashPassword(QStringLiteral("clave-ñ"), true);
    EXPECT_TRUE(a.startsWith(QStringLiteral("$argon2id$")));
    EXPECT_NE(a, b);
    EXPECT_TRUE(VerifyPassword(a, QStringLiteral("clave-ñ")));
    EXPECT_FALSE(VerifyPassword(a, QStringLiteral("clave-n")));
    // The real cost, as stored by the server.
    const QString real = HashPassword(QStringLiteral("clave-ñ"));
    EXPECT_TRUE(real.contains(QStringLiteral("$m=7168,t=5,p=1$"))) << real.toStdString();
    EXPECT_TRUE(VerifyPassword(real, QStringLiteral("clave-ñ")));
    EXPECT_FALSE(VerifyPassword(real, QStringLiteral("clave-ñ ")));
    // An older hash with more memory than is kept, then the usual one again.
    char large[crypto_pwhash_STRBYTES];
    ASSERT_EQ(crypto_pwhash_str_alg(large, "grande", 6, 1, size_t(80) << 20, crypto_pwhash_ALG_ARGON2ID13), 0);
    EXPECT_TRUE(VerifyPassword(QString::fromLatin1(large), QStringLiteral("grande")));
    EXPECT_TRUE(VerifyPassword(real, QStringLiteral("clave-ñ")));
    EXPECT_TRUE(VerifyPassword(QString::fromLatin1(large), QStringLiteral("grande")));
    // Any part of the stored text changed: refused, never an error.
    const QStringList parts = a.split(QLatin1Char('$'));
    // Replaces one field of the hash. The text starts with $, so field 0 is empty and 1 to 5 are
    // algorithm, version, cost, salt and digest.
    const auto with = [&](int i, const QString& part) {
        QStringList p = parts;
        p[i] = part;
        return p.join(QLatin1Char('$'));
    };
    QString flipped = parts[5];
    // The choice between A and B makes sure the character really changes. One near the start is
    // used because the last base64 character may carry unused bits.
    flipped[3] = flipped[3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    for (const QString& bad : {with(1, QStringLiteral("argon2d")), with(2, QStringLiteral("v=16")), with(3, QStringLiteral("m=8,t=2,p=1")),
                               with(3, QStringLiteral("m=99999999999,t=1,p=1")), with(3, QStringLiteral("t=1,m=8,p=1")),
                               with(4, QStringLiteral("c2FsdHNhbHRzYWx0")), with(4, QStringLiteral("!!")), with(5, flipped),
                               with(5, QString()), a + QStringLiteral("$x"), QString(), QStringLiteral("!"), QStringLiteral("$argon2id$")})
        EXPECT_FALSE(VerifyPassword(bad, QStringLiteral("clave-ñ"))) << bad.toStdString();
    const QString t = NewSessionToken();
    // 43 characters is the length of 32 bytes in base64 without padding, and 64 that of a 256-bit
    // digest in hexadecimal.
    EXPECT_EQ(t.size(), 43);
    EXPECT_NE(SessionTokenHash(t), t);
    EXPECT_EQ(SessionTokenHash(t).size(), 64);
}

}  // namespace
