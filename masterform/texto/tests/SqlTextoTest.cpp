/*
 * Checks the handling of SQL as plain text: finding a table's alias, recognising single-table
 * selects, building delete lines, reading conditions term by term and splicing a new condition
 * into a base query. No database is involved. Results are compared exactly, so blanks, line breaks
 * and letter case are part of what is pinned. Most tests walk a table of cases and print the SQL
 * of the one that fails.
 */
#include "SqlTexto.h"
#include "Exceptions.h"
#include <gtest/gtest.h>

namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }

TEST(SqlTexto, UpperCopyKeepsLengthAndTrimDropsControls) {
    // The sharp s matters here: QString::toUpper would turn it into SS and make the copy one
    // character longer. With equal lengths, a position found in the capital copy is also valid in
    // the original text.
    const QString s = Q("select 'ñandú straße' from x");
    EXPECT_EQ(MayusculasSql(s).size(), s.size());
    EXPECT_EQ(MayusculasSql(s), Q("SELECT 'ÑANDÚ STRAßE' FROM X"));
    // Control characters such as \x01 are trimmed from the ends along with blanks and line breaks,
    // while the blank between NM_RANHO and R stays.
    EXPECT_EQ(RecortarSql(Q("\r\n\t NM_RANHO R \x01\r\n")), Q("NM_RANHO R"));
}

TEST(SqlTexto, AliasTablaPrincipal) {
    struct Caso { const char* sql; const char* alias; };
    // An empty alias means that none was found. The alias belongs to the table asked for, not to
    // the first one listed: with GN_EMPRE E, NM_RANHO N the answer is N. Text without a FROM, as
    // in SELECT NM_RANHO R, gives none.
    const Caso casos[] = {
        {"SELECT * FROM NM_RANHO R WHERE R.SEC_RANG = 1", "R"},
        {"SELECT * FROM NM_RANHO WHERE SEC_RANG = 1", ""},
        {"SELECT * FROM GN_EMPRE E, NM_RANHO N WHERE N.COD_EMPR = E.COD_EMPR", "N"},
        {"SELECT * FROM NM_RANHO, GN_EMPRE E WHERE NM_RANHO.COD_EMPR = E.COD_EMPR", ""},
        {"select r.* from nm_ranho r where r.cod_empr = 5", "R"},
        {"SELECT *\r\nFROM NM_RANHO R\r\nWHERE R.COD_EMPR = 5", "R"},
        {"SELECT NM_RANHO R", ""},
        // The first FROM wins, even inside a sub-select of the column list.
        {"SELECT (SELECT MAX(VAL_ALOJ) FROM NM_RANHO Z WHERE Z.COD_RANG = R.COD_RANG) M FROM NM_RANHO R "
         "WHERE R.COD_EMPR = 5", "Z"},
        // Joins: the word after the table, unless it belongs to the join.
        {"SELECT * FROM NM_RANHO R INNER JOIN GN_EMPRE E ON E.COD_EMPR = R.COD_EMPR WHERE R.COD_EMPR = 5", "R"},
        {"SELECT * FROM GN_EMPRE E JOIN NM_RANHO N ON N.COD_EMPR = E.COD_EMPR WHERE N.COD_EMPR = 5", "N"},
        {"SELECT * FROM NM_RANHO AS R LEFT JOIN GN_EMPRE E ON E.COD_EMPR = R.COD_EMPR", "R"},
        {"SELECT * FROM NM_RANHO JOIN GN_EMPRE E ON E.COD_EMPR = NM_RANHO.COD_EMPR", ""},
        // No condition: the order or grouping is no alias; "AS" is no part of one.
        {"SELECT * FROM NM_RANHO ORDER BY COD_RANG", ""},
        {"SELECT * FROM NM_RANHO R ORDER BY R.COD_RANG", "R"},
        {"SELECT COD_RANG FROM NM_RANHO\r\nGROUP BY COD_RANG", ""},
        {"SELECT * FROM NM_RANHO AS R", "R"},
        {"SELECT * FROM NM_RANHO AS R WHERE R.COD_EMPR = 5", "R"},
    };
    // The table name is passed in capitals even for the lower-case query, so the search ignores
    // case, and the alias r comes back as R.
    for (const Caso& c : casos) EXPECT_EQ(AliasTablaPrincipal(Q(c.sql), Q("NM_RANHO")), Q(c.alias)) << c.sql;
}

TEST(SqlTexto, EsTablaUnica) {
    struct Caso { const char* sql; bool unica; };
    // Commas count only between tables: those in the column list or in IN (1, 2) do not make the
    // query multiple. The word JOIN does so wherever it stands, even inside a literal, and text
    // without a FROM is not a single table either.
    const Caso casos[] = {
        {"SELECT * FROM NM_RANHO WHERE COD_EMPR = 5", true},
        {"SELECT COD_RANG, NOM_ALOJ FROM NM_RANHO R WHERE R.COD_RANG IN (1, 2)", true},
        {"SELECT * FROM NM_RANHO", true},
        {"SELECT * FROM NM_RANHO R, GN_EMPRE E WHERE R.COD_EMPR = E.COD_EMPR", false},
        {"SELECT * FROM NM_RANHO, GN_EMPRE", false},
        {"SELECT * FROM NM_RANHO WHERE NOM_ALOJ = 'JOIN'", false},
        {"SELECT * FROM NM_RANHO R JOIN GN_EMPRE E ON E.COD_EMPR = R.COD_EMPR", false},
        {"SELECT 1", false},
    };
    for (const Caso& c : casos) EXPECT_EQ(EsTablaUnica(Q(c.sql)), c.unica) << c.sql;
}

TEST(SqlTexto, GenerarSqlBorrado) {
    struct Caso { const char* sql; const char* linea; };
    // The table name comes out in capitals, while the condition keeps its own case, as in
    // "NM_RANHO where nom_aloj = 'Hotel Sol'". Line breaks around the condition are reduced to a
    // single blank or removed.
    const Caso casos[] = {
        {"SELECT * FROM NM_RANHO WHERE SEC_RANG = 1 AND COD_EMPR = 5", "NM_RANHO WHERE SEC_RANG = 1 AND COD_EMPR = 5"},
        {"select * from nm_ranho where nom_aloj = 'Hotel Sol'", "NM_RANHO where nom_aloj = 'Hotel Sol'"},
        // The alias goes from the columns, never from a literal or a longer name.
        {"SELECT R.* FROM NM_RANHO R WHERE R.SEC_RANG = 1 AND r.COD_EMPR = 5 AND R.NOM_ALOJ = 'Sr. Lopez' AND VAR.X = 1",
         "NM_RANHO WHERE SEC_RANG = 1 AND COD_EMPR = 5 AND NOM_ALOJ = 'Sr. Lopez' AND VAR.X = 1"},
        // A sub-select keeps every prefix.
        {"SELECT * FROM NM_RANHO R WHERE R.COD_EMPR = 5 AND R.COD_RANG IN (SELECT COD_RANG FROM NM_RANHO WHERE SEC_RANG = 2)",
         "NM_RANHO WHERE R.COD_EMPR = 5 AND R.COD_RANG IN (SELECT COD_RANG FROM NM_RANHO WHERE SEC_RANG = 2)"},
        {"SELECT *\r\nFROM NM_RANHO\r\nWHERE COD_EMPR = 5\r\n", "NM_RANHO WHERE COD_EMPR = 5"},
        // The list's order is dropped; a sub-select's order and a literal stay.
        {"SELECT * FROM NM_RANHO WHERE COD_EMPR = 5 ORDER BY COD_RANG", "NM_RANHO WHERE COD_EMPR = 5"},
        {"SELECT * FROM NM_RANHO R WHERE R.COD_EMPR = 5\r\n order by R.COD_RANG DESC", "NM_RANHO WHERE COD_EMPR = 5"},
        {"SELECT * FROM NM_RANHO AS R WHERE R.COD_EMPR = 5", "NM_RANHO WHERE COD_EMPR = 5"},
        {"SELECT * FROM NM_RANHO WHERE NOM_ALOJ = 'X ORDER BY Y' AND COD_RANG IN (SELECT MAX(COD_RANG) FROM NM_RANHO "
         "GROUP BY COD_EMPR ORDER BY 1)", "NM_RANHO WHERE NOM_ALOJ = 'X ORDER BY Y' AND COD_RANG IN (SELECT MAX(COD_RANG) "
         "FROM NM_RANHO GROUP BY COD_EMPR ORDER BY 1)"},
        // A delete takes the condition, never the order of a filtered query.
        {"SELECT * FROM NM_RANHO R WHERE R.COD_EMPR = :P_COD_EMPR AND R.ACT_HORA >= :PDT_ACT_HORA_INIC ORDER BY R.ACT_HORA",
         "NM_RANHO WHERE COD_EMPR = :P_COD_EMPR AND ACT_HORA >= :PDT_ACT_HORA_INIC"},
    };
    for (const Caso& c : casos) {
        QStringList lineas;
        GenerarSqlBorrado(Q(c.sql), true, lineas);
        // The verb and the rest are separate entries of the list, and no FROM is written between
        // them.
        EXPECT_EQ(lineas, QStringList({Q(" DELETE "), Q(c.linea)})) << c.sql;
    }

    QStringList local;
    // With false as the second argument only the verb is added; the table and the condition are
    // left out.
    GenerarSqlBorrado(Q("SELECT * FROM NM_RANHO WHERE COD_EMPR = 5"), false, local);
    EXPECT_EQ(local, QStringList({Q(" DELETE ")}));

    struct Malo { const char* sql; const char* mensaje; };
    // The last case has a single table but no condition, so it gets its own message: the delete
    // would empty the table.
    const Malo malos[] = {
        {"SELECT * FROM NM_RANHO R, GN_EMPRE E WHERE R.COD_EMPR = E.COD_EMPR", "La consulta principal debe ser de una única tabla."},
        {"SELECT * FROM NM_RANHO R JOIN GN_EMPRE E ON E.COD_EMPR = R.COD_EMPR WHERE R.COD_EMPR = 5",
         "La consulta principal debe ser de una única tabla."},
        {"SELECT * FROM NM_RANHO WHERE NOM_ALOJ = 'JOIN'", "La consulta principal debe ser de una única tabla."},
        {"SELECT * FROM NM_RANHO", "La consulta principal no tiene condición (WHERE): no se permite borrar la tabla completa."},
    };
    for (const Malo& m : malos) {
        QStringList lineas;
        try {
            GenerarSqlBorrado(Q(m.sql), true, lineas);
            ADD_FAILURE() << "no error for " << m.sql;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), Q(m.mensaje));
        }
        // The verb is added before the query is checked, so a failed call leaves the list with
        // that one entry. A caller must not use the list after an exception.
        EXPECT_EQ(lineas, QStringList({Q(" DELETE ")})) << m.sql;
    }
}

TEST(SqlTexto, HallarVariyValorReadsOneTermPerCall) {
    // What one call must give: the column, the value, whether another term follows, and the list
    // as the call leaves it.
    struct Paso { const char* columna; const char* valor; bool sigue; const char* resto; };
    struct Caso { const char* lista; std::vector<Paso> pasos; };
    // Each term must start with AND and runs to the next AND; a list without the leading AND gives
    // empty results and stops. UPPER(), quotes and blanks are stripped, so 'Hotel Sol' is read as
    // HotelSol. The last term is not removed from the list, so a loop has to end on the flag and
    // not on an empty list. In the COD_BANDA case the first piece, COD_B, has no equals sign and
    // lands in the value; the rest starts with ANDA, whose first three letters pass for the next
    // AND and leave column A with value 5.
    const Caso casos[] = {
        {"AND COD_RANG = 5 AND UPPER(NOM_ALOJ) = UPPER('Hotel Sol')",
         {{"COD_RANG", "5", true, "AND UPPER(NOM_ALOJ) = UPPER('Hotel Sol')"},
          {"NOM_ALOJ", "HotelSol", false, "AND UPPER(NOM_ALOJ) = UPPER('Hotel Sol')"}}},
        {" and upper(nom_aloj) = upper('x') ", {{"NOM_ALOJ", "x", false, " and upper(nom_aloj) = upper('x') "}}},
        // A column holding the letters AND splits the term there.
        {"AND COD_BANDA = 5 AND X = 1", {{"", "COD_B", true, "ANDA = 5 AND X = 1"}, {"A", "5", true, "AND X = 1"},
                                         {"X", "1", false, "AND X = 1"}}},
        {"COD_RANG = 5", {{"", "", false, "COD_RANG = 5"}}},
    };
    for (const Caso& c : casos) {
        // Declared outside the loop over the steps because each call continues from the list the
        // previous one shortened.
        QString lista = Q(c.lista);
        for (const Paso& p : c.pasos) {
            bool sigue = true;
            // Starting from junk proves that the call sets both outputs even when it finds no
            // term.
            QString columna = Q("basura"), valor = Q("basura");
            HallarVariyValor(lista, sigue, columna, valor);
            EXPECT_EQ(columna, Q(p.columna)) << c.lista;
            EXPECT_EQ(valor, Q(p.valor)) << c.lista;
            EXPECT_EQ(sigue, p.sigue) << c.lista;
            EXPECT_EQ(lista, Q(p.resto)) << c.lista;
        }
    }
}

TEST(SqlTexto, EmpalmarSqlBase) {
    struct Caso { const char* base; const char* condicion; const char* alias; const char* inicio; const char* texto; };
    // The first piece keeps the base up to the cut and the second holds the new condition. If
    // other conditions come before the company one, the cut falls after their AND and the new
    // condition loses its WHERE. If the company condition comes first, the cut falls before the
    // base's WHERE and the new condition keeps its own. A base with no WHERE is kept whole.
    const Caso casos[] = {
        // Conditions before the company condition stay; everything after it goes.
        {"SELECT * FROM NM_RANHO WHERE SEC_RANG = 1 AND COD_EMPR = 5 AND 1=0", "WHERE COD_EMPR = 5 AND COD_RANG=3", "",
         "SELECT * FROM NM_RANHO WHERE SEC_RANG = 1 AND ", " COD_EMPR = 5 AND COD_RANG=3"},
        {"SELECT * FROM NM_RANHO", "WHERE COD_EMPR = 5", "", "SELECT * FROM NM_RANHO", "WHERE COD_EMPR = 5"},
        {"SELECT * FROM NM_RANHO WHERE COD_EMPR = 5 AND SEC_RANG = 1",
         "WHERE COD_EMPR = :P_COD_EMPR AND ACT_HORA >= :PDT_ACT_HORA_INIC", "", "SELECT * FROM NM_RANHO ",
         "WHERE COD_EMPR = :P_COD_EMPR AND ACT_HORA >= :PDT_ACT_HORA_INIC"},
        {"SELECT * FROM NM_RANHO where COD_EMPR =5 ORDER BY COD_RANG", "WHERE COD_EMPR = 5", "", "SELECT * FROM NM_RANHO ",
         "WHERE COD_EMPR = 5"},
        {"SELECT * FROM NM_RANHO R WHERE R.COD_EMPR = 5 AND 1=0", "WHERE R.COD_EMPR = 5", "R", "SELECT * FROM NM_RANHO R ",
         "WHERE R.COD_EMPR = 5"},
        // Without the alias the qualified company condition is not the first one.
        {"SELECT * FROM NM_RANHO R WHERE R.COD_EMPR = 5 AND 1=0", "WHERE COD_EMPR = 5", "",
         "SELECT * FROM NM_RANHO R WHERE R.", " COD_EMPR = 5"},
        // Other spellings of the company condition are still found.
        {"SELECT * FROM NM_RANHO WHERE SEC_RANG = 1 AND COD_EMPR=5", "WHERE COD_EMPR = 5 AND COD_RANG=3", "",
         "SELECT * FROM NM_RANHO WHERE SEC_RANG = 1 AND ", " COD_EMPR = 5 AND COD_RANG=3"},
        {"SELECT * FROM NM_RANHO R WHERE R.SEC_RANG = 1 AND R.COD_EMPR\r\n= 5", "WHERE R.COD_EMPR = 5", "R",
         "SELECT * FROM NM_RANHO R WHERE R.SEC_RANG = 1 AND ", " R.COD_EMPR = 5"},
        // Only the leading WHERE of the new condition goes.
        {"SELECT * FROM NM_RANHO WHERE SEC_RANG = 1 AND COD_EMPR = 5",
         "WHERE COD_EMPR = 5 AND NOM_ALOJ = 'SOMEWHERE' AND COD_RANG IN (SELECT COD_RANG FROM NM_RANHO WHERE SEC_RANG = 2)", "",
         "SELECT * FROM NM_RANHO WHERE SEC_RANG = 1 AND ",
         " COD_EMPR = 5 AND NOM_ALOJ = 'SOMEWHERE' AND COD_RANG IN (SELECT COD_RANG FROM NM_RANHO WHERE SEC_RANG = 2)"},
    };
    for (const Caso& c : casos) {
        QString inicio, texto;
        // The bases that have a company condition compare it with 5, the number passed here; the
        // new condition may use a parameter instead.
        EmpalmarSqlBase(Q(c.base), Q(c.condicion), Q(c.alias), 5, inicio, texto);
        EXPECT_EQ(inicio, Q(c.inicio)) << c.base;
        EXPECT_EQ(texto, Q(c.texto)) << c.base;
    }

    // No company condition to splice at: a clear error instead of a broken statement.
    QString inicio, texto;
    // XCOD_EMPR merely ends in the wanted name, so only a whole column name may match. A base
    // without any WHERE is accepted, but one whose WHERE lacks the company condition is not.
    EXPECT_THROW(EmpalmarSqlBase(Q("SELECT * FROM NM_RANHO WHERE SEC_RANG = 1 AND XCOD_EMPR=5"), Q("WHERE COD_EMPR = 5"),
                                 Q(""), 5, inicio, texto),
                 Exception);
}

} // namespace
